// The plug-in library driven through its exported entry by a host that calls it from several
// threads at once: suspend and resume from more than one thread while audio plays, and an idle
// pass that one host thread runs for another thread's instances. State changes take turns, and
// the host hears an instance's callbacks only on the thread that made it or in its own call into
// that instance, with no lock held.
// Also built and run under ThreadSanitizer (tests_shell_threads, a stage of test.sh).

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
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

// Whether the call is one the GUI side makes (not the audio thread's time and MIDI, nor the
// version asked while an instance is made).
bool gui_side_call(int32_t opcode) {
  return opcode == vst::audioMasterAutomate || opcode == vst::audioMasterBeginEdit ||
         opcode == vst::audioMasterEndEdit || opcode == vst::audioMasterUpdateDisplay ||
         opcode == vst::audioMasterNeedIdle || opcode == vst::audioMasterWantMidi;
}

// Joins a thread that must end by itself; one that does not is a deadlock, which would hang the
// whole program, so the program ends with the reason instead.
void join_or_abort(std::thread& t, const std::atomic<bool>& done, const char* what) {
  for (int i = 0; i < 120000 && !done.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!done.load()) {
    std::fprintf(stderr, "deadlock: %s\n", what);
    std::abort();
  }
  t.join();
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

  // At 48 kHz: the level of A3 in the second half of a second held, after blocks that let go of
  // what played before.
  static double levelOfA3(Effect& e, int32_t block) {
    Buffers in = buffers(0, block), out = buffers(2, block);
    for (int i = 0; i < 6400 / block; ++i) e.run(in, out, block);
    EventBlock on;
    on.addMidi(0, 0x90, 57, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, on.events());
    std::vector<float> left;
    for (int i = 0; i < 48000 / block; ++i) {
      e.run(in, out, block);
      left.insert(left.end(), out[0].begin(), out[0].end());
    }
    EventBlock off;
    off.addMidi(0, 0x80, 57, 0);
    e.dispatch(vst::effProcessEvents, 0, 0, off.events());
    return tooltest::rms(left, 24000, 48000);
  }

  // Each program's values, read on this thread of a fresh instance.
  std::vector<std::vector<float>> programValues() {
    Effect reference = make();
    std::vector<std::vector<float>> values(static_cast<size_t>(reference->numPrograms));
    for (int32_t p = 0; p < reference->numPrograms; ++p) {
      reference.dispatch(vst::effSetProgram, 0, p);
      for (int32_t i = 0; i < reference->numParams; ++i)
        values[static_cast<size_t>(p)].push_back(reference->getParameter(reference.get(), i));
    }
    return values;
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

// Instances A and B are made on this thread, the host's GUI thread. A's audio side changes the
// program by MIDI: A's GUI side takes it at its next idle pass, moves A's five settings, which
// the host is to hear as automation, and asks for a display update. A host thread that calls
// only B (editor idle, effIdle) runs the idle pass for every instance: none of A's callbacks
// come on it (B has none). They come on this thread, at its next call into any instance made here
// (B), with no lock held that another thread needs: while the host handles each of them, another
// thread calls A and B, opens an instance and closes it.
TEST_F(HostThreads, CallbacksComeOnlyOnTheCreatingThreadWithNoLockHeld) {
  Effect a = make();
  Effect b = make();
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->numParams, 5);
  const std::thread::id gui = std::this_thread::get_id();
  std::vector<float> program0;
  for (int32_t i = 0; i < a->numParams; ++i) program0.push_back(a->getParameter(a.get(), i));
  a.resume(44100.0f, 128);
  b.resume(44100.0f, 128);
  host.clearCalls();
  std::atomic<int> handled{0};
  host.reenter = [&](vst::AEffect* fx, int32_t opcode) {
    if (std::this_thread::get_id() != gui || !gui_side_call(opcode)) return;
    std::atomic<bool> done{false};
    std::thread other([&] {
      char name[64] = {};
      a.dispatch(vst::effGetParamName, 0, 0, name);
      b.dispatch(vst::effEditIdle);
      make().close();
      done = true;
    });
    join_or_abort(other, done, "a lock held while the host handles a callback");
    handled.fetch_add(1);
  };

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    Buffers in = buffers(0, 128), out = buffers(2, 128);
    EventBlock change;
    change.addMidi(0, 0xC0, 2, 0);
    a.dispatch(vst::effProcessEvents, 0, 0, change.events());
    while (!stop.load()) {
      a.run(in, out, 128);
      b.run(in, out, 128);
    }
  });
  // A's settings, read off its GUI thread (no GUI-side entry), show once its GUI side has taken
  // the change: every one of them moves with it.
  auto aTookTheChange = [&] {
    for (int32_t i = 0; i < a->numParams; ++i)
      if (a->getParameter(a.get(), i) == program0[static_cast<size_t>(i)]) return false;
    return true;
  };
  std::thread hostThread([&] {
    while (!aTookTheChange()) {
      b.dispatch(vst::effEditIdle);
      b.dispatch(vst::effIdle);
    }
  });
  hostThread.join();
  stop = true;
  audio.join();
  for (const auto& call : host.callsCopy())
    ASSERT_FALSE(gui_side_call(call.opcode))
        << "opcode " << call.opcode << (call.effect == a.get() ? " for A" : " for B")
        << (call.thread == gui ? " on the creating thread" : " on the host thread");

  b.dispatch(vst::effEditIdle);
  std::vector<bool> automated(static_cast<size_t>(a->numParams), false);
  int updates = 0, made = 0;
  for (const auto& call : host.callsCopy()) {
    if (!gui_side_call(call.opcode)) continue;
    ++made;
    EXPECT_EQ(call.thread, gui) << "opcode " << call.opcode;
    EXPECT_EQ(call.effect, a.get()) << "opcode " << call.opcode;
    if (call.opcode == vst::audioMasterUpdateDisplay) ++updates;
    if (call.opcode != vst::audioMasterAutomate) continue;
    ASSERT_GE(call.index, 0);
    ASSERT_LT(call.index, a->numParams);
    automated[static_cast<size_t>(call.index)] = true;
  }
  EXPECT_GE(updates, 1);
  for (int32_t i = 0; i < a->numParams; ++i) EXPECT_TRUE(automated[static_cast<size_t>(i)]) << i;
  EXPECT_EQ(handled.load(), made);
  host.reenter = nullptr;
}

// The audio thread plays a MIDI program change; before any idle pass has told the GUI side, a
// host thread gives a new sample rate, or a new block size and a resume, which builds the engine
// again, and then sets a value. The GUI side follows the program the audio side played: the host
// reads that program's values, with its own value among them, and every value it set stays in
// the program that was current when it set it.
TEST_F(HostThreads, AMidiProgramChangeHoldsWhenANewRateBuildsTheEngineAgain) {
  std::vector<std::vector<float>> expected = programValues();
  const auto programs = static_cast<int32_t>(expected.size());
  ASSERT_GE(programs, 4);
  const auto params = static_cast<int32_t>(expected[0].size());
  ASSERT_GE(params, 4);
  Effect e = make();
  ASSERT_TRUE(e);
  e.resume(44100.0f, 128);
  Buffers in = buffers(0, 128), out = buffers(2, 128);
  for (int trial = 0; trial < 16; ++trial) {
    const auto from = static_cast<int32_t>(e.dispatch(vst::effGetProgram));
    const int32_t to = (from + 1 + trial % 3) % programs;
    // An idle pass now, so that none is due when the host thread comes in: the GUI side has not
    // heard of the program change then.
    e.dispatch(vst::effEditIdle);
    std::thread audio([&] {
      EventBlock change;
      change.addMidi(0, 0xC0, static_cast<uint8_t>(to), 0);
      e.dispatch(vst::effProcessEvents, 0, 0, change.events());
      e.run(in, out, 128);
    });
    audio.join();
    const int32_t param = trial % params;
    const float value = static_cast<float>(trial + 1) / 32.0f;
    std::thread hostThread([&] {
      if (trial % 4 == 3) {
        e.dispatch(vst::effSetBlockSize, 0, 64 << (trial % 3));
        e.dispatch(vst::effMainsChanged, 0, 1);
      } else {
        e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, trial % 2 ? 48000.0f : 44100.0f);
      }
      e->setParameter(e.get(), param, value);
    });
    hostThread.join();
    expected[static_cast<size_t>(to)][static_cast<size_t>(param)] = value;
    ASSERT_EQ(e.dispatch(vst::effGetProgram), to) << "trial " << trial;
    for (int32_t i = 0; i < params; ++i)
      EXPECT_NEAR(e->getParameter(e.get(), i), expected[static_cast<size_t>(to)][i], 1e-5)
          << "trial " << trial << ": program " << to << ", parameter " << i;
  }
  for (int32_t p = 0; p < programs; ++p) {
    e.dispatch(vst::effSetProgram, 0, p);
    for (int32_t i = 0; i < params; ++i)
      EXPECT_NEAR(e->getParameter(e.get(), i), expected[static_cast<size_t>(p)][i], 1e-5)
          << "program " << p << ", parameter " << i;
  }
}

// The audio thread plays a MIDI program change; a host thread then chooses another program
// before the GUI side has heard of the first, which an idle pass delivers only afterwards. The
// host's program holds: the GUI side's late news of the MIDI change does not take its place, and
// once the next block has played the host's choice the values are that program's.
TEST_F(HostThreads, AProgramTheHostChoosesAfterAMidiProgramChangeHolds) {
  const std::vector<std::vector<float>> expected = programValues();
  const auto programs = static_cast<int32_t>(expected.size());
  ASSERT_GE(programs, 4);
  Effect e = make();
  ASSERT_TRUE(e);
  e.resume(44100.0f, 128);
  Buffers in = buffers(0, 128), out = buffers(2, 128);
  for (int trial = 0; trial < 8; ++trial) {
    const auto from = static_cast<int32_t>(e.dispatch(vst::effGetProgram));
    const int32_t midi = (from + 1) % programs;
    const int32_t chosen = (from + 2 + trial % 2) % programs;
    e.dispatch(vst::effEditIdle);
    std::thread audio([&] {
      EventBlock change;
      change.addMidi(0, 0xC0, static_cast<uint8_t>(midi), 0);
      e.dispatch(vst::effProcessEvents, 0, 0, change.events());
      e.run(in, out, 128);
    });
    audio.join();
    std::thread hostThread([&] { e.dispatch(vst::effSetProgram, 0, chosen); });
    hostThread.join();
    e.dispatch(vst::effEditIdle);  // the MIDI change reaches the GUI side now
    std::thread next([&] { e.run(in, out, 128); });
    next.join();
    e.dispatch(vst::effEditIdle);
    ASSERT_EQ(e.dispatch(vst::effGetProgram), chosen) << "trial " << trial;
    for (int32_t i = 0; i < e->numParams; ++i)
      EXPECT_NEAR(e->getParameter(e.get(), i), expected[static_cast<size_t>(chosen)][i], 1e-5)
          << "trial " << trial << ": program " << chosen << ", parameter " << i;
  }
}

// A host that calls everything on one thread (a command-line renderer, an offline export): a
// block plays a MIDI program change, then the host chooses another program and sets two values
// of it, with no idle pass between. The host's program holds with its values in what the host
// reads, saves and hears: the same as a fresh instance given that program and those values,
// whether the blocks go on at the rate or the engine is built again at a new one.
TEST_F(HostThreads, OnOneThreadTheProgramChosenAfterAMidiProgramChangeHoldsWithItsValues) {
  const std::vector<std::vector<float>> programs = programValues();
  ASSERT_GE(programs.size(), 4u);
  constexpr int32_t kMidiProgram = 2, kChosen = 1, kBlock = 64;
  const std::vector<std::pair<int32_t, float>> values = {{2, 0.418945f}, {1, 0.174805f}};
  // What a fresh instance given the program and the values reads, saves and plays.
  Effect reference = make();
  ASSERT_TRUE(reference);
  reference.dispatch(vst::effSetProgram, 0, kChosen);
  for (const auto& [index, value] : values) reference->setParameter(reference.get(), index, value);
  auto chunk = [](Effect& e) {
    void* data = nullptr;
    const auto size = static_cast<size_t>(e.dispatch(vst::effGetChunk, 1, 0, &data));
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  };
  const std::vector<uint8_t> expectedChunk = chunk(reference);
  std::vector<float> expected;
  for (int32_t i = 0; i < reference->numParams; ++i)
    expected.push_back(reference->getParameter(reference.get(), i));
  reference.resume(48000.0f, kBlock);
  const double expectedLevel = levelOfA3(reference, kBlock);

  for (const bool newRate : {false, true}) {
    SCOPED_TRACE(newRate ? "the engine built again at a new rate" : "blocks at the same rate");
    Effect e = make();
    ASSERT_TRUE(e);
    e.resume(48000.0f, kBlock);
    Buffers in = buffers(0, kBlock), out = buffers(2, kBlock);
    for (int block = 0; block < 4; ++block) e.run(in, out, kBlock);
    e.dispatch(vst::effEditIdle);  // none is due when the program change plays
    EventBlock change;
    change.addMidi(0, 0xC0, kMidiProgram, 0);
    e.dispatch(vst::effProcessEvents, 0, 0, change.events());
    e.run(in, out, kBlock);
    e.dispatch(vst::effSetProgram, 0, kChosen);
    for (const auto& [index, value] : values) e->setParameter(e.get(), index, value);
    for (int block = 0; block < 4; ++block) e.run(in, out, kBlock);
    if (newRate) e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    for (int block = 0; block < 4; ++block) e.run(in, out, kBlock);
    if (newRate) e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);

    ASSERT_EQ(e.dispatch(vst::effGetProgram), kChosen);
    for (int32_t i = 0; i < e->numParams; ++i)
      EXPECT_FLOAT_EQ(e->getParameter(e.get(), i), expected[static_cast<size_t>(i)])
          << "parameter " << i << " (the MIDI program's is "
          << programs[kMidiProgram][static_cast<size_t>(i)] << ")";
    EXPECT_EQ(chunk(e), expectedChunk);
    EXPECT_NEAR(levelOfA3(e, kBlock), expectedLevel, expectedLevel * 0.01);
  }
}

// Hosts that stop processing when idle, or a user dragging a knob for long while the host's
// processing is stopped: many changes while no block runs, on the creating thread or another,
// with the instance suspended or resumed. Once blocks run again the audio side plays the last
// value of every parameter and the last program, as a fresh instance given them does.
TEST_F(HostThreads, HoweverManyChangesComeWhileNoBlockRunsTheAudioSideEndsOnTheLast) {
  constexpr int32_t kBlock = 64;
  std::vector<std::vector<uint8_t>> programChunks;
  {
    Effect source = make();
    ASSERT_TRUE(source);
    for (int32_t p = 0; p < source->numPrograms; ++p) {
      source.dispatch(vst::effSetProgram, 0, p);
      void* data = nullptr;
      const auto size = static_cast<size_t>(source.dispatch(vst::effGetChunk, 1, 0, &data));
      const auto* bytes = static_cast<const uint8_t*>(data);
      programChunks.emplace_back(bytes, bytes + size);
    }
  }
  ASSERT_GE(programChunks.size(), 4u);
  auto loadProgramChunk = [&](Effect& e, size_t program) {
    std::vector<uint8_t>& c = programChunks[program];
    e.dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(c.size()), c.data());
  };
  // 20000 values that cycle over every parameter, the same each time; `onlyTheLast`: the last
  // one of each parameter alone (what the reference is given).
  auto everyValue = [](Effect& e, bool onlyTheLast) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> last(static_cast<size_t>(e->numParams));
    for (int i = 0; i < 20000; ++i) {
      const int32_t p = i % e->numParams;
      last[static_cast<size_t>(p)] = value(random);
      if (!onlyTheLast) e->setParameter(e.get(), p, last[static_cast<size_t>(p)]);
    }
    if (!onlyTheLast) return;
    for (int32_t p = 0; p < e->numParams; ++p)
      e->setParameter(e.get(), p, last[static_cast<size_t>(p)]);
  };
  struct Case {
    const char* what;
    // The burst, and the state it ends on given to a fresh instance.
    std::function<void(Effect&)> burst;
    std::function<void(Effect&)> last;
  };
  const Case cases[] = {
      {"1130 values of one parameter",
       [](Effect& e) {
         for (int i = 1; i <= 1130; ++i)
           e->setParameter(e.get(), 4,
                           i == 1130 ? 0.9f : 0.1f + 0.5f * static_cast<float>(i) / 1130);
       },
       [](Effect& e) { e->setParameter(e.get(), 4, 0.9f); }},
      {"20000 values over every parameter", [&](Effect& e) { everyValue(e, false); },
       [&](Effect& e) { everyValue(e, true); }},
      {"20000 values over every parameter from another host thread",
       [&](Effect& e) { std::thread([&] { everyValue(e, false); }).join(); },
       [&](Effect& e) { everyValue(e, true); }},
      {"3000 programs, the last program 3",
       [](Effect& e) {
         for (int i = 0; i < 3000; ++i) e.dispatch(vst::effSetProgram, 0, i == 2999 ? 3 : i % 8);
       },
       [](Effect& e) { e.dispatch(vst::effSetProgram, 0, 3); }},
      {"1130 program chunks, the last program 3's",
       [&](Effect& e) {
         for (size_t i = 0; i < 1130; ++i)
           loadProgramChunk(e, i == 1129 ? 3 : i % programChunks.size());
       },
       [&](Effect& e) { loadProgramChunk(e, 3); }},
  };
  for (const Case& c : cases) {
    for (const bool suspended : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (suspended ? ", suspended" : ", resumed, no blocks"));
      Effect reference = make();
      ASSERT_TRUE(reference);
      c.last(reference);
      reference.resume(48000.0f, kBlock);
      const double expected = levelOfA3(reference, kBlock);

      Effect e = make();
      ASSERT_TRUE(e);
      e.resume(48000.0f, kBlock);
      Buffers in = buffers(0, kBlock), out = buffers(2, kBlock);
      for (int block = 0; block < 4; ++block) e.run(in, out, kBlock);
      if (suspended) e.suspend();
      c.burst(e);
      if (suspended) e.dispatch(vst::effMainsChanged, 0, 1);
      // Blocks alone, no other call of the host's between them.
      EXPECT_NEAR(levelOfA3(e, kBlock), expected, expected * 0.01);
      for (int32_t p = 0; p < e->numParams; ++p)
        EXPECT_FLOAT_EQ(e->getParameter(e.get(), p), reference->getParameter(reference.get(), p))
            << "parameter " << p;
    }
  }
}
