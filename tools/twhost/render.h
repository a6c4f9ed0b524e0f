#pragma once
// Rendering through a plug-in: MIDI in at its sample offsets, an optional input signal for
// effects, block by block at the plug-in's sample rate and block size, with the host's time info
// moving along.

#include "tools/twhost/midi_input.h"
#include "tools/twhost/plugin.h"
#include "tools/twhost/wav_file.h"

namespace twhost {

struct RenderSettings {
  double duration = -1;  // seconds; negative: the last MIDI event or the input's end, plus tail
  double tail = 1.0;     // seconds after the last event or the input's end
  const MidiSequence* midi = nullptr;
  const Audio* input = nullptr;  // at the plug-in's sample rate; channel i feeds input i (cycling)
  bool progress = false;         // a progress bar on stderr for renders of ten seconds or more
};

struct RenderReport {
  int64_t frames = 0;
  size_t blocks = 0;
  size_t events_sent = 0;
  size_t non_finite = 0;  // NaN or infinite samples the plug-in produced (written as they are)
};

// Resumes the plug-in, renders and suspends it again. `out` gets one channel per plug-in output.
bool render(Plugin& plugin, const RenderSettings& settings, Audio& out, RenderReport& report,
            std::string& error);

}  // namespace twhost
