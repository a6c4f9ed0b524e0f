// The Standard MIDI File reader of "MIDI Player": any bytes, as a memory file, go through the
// loader the file worker runs (load_midi_file), then a file that loads is played by its chain of
// steps (up to a bound), looping and not, with and without its tempo events. Bad input is refused
// or ends its tracks, never a crash or a hang: every step moves the tick on (only a loop's restart
// goes back to 0, and a loop that takes no time stops), and what is sent lies inside the file.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "modules/midi_files/midi_file_sequence.h"
#include "platform/byte_file.h"

namespace {

struct CheckingSink : MidiFileSink {
  const uint8_t* begin = nullptr;
  const uint8_t* end = nullptr;
  uint64_t messages = 0;
  int32_t unknownChunks = 0;
  void shortMessage(uint32_t word) override {
    if (word > 0xFFFFFF || (word & 0x80) == 0) std::abort();
    ++messages;
  }
  void systemExclusive(const uint8_t* bytes, uint32_t count) override {
    if (bytes < begin || bytes > end || count > static_cast<uint64_t>(end - bytes)) std::abort();
    ++messages;
  }
  void unknownChunk() override { ++unknownChunks; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiFileSequence sequence;
  CheckingSink sink;
  MemoryFile file(data, size);
  int32_t unknownChunks = 0;
  if (load_midi_file(file, sequence, unknownChunks) != MidiFileLoad::ok) {
    if (sequence.trackCount() != 0) std::abort();
    return 0;
  }
  if (unknownChunks < 0) std::abort();
  if (sequence.trackCount() > MidiFileSequence::kMaxTracks || sequence.division() <= 0 ||
      sequence.ticksPerClock() < 1)
    std::abort();
  for (int32_t i = 0; i < sequence.trackCount(); ++i) {
    const auto& t = sequence.track(i);
    if (t.start > t.end || t.end > size) std::abort();
  }
  sink.begin = sequence.bytes().data();
  sink.end = sink.begin + sequence.bytes().size();
  for (int pass = 0; pass < 4; ++pass) {
    const bool loop = pass & 1;
    const bool ignoreTempo = pass & 2;
    sequence.rewind();
    sequence.setSampleRate(pass == 3 ? 192000.0 : 44100.0);
    sequence.setTempo(pass == 2 ? 300.0 : 120.0);
    for (int s = 0; s < 4096; ++s) {
      const uint32_t before = sequence.currentTick();
      const MidiFileSequence::Step step = sequence.step(sink, loop, ignoreTempo);
      const uint32_t after = sequence.currentTick();
      // Ticks move on, except at a loop's restart (back to 0); a loop stops only at tick 0.
      if (after <= before && !(loop && after == 0)) std::abort();
      if (step.samples > MidiFileSequence::kMaxStepSamples) std::abort();
      if (step.ended && loop && before != 0) std::abort();
      for (int32_t i = 0; i < sequence.trackCount(); ++i) {
        const auto& t = sequence.track(i);
        if (t.position > t.end || t.position < t.start) std::abort();
      }
    }
  }
  return 0;
}
