#include "tools/twdemo/demo_project.h"

#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twskin/skin_art.h"

namespace demo {

void build_demo_project(projectkit::ProjectBuilder& b, const DemoOptions& o) {
  projectkit::ProjectHeader& h = b.header();
  h.uniqueId = o.uniqueId;
  h.about = u"Tonweaver demo synthesizer";
  h.vendor = u"Tonweaver";
  h.flags = 1 | 2;  // synth, stereo output pair
  h.programCount = 8;
  h.panelWidth = 480;
  h.panelHeight = 240;
  // The document carries its skin: the default one, drawn.
  if (o.skin)
    b.skins().AddSkin(skin_from_files(&b.skins(), u"default", skinart::draw_default_skin()));

  projectkit::ContainerBuilder& synth = b.container(o.name);
  CUG* notes = synth.module(u"Midi to CV", u"Notes");
  CUG* osc = synth.module(u"Oscillator", u"Saw");
  CUG* filter = synth.module(o.filter, u"Filter");
  CUG* env = synth.module(u"ADSR", u"Envelope");
  CUG* vca = synth.module(u"VCA", u"Amp");
  CUG* mix = synth.module(u"Voice Combiner", u"Voices");

  synth.input(notes, u"MIDI In");
  synth.set(notes, u"Polyphony", text::wformat("%d", o.polyphony));
  synth.connect(notes, u"Pitch", osc, u"Pitch");
  synth.connect(notes, u"Gate", env, u"Gate");
  synth.set(osc, u"Waveform", u"1");  // saw
  synth.connect(osc, u"Audio Out", filter, u"Signal");
  synth.set(filter, u"Pitch", o.cutoff);
  if (o.modWheelFilter) {
    CUG* wheel = synth.module(u"Controllers", u"Mod Wheel");
    synth.input(wheel, u"MIDI In");
    synth.connect(wheel, u"Controller", filter, u"Pitch");  // the first, "Type" 1: the wheel
  }
  synth.set(filter, u"Resonance", u"3");
  synth.connect(filter, filter->GetPlugByName(u"Low Pass") ? u"Low Pass" : u"Output", vca,
                u"Signal");
  synth.set(env, u"Attack", u"1");
  synth.set(env, u"Decay", u"4");
  synth.set(env, u"Sustain", u"6");
  synth.set(env, u"Release", u"3");
  synth.set(env, u"Overall Level", u"8");
  synth.connect(env, u"Signal Out", vca, u"Volume");
  synth.connect(vca, u"Output", mix, u"In");
  synth.output(mix, u"Out");
  synth.output(mix, u"Out");
  if (!o.midiFile.empty()) {
    CUG* player = synth.module(u"MIDI Player", u"Player");
    synth.set(player, u"File Name", o.midiFile);
    synth.connect(player, u"MIDI Out", notes, u"MIDI In");
  }

  if (o.programs) {
    synth.module(u"TW Patch Automator", u"Patch Automator");
    synth.programs(0, {{0, u"Saw Pad"},
                       {1, u"Saw Lead"},
                       {2, u"Saw Bass"},
                       {3, u"Saw Strings"},
                       {4, u"Saw Brass"},
                       {5, u"Saw Keys"},
                       {6, u"Saw Pluck"},
                       {7, u"Saw Bells"}});
  }
}

std::vector<uint8_t> demo_project_bytes(const DemoOptions& options) {
  projectkit::ProjectBuilder builder;
  build_demo_project(builder, options);
  return builder.bytes();
}

}  // namespace demo
