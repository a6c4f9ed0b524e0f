// The RIFF reader and the WAV players' loader as the file worker runs it: any bytes, as a memory
// file, through load_wave_file (format checks and their messages) with limits small enough that
// long files stream; a file that loads is played to its end through the refills, looping and not,
// its stream filled between refills as the worker fills it (and sometimes not in time). Bad input
// gets its message, never a crash; what is held is the file's data; the read position never
// leaves the buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "modules/midi_files/riff_file.h"
#include "modules/midi_files/wave_reader.h"
#include "platform/byte_file.h"

namespace {

void walk_riff(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  CRiffFile riff;
  uint32_t form = 0;
  if (riff.openFile(file, form) != 0) return;
  std::vector<uint8_t> info, headers;
  uint32_t infoCount = 0xFFFFFFFF, headerCount = 0xFFFFFFFF;
  int64_t infoOffset = -1;
  riff.addMatch(riff_match("Software", "INFO", "ISFT", &info, &infoCount, 1, &infoOffset));
  riff.addMatch(riff_match("Presets", "pdta", "phdr", &headers, &headerCount, 38));
  riff.readChunks();
  if (infoOffset >= 0 &&
      (info.size() != infoCount || static_cast<uint64_t>(infoOffset) + info.size() > size))
    std::abort();
  if (headerCount != 0xFFFFFFFF && headerCount != headers.size() / 38) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  walk_riff(data, size);

  // Limits small enough that most files that load stream the rest of their data.
  FileLimits limits;
  limits.residentBytes = 4096;
  limits.headBytes = 1024;
  limits.streamBytes = 8192;
  limits.streamReadBytes = 1000;
  MemoryFile file(data, size);
  WaveFileData wave;
  const WaveLoadResult result = load_wave_file(file, limits, wave);
  if (result != WaveLoadResult::ok) {
    if (!wave.head.bytes.empty() || wave.dataSize != 0) std::abort();
    if (result != WaveLoadResult::cannotOpen && wave_load_message(result).empty()) std::abort();
    return 0;
  }
  if (wave.channels < 1 || wave.channels > 2) std::abort();
  if (wave.bits != 8 && wave.bits != 16 && !wave.isFloat) std::abort();
  if (wave.dataOffset <= 0 || static_cast<uint64_t>(wave.dataOffset) + wave.dataSize > size)
    std::abort();
  if (wave.hasLoop() && !(0 <= wave.loopStart && wave.loopStart < wave.loopEnd)) std::abort();
  if (wave.head.bytes.size() > wave.dataSize || wave.loop.end() > wave.dataSize) std::abort();
  // What is held is the file's data.
  for (const WaveFileData::Segment* s : {&wave.head, &wave.loop}) {
    if (!s->bytes.empty() &&
        std::memcmp(s->bytes.data(), data + wave.dataOffset + s->start, s->bytes.size()) != 0)
      std::abort();
  }

  static WaveReader reader;  // its buffer is 16 KB
  WaveStream stream(limits.streamBytes, limits.streamReadBytes, nullptr);
  reader.attach(&wave, &stream);
  for (bool looping : {true, false}) {
    int32_t index = 0;
    if (!reader.restart(looping, index)) std::abort();
    for (int refill = 0; refill < 64; ++refill) {
      // The worker reads ahead between the player's refills (now and then not in time).
      if (refill % 5 != 4) {
        for (int piece = 0; piece < 4 && stream.fill(file, wave); ++piece) {}
      }
      index = reader.refillMark();
      if (reader.refill(looping, index)) break;
      if (index < reader.channels() * 3 || index >= reader.refillMark()) std::abort();
    }
  }
  reader.attach(nullptr, nullptr);
  return 0;
}
