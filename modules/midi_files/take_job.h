#pragma once
// The file worker's job of one writer ("Wave Recorder", "Audio Out", "MIDI Recorder"). The audio
// side begins a take, appends its bytes (whole frames, or whole MIDI events) to a ring and ends the
// take when audio stops; the worker creates the take under its temporary name, writes behind,
// and at the end writes the header and puts the take in place (TakeFile). Nothing on the audio
// side waits or allocates: what does not fit the ring is dropped, counted and reported once. The
// worker tells the user what went wrong ("File open error : " and the path, "Error writing file",
// the header's error), signals the engine with each, and says how fast the sound was rendered
// when asked.
//
// Threads: begin(), room(), append(), countDropped() and failed() on the audio thread (or the
// building thread while no block runs); end() on the thread that stops audio (no block runs);
// service() and finished() on the worker thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/module.h"
#include "platform/text.h"

// What a take is written as: mono or stereo, integer or float samples, the engine's rate (a MIDI
// take uses none of it).
struct TakeFormat {
  int32_t channels = 1;
  bool isFloat = false;
  uint32_t sampleRate = 0;
};

// A file a take is written into (WaveFileWriter, MidiFileWriter). Worker thread.
class TakeFile {
 public:
  enum class Status { ok, openError, writeError, headerError };
  virtual ~TakeFile() = default;
  // Starts a take for `path`: the file under a temporary name, the header's placeholder.
  virtual Status open(const std::string& path, const TakeFormat& format) = 0;
  virtual bool isOpen() const = 0;
  // Appends `n` bytes holding `items` items. After a write error the take keeps what came before.
  virtual Status append(const uint8_t* bytes, size_t n, uint32_t items) = 0;
  // Writes the header and puts the take in place (or leaves the file alone).
  virtual Status close() = 0;
  // Items in the take so far.
  virtual uint64_t items() const = 0;
};

class TakeJob : public FileJob {
 public:
  struct Texts {
    const char16_t* extension;    // "wav", "mid"
    const char16_t* headerError;  // what a failed header says (even after "Error writing file")
  };

  // Building thread. The ring holds `ringBytes`.
  TakeJob(FileWorker& worker, CString modulePath, std::unique_ptr<TakeFile> file, size_t ringBytes,
          Texts texts);

  // Audio thread: begins a take of the file `name` names. False when the ring has no room (the
  // take does not begin).
  bool begin(CStringView name, const TakeFormat& format);
  // Audio thread: bytes that may be appended now.
  size_t room() const;
  // Audio thread: appends `n` bytes holding `items` items; the caller checked room().
  void append(const void* bytes, size_t n, uint32_t items);
  // Audio thread: items that did not fit.
  void countDropped(uint64_t items) { dropped_.fetch_add(items, std::memory_order_relaxed); }
  // Audio thread: the take could not be created; the writer may stop.
  bool failed() const { return failed_.load(std::memory_order_acquire); }

  // The thread that stops audio (no block runs): ends the take. With `reportStats` the worker
  // says how fast the sound was rendered: the take's items at `itemsPerSecond` against
  // `elapsedSeconds`.
  void end(bool reportStats = false, double elapsedSeconds = 0.0, double itemsPerSecond = 0.0);

  bool service(FileWorker& worker) override;
  bool finished() override;

 private:
  enum Record : uint32_t { kBegin = 1, kData = 2, kEnd = 3 };
  static constexpr int32_t kHeaderBytes = 12;
  static constexpr int32_t kEndBytes = kHeaderBytes + 24;  // kept free for the end
  static constexpr size_t kWriteBytes = size_t{256} << 10;
  void push(Record type, uint32_t items, const void* a, size_t an, const void* b = nullptr,
            size_t bn = 0);
  void writePending(FileWorker& worker);
  void tell(FileWorker& worker, CStringView text);

  FileWorker& worker_;
  const CString path_;
  std::unique_ptr<TakeFile> file_;
  lock_free_fifo ring_;
  const Texts texts_;
  std::atomic<bool> failed_{false};
  std::atomic<uint64_t> dropped_{0};
  // worker
  std::vector<uint8_t> pending_;  // data read from the ring, not yet written
  uint32_t pendingItems_ = 0;
  bool writeErrorShown_ = false;
  bool dropReported_ = false;
  std::vector<uint8_t> record_;
};
