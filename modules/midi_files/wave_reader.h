#pragma once
// WAV files for the wave players ("Audio In", "Wave Player"), in three parts:
// - load_wave_file(), the file worker's loader: the format checks with their messages, and the
//   sample data read into memory (WaveFileData): the whole data when it fits the worker's bound,
//   else its beginning and the beginning of its loop (the whole loop when that fits), the rest left
//   to stream. A data chunk that runs past the end of the file plays as far as the file goes, and
//   a RIFF size smaller than its chunks gives way to the file's real length.
// - WaveStream: the ring through which the worker streams the data of a long file ahead of the
//   play position; the player reads it without waiting (what has not arrived plays as silence and
//   is counted as an underrun) and tells the worker where to read when it jumps (a restart, a
//   loop).
// - WaveReader, the player's side: the stream of sample values through a buffer of 4096 floats
//   that keeps 8 frames of history before the read position and refills 4 frames before the end,
//   so that the 8 interpolation taps always lie inside it; a "smpl" loop repeats while the caller
//   says so. It reads memory and the ring only: never a file, never an allocation.
//
// No engine here: the file worker's job (wave_file_job.h) loads and streams, the players hold a
// reader, and tests and the fuzz target drive all three directly. Nothing throws.

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/module.h"
#include "platform/byte_file.h"
#include "platform/text.h"

enum class WaveLoadResult {
  ok,
  cannotOpen,          // no file, or its first chunk is not "RIFF"
  notWave,             // another RIFF form, no "fmt " or "data", a damaged file, 0 channels
  multichannel,        // more than two channels
  unsupportedBits,     // integer PCM of other than 8 or 16 bits
  unsupportedEncoding  // compressed and other encodings
};

// The message of a refusal; empty for ok and cannotOpen (whose message names the file).
CStringView wave_load_message(WaveLoadResult result);

// A loaded file: its format, and the part of its sample data held in memory.
struct WaveFileData {
  // loopEndByte of a file without a loop: never reached.
  static constexpr int64_t kNoLoopPastEnd = 20;

  int32_t channels = 0;
  int32_t bits = 0;
  bool isFloat = false;
  uint32_t sampleRate = 0;
  uint32_t dataSize = 0;    // bytes of sample data the file holds
  int64_t dataOffset = -1;  // where they start in the file
  // The loop in bytes from the start of the data; without a loop 0 and dataSize + 20.
  int64_t loopStart = 0;
  int64_t loopEnd = kNoLoopPastEnd;
  bool hasLoop() const { return loopEnd <= static_cast<int64_t>(dataSize); }

  // Sample data held in memory: bytes from `start` on.
  struct Segment {
    uint32_t start = 0;
    std::vector<uint8_t> bytes;
    uint32_t end() const { return start + static_cast<uint32_t>(bytes.size()); }
    bool holds(uint32_t position) const { return position >= start && position < end(); }
  };
  Segment head;  // from 0: the whole data when it fits the bound
  Segment loop;  // empty, or from the loop's start
  bool streamed() const { return head.bytes.size() < dataSize; }

  // Copies held bytes from `position` on, at most `n` of them and only as far as one segment goes;
  // answers how many (0: not held).
  size_t copyHeld(uint32_t position, uint8_t* into, size_t n) const;
  // The first byte at or after `position` that is not held (dataSize when all the rest is).
  uint32_t nextGap(uint32_t position) const;
};

// Reads the chunks and format of `file` (disk or memory, at its start) and the data it keeps in
// memory by `limits`. On anything but ok, `out` holds no data. File worker or building thread.
WaveLoadResult load_wave_file(ByteFile& file, const FileLimits& limits, WaveFileData& out);

// The ring of one player's stream. Records of (generation, position, length) and that many bytes
// of sample data; the worker writes whole records, the player reads them in order and drops those
// of a generation it has left (a jump asks for a new one).
class WaveStream {
 public:
  // `ringBytes` of room, read `readBytes` at a time; `worker` (may be null) is woken when the
  // player frees room or jumps.
  WaveStream(size_t ringBytes, size_t readBytes, FileWorker* worker);
  WaveStream(const WaveStream&) = delete;
  WaveStream& operator=(const WaveStream&) = delete;

  // ---- the player's side (audio thread) ----
  // Starts over for other data: what the ring holds is dropped as it comes.
  void restartReading();
  // The stream is to deliver `position` onward (from where it stands, if that is not far
  // behind; else the worker is asked to read from there).
  void want(uint32_t position);
  // Copies the bytes from `position` on that have arrived, at most `n`; answers how many. Bytes
  // before `position` still in the ring are passed over.
  size_t read(uint32_t position, uint8_t* into, size_t n);
  void countUnderrun() { underruns_.fetch_add(1, std::memory_order_relaxed); }

  // ---- the worker's side ----
  // Reads the next piece the player asked for from `file` into the ring when there is room;
  // true when it did.
  bool fill(ByteFile& file, const WaveFileData& data);
  // Any thread: reads that found nothing in the ring.
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

 private:
  static constexpr int32_t kHeaderBytes = 12;
  static constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
  void requestFrom(uint32_t position);
  // Drops the rest of the record being read.
  void dropRecord();
  // Opens the next record of the current generation; false when none has arrived.
  bool nextRecord();

  lock_free_fifo ring_;
  const size_t readBytes_;
  FileWorker* worker_;
  std::atomic<uint64_t> request_{~uint64_t{0}};  // generation << 32 | position
  std::atomic<uint64_t> underruns_{0};
  // player
  uint32_t generation_ = 0;
  uint32_t expected_ = kNoPosition;  // the position of the next byte of this generation
  bool inRecord_ = false;
  uint32_t recordLeft_ = 0;
  // worker
  uint64_t served_ = ~uint64_t{0};
  uint32_t fillGeneration_ = 0;
  uint32_t fillPosition_ = kNoPosition;
  std::vector<uint8_t> scratch_;
};

class WaveReader {
 public:
  static constexpr int32_t kBufferValues = 4096;
  static constexpr int32_t kHistoryFrames = 8;
  static constexpr int32_t kLookAheadFrames = 4;

  WaveReader() = default;
  WaveReader(const WaveReader&) = delete;
  WaveReader& operator=(const WaveReader&) = delete;

  // Plays `data` (null: nothing), reading what it does not hold from `stream`. The data must stay
  // until the reader is given other data.
  void attach(const WaveFileData* data, WaveStream* stream);
  bool isLoaded() const { return data_ != nullptr; }
  const WaveFileData* data() const { return data_; }

  int32_t channels() const { return data_ ? data_->channels : 0; }
  int32_t bitsPerSample() const { return data_ ? data_->bits : 0; }
  bool isFloat() const { return data_ && data_->isFloat; }
  uint32_t sampleRate() const { return data_ ? data_->sampleRate : 0; }

  // Starts the data from its beginning: history silent, the buffer filled (looping as refill()
  // does); `readIndex` (in values) becomes the first frame. False when nothing is loaded.
  bool restart(bool looping, int32_t& readIndex);
  // The index at which the caller refills.
  int32_t refillMark() const { return kBufferValues - channels() * kLookAheadFrames; }
  // Moves the last 8 frames to the front as history and reads the next values behind them;
  // `readIndex` moves with the values it pointed at. With `looping` and a loop in the file the
  // read wraps from the loop's end to its start. True (nothing read) once the data has ended.
  bool refill(bool looping, int32_t& readIndex);

  const float* buffer() const { return buffer_; }

 private:
  // Reads `count` bytes of the data at the read position: from memory where it is held, else from
  // the stream (bytes that have not arrived are silence, counted as an underrun).
  void readData(uint8_t* into, size_t count);
  void convert(size_t bytes);

  const WaveFileData* data_ = nullptr;
  WaveStream* stream_ = nullptr;
  uint64_t filePosition_ = 0;  // bytes of the data read so far (wrapped at the loop)
  alignas(16) float buffer_[kBufferValues] = {};
};
