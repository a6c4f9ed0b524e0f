/*
 * Keeps the running totals that the headers need while a take is written. open() writes headers
 * with a track length of 0, append() adds events that are already encoded, and finish() ends the
 * track and overwrites the headers with the real length. trackBytes_ counts only successful
 * writes, so it also marks where the intact events end.
 */
#include "modules/midi_files/midi_file_writer.h"

#include <cstring>

#include "platform/files.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A delta of 0, then the meta event 0x2F with length 0. The assertion ties the track limit to
// these four bytes, which count towards the 32-bit track length.
constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
static_assert(MidiFileWriter::kMaxTrackBytes == 0xFFFFFFFFull - sizeof(kEndOfTrack));

}  // namespace

MidiFileWriter::MidiFileWriter() = default;

std::array<uint8_t, MidiFileWriter::kHeaderBytes> MidiFileWriter::header(uint32_t trackLength) {
  std::array<uint8_t, kHeaderBytes> h{};
  std::memcpy(&h[0], "MThd", 4);
  put32(&h[4], 6);
  h[8] = 0;  // format 0
  h[9] = 0;
  h[10] = 0;  // one track
  h[11] = 1;
  h[12] = 0xE7;  // -25: 25 frames per second,
  h[13] = 0x28;  // 40 ticks per frame: one tick per millisecond
  std::memcpy(&h[14], "MTrk", 4);
  put32(&h[18], trackLength);
  return h;
}

// The top bit is set on all bytes but the last: 200 needs two groups and becomes 0x81 0x48, while
// 0 still takes one byte.
int32_t MidiFileWriter::put_number(uint32_t value, uint8_t* out) {
  if (value > kMaxDelta) value = kMaxDelta;
  int32_t n = 1;
  while (n < 4 && (value >> (7 * n)) != 0) ++n;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t group = static_cast<uint8_t>(value >> (7 * (n - 1 - i)) & 0x7F);
    out[i] = i < n - 1 ? static_cast<uint8_t>(group | 0x80) : group;
  }
  return n;
}

int32_t MidiFileWriter::encode_event(uint32_t delta, uint8_t status, const uint8_t* data,
                                     int32_t dataBytes, uint8_t* out) {
  int32_t n = put_number(delta, out);
  out[n++] = status;
  // Data beyond two bytes is ignored, which keeps the event within 4 + 1 + 2 = 7 bytes.
  for (int32_t i = 0; i < dataBytes && i < 2; ++i) out[n++] = data[i] & 0x7F;
  return n;
}

TakeFile::Status MidiFileWriter::open(const std::string& path, const TakeFormat&) {
  path_ = path;
  trackBytes_ = 0;
  events_ = 0;
  const auto placeholder = header(0);
  return openTake(path, placeholder.data(), placeholder.size());
}

TakeFile::Status MidiFileWriter::append(const uint8_t* bytes, size_t n, uint32_t events) {
  // Without an open take the bytes are dropped and ok is answered.
  if (!isOpen()) return Status::ok;
  if (failed()) return Status::writeError;
  if (n == 0) return Status::ok;
  if (!write(bytes, n)) return Status::writeError;
  trackBytes_ += n;
  events_ += events;
  return Status::ok;
}

bool MidiFileWriter::dropsTake() const { return events_ == 0 && files::file_exists(path_); }

// After a write error the events written before it are kept: the track ends after them (a
// partly written event is overwritten by End of Track).
void MidiFileWriter::finish(files::ReplacingFile& file, bool lost) {
  if (lost)
    file.Seek(static_cast<int64_t>(kHeaderBytes + trackBytes_), files::ReplacingFile::begin);
  file.Write(kEndOfTrack, sizeof(kEndOfTrack));
  // The stored length includes End of Track, so a take without events has a track length of 4.
  const auto h = header(static_cast<uint32_t>(trackBytes_ + sizeof(kEndOfTrack)));
  file.Seek(0, files::ReplacingFile::begin);
  file.Write(h.data(), h.size());
}
