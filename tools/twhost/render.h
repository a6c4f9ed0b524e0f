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
  size_t non_finite = 0;       // NaN or infinite samples the plug-in produced (written as they are)
  float peak = 0;              // the largest finite magnitude of any output
  size_t over_full_scale = 0;  // finite samples of magnitude above 1 (clipped in 16-bit files)
  // Wall-clock seconds inside the plug-in (its process calls and the events handed to it), and
  // of the whole render loop (the plug-in, the writing and the checks).
  double process_seconds = 0;
  double render_seconds = 0;
};

// Where the rendered audio goes, block by block (a render is never held whole).
class RenderOutput {
 public:
  virtual ~RenderOutput() = default;
  // Before the first block: one channel per plug-in output, the rate and the length in frames.
  virtual bool begin(int32_t channels, double rate, int64_t frames, std::string& error) = 0;
  // `channels[c]` holds `frames` samples of output c.
  virtual bool write(const float* const* channels, int32_t frames, std::string& error) = 0;
};

// Resumes the plug-in, renders into `out` and suspends it again.
bool render(Plugin& plugin, const RenderSettings& settings, RenderOutput& out, RenderReport& report,
            std::string& error);

}  // namespace twhost
