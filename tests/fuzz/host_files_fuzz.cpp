// Reads arbitrary bytes with the host program's file readers: the first byte chooses a WAV file,
// a Standard MIDI File or a note list, the rest is the input. Nothing may crash or hang; a refused
// input gives an error text; a WAV file read must write back as float and read again the same,
// and a MIDI sequence read must be in time order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tools/twhost/midi_input.h"
#include "tools/twhost/wav_file.h"

using namespace twhost;

namespace {

void check_sequence(const MidiSequence& s) {
  double last = 0;
  for (const TimedMidi& e : s.events) {
    if (e.bytes.empty() || e.seconds < last || e.seconds > s.end_seconds) std::abort();
    last = e.seconds;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  std::string error;
  switch (data[0] % 3) {
    case 0: {
      Audio audio;
      if (!decode_wav(bytes, audio, error)) {
        if (error.empty()) std::abort();
        break;
      }
      for (const auto& channel : audio.channels)
        if (channel.size() != audio.frames()) std::abort();
      Audio again;
      if (!decode_wav(encode_wav(audio, WavFormat::float32), again, error)) std::abort();
      if (again.sample_rate != audio.sample_rate ||
          again.channels.size() != audio.channels.size() || again.frames() != audio.frames())
        std::abort();
      for (size_t c = 0; c < audio.channels.size() && audio.frames() > 0; ++c)
        if (std::memcmp(again.channels[c].data(), audio.channels[c].data(),
                        audio.frames() * sizeof(float)) != 0)
          std::abort();
      break;
    }
    case 1: {
      MidiSequence sequence;
      if (!decode_smf(bytes, sequence, error)) {
        if (error.empty()) std::abort();
        break;
      }
      check_sequence(sequence);
      break;
    }
    default: {
      MidiSequence sequence;
      const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (!parse_notes(text, sequence, error)) {
        if (error.empty()) std::abort();
        break;
      }
      check_sequence(sequence);
      break;
    }
  }
  return 0;
}
