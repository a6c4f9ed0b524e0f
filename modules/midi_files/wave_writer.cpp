/*
 * Produces PCM or float WAVE takes on top of the file handling inherited from TakeFileWriter.
 * open() fixes the format and reserves the header's bytes, append() adds frames and counts them,
 * and finish() rebuilds the header from that count and overwrites the reservation. The header has
 * one size for both formats, so the samples stay where they were written.
 */
#include "modules/midi_files/wave_writer.h"

#include <cstring>

#include "platform/files.h"

namespace {

// Low byte first, as RIFF wants, whatever the host's byte order.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

WaveFileWriter::WaveFileWriter() = default;

std::array<uint8_t, WaveFileWriter::kHeaderBytes> WaveFileWriter::header(int32_t channels,
                                                                         bool isFloat,
                                                                         uint32_t sampleRate,
                                                                         uint64_t frames) {
  const uint32_t bits = isFloat ? 32 : 16;
  const uint32_t blockAlign = bits / 8 * static_cast<uint32_t>(channels);
  // The largest data size that fits beside the RIFF header's 36 bytes, in whole frames.
  const uint64_t maxData = (0xFFFFFFFFull - 36) / blockAlign * blockAlign;
  uint64_t data = frames * blockAlign;
  // Compared by division because the product above can wrap for a huge count. For 16-bit stereo
  // maxData is 4294967256, which with 36 added still fits 32 bits.
  if (frames > maxData / blockAlign) data = maxData;
  const uint64_t byteRate = uint64_t{sampleRate} * blockAlign;
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], static_cast<uint32_t>(data + 36));
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], isFloat ? 3 : 1);
  put16(&h[22], static_cast<uint32_t>(channels));
  put32(&h[24], sampleRate);
  put32(&h[28], byteRate > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(byteRate));
  put16(&h[32], blockAlign);
  put16(&h[34], bits);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], static_cast<uint32_t>(data));
  return h;
}

TakeFile::Status WaveFileWriter::open(const std::string& path, const TakeFormat& format) {
  // Any count but 2 becomes mono, so frameBytes_ is 2, 4 or 8 and append() never divides by zero.
  channels_ = format.channels == 2 ? 2 : 1;
  isFloat_ = format.isFloat;
  sampleRate_ = format.sampleRate;
  frameBytes_ = (isFloat_ ? 4 : 2) * channels_;
  frames_ = 0;
  const auto placeholder = header(channels_, isFloat_, sampleRate_, 0);
  return openTake(path, placeholder.data(), placeholder.size());
}

TakeFile::Status WaveFileWriter::append(const uint8_t* bytes, size_t n, uint32_t) {
  // With 4-byte frames, 10 bytes give 8; the other 2 are not carried into the next call.
  const size_t whole = n - n % static_cast<size_t>(frameBytes_);
  if (!isOpen() || failed()) return failed() ? Status::writeError : Status::ok;
  if (whole == 0) return Status::ok;
  if (!write(bytes, whole)) return Status::writeError;
  // Counted only after the whole write succeeded, so the header never covers a failed one.
  frames_ += whole / static_cast<size_t>(frameBytes_);
  return Status::ok;
}

// After a write error the frames written before it are kept, with a header that counts only
// them (bytes of the failed write beyond them are not data).
void WaveFileWriter::finish(files::ReplacingFile& file, bool) {
  const auto h = header(channels_, isFloat_, sampleRate_, frames_);
  file.Seek(0, files::ReplacingFile::begin);
  file.Write(h.data(), h.size());
}
