// Whole documents with the modules whose document side does more than a plain module: a
// "Feedback Delay" loop loads, builds (the pair's second half made, joined and placed) and runs
// through the test application, while the same loop without it is refused; a drawn envelope's
// document module is read back from the archive at each version gate and hands its table to
// its audio module when the graph is built.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/special_modules.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "gui_modules/ctl_env_edit.h"
#include "modules/tone/ug_envelope_ms.h"
#include "modules/tone/ug_feedback_delay.h"
#include "modules/tone/ug_feedback_delay_out.h"
#include "patch/audio_graph.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

constexpr int32_t kBlock = 64;

// The drawn envelope (default shape, gate high) feeds "Pass" (a delay line of no delay), whose
// output goes out and, through the loop, back into its own input. With `pair` the loop runs
// through "Feedback Delay"; without it, through a second delay line of no delay.
std::vector<uint8_t> loop_project(bool pair) {
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* env = synth.module(u"Multistage Env", u"Env");
  CUG* pass = synth.module(u"Delay", u"Pass");
  synth.set(pass, u"Delay Time (secs)", u"0");
  synth.connect(env, u"Signal Out", pass, u"Signal In");
  if (pair) {
    CUG* loop = synth.module(u"Feedback Delay", u"Loop");
    synth.connect(pass, u"Signal Out", loop, u"Audio In");
    synth.connect(loop, u"Audio Out", pass, u"Signal In");
    synth.output(pass, u"Signal Out");
    synth.output(loop, u"Delay Time Out");
  } else {
    CUG* back = synth.module(u"Delay", u"Back");
    synth.set(back, u"Delay Time (secs)", u"0");
    synth.connect(pass, u"Signal Out", back, u"Signal In");
    synth.connect(back, u"Signal Out", pass, u"Signal In");
    synth.output(pass, u"Signal Out");
  }
  return b.bytes();
}

std::vector<float> render(TestAudioApp& app, int32_t channel, int32_t frames) {
  std::vector<float> out;
  for (int32_t done = 0; done < frames; done += kBlock) {
    app.process(kBlock);
    out.insert(out.end(), app.output(channel).begin(), app.output(channel).end());
  }
  return out;
}

TEST(FeedbackLoopDocument, ALoopThroughFeedbackDelayBuildsAndEachPassTakesOneSubBlock) {
  TestAudioApp app(loop_project(true), 44100.0, kBlock);
  app.resume();
  auto* doc = dynamic_cast<CFeedbackDelay*>(app.module(u"Loop"));
  ASSERT_NE(doc, nullptr);
  auto* in = dynamic_cast<ug_feedback_delay*>(doc->GetDspUnit());
  auto* out = dynamic_cast<ug_feedback_delay_out*>(doc->delayOut);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(in->partner(), out);
  EXPECT_EQ(out->partner(), in);
  EXPECT_EQ(out->getParentContainer(), in->getParentContainer());
  EXPECT_EQ(out->getDocObject(), doc);

  // The pair's second half runs and the loop closes: y(t) = env(t) + y(t - 64), so the output
  // minus the output one sub-block earlier is the envelope's rising ramp, 10 V per 0.1 s.
  const std::vector<float> y = render(app, 0, 4096);
  const float step = 10.0f / 44100.0f;
  for (size_t t = 64; t < 4096; t += 97) {
    EXPECT_NEAR(y[t] - y[t - 64], static_cast<float>(t + 1) * step, 1e-4f) << t;
  }
  EXPECT_GT(y[4095], 10.0f) << "the loop accumulates";
  const std::vector<float> delay = render(app, 1, kBlock);
  EXPECT_FLOAT_EQ(delay.back(), 64 * 100.0f / 44100.0f);

  app.stop();
  EXPECT_EQ(doc->delayOut, nullptr);
}

TEST(FeedbackLoopDocument, TheSameLoopWithoutFeedbackDelayIsRefused) {
  TestAudioApp app(loop_project(false));
  try {
    app.resume();
    FAIL() << "the build should fail";
  } catch (const AudioGraphError& e) {
    EXPECT_EQ(e.code, TW_EXCEPTION_FEEDBACK);
  }
  EXPECT_EQ(app.module(u"Pass")->GetDspUnit(), nullptr);
}

TEST(EnvelopeDocument, ReadsBackAtEachVersionAndGivesItsTableToTheAudioModule) {
  for (const int32_t version : {110000, 111000, kNewestDocumentVersion}) {
    ProjectBuilder b(version);
    auto& synth = b.container(u"Synth");
    CUG* env = synth.module(u"Multistage Env", u"Env");
    env->SetPlacement(kPanelView, DocRect{10, 20, 110, 70});
    CUG* after = synth.module(u"VCA", u"After");
    synth.connect(env, u"Signal Out", after, u"Volume");
    synth.output(after, u"Output");
    TestAudioApp app(b.bytes());
    auto* read = dynamic_cast<Ctl_Env_Edit*>(app.module(u"Env"));
    ASSERT_NE(read, nullptr) << version;
    ASSERT_NE(app.module(u"After"), nullptr) << version << ": the next object reads in place";
    const DocRect expected = version >= 111000 ? DocRect{10, 20, 110, 70} : DocRect{};
    EXPECT_EQ(read->GetPlacement(kPanelView), expected) << version;
    if (version <= 110000) continue;  // documents that old carry no module types to build from

    app.resume();
    auto* twin = dynamic_cast<ug_envelope_ms*>(read->GetDspUnit());
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(read->Tables().recordCount(), 1);
    EXPECT_EQ(twin->sustainIndex(), 1);
    EXPECT_EQ(twin->endIndex(), 2);
    EXPECT_EQ(read->Tables().record(0)->uses(), 1) << "the module holds the table it reads";
  }
}

}  // namespace
