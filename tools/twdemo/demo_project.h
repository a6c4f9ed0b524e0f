#pragma once
// The default demo project of the plug-in: a polyphonic synthesizer. The host's MIDI goes into
// "Midi to CV"; each voice is a saw "Oscillator" through a low-pass filter into a "VCA" shaped
// by an "ADSR"; a "Voice Combiner" sums the voices into the two audio outputs (a stereo pair).
// Five "Slider" modules are the host's parameters ("Cutoff", "Resonance", "Attack", "Release",
// "Volume"), with values of their own in each program. With programs, the host's MIDI also
// reaches the "TW Patch Automator": controllers learnt or assigned move the parameters, program
// changes select programs.

#include <cstdint>
#include <vector>

#include "platform/text.h"

namespace projectkit {
class ProjectBuilder;
}

namespace demo {

struct DemoOptions {
  // The name hosts show (the title of the container the host sees) and the four characters of
  // the unique id; a plug-in packed with a name and id of its own is a plug-in of its own.
  CString name = u"Tonweaver Demo";
  CString uniqueId = u"TWdm";
  // "SV Filter" or "Moog Filter".
  CString filter = u"SV Filter";
  // Voices the note source allocates.
  int32_t polyphony = 8;
  // Program 0's filter cutoff ("Cutoff") as a pitch in volts (1 V per octave, 5 V = 440 Hz).
  CString cutoff = u"8";
  // Programs of the container's own patch memory (a patch automator keeps them); without:
  // one program.
  bool programs = true;
  // The default skin carried in the document.
  bool skin = true;
  // A Standard MIDI File that a "MIDI Player" plays into the note source beside the host's MIDI
  // (the data folder's file, else the project's embedded copy); empty: no player.
  CString midiFile;
  // A fixed level for the voices' sum, in volts (10 V: unchanged, 2.5 V: a quarter), set on a
  // "Level Adj" between the "Voice Combiner" and the outputs; empty: none. Sixteen voices of the
  // demo peak near 2.0, above full scale; the reference workload plays them at 2.5 V.
  CString mixLevel;
  // The mod wheel moves the filter: "Controllers" turns controller 1 (0 to 127) into the filter's
  // pitch (0 to 10 V) in place of the "Cutoff" slider.
  bool modWheelFilter = false;
};

// Builds the project into the builder (header, container, modules, connections).
void build_demo_project(projectkit::ProjectBuilder& builder, const DemoOptions& options = {});
// The project file's bytes.
std::vector<uint8_t> demo_project_bytes(const DemoOptions& options = {});

}  // namespace demo
