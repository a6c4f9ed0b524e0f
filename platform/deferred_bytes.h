#pragma once
// Long runs of a file's bytes read when first needed instead of when the file is read: a
// reader of a large blob that may never be used (a skin image of a panel that is never shown)
// asks a file that offers it (DeferringFile) for the run, which is skipped now and read later.
// Files without the offer are read at once, as before.
//
// Threads: Defer on the thread reading the file; a DeferredBytes may be read from any thread,
// from several at once (it holds no position of its own).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DeferredBytes {
 public:
  virtual ~DeferredBytes() = default;
  // The run's bytes into `out` (replaced); false when they can no longer be read.
  virtual bool Read(std::vector<uint8_t>& out) const = 0;
};

// Offered by a ByteFile whose content stays readable after the file object is gone.
class DeferringFile {
 public:
  virtual ~DeferringFile() = default;
  // The `count` bytes at the position, which moves past them; the caller has checked that they
  // are there. Null when this run is better read now (the position is then unchanged).
  virtual std::shared_ptr<const DeferredBytes> Defer(size_t count) = 0;
};
