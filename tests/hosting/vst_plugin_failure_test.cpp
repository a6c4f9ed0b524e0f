// A hosted plug-in that throws while it processes, inside a running patch: it is silenced and not
// called again, and the user reads once which plug-in failed, shown from the GUI side (the audio
// thread only queues the text, allocating nothing).

#include <gtest/gtest.h>

#include "hosting/ctl_vst_plugin.h"
#include "hosting/ug_vst_plugin.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

// Builds a project with one synth holding the test plug-in, MIDI in and one signal out, for the
// test below. That test holds the plug-in from two sides: the module, used to switch throwing on
// and read its call record, and the module's audio twin, asked whether it has failed. It first
// proves that a note sounds, then runs the failing blocks, and only then calls idle, because the
// message must be absent before that pass and present after it.
std::vector<uint8_t> hosted_project() {
  tw_test::ProjectBuilder b;
  b.header().flags = 1;  // a synth
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path(), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#1");
  return b.bytes();
}

TEST(VstPluginFailure, APluginThatThrowsWhileProcessingIsSilencedAndNamedOnce) {
  tw_test::DataFolder data;
  user_message::Capture capture;
  tw_test::TestAudioApp app(hosted_project());
  auto* hosted = dynamic_cast<Ctl_VST_Plugin*>(app.module(u"Hosted"));
  ASSERT_NE(hosted, nullptr);
  ASSERT_TRUE(hosted->Plugin().isLoaded());
  app.resume();
  auto* unit = dynamic_cast<ug_vst_plugin*>(app.twin(u"Hosted"));
  ASSERT_NE(unit, nullptr);
  // Note 69 on at velocity 100, with no note-off queued, so the later silence is not a released
  // note.
  app.queueMidi(0, {0x90, 69, 100});
  app.run(2048);
  EXPECT_GT(tw_test::peak(app.output(0)), 0.1) << "it plays until it throws";
  EXPECT_FALSE(unit->failed());

  hosted->Plugin().vendorSpecific(fake_hosted::kSetThrowing, 1, nullptr, 0);
  const int32_t callsBefore = tw_test::hosted_record(hosted->Plugin()).processCalls;
  std::vector<float> out;
  // Room for all 4096 samples is taken before counting starts; otherwise the test's own inserts
  // would allocate and spoil the zero.
  out.reserve(8 * 512);
  {
    tw_test::AllocationCount count;
    for (int32_t i = 0; i < 8; ++i) {
      app.process(512);
      out.insert(out.end(), app.output(0).begin(), app.output(0).end());
    }
    if (tw_test::allocation_counting_available()) {
      EXPECT_EQ(count.stop(), 0) << "the failure allocates nothing on the audio thread";
    }
  }
  EXPECT_TRUE(unit->failed());
  // The one extra call is the one that threw; the remaining blocks add none.
  EXPECT_EQ(tw_test::hosted_record(hosted->Plugin()).processCalls, callsBefore + 1)
      << "not called again";
  EXPECT_EQ(tw_test::peak(out), 0.0) << "what it wrote before throwing is not heard";
  EXPECT_TRUE(capture.texts().empty()) << "nothing is shown from the audio thread";
  app.idle();
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(text::to_utf8(capture.texts()[0]),
            "VST Plugin 'Fake Hosted' failed in processReplacing and is not run any more.");
  app.run(4096);
  app.idle();
  EXPECT_EQ(capture.texts().size(), 1u) << "said once";
}

}  // namespace
