// Whole documents running: the graph is built from a loaded project, host parameter changes
// reach the module pins on both roads, MIDI automation and learn, program changes from MIDI and
// from the host, reports back to the panel side, and polyphonic graphs through "Midi to CV".

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <thread>

#include "core/module_info.h"
#include "core/module_registry.h"
#include "engine/message_stream.h"
#include "engine/modules/ug_vst_out.h"
#include "engine/tw_exception.h"
#include "patch/audio_graph.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/ug_patch_param_setter.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;
using tw_test::ug_param_gain;

constexpr int32_t kBlock = 64;

// Oscillator -> Test Param Gain -> the host's output; with a patch automator on the host's MIDI
// when asked.
std::vector<uint8_t> gain_project(bool automator) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.connect(osc, u"Audio Out", gain, u"Input");
  synth.output(gain, u"Output");
  if (automator) {
    CUG* a = synth.module(u"TW Patch Automator", u"Automator");
    synth.input(a, u"MIDI In");
  }
  return b.bytes();
}

PatchParameter_base* parameter_of(TestAudioApp& app, CStringView module, int32_t id) {
  return app.patchManager().FindParameter(app.module(module), id);
}

// The samples of the host's first output over n frames.
std::vector<float> render(TestAudioApp& app, int32_t frames) {
  std::vector<float> out;
  for (int32_t done = 0; done < frames; done += kBlock) {
    app.process(kBlock);
    out.insert(out.end(), app.output(0).begin(), app.output(0).end());
  }
  return out;
}

TEST(RunningPatch, HostChangeOnTheGuiThreadReachesThePinAtTheNextBlock) {
  TestAudioApp app(gain_project(false));
  const int32_t index = app.hostIndex(u"Gain");
  ASSERT_GE(index, 0);
  app.resume();
  auto* gain = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  ASSERT_NE(gain, nullptr);
  const std::vector<float> before = render(app, 4096);
  ASSERT_FALSE(gain->gainLog.empty());
  EXPECT_FLOAT_EQ(gain->gainLog.back().second, 5.0f)
      << "the stored value goes out when the graph opens";
  gain->gainLog.clear();

  const uint32_t setAt = app.master()->clock;
  app.hostParameters().setParameter(index, 0.25f, true, app.master());
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.25f)
      << "the GUI side takes it at once";
  const std::vector<float> after = render(app, 4096);

  ASSERT_EQ(gain->gainLog.size(), 1u);
  EXPECT_FLOAT_EQ(gain->gainLog[0].second, 2.5f);
  EXPECT_EQ(gain->gainLog[0].first, setAt) << "the queue is read when the next block starts";
  // The audio follows: half the gain, half the level.
  const double ratio =
      tw_test::rms(tw_test::tail(after, 2048)) / tw_test::rms(tw_test::tail(before, 2048));
  EXPECT_NEAR(ratio, 0.5, 0.01);
}

TEST(RunningPatch, HostChangesFromAnotherThreadApplyAtTheNextBlockOnce) {
  TestAudioApp app(gain_project(false));
  const int32_t index = app.hostIndex(u"Gain");
  app.resume();
  auto* gain = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  app.run(1024);
  app.idle();
  gain->gainLog.clear();

  std::thread host([&] {
    for (int i = 1; i <= 10; ++i)
      app.hostParameters().setParameter(index, 0.03f * i, false, app.master());
  });
  host.join();
  EXPECT_EQ(app.master()->parameterRing().rejectedCount(), 0u);
  const uint32_t blockStart = app.master()->clock;
  app.process(kBlock);
  ASSERT_EQ(gain->gainLog.size(), 1u) << "ten changes in one block apply once";
  EXPECT_EQ(gain->gainLog[0].first, blockStart) << "at the first sample of the next block";
  EXPECT_FLOAT_EQ(gain->gainLog[0].second, 3.0f);

  // The panel side follows through the report, and the host is not told of its own change.
  app.run(1024);
  app.idle();
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.3f);
  for (const auto& [i, v] : app.automated)
    EXPECT_NE(i, index) << "no echo of the host's own change";
  // The watched output ("Level" follows the gain) changed on the audio side: the host hears.
  ASSERT_FALSE(app.automated.empty());
  EXPECT_EQ(app.automated.back().first, app.hostIndex(u"Level"));
  EXPECT_FLOAT_EQ(app.automated.back().second, 0.15f);
}

// Without an engine a change off the GUI thread is kept: the host reads it back at once, and
// the GUI side applies it (without telling the host of it) before the engine starts.
TEST(RunningPatch, HostChangeWhileAudioIsStoppedIsKeptForTheGuiSide) {
  TestAudioApp app(gain_project(false));
  const int32_t index = app.hostIndex(u"Gain");
  app.hostParameters().setParameter(index, 0.9f, false, nullptr);
  EXPECT_FLOAT_EQ(app.hostParameters().at(index)->getValue(), 0.9f);
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.5f);
  app.hostParameters().applyKept(nullptr, {});
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.9f);
  EXPECT_TRUE(app.automated.empty());
  app.resume();
  const std::vector<float> out = render(app, kBlock);
  auto* gain = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  ASSERT_NE(gain, nullptr);
  ASSERT_FALSE(gain->gainLog.empty());
  EXPECT_FLOAT_EQ(gain->gainLog.back().second, 9.0f);
}

TEST(RunningPatch, MidiLearnReportsLernAndTheControllerDrivesTheParameter) {
  TestAudioApp app(gain_project(true));
  PatchParameter_base* gain = parameter_of(app, u"Gain", 0);
  ASSERT_NE(gain, nullptr);
  const int32_t index = app.hostIndex(u"Gain");
  app.resume();
  auto* module = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  app.run(1024);

  const int32_t learn = 1;
  gain->setField(FT_MENU_SELECTION, &learn, 4, 0, -1);  // "Learn": arms the audio side
  app.run(1024);
  app.queueMidi(10, {0xB0, 7, 127});
  app.run(1024);
  app.idle();

  bool lern = false;
  for (const auto& [h, id] : app.delivered)
    lern = lern || (h == gain->getHandle() && id == msg_id::lern);
  EXPECT_TRUE(lern);
  EXPECT_EQ(gain->getAutomationId(), 0x02000007)
      << "the GUI side stores what the audio side learned";
  EXPECT_FLOAT_EQ(gain->getNormalized(), 1.0f);
  ASSERT_FALSE(module->gainLog.empty());
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 10.0f);
  bool told = false;
  for (const auto& [i, v] : app.automated) told = told || (i == index && v == 1.0f);
  EXPECT_TRUE(told) << "a change made by MIDI is automation for the host";
}

TEST(RunningPatch, RegisteredParameterFromMidiReachesThePin) {
  TestAudioApp app(gain_project(true));
  PatchParameter_base* gain = parameter_of(app, u"Gain", 0);
  app.resume();
  auto* module = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  const int32_t rpn0 = 0x03000000;
  gain->setField(FT_AUTOMATION, &rpn0, 4, 0, -1);  // "CCID"
  app.run(1024);
  app.queueMidi(0, {0xB0, 101, 0});
  app.queueMidi(1, {0xB0, 100, 0});
  app.queueMidi(2, {0xB0, 6, 2});
  app.run(1024);
  ASSERT_FALSE(module->gainLog.empty());
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 10.0f * (2.0f * 128.0f / 16383.0f));
}

TEST(RunningPatch, ProgramChangeFromMidiComesBackAsPat2) {
  TestAudioApp app(gain_project(true));
  app.programCount = 16;
  PatchParameter_base* gain = parameter_of(app, u"Gain", 0);
  const float five = 7.5f;
  gain->setField(FT_VALUE, &five, 4, 0, 5);  // program 5 holds 7.5
  app.resume();
  auto* module = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  app.run(1024);
  app.queueMidi(0, {0xC0, 20});  // at or above the program count: ignored
  app.queueMidi(1, {0xC0, 5});
  app.run(1024);
  EXPECT_EQ(app.audioProgram.load(), 5);
  ASSERT_FALSE(module->gainLog.empty());
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 7.5f)
      << "the audio side applies its program at once";
  app.idle();
  bool pat2 = false;
  for (const auto& [h, id] : app.delivered) pat2 = pat2 || id == msg_id::pat2;
  EXPECT_TRUE(pat2);
  EXPECT_EQ(app.patchManager().GetProgram(), 5) << "the GUI side follows";
  // The audio side told the host as it played the change (audioProgram above); the GUI side,
  // which may hear of it after the host has chosen another program, does not tell it again.
  EXPECT_EQ(app.shellProgram, -1);
  EXPECT_GT(app.displayUpdates, 0);
}

TEST(RunningPatch, HostProgramChangeOffTheGuiThreadGoesThroughTheAudioSideFirst) {
  TestAudioApp app(gain_project(false));
  PatchParameter_base* gain = parameter_of(app, u"Gain", 0);
  const float three = 3.0f;
  gain->setField(FT_VALUE, &three, 4, 0, 9);
  app.resume();
  auto* module = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  app.run(512);
  std::thread host([&] { app.hostParameters().queueProgram(9, app.master()); });
  host.join();
  app.process(kBlock);
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 3.0f);
  EXPECT_EQ(app.patchManager().GetProgram(), 0) << "not yet on the GUI side";
  app.idle();
  EXPECT_EQ(app.patchManager().GetProgram(), 9);
  // The GUI side does not send the change back: no value is sent again.
  const size_t changes = module->gainLog.size();
  app.run(2048);
  EXPECT_EQ(module->gainLog.size(), changes);
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 3.0f);
}

// The GUI side follows a program change reported by the audio side without sending it back: an
// echo that arrives after a newer change from the host would select the older program again.
TEST(RunningPatch, TheGuiSideFollowsAnAudioProgramChangeWithoutEchoingIt) {
  TestAudioApp app(gain_project(false));
  PatchParameter_base* gain = parameter_of(app, u"Gain", 0);
  const float three = 3.0f, six = 6.0f;
  gain->setField(FT_VALUE, &three, 4, 0, 1);
  gain->setField(FT_VALUE, &six, 4, 0, 2);
  app.resume();
  auto* module = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  app.run(512);
  app.hostParameters().queueProgram(1, app.master());
  app.process(kBlock);  // the audio side selects program 1 and reports it
  app.hostParameters().queueProgram(2, app.master());
  app.idle();  // the GUI side follows to program 1 while program 2 waits in the ring
  EXPECT_EQ(app.patchManager().GetProgram(), 1);
  app.run(2048);
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 6.0f) << "program 2 plays";
  app.idle();
  EXPECT_EQ(app.patchManager().GetProgram(), 2);
  app.run(2048);
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 6.0f);
}

TEST(RunningPatch, AModuleTypeWhoseAudioClassIsNotBuiltFailsNamingTheType) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(gain, u"Output");
  // A built-in type whose audio class is not built (registered without pins).
  Module_Info* unbuilt = nullptr;
  for (const auto& [id, type] : ModuleRegistry::instance().types()) {
    if (type->GetAudioSide() == Module_Info::AudioSide::notBuilt && type->DspPinCount() == 0 &&
        type->GuiPinCount() == 0) {
      unbuilt = type.get();
      break;
    }
  }
  if (!unbuilt) GTEST_SKIP() << "every catalogue type is built";
  synth.module(unbuilt->GetUniqueId(), u"Unbuilt");
  TestAudioApp app(b.bytes());
  try {
    app.resume();
    FAIL() << "the build should fail";
  } catch (const ModuleUnavailableError& e) {
    EXPECT_NE(std::string(e.what()).find(unbuilt->GetNarrowId()), std::string::npos) << e.what();
  }
  EXPECT_FALSE(app.running());
  EXPECT_EQ(app.module(u"Gain")->GetDspUnit(), nullptr) << "the document forgets the twins";
}

TEST(RunningPatch, FeedbackLoopIsRefused) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(tw_test::kParamModuleId, u"A");
  CUG* c = synth.module(tw_test::kParamModuleId, u"B");
  synth.connect(a, u"Output", c, u"Input");
  synth.connect(c, u"Output", a, u"Input");
  synth.output(c, u"Output");
  TestAudioApp app(b.bytes());
  try {
    app.resume();
    FAIL() << "the build should fail";
  } catch (const AudioGraphError& e) {
    EXPECT_EQ(e.code, TW_EXCEPTION_FEEDBACK);
    // The report names the document modules of the loop.
    ASSERT_TRUE(e.first && e.second);
    const std::set<CString> named{e.first->GetTitle(), e.second->GetTitle()};
    EXPECT_EQ(named, (std::set<CString>{u"A", u"B"}));
  }
  EXPECT_EQ(app.module(u"A")->GetDspUnit(), nullptr);
}

// "Midi to CV" drives a sine, an envelope and a VCA per voice; each voice passes a parameter-bound
// gain before the voices are combined.
std::vector<uint8_t> poly_project() {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* keys = synth.module(u"Midi to CV", u"Keys");
  synth.input(keys, u"MIDI In");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  synth.set(osc, u"Waveform", u"0");
  CUG* env = synth.module(u"ADSR", u"Env");
  CUG* vca = synth.module(u"VCA", u"Amp");
  CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
  CUG* mix = synth.module(u"Voice Combiner", u"Mix");
  synth.connect(keys, u"Pitch", osc, u"Pitch");
  synth.connect(keys, u"Gate", env, u"Gate");
  synth.connect(osc, u"Audio Out", vca, u"Signal");
  synth.connect(env, u"Signal Out", vca, u"Volume");
  synth.connect(vca, u"Output", gain, u"Input");
  synth.connect(gain, u"Output", mix, u"In");
  synth.output(mix, u"Out");
  return b.bytes();
}

TEST(RunningPatch, PolyphonicGraphPlaysNotesThroughMidiToCv) {
  TestAudioApp app(poly_project());
  app.resume();
  ASSERT_NE(app.graph(), nullptr);
  auto* voices =
      dynamic_cast<ug_container*>(app.module(u"Keys")->GetDspUnit()->getParentContainer());
  ASSERT_NE(voices, nullptr);
  EXPECT_GT(voices->GetVoiceCount(), 1) << "the voices are cloned";
  EXPECT_NE(dynamic_cast<ug_patch_param_setter*>(voices->parameterSetter), nullptr)
      << "the polyphonic container has its real parameter setter";

  app.queueMidi(0, {0x90, 69, 100});
  const std::vector<float> a = render(app, 8192);
  EXPECT_NEAR(tw_test::estimate_frequency(tw_test::tail(a, 4096), 44100.0), 440.0, 0.5);

  app.queueMidi(0, {0x90, 76, 100});  // a second voice: the fifth above
  const std::vector<float> chord = render(app, 8192);
  const auto last = tw_test::tail(chord, 4096);
  EXPECT_GT(tw_test::dft_magnitude(last, 44100.0, 440.0), 0.05);
  EXPECT_GT(tw_test::dft_magnitude(last, 44100.0, 659.255), 0.05);

  // A host change of the gain parameter reaches every voice's copy of the module.
  const double before = tw_test::rms(last);
  app.hostParameters().setParameter(app.hostIndex(u"Gain"), 0.25f, true, app.master());
  const std::vector<float> quieter = render(app, 8192);
  EXPECT_NEAR(tw_test::rms(tw_test::tail(quieter, 4096)) / before, 0.5, 0.02);

  app.queueMidi(0, {0x80, 69, 0});
  app.queueMidi(0, {0x80, 76, 0});
  const std::vector<float> released = render(app, 44100);
  EXPECT_LT(tw_test::peak(tw_test::tail(released, 2048)), 1e-3);
}

}  // namespace
