// The plug-in library driven through its exported entry by a host that calls it from several
// threads at once: suspend and resume from more than one thread while audio plays. State
// changes take turns.
// Also built and run under ThreadSanitizer (tests_shell_threads, a stage of test.sh).

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/vst/vst_test_host.h"
#include "tools/twdemo/demo_project.h"

using namespace vsttest;

namespace {

using Buffers = std::vector<std::vector<float>>;

Buffers buffers(int channels, int32_t n) {
  return Buffers(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n)));
}

bool finite(const Buffers& b) {
  for (const auto& c : b)
    for (float x : c)
      if (!std::isfinite(x)) return false;
  return true;
}

// The demo synth (eight programs, five settings the host sees) from a copy of the bare library.
class HostThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir.file("synth.so");
    stamp_project(TW_BARE_PLUGIN, path, demo::demo_project_bytes());
    library = std::make_unique<LoadedLibrary>(path);
    ASSERT_TRUE(library->entry());
  }
  Effect make() { return Effect(library->entry()(&TestHost::callback)); }

  // Resumes at 48 kHz, plays A3 (220 Hz) and checks its pitch and level.
  static void expectPlaysA3(Effect& e) {
    e.resume(48000.0f, 256);
    Buffers in = buffers(0, 256), out = buffers(2, 256);
    e.run(in, out, 256);  // the block that carries the resume's all-notes-off
    EventBlock on;
    on.addMidi(0, 0x90, 57, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, on.events());
    std::vector<float> left;
    for (int block = 0; block < 100; ++block) {
      e.run(in, out, 256);
      left.insert(left.end(), out[0].begin(), out[0].end());
    }
    for (float x : left) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(tooltest::fundamental(left, 9600, 12000, 48000), 220.0, 0.3);
    EXPECT_GT(tooltest::rms(left, 9600, 12000), 0.01);
  }

  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
  TestHost host;
  std::unique_ptr<LoadedLibrary> library;
};

}  // namespace

// The creating thread and two host threads each suspend or resume, then resume, over and over,
// one of them also changing the sample rate (which builds the graph again), while the audio
// thread plays notes. The changes take turns: none touches a graph a block runs in or the
// audio side's events while blocks can run (the sanitizers see either), and the synth plays its
// note afterwards. (A resume that waits for a block reports no timeout: audio_test.)
TEST_F(HostThreads, SuspendAndResumeFromSeveralThreadsWhileAudioPlays) {
  Effect e = make();
  ASSERT_TRUE(e);
  e.resume(48000.0f, 128);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<bool> allFinite{true};
  std::thread audio([&] {
    Buffers in = buffers(0, 128), out = buffers(2, 128);
    for (int n = 0; !stop.load(); ++n) {
      // A chord that moves: a new key each block, the one before released.
      EventBlock notes;
      notes.addMidi(0, 0x90, static_cast<uint8_t>(45 + n % 24), 100);
      notes.addMidi(64, 0x80, static_cast<uint8_t>(45 + (n + 23) % 24), 0);
      e.dispatch(vst::effProcessEvents, 0, 0, notes.events());
      e.run(in, out, 128);
      if (!finite(out)) allFinite = false;
      blocks.fetch_add(1);
    }
  });
  constexpr int kCycles = 80;
  auto changeStates = [&](bool rates) {
    for (int i = 0; i < kCycles; ++i) {
      e.dispatch(vst::effMainsChanged, 0, i % 2);
      if (rates && i % 8 == 0)
        e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, i % 16 == 0 ? 44100.0f : 48000.0f);
      e.dispatch(vst::effMainsChanged, 0, 1);
      // The next change meets blocks running.
      const int before = blocks.load();
      while (blocks.load() == before) std::this_thread::yield();
    }
  };
  std::thread first(changeStates, false);
  std::thread second(changeStates, true);
  changeStates(false);
  first.join();
  second.join();
  stop = true;
  audio.join();
  EXPECT_TRUE(allFinite.load());
  expectPlaysA3(e);
}
