#include "modules/midi_files/wave_reader.h"

#include <cstring>
#include <vector>

#include "modules/midi_files/riff_file.h"

namespace {

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// "smpl": the loop count at 28, the first loop record at 36 (24 bytes) with its start frame at 44
// and its end frame at 48.
constexpr size_t kSmplLoopCount = 28;
constexpr size_t kSmplFirstLoopEnd = 60;

}  // namespace

CStringView wave_load_message(WaveLoadResult result) {
  switch (result) {
    case WaveLoadResult::notWave: return u"This is not a valid WAVE file format";
    case WaveLoadResult::multichannel: return u"Multichannel WAVE file format is not supported";
    case WaveLoadResult::unsupportedBits:
      return u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or "
             u"stereo.";
    case WaveLoadResult::unsupportedEncoding:
      return u"This WAVE file format is not supported.  Convert it to PCM or Float.";
    case WaveLoadResult::ok:
    case WaveLoadResult::cannotOpen: break;
  }
  return u"";
}

void WaveReader::unload() {
  file_.reset();
  channels_ = bits_ = 0;
  isFloat_ = false;
  sampleRate_ = dataSize_ = 0;
  dataOffset_ = -1;
  loopStart_ = 0;
  loopEnd_ = kNoLoopPastEnd;
  filePosition_ = 0;
}

WaveLoadResult WaveReader::load(std::unique_ptr<CFile> file) {
  unload();
  if (!file) return WaveLoadResult::cannotOpen;
  std::vector<uint8_t> fmt, smpl;
  uint32_t dataSize = 0;
  int64_t dataOffset = -1;
  {
    CRiffFile riff;
    uint32_t form = 0;
    if (riff.openFile(*file, form) != 0) return WaveLoadResult::cannotOpen;
    if (form != riff_id("WAVE")) return WaveLoadResult::notWave;
    riff.addMatch(riff_match("Format", "WAVE", "fmt ", &fmt, nullptr, 2));
    riff.addMatch(riff_match("Data", "WAVE", "data", nullptr, &dataSize, 1, &dataOffset));
    riff.addMatch(riff_match("LoopInfo", "WAVE", "smpl", &smpl, nullptr, 1));
    // A damaged file is no valid WAVE file, whatever was found before the damage.
    if (riff.readChunks() != 0) return WaveLoadResult::notWave;
  }
  if (fmt.size() < 16 || dataOffset <= 0) return WaveLoadResult::notWave;
  const uint16_t tag = le16(&fmt[0]);
  const uint16_t channels = le16(&fmt[2]);
  const uint16_t bits = le16(&fmt[14]);
  if (channels > 2) return WaveLoadResult::multichannel;
  if (channels == 0) return WaveLoadResult::notWave;
  const bool isFloat = tag == kFormatFloat && bits == 32;
  if (!isFloat) {
    // Float of another size is taken as integer PCM of that size.
    if (tag != kFormatPcm && tag != kFormatFloat) return WaveLoadResult::unsupportedEncoding;
    if (bits != 8 && bits != 16) return WaveLoadResult::unsupportedBits;
  }

  channels_ = channels;
  bits_ = bits;
  isFloat_ = isFloat;
  sampleRate_ = le32(&fmt[4]);
  dataSize_ = dataSize;
  dataOffset_ = dataOffset;
  const int64_t frameBytes = int64_t{channels} * bits / 8;
  loopStart_ = 0;
  loopEnd_ = int64_t{dataSize} + kNoLoopPastEnd;
  if (smpl.size() >= kSmplFirstLoopEnd && le32(&smpl[kSmplLoopCount]) > 0) {
    const int64_t start = frameBytes * le32(&smpl[44]);
    const int64_t end = frameBytes * le32(&smpl[48]);
    // A loop beyond the data, or one without length (which would repeat for ever without
    // reading), is no loop.
    if (end <= int64_t{dataSize} && start < end) {
      loopStart_ = start;
      loopEnd_ = end;
    }
  }
  file_ = std::move(file);
  return WaveLoadResult::ok;
}

bool WaveReader::seekData(uint64_t byteInData) {
  try {
    file_->Seek(dataOffset_ + static_cast<int64_t>(byteInData), CFile::begin);
    return true;
  } catch (...) {
    return false;
  }
}

size_t WaveReader::readData(uint8_t* into, size_t count) {
  size_t n = 0;
  try {
    n = file_->Read(into, count);
  } catch (...) {
    n = 0;
  }
  filePosition_ += n;
  if (n < count) filePosition_ = dataSize_;  // the file ends before its data chunk says
  return n;
}

bool WaveReader::restart(bool looping, int32_t& readIndex) {
  if (!file_) return false;
  filePosition_ = 0;
  if (!seekData(0)) filePosition_ = dataSize_;
  // Silent history, and nothing left of an earlier start should the data be empty.
  std::memset(buffer_, 0, sizeof buffer_);
  refill(looping, readIndex);
  readIndex = channels_ * kHistoryFrames;
  return true;
}

bool WaveReader::refill(bool looping, int32_t& readIndex) {
  if (!file_ || filePosition_ >= dataSize_) return true;
  const int32_t history = channels_ * kHistoryFrames;
  std::memmove(buffer_, buffer_ + kBufferValues - history, history * sizeof(float));
  const size_t bytesPerValue = static_cast<size_t>(bits_ / 8);
  const size_t wanted = static_cast<size_t>(kBufferValues - history) * bytesPerValue;
  uint8_t* raw = reinterpret_cast<uint8_t*>(buffer_ + history);
  size_t got = 0;
  if (looping && hasLoop() && filePosition_ < static_cast<uint64_t>(loopEnd_)) {
    const uint64_t loopEnd = static_cast<uint64_t>(loopEnd_);
    while (got < wanted && filePosition_ < dataSize_) {
      const uint64_t room = loopEnd - filePosition_;
      const size_t piece = room < wanted - got ? static_cast<size_t>(room) : wanted - got;
      const size_t n = readData(raw + got, piece);
      got += n;
      if (n < piece) break;
      if (filePosition_ == loopEnd) {
        filePosition_ = static_cast<uint64_t>(loopStart_);
        if (!seekData(filePosition_)) filePosition_ = dataSize_;
      }
    }
  } else {
    const uint64_t left = dataSize_ - filePosition_;
    got = readData(raw, left < wanted ? static_cast<size_t>(left) : wanted);
  }
  convert(got);
  readIndex -= kBufferValues - history;
  return false;
}

void WaveReader::convert(size_t bytes) {
  const int32_t history = channels_ * kHistoryFrames;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(buffer_ + history);
  float* out = buffer_ + history;
  const size_t bytesPerValue = static_cast<size_t>(bits_ / 8);
  const size_t values = bytes / bytesPerValue;
  // In place, from the last value to the first: value i's bytes lie at or before where its float
  // goes, so nothing is overwritten before it is read.
  if (bits_ == 8) {
    for (size_t i = values; i-- > 0;) out[i] = static_cast<float>(int32_t{raw[i]} - 128) / 256.0f;
  } else if (bits_ == 16) {
    for (size_t i = values; i-- > 0;) {
      const auto v = static_cast<int16_t>(le16(raw + 2 * i));
      out[i] = static_cast<float>(v) / 32768.0f;
    }
  }  // 32-bit float values are in place already
  const size_t total = static_cast<size_t>(kBufferValues - history);
  if (values < total) std::memset(out + values, 0, (total - values) * sizeof(float));
}
