#include "modules/midi_files/wave_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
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

// ---- the loaded file ----

size_t WaveFileData::copyHeld(uint32_t position, uint8_t* into, size_t n) const {
  for (const Segment* s : {&head, &loop}) {
    if (!s->holds(position)) continue;
    const size_t k = std::min<size_t>(n, s->end() - position);
    std::memcpy(into, s->bytes.data() + (position - s->start), k);
    return k;
  }
  return 0;
}

uint32_t WaveFileData::nextGap(uint32_t position) const {
  uint32_t at = position;
  // The segments are passed in at most two steps (the head first when the loop lies past it).
  for (int step = 0; step < 2 && at < dataSize; ++step) {
    if (head.holds(at)) {
      at = head.end();
    } else if (loop.holds(at)) {
      at = loop.end();
    } else {
      break;
    }
  }
  return std::min(at, dataSize);
}

namespace {

// Reads `n` bytes of the data from `start` on into `segment`; false when the file gives fewer.
bool read_segment(ByteFile& file, const WaveFileData& data, WaveFileData::Segment& segment,
                  uint32_t start, uint32_t n) {
  segment.start = start;
  segment.bytes.assign(n, 0);
  try {
    file.Seek(data.dataOffset + start, ByteFile::begin);
    return file.Read(segment.bytes.data(), n) == n;
  } catch (const CFileException&) {
    return false;
  }
}

}  // namespace

WaveLoadResult load_wave_file(ByteFile& file, const FileLimits& limits, WaveFileData& out) {
  out = WaveFileData{};
  std::vector<uint8_t> fmt, smpl;
  uint32_t dataSize = 0;
  int64_t dataOffset = -1;
  try {
    CRiffFile riff;
    uint32_t form = 0;
    if (riff.openFile(file, form) != 0) return WaveLoadResult::cannotOpen;
    if (form != riff_id("WAVE")) return WaveLoadResult::notWave;
    // A file a writer did not finish plays as far as it goes, as other players take it.
    riff.setCutFilesAllowed(true);
    riff.addMatch(riff_match("Format", "WAVE", "fmt ", &fmt, nullptr, 2));
    riff.addMatch(riff_match("Data", "WAVE", "data", nullptr, &dataSize, 1, &dataOffset, true));
    riff.addMatch(riff_match("LoopInfo", "WAVE", "smpl", &smpl, nullptr, 1));
    // A damaged file is no valid WAVE file, whatever was found before the damage.
    if (riff.readChunks() != 0) return WaveLoadResult::notWave;
  } catch (const std::bad_alloc&) {
    return WaveLoadResult::cannotOpen;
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

  WaveFileData d;
  d.channels = channels;
  d.bits = bits;
  d.isFloat = isFloat;
  d.sampleRate = le32(&fmt[4]);
  d.dataSize = dataSize;
  d.dataOffset = dataOffset;
  const int64_t frameBytes = int64_t{channels} * bits / 8;
  d.loopStart = 0;
  d.loopEnd = int64_t{dataSize} + WaveFileData::kNoLoopPastEnd;
  if (smpl.size() >= kSmplFirstLoopEnd && le32(&smpl[kSmplLoopCount]) > 0) {
    const int64_t start = frameBytes * le32(&smpl[44]);
    const int64_t end = frameBytes * le32(&smpl[48]);
    // A loop beyond the data, or one without length (which would repeat for ever without
    // reading), is no loop.
    if (end <= int64_t{dataSize} && start < end) {
      d.loopStart = start;
      d.loopEnd = end;
    }
  }

  // The data held in memory: all of it, or its beginning and its loop's.
  try {
    if (dataSize <= limits.residentBytes) {
      if (!read_segment(file, d, d.head, 0, dataSize)) return WaveLoadResult::notWave;
    } else {
      const auto head = static_cast<uint32_t>(std::min<uint64_t>(limits.headBytes, dataSize));
      if (!read_segment(file, d, d.head, 0, head)) return WaveLoadResult::notWave;
      if (d.hasLoop() && d.loopEnd > head) {
        const uint64_t length = static_cast<uint64_t>(d.loopEnd - d.loopStart);
        const uint64_t room = limits.residentBytes > head ? limits.residentBytes - head : 0;
        const uint64_t keep =
            length <= room ? length : std::min<uint64_t>(limits.headBytes, length);
        if (!read_segment(file, d, d.loop, static_cast<uint32_t>(d.loopStart),
                          static_cast<uint32_t>(keep)))
          return WaveLoadResult::notWave;
      }
    }
  } catch (const std::bad_alloc&) {
    return WaveLoadResult::cannotOpen;
  }
  out = std::move(d);
  return WaveLoadResult::ok;
}

// ---- the stream ----

WaveStream::WaveStream(size_t ringBytes, size_t readBytes, FileWorker* worker)
    : ring_(static_cast<int32_t>(std::max(ringBytes, 2 * (readBytes + kHeaderBytes)))),
      readBytes_(readBytes > 0 ? readBytes : 1),
      worker_(worker),
      scratch_(readBytes_) {}

void WaveStream::dropRecord() {
  if (inRecord_) ring_.discard(static_cast<int32_t>(recordLeft_));
  inRecord_ = false;
  recordLeft_ = 0;
}

void WaveStream::restartReading() {
  dropRecord();
  ++generation_;
  expected_ = kNoPosition;
}

void WaveStream::requestFrom(uint32_t position) {
  dropRecord();
  ++generation_;
  expected_ = position;
  request_.store(uint64_t{generation_} << 32 | position, std::memory_order_release);
  if (worker_) worker_->wake();
}

void WaveStream::want(uint32_t position) {
  // Bytes between where the stream stands and the position are passed over when they come.
  if (expected_ != kNoPosition && expected_ <= position &&
      position - expected_ <= static_cast<uint32_t>(ring_.capacity()))
    return;
  requestFrom(position);
}

bool WaveStream::nextRecord() {
  while (ring_.readable() >= kHeaderBytes) {
    uint32_t header[3];
    ring_.pop(kHeaderBytes, header);
    if (header[0] != generation_) {  // from before a jump
      ring_.discard(static_cast<int32_t>(header[2]));
      continue;
    }
    if (header[1] != expected_) {  // records of a generation follow each other; never else
      ring_.discard(static_cast<int32_t>(header[2]));
      requestFrom(expected_);
      return false;
    }
    if (header[2] == 0) continue;
    inRecord_ = true;
    recordLeft_ = header[2];
    return true;
  }
  return false;
}

size_t WaveStream::read(uint32_t position, uint8_t* into, size_t n) {
  if (expected_ == kNoPosition || position < expected_ ||
      position - expected_ > static_cast<uint32_t>(ring_.capacity())) {
    requestFrom(position);
    return 0;
  }
  size_t got = 0;
  bool freed = false;
  while (got < n) {
    if (!inRecord_ && !nextRecord()) break;
    if (expected_ < position) {  // passed over
      const uint32_t skip = std::min(recordLeft_, position - expected_);
      ring_.discard(static_cast<int32_t>(skip));
      recordLeft_ -= skip;
      expected_ += skip;
    } else {
      const auto take = static_cast<uint32_t>(std::min<size_t>(recordLeft_, n - got));
      ring_.pop(static_cast<int32_t>(take), into + got);
      recordLeft_ -= take;
      expected_ += take;
      got += take;
    }
    if (recordLeft_ == 0) {
      inRecord_ = false;
      freed = true;
    }
  }
  if (freed && worker_) worker_->wake();
  return got;
}

bool WaveStream::fill(ByteFile& file, const WaveFileData& data) {
  const uint64_t request = request_.load(std::memory_order_acquire);
  if (request != served_) {
    served_ = request;
    fillGeneration_ = static_cast<uint32_t>(request >> 32);
    fillPosition_ = static_cast<uint32_t>(request);
  }
  if (fillPosition_ == kNoPosition || fillPosition_ >= data.dataSize) return false;
  const size_t wanted = std::min<size_t>(readBytes_, data.dataSize - fillPosition_);
  if (static_cast<size_t>(ring_.freeSpace()) < kHeaderBytes + wanted) return false;
  size_t got = 0;
  try {
    file.Seek(data.dataOffset + fillPosition_, ByteFile::begin);
    got = file.Read(scratch_.data(), wanted);
  } catch (const CFileException&) {
    got = 0;
  }
  if (got == 0) {  // the file was cut or failed since it was loaded: the rest plays as silence
    fillPosition_ = data.dataSize;
    return false;
  }
  const uint32_t header[3] = {fillGeneration_, fillPosition_, static_cast<uint32_t>(got)};
  ring_.push(kHeaderBytes, header);
  ring_.push(static_cast<int32_t>(got), scratch_.data());
  ring_.commit();
  fillPosition_ += static_cast<uint32_t>(got);
  return true;
}

// ---- the player's reader ----

void WaveReader::attach(const WaveFileData* data, WaveStream* stream) {
  data_ = data;
  stream_ = data && data->streamed() ? stream : nullptr;
  filePosition_ = 0;
  if (stream_) stream_->restartReading();
}

void WaveReader::readData(uint8_t* into, size_t count) {
  size_t done = 0;
  while (done < count) {
    const auto at = static_cast<uint32_t>(filePosition_ + done);
    size_t n = data_->copyHeld(at, into + done, count - done);
    if (n == 0 && stream_) n = stream_->read(at, into + done, count - done);
    if (n == 0) {  // not there in time: silence
      std::memset(into + done, 0, count - done);
      if (stream_) stream_->countUnderrun();
      break;
    }
    done += n;
  }
  filePosition_ += count;
}

bool WaveReader::restart(bool looping, int32_t& readIndex) {
  if (!data_) return false;
  filePosition_ = 0;
  // Silent history, and nothing left of an earlier start should the data be empty.
  std::memset(buffer_, 0, sizeof buffer_);
  refill(looping, readIndex);
  readIndex = data_->channels * kHistoryFrames;
  return true;
}

bool WaveReader::refill(bool looping, int32_t& readIndex) {
  if (!data_ || filePosition_ >= data_->dataSize) return true;
  const int32_t channels = data_->channels;
  const int32_t history = channels * kHistoryFrames;
  std::memmove(buffer_, buffer_ + kBufferValues - history, history * sizeof(float));
  const size_t bytesPerValue = static_cast<size_t>(data_->bits / 8);
  const size_t wanted = static_cast<size_t>(kBufferValues - history) * bytesPerValue;
  uint8_t* raw = reinterpret_cast<uint8_t*>(buffer_ + history);
  const uint64_t dataSize = data_->dataSize;
  size_t got = 0;
  if (looping && data_->hasLoop() && filePosition_ < static_cast<uint64_t>(data_->loopEnd)) {
    const auto loopEnd = static_cast<uint64_t>(data_->loopEnd);
    while (got < wanted && filePosition_ < dataSize) {
      const uint64_t room = loopEnd - filePosition_;
      const size_t piece = room < wanted - got ? static_cast<size_t>(room) : wanted - got;
      readData(raw + got, piece);
      got += piece;
      if (filePosition_ == loopEnd) filePosition_ = static_cast<uint64_t>(data_->loopStart);
    }
  } else {
    const uint64_t left = dataSize - filePosition_;
    got = left < wanted ? static_cast<size_t>(left) : wanted;
    readData(raw, got);
  }
  if (stream_) {
    // The stream reads on from the first byte ahead that memory does not hold.
    const uint32_t gap = data_->nextGap(static_cast<uint32_t>(filePosition_));
    if (gap < dataSize) stream_->want(gap);
  }
  convert(got);
  readIndex -= kBufferValues - history;
  return false;
}

void WaveReader::convert(size_t bytes) {
  const int32_t history = data_->channels * kHistoryFrames;
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(buffer_ + history);
  float* out = buffer_ + history;
  const size_t bytesPerValue = static_cast<size_t>(data_->bits / 8);
  const size_t values = bytes / bytesPerValue;
  // In place, from the last value to the first: value i's bytes lie at or before where its float
  // goes, so nothing is overwritten before it is read.
  if (data_->bits == 8) {
    for (size_t i = values; i-- > 0;) out[i] = static_cast<float>(int32_t{raw[i]} - 128) / 256.0f;
  } else if (data_->bits == 16) {
    for (size_t i = values; i-- > 0;) {
      const auto v = static_cast<int16_t>(le16(raw + 2 * i));
      out[i] = static_cast<float>(v) / 32768.0f;
    }
  }  // 32-bit float values are in place already
  const size_t total = static_cast<size_t>(kBufferValues - history);
  if (values < total) std::memset(out + values, 0, (total - values) * sizeof(float));
}
