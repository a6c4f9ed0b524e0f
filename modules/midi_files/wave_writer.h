#pragma once
// Writing WAV files for "Audio Out" and "Wave Recorder": one take of 16-bit integer or 32-bit
// float samples, mono or stereo. The file is written under a temporary name with a 44-byte
// placeholder, the frames appended as they come, and at the close the header is written and the
// take renamed over the file's name. A take that has no frames, or whose header cannot be written,
// is removed and leaves an existing file of that name alone; after a write error the frames
// written before it are kept.
//
// Sizes are counted in 64 bits; the header's 32-bit sizes are clamped to what fits (4 GiB),
// whole frames. The writers' file job (take_job.h) uses one on the file worker's thread; nothing
// throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/midi_files/take_file_writer.h"

class WaveFileWriter : public TakeFileWriter {
 public:
  static constexpr size_t kHeaderBytes = 44;

  WaveFileWriter();

  // Starts a take for `path` (its folder is created when missing): a temporary file with the
  // header's placeholder. openError when it cannot be created or the placeholder not written.
  Status open(const std::string& path, const TakeFormat& format) override;
  // Writes whole frames (a part frame at the end is not written). After a write error the take
  // is failed: later appends drop their bytes (writeError), and close() keeps what was written
  // before.
  Status append(const uint8_t* bytes, size_t n, uint32_t frames) override;
  // close(): writes the header for the frames written and puts the take in place (removed
  // instead when it has no frames). headerError: the header could not be written (the take is
  // removed); writeError: data was lost, the frames before the loss are in place.

  uint64_t items() const override { return frames_; }
  int32_t frameBytes() const { return frameBytes_; }
  // The 44-byte header for `frames` frames.
  static std::array<uint8_t, kHeaderBytes> header(int32_t channels, bool isFloat,
                                                  uint32_t sampleRate, uint64_t frames);

 private:
  bool dropsTake() const override { return frames_ == 0; }
  void finish(files::ReplacingFile& file, bool lost) override;

  int32_t channels_ = 1;
  bool isFloat_ = false;
  uint32_t sampleRate_ = 0;
  int32_t frameBytes_ = 2;
  uint64_t frames_ = 0;
};
