#pragma once
// Reading WAV files for the wave players ("Audio In", "Wave Player"): the format checks with
// their messages, and the stream of sample values through a buffer of 4096 floats that keeps 8
// frames of history before the read position and refills 4 frames before the end, so that the
// 8 interpolation taps always lie inside it. A "smpl" loop repeats while the caller says so.
//
// No engine: the players hold one, and tests and the fuzz target drive it directly. The file is
// read on the thread that plays it (the audio thread: the stated exception for file modules);
// the buffer is part of the object, so playing allocates nothing. Nothing throws.

#include <cstdint>
#include <memory>

#include "platform/cfile.h"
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

class WaveReader {
 public:
  static constexpr int32_t kBufferValues = 4096;
  static constexpr int32_t kHistoryFrames = 8;
  static constexpr int32_t kLookAheadFrames = 4;
  // loopEndByte() of a file without a loop: never reached.
  static constexpr int64_t kNoLoopPastEnd = 20;

  WaveReader() = default;
  WaveReader(const WaveReader&) = delete;
  WaveReader& operator=(const WaveReader&) = delete;

  // Takes the file (disk or memory, at its start) and reads its chunks and format. On anything
  // but ok the reader holds no file.
  WaveLoadResult load(std::unique_ptr<CFile> file);
  // Drops the file and forgets its format.
  void unload();
  bool isLoaded() const { return file_ != nullptr; }

  int32_t channels() const { return channels_; }
  int32_t bitsPerSample() const { return bits_; }
  bool isFloat() const { return isFloat_; }
  uint32_t sampleRate() const { return sampleRate_; }
  uint32_t dataSize() const { return dataSize_; }
  int64_t dataOffset() const { return dataOffset_; }
  // The loop in bytes from the start of the data; without a loop 0 and dataSize() + 20.
  int64_t loopStartByte() const { return loopStart_; }
  int64_t loopEndByte() const { return loopEnd_; }
  bool hasLoop() const { return loopEnd_ <= static_cast<int64_t>(dataSize_); }

  // Starts the data from its beginning: history silent, the buffer filled (looping as refill()
  // does); `readIndex` (in values) becomes the first frame. False when nothing is loaded.
  bool restart(bool looping, int32_t& readIndex);
  // The index at which the caller refills.
  int32_t refillMark() const { return kBufferValues - channels_ * kLookAheadFrames; }
  // Moves the last 8 frames to the front as history and reads the next values behind them;
  // `readIndex` moves with the values it pointed at. With `looping` and a loop in the file the
  // read wraps from the loop's end to its start. True (nothing read) once the data has ended.
  bool refill(bool looping, int32_t& readIndex);

  const float* buffer() const { return buffer_; }

 private:
  // Reads at most `count` bytes of the data; a short read or an error ends the data.
  size_t readData(uint8_t* into, size_t count);
  bool seekData(uint64_t byteInData);
  void convert(size_t bytes);

  std::unique_ptr<CFile> file_;
  int32_t channels_ = 0;
  int32_t bits_ = 0;
  bool isFloat_ = false;
  uint32_t sampleRate_ = 0;
  uint32_t dataSize_ = 0;
  int64_t dataOffset_ = -1;
  int64_t loopStart_ = 0;
  int64_t loopEnd_ = kNoLoopPastEnd;
  uint64_t filePosition_ = 0;  // bytes of the data read so far (wrapped at the loop)
  alignas(16) float buffer_[kBufferValues] = {};
};
