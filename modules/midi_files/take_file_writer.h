#pragma once
// What the take writers (WAV, Standard MIDI File) share: the take is written under a temporary
// name beside its file, with a placeholder header; the appends remember the first write error
// (what came before it is kept); the close writes the final header and puts the take in place,
// or removes it when the header cannot be written or the writer has nothing to put there. File
// worker's thread; nothing throws.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "modules/midi_files/take_job.h"

namespace files {
class ReplacingFile;
}

class TakeFileWriter : public TakeFile {
 public:
  ~TakeFileWriter() override;  // drops a take that was not closed
  TakeFileWriter(const TakeFileWriter&) = delete;
  TakeFileWriter& operator=(const TakeFileWriter&) = delete;

  bool isOpen() const override { return file_ != nullptr; }
  // Writes the final header and puts the take in place. headerError: the header could not be
  // written (the take is removed); writeError: data was lost, what came before the loss is in
  // place.
  Status close() final;
  // Drops the take without touching the file of its name.
  void discard();

 protected:
  TakeFileWriter();
  // Drops a take still open, then starts one for `path` (its folder is created when missing):
  // the temporary file with `n` bytes of `placeholder`. openError when it cannot be created or
  // the placeholder not written.
  Status openTake(const std::string& path, const uint8_t* placeholder, size_t n);
  // Writes `n` bytes. False (and the take failed from here on) when the write fails.
  bool write(const uint8_t* bytes, size_t n);
  bool failed() const { return failed_; }

 private:
  // At the close: true when the take is dropped instead of put in place.
  virtual bool dropsTake() const = 0;
  // At the close: the final header into `file` (it may throw: the take is then removed);
  // `lost` says a write failed.
  virtual void finish(files::ReplacingFile& file, bool lost) = 0;

  std::unique_ptr<files::ReplacingFile> file_;
  bool failed_ = false;
};
