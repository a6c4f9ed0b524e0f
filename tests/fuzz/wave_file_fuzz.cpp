// The RIFF reader and the WAV players' load: any bytes, as a memory file, through the same load
// the players run (format checks and their messages), then a file that loads is streamed to its
// end through the refills, looping and not. Bad input gets its message, never a crash; the read
// position never leaves the buffer.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "modules/midi_files/riff_file.h"
#include "modules/midi_files/wave_reader.h"
#include "platform/cfile.h"

namespace {

void walk_riff(const uint8_t* data, size_t size) {
  CMemFile file(data, size);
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

  static WaveReader reader;  // its buffer is 16 KB
  const WaveLoadResult result = reader.load(std::make_unique<CMemFile>(data, size));
  if (result != WaveLoadResult::ok) {
    if (reader.isLoaded()) std::abort();
    if (result != WaveLoadResult::cannotOpen && wave_load_message(result).empty()) std::abort();
    return 0;
  }
  if (reader.channels() < 1 || reader.channels() > 2) std::abort();
  if (reader.bitsPerSample() != 8 && reader.bitsPerSample() != 16 && !reader.isFloat())
    std::abort();
  if (reader.dataOffset() <= 0 ||
      static_cast<uint64_t>(reader.dataOffset()) + reader.dataSize() > size)
    std::abort();
  if (reader.hasLoop() &&
      !(0 <= reader.loopStartByte() && reader.loopStartByte() < reader.loopEndByte()))
    std::abort();

  for (bool looping : {true, false}) {
    int32_t index = 0;
    if (!reader.restart(looping, index)) std::abort();
    for (int refill = 0; refill < 64; ++refill) {
      index = reader.refillMark();
      if (reader.refill(looping, index)) break;
      if (index < reader.channels() * 3 || index >= reader.refillMark()) std::abort();
    }
  }
  return 0;
}
