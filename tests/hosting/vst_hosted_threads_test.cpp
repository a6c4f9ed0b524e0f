// A plug-in hosted in a "VST Plugin" module that calls its host from threads of its own (as
// plug-ins with worker or editor threads do: MIDI, the time, the block size, the sample rate,
// automation, idle requests and display updates) while our plug-in, loaded through its exported
// entry, stops its patch and builds it again at every resume at another sample rate, and runs
// blocks in between. The patch's audio objects and its engine come and go under those calls:
// nothing may touch them once gone, no panel-side object is touched on those threads, and the
// outer host is called only on the thread it calls us on. Runs in the ThreadSanitizer build too
// (tests_module_threads).

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "hosting/ctl_vst_plugin.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/project_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/vst/vst_test_host.h"

namespace {

// The thread the test calls the plug-in on (the host's GUI and audio thread in one), and the
// calls that reached the host on any other.
std::thread::id g_hostThread;
std::atomic<int> g_callsElsewhere{0};
std::atomic<int32_t> g_opcodeElsewhere{-1};

intptr_t host_callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                       void* ptr, float opt) {
  if (std::this_thread::get_id() != g_hostThread) {
    ++g_callsElsewhere;
    g_opcodeElsewhere.store(opcode);
  }
  return vsttest::TestHost::callback(effect, opcode, index, value, ptr, opt);
}

bool is_callers_note(const vsttest::SentEvent& e) {
  return e.type == vst::kVstMidiType && e.bytes.size() >= 3 && e.bytes[0] == 0x90 &&
         e.bytes[1] == 60 && e.bytes[2] == 1;
}

}  // namespace

TEST(HostedPluginThreads, ItsCallbacksFromOwnThreadsMeetAPatchThatStopsAndStarts) {
  vsttest::TempDir dir;
  tw_test::ScopedEnv data("XDG_DATA_HOME", dir.file("data"));
  tw_test::ProjectBuilder b;
  b.header().flags = 1;
  b.header().uniqueId = u"TWht";
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path(), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#2");
  synth.output(hosted, u"MIDI Out");
  const std::string path = dir.file("outer.so");
  vsttest::stamp_project(TW_PLUGIN_BARE, path, b.bytes());

  // The instance the project hosts calls back from three threads of its own from its effOpen on.
  tw_test::ScopedEnv callers("TW_FAKE_HOSTED_CALLERS", "3");
  vsttest::TestHost host;
  host.time = true;
  host.timeInfo.sampleRate = 44100.0;
  host.timeInfo.tempo = 100.0;
  host.timeInfo.flags = vst::kVstTransportPlaying | vst::kVstTempoValid;
  g_hostThread = std::this_thread::get_id();
  g_callsElsewhere = 0;
  vsttest::LoadedLibrary library(path);
  ASSERT_TRUE(library.entry());
  vsttest::Effect e(library.entry()(&host_callback));
  ASSERT_TRUE(e);
  ASSERT_GT(e->numOutputs, 0);

  std::vector<std::vector<float>> in, out(1, std::vector<float>(256));
  for (int cycle = 0; cycle < 24; ++cycle) {
    SCOPED_TRACE(cycle);
    // Another rate at every resume: the patch's graph and engine are deleted and built anew.
    e.resume(cycle % 2 ? 48000.0f : 44100.0f, 256);
    host.takeSent();
    // The plug-in's threads' MIDI reaches the host through the running patch.
    bool heard = false;
    for (int block = 0; !heard || block < 4; ++block) {
      ASSERT_LT(block, 100000) << "no MIDI from the plug-in's own threads";
      e.run(in, out, 256);
      for (float x : out[0]) ASSERT_TRUE(std::isfinite(x));
      for (const vsttest::SentEvent& s : host.takeSent()) heard = heard || is_callers_note(s);
    }
    e.suspend();
  }
  e.close();
  EXPECT_GT(host.count(vst::audioMasterGetTime), 0) << "its processing asks for the time";
  EXPECT_EQ(g_callsElsewhere.load(), 0)
      << "the host was called on a thread of the hosted plug-in's (opcode "
      << g_opcodeElsewhere.load() << ")";
}
