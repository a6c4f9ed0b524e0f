#include "modules/midi_files/midi_file_writer.h"

#include <cstring>
#include <filesystem>

#include "platform/files.h"

namespace {

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
static_assert(MidiFileWriter::kMaxTrackBytes == 0xFFFFFFFFull - sizeof(kEndOfTrack));

}  // namespace

MidiFileWriter::MidiFileWriter() = default;
MidiFileWriter::~MidiFileWriter() { discard(); }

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
  for (int32_t i = 0; i < dataBytes && i < 2; ++i) out[n++] = data[i] & 0x7F;
  return n;
}

TakeFile::Status MidiFileWriter::open(const std::string& path, const TakeFormat&) {
  discard();
  path_ = path;
  trackBytes_ = 0;
  events_ = 0;
  failed_ = false;
  try {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !files::folder_exists(folder.string()))
      files::create_folders(folder.string());
    file_ = std::make_unique<files::ReplacingFile>(path);
    const auto placeholder = header(0);
    file_->Write(placeholder.data(), placeholder.size());
  } catch (...) {
    discard();
    return Status::openError;
  }
  return Status::ok;
}

TakeFile::Status MidiFileWriter::append(const uint8_t* bytes, size_t n, uint32_t events) {
  if (!file_) return Status::ok;
  if (failed_) return Status::writeError;
  if (n == 0) return Status::ok;
  try {
    file_->Write(bytes, n);
  } catch (...) {
    failed_ = true;
    return Status::writeError;
  }
  trackBytes_ += n;
  events_ += events;
  return Status::ok;
}

TakeFile::Status MidiFileWriter::close() {
  if (!file_) return Status::ok;
  const bool lost = failed_;
  if (events_ == 0 && files::file_exists(path_)) {
    discard();
    return lost ? Status::writeError : Status::ok;
  }
  // After a write error the events written before it are kept: the track ends after them
  // (a partly written event is overwritten by End of Track).
  try {
    if (lost)
      file_->Seek(static_cast<int64_t>(kHeaderBytes + trackBytes_), files::ReplacingFile::begin);
    file_->Write(kEndOfTrack, sizeof(kEndOfTrack));
    const auto h = header(static_cast<uint32_t>(trackBytes_ + sizeof(kEndOfTrack)));
    file_->Seek(0, files::ReplacingFile::begin);
    file_->Write(h.data(), h.size());
  } catch (...) {
    discard();
    return Status::headerError;
  }
  try {
    file_->Commit();
  } catch (...) {
    file_.reset();
    return Status::writeError;
  }
  file_.reset();
  return lost ? Status::writeError : Status::ok;
}

void MidiFileWriter::discard() {
  if (file_) file_->Discard();
  file_.reset();
}
