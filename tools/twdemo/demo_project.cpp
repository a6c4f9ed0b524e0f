#include "tools/twdemo/demo_project.h"

#include "core/conversion.h"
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
  h.panelHeight = 300;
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

  // The host's parameters: a "Slider" per setting, its value in the patch memory.
  CUG* cutoff = synth.module(u"Slider", u"Cutoff");
  CUG* resonance = synth.module(u"Slider", u"Resonance");
  CUG* attack = synth.module(u"Slider", u"Attack");
  CUG* release = synth.module(u"Slider", u"Release");
  CUG* volume = synth.module(u"Slider", u"Volume");

  synth.input(notes, u"MIDI In");
  // The host's MIDI as it enters the container (the patch automator hears it too).
  IPlug* notesIn = notes->GetPlugByName(u"MIDI In");
  IPlug* hostMidi = notesIn->otherEnd(notesIn->getConnections().front());
  synth.set(notes, u"Polyphony", text::wformat("%d", o.polyphony));
  synth.connect(notes, u"Pitch", osc, u"Pitch");
  synth.connect(notes, u"Gate", env, u"Gate");
  synth.set(osc, u"Waveform", u"1");  // saw
  synth.connect(osc, u"Audio Out", filter, u"Signal");
  if (o.modWheelFilter) {
    CUG* wheel = synth.module(u"Controllers", u"Mod Wheel");
    synth.input(wheel, u"MIDI In");
    synth.connect(wheel, u"Controller", filter, u"Pitch");  // the first, "Type" 1: the wheel
  } else {
    synth.connect(cutoff, u"Signal Out", filter, u"Pitch");
  }
  synth.connect(resonance, u"Signal Out", filter, u"Resonance");
  synth.connect(filter, filter->GetPlugByName(u"Low Pass") ? u"Low Pass" : u"Output", vca,
                u"Signal");
  synth.connect(attack, u"Signal Out", env, u"Attack");
  synth.set(env, u"Decay", u"4");
  synth.set(env, u"Sustain", u"6");
  synth.connect(release, u"Signal Out", env, u"Release");
  synth.connect(volume, u"Signal Out", env, u"Overall Level");
  synth.connect(env, u"Signal Out", vca, u"Volume");
  synth.connect(vca, u"Output", mix, u"In");
  CUG* out = mix;
  CStringView outPin = u"Out";
  if (!o.mixLevel.empty()) {
    out = synth.module(u"Level Adj", u"Mix");
    outPin = u"Output";
    synth.connect(mix, u"Out", out, u"Input 1");
    synth.set(out, u"Input 2", o.mixLevel);
  }
  synth.output(out, outPin);
  synth.output(out, outPin);
  if (!o.midiFile.empty()) {
    CUG* player = synth.module(u"MIDI Player", u"Player");
    synth.set(player, u"File Name", o.midiFile);
    synth.connect(player, u"MIDI Out", notes, u"MIDI In");
  }

  // The panel: the five settings as knobs in a row, each with its name above and its value
  // below; the output's peak level right of them; a keyboard playing the synthesizer below.
  CUG* const knobs[] = {cutoff, resonance, attack, release, volume};
  for (int32_t i = 0; i < 5; ++i) {
    CUG* knob = knobs[i];
    synth.set(knob, u"Appearance", u"3");
    const int32_t x = 16 + 84 * i;
    knob->SetPlacement(kPanelView, {x, 70, x + 60, 150});
  }
  CUG* level = synth.module(u"Peak Meter", u"Level");
  synth.connect(out, outPin, level, u"Signal in");
  level->SetPlacement(kPanelView, {432, 56, 464, 172});
  CUG* keys = synth.module(u"KeyBoard", u"Keys");
  synth.connect(keys, u"MIDI Out", notes, u"MIDI In");
  // 37 whole white keys of 12 pixels (a keyboard W wide has keys W / 50 + 4 wide), centred.
  keys->SetPlacement(kPanelView, {18, 192, 462, 284});

  if (o.programs) {
    // The program selector: the current program's name, centred in its field, between a step
    // down and a step up right beside it.
    CUG* selector = synth.module(u"TW Patch Automator", u"Patch Automator");
    // The host's MIDI reaches the patch automator, which turns it into automation of the
    // patch memory: a controller learnt or assigned moves its parameter, a program change
    // selects the program.
    synth.self().Connect(hostMidi, selector->GetPlugByName(u"MIDI In"));
    CUG* name = synth.module(u"TextEntry3", u"Program");
    synth.connect(selector, u"Program Name", name, u"Text");
    // The name's right-click menu offers the patch commands ("Copy Patch", "Load Inst", "Save
    // Inst", "Load Bank", "Save Bank"): the selector's command list (its output "PatchCommands",
    // pin 15) and the chosen command back into its "File Dropdown".
    synth.self().Connect(selector->GetPlugById(15), name->GetPlugByName(u"Menu Items"));
    synth.connect(selector, u"File Dropdown", name, u"Menu Selection");
    synth.set(name, u"Style", u"module_title");
    name->SetPlacement(kPanelView, {36, 16, 186, 40});
    const char16_t* steps[][2] = {{u"D", u"arrow_left"}, {u"I", u"arrow_right"}};
    for (int32_t i = 0; i < 2; ++i) {
      CUG* step = synth.module(u"Image2", steps[i][0]);
      synth.set(step, u"Filename", steps[i][1]);
      // Pins 5 and 6 are both "Mouse Down": the output is pin 5.
      synth.self().Connect(step->GetPlugById(5), selector->GetPlugByName(steps[i][0]));
      const int32_t x = i == 0 ? 18 : 192;
      step->SetPlacement(kPanelView, {x, 20, x + 12, 32});
    }
    synth.programs(0, {{0, u"Saw Pad"},
                       {1, u"Saw Lead"},
                       {2, u"Saw Bass"},
                       {3, u"Saw Strings"},
                       {4, u"Saw Brass"},
                       {5, u"Saw Keys"},
                       {6, u"Saw Pluck"},
                       {7, u"Saw Bells"}});
  }
  // Values in volts, program by program (without programs of its own, program 0's).
  const float firstCutoff = static_cast<float>(string_to_double(o.cutoff));
  auto values = [&](std::vector<float> v) {
    if (!o.programs) v.resize(1);
    return v;
  };
  synth.parameter(cutoff, 0, u"Cutoff",
                  values({firstCutoff, 8.5f, 6.0f, 7.5f, 7.0f, 8.0f, 7.0f, 9.0f}));
  synth.parameter(resonance, 0, u"Resonance",
                  values({3.0f, 5.0f, 4.0f, 2.0f, 3.5f, 2.5f, 6.0f, 6.5f}));
  synth.parameter(attack, 0, u"Attack", values({1.0f, 0.5f, 0.0f, 4.0f, 2.0f, 0.2f, 0.0f, 0.0f}));
  synth.parameter(release, 0, u"Release", values({3.0f, 2.0f, 1.5f, 5.0f, 3.0f, 2.5f, 1.0f, 6.0f}));
  synth.parameter(volume, 0, u"Volume", values({8.0f, 8.0f, 8.5f, 7.5f, 8.0f, 8.0f, 8.0f, 7.0f}));
  // The meter's reading is the panel's own: the host's parameters stay the five settings.
  synth.meterParameter(level, 0, u"Level");
}

std::vector<uint8_t> demo_project_bytes(const DemoOptions& options) {
  projectkit::ProjectBuilder builder;
  build_demo_project(builder, options);
  return builder.bytes();
}

}  // namespace demo
