// "Thrasher" and the obsolete modules ("Button", "Switch_obs", "Switch2_obs"): documents holding
// them load with their connections, build and run; their outputs stay at 0 V and never announce
// a state, and each obsolete module tells the user once per start of the audio.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/signal/ug_obsolete.h"
#include "modules/signal/ug_thrasher.h"
#include "platform/user_message.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

// Both tests match this text with ends_with, so whatever stands before it in a message is left
// open. The leading space counts: the bench test puts " : " in front, which makes two spaces after
// the colon.
constexpr char16_t kObsoleteText[] =
    u" This patch contains an obsolete module, it will be disabled";

// Pins are held as plain numbers so that one loop can drive modules of unrelated classes. The
// lists name the pins to test and need not be complete.
struct InertCase {
  const char16_t* id;
  std::vector<int32_t> outputs;  // audio outputs
  std::vector<int32_t> inputs;   // audio inputs
  // Decides the expected message count in the bench test: one if true, none if false.
  bool obsolete;
};

// The "Switch_obs" row reaches its fourth output as PN_OUTPUT_1 + 3, which relies on its outputs
// being numbered in a row.
const InertCase kInert[] = {
    {u"Thrasher", {UThrasher::PN_FREQ, UThrasher::PN_RESONANCE}, {UThrasher::PN_IN}, false},
    {u"Button",
     {ug_obs_UPushButton::PN_SIGNAL_OUT, ug_obs_UPushButton::PN_INVERSE_OUT},
     {ug_obs_UPushButton::PN_LO_VALUE, ug_obs_UPushButton::PN_HI_VALUE},
     true},
    {u"Switch_obs",
     {ug_obs_USwitch_v1::PN_OUTPUT_1, ug_obs_USwitch_v1::PN_OUTPUT_1 + 3},
     {ug_obs_USwitch_v1::PN_INPUT},
     true},
    {u"Switch2_obs", {ug_obs_USwitch2_v1::PN_OUTPUT}, {ug_obs_USwitch2_v1::PN_INPUT_1}, true},
};

TEST(InertModules, OutputsReadZeroAndAnnounceNothingWhateverTheInputsDo) {
  for (const InertCase& c : kInert) {
    SCOPED_TRACE(text::to_utf8(c.id));
    // A new bench for each row keeps the message count below tied to a single module.
    ModuleTestBench bench(44100, 32);
    ug_base* m = bench.addById(c.id);
    ASSERT_NE(m, nullptr);
    for (int32_t out : c.outputs) bench.capture(m, out);
    for (int32_t in : c.inputs) {
      // Each input first streams a ramp, reaching 0.299 at sample 299, and then steps to a static
      // 0.7 at 300. The 500 samples run below thus cover a moving input, the change of state and a
      // steady input.
      bench.setStream(0, m, in, [](uint32_t t) { return 0.001f * static_cast<float>(t % 500); });
      bench.setStatic(300, m, in, 0.7f);
    }
    bench.run(500, 64);
    for (int32_t out : c.outputs) {
      for (float v : bench.samples(m, out)) ASSERT_EQ(v, 0.0f);
      // Stricter than the sample check: an output that announced a static 0 V at the start would
      // fail here.
      EXPECT_TRUE(bench.events(m, out).empty()) << "output " << out;
    }
    const std::vector<CString> expected =
        c.obsolete ? std::vector<CString>{CString(u" : ") + kObsoleteText} : std::vector<CString>{};
    // Must be an ASSERT, because messages[0] is read next and an empty list would be indexed out
    // of range.
    ASSERT_EQ(bench.host().messages.size(), expected.size());
    if (c.obsolete) {
      EXPECT_TRUE(bench.host().messages[0].ends_with(expected[0]))
          << text::to_utf8(bench.host().messages[0]);
    }
  }
}

// "Thrasher", "Switch_obs" and "Button" connected in a document, and a second "Button" whose
// "Hi Value" (a non-linear input) a note source feeds, so that it is cloned into the voices.
// "NOT Gate"s after "Switch_obs" and "Button" read 0 V (5 V out) on host channels 0 and 1;
// channel 2 is "Thrasher"'s "Freq".
std::vector<uint8_t> project() {
  // The titles given here are the keys by which the test looks modules up again, so a renamed
  // module must be renamed there too.
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* keys = synth.module(u"Midi to CV", u"Keys");
  synth.input(keys, u"MIDI In");
  CUG* thrasher = synth.module(u"Thrasher", u"Thrasher");
  CUG* oldSwitch = synth.module(u"Switch_obs", u"Old Switch");
  CUG* button = synth.module(u"Button", u"Old Button");
  CUG* voiced = synth.module(u"Button", u"Voiced Button");
  CUG* notSwitch = synth.module(u"NOT Gate", u"After Switch");
  CUG* notButton = synth.module(u"NOT Gate", u"After Button");
  synth.connect(keys, u"Gate", voiced, u"Hi Value");
  synth.connect(thrasher, u"Resonance", button, u"Hi Value");
  synth.connect(thrasher, u"Freq", oldSwitch, u"Input");
  synth.connect(oldSwitch, u"Output 2", notSwitch, u"Signal in");
  synth.connect(button, u"Inverse Out", notButton, u"Signal in");
  // The order of these three calls sets the host channel numbers that the test reads.
  synth.output(notSwitch, u"Signal Out");
  synth.output(notButton, u"Signal Out");
  synth.output(thrasher, u"Freq");
  return b.bytes();
}

TEST(InertModules, ADocumentWithThemLoadsBuildsRunsAndTellsOncePerObsoleteModuleAndStart) {
  // Declared before the app, so it is in place while the document loads and outlives the app.
  user_message::Capture capture;
  TestAudioApp app(project());
  const auto connected = [&app](const char16_t* from, const char16_t* out, const char16_t* to,
                                const char16_t* in) {
    return app.module(from)->GetPlugByName(out)->isConnectedTo(app.module(to)->GetPlugByName(in));
  };
  // The wiring is checked by itself because the rendered output can't prove it: a "NOT Gate" with
  // nothing connected gives 5 V as well.
  EXPECT_TRUE(connected(u"Keys", u"Gate", u"Voiced Button", u"Hi Value"));
  EXPECT_TRUE(connected(u"Thrasher", u"Freq", u"Old Switch", u"Input"));
  EXPECT_TRUE(connected(u"Thrasher", u"Resonance", u"Old Button", u"Hi Value"));
  EXPECT_TRUE(connected(u"Old Switch", u"Output 2", u"After Switch", u"Signal in"));
  EXPECT_TRUE(connected(u"Old Button", u"Inverse Out", u"After Button", u"Signal in"));

  // A second start is needed to tell "once per start" from "once per loaded document".
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    // Without this the second pass would also count the three texts of the first.
    capture.clear();
    app.resume();
    ASSERT_NE(app.graph(), nullptr);
    // If the module had a single voice, the count of three below would say nothing about clones.
    ASSERT_NE(app.twin(u"Voiced Button")->getNextClone(), nullptr) << "cloned into voices";
    // A note-on for note 60 at velocity 100, so the voiced button's "Hi Value" is driven while the
    // outputs are checked.
    app.queueMidi(10, {0x90, 60, 100});
    for (int i = 0; i < 20; ++i) {
      app.process(64);
      ASSERT_EQ(app.output(0), std::vector<float>(64, 0.5f));
      ASSERT_EQ(app.output(1), std::vector<float>(64, 0.5f));
      ASSERT_EQ(app.output(2), std::vector<float>(64, 0.0f));
    }
    app.idle();
    const std::vector<CString> texts = capture.texts();
    // The three are "Old Switch", "Old Button" and "Voiced Button"; "Thrasher" is inert but sends
    // no text.
    ASSERT_EQ(texts.size(), 3u) << "one for each obsolete module, not one for each voice";
    for (const CString& t : texts) EXPECT_TRUE(t.ends_with(kObsoleteText)) << text::to_utf8(t);
    app.stop();
  }
}

}  // namespace
