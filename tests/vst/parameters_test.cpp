// Host parameters through the plug-in object: the GUI thread's road (at once, the audio side
// follows through the queue), other threads' road (the ring, applied once at the next block),
// names within their buffers, automation reported to the host, and chunks of a program and of
// the bank through the host interface.

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "engine/message_stream.h"
#include "engine/module_factory.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/vst/shell_fixture.h"
#include "tools/twdemo/demo_project.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

// The host's input 0 through "Test Param Gain" (output = input × Gain / 10) to output 0; the
// container keeps programs of its own. Host parameters: 0 "Gain" (0..10, starts at 5), 1
// "Level".
void gain_patch(ProjectBuilder& b) {
  tw_test::ensure_param_test_module();
  b.header().programCount = 4;
  ContainerBuilder& c = b.container(u"Gain");
  CUG* gain = c.module(tw_test::kParamModuleId, u"Gain");
  c.input(gain, u"Input");
  c.output(gain, u"Output");
  c.module(u"TW Patch Automator");
}

class ParameterTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    e = make(gain_patch);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->numParams, 2);
  }
  // Runs blocks of n frames with input 1.0; answers the output of the last block.
  std::vector<float> run(int blocks, int32_t n = 64) {
    std::vector<std::vector<float>> in(1, std::vector<float>(static_cast<size_t>(n), 1.0f));
    std::vector<std::vector<float>> out(1, std::vector<float>(static_cast<size_t>(n), 0.0f));
    for (int i = 0; i < blocks; ++i) e.run(in, out, n);
    return out[0];
  }
  tw_test::ug_param_gain* twin() {
    for (CUG* m = shell(e).root()->GetFirstModule(); m; m = shell(e).root()->GetNextModule(m))
      if (auto* t = dynamic_cast<tw_test::ug_param_gain*>(m->GetDspUnit())) return t;
    return nullptr;
  }
  float get(int32_t i) { return e->getParameter(e.get(), i); }
  void set(int32_t i, float v) { e->setParameter(e.get(), i, v); }
  CPatchManager& manager() {
    return *dynamic_cast<CPatchManager*>(shell(e).root()->GetPatchManager());
  }

  Effect e;
};

}  // namespace

TEST_F(ParameterTest, OnTheGuiThreadTheValueChangesAtOnceAndTheAudioSideFollows) {
  EXPECT_EQ(e.text(vst::effGetParamName, 0), "Gain");
  EXPECT_EQ(e.text(vst::effGetParamName, 1), "Level");
  EXPECT_EQ(e.text(vst::effGetParamDisplay, 0), "5.00");
  EXPECT_EQ(e.dispatch(vst::effCanBeAutomated, 0), 1);
  EXPECT_FLOAT_EQ(get(0), 0.5f);
  e.resume(44100.0f, 64);
  EXPECT_FLOAT_EQ(run(4).back(), 0.5f);
  host.clearCalls();
  set(0, 0.8f);
  EXPECT_FLOAT_EQ(get(0), 0.8f);
  EXPECT_EQ(e.text(vst::effGetParamDisplay, 0), "8.00");
  // The host's own change is not reported back to it.
  EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
  // The audio side takes it from the queue (serviced about every 10 ms of audio).
  EXPECT_FLOAT_EQ(run(12).back(), 0.8f);
}

TEST_F(ParameterTest, FromAnotherThreadItAppliesOnceAtTheNextBlock) {
  // Before the first resume there is no engine: the value is kept, answered at once and played
  // from the first block.
  std::thread([&] { set(0, 0.3f); }).join();
  EXPECT_FLOAT_EQ(get(0), 0.3f);
  e.resume(44100.0f, 64);
  EXPECT_FLOAT_EQ(run(1).front(), 0.3f);
  run(1);
  tw_test::ug_param_gain* t = twin();
  ASSERT_TRUE(t);
  const size_t logged = t->gainLog.size();
  std::thread([&] {
    for (int i = 1; i <= 10; ++i) set(0, 0.09f * static_cast<float>(i));
  }).join();
  EXPECT_FLOAT_EQ(get(0), 0.9f);
  const std::vector<float> out = run(1);
  // One change, with the last value, at the block's first sample.
  ASSERT_EQ(t->gainLog.size(), logged + 1);
  EXPECT_FLOAT_EQ(t->gainLog.back().second, 9.0f);
  EXPECT_FLOAT_EQ(out.front(), 0.9f);
  // The same value again, and indices outside the list, change nothing.
  std::thread([&] {
    set(0, 0.9f);
    set(-1, 0.2f);
    set(2, 0.2f);
    set(1000, 0.2f);
  }).join();
  run(1);
  EXPECT_EQ(t->gainLog.size(), logged + 1);
  EXPECT_EQ(get(-1), 0.0f);
  EXPECT_EQ(get(2), 0.0f);
  set(2, 0.5f);  // on the GUI thread too
  EXPECT_EQ(e.text(vst::effGetParamName, 2), "");
}

// The panel side hears of the audio side's values late (the reports go out about every 10 ms
// of audio and are read at its idle time): a report of an earlier host value that arrives after
// the audio side took a later one must not swallow the host's next change back to that value.
TEST_F(ParameterTest, AHostChangeIsNotLostToALateReportOfAnEarlierOne) {
  e.resume(44100.0f, 64);
  run(2);
  std::thread([&] { set(0, 0.25f); }).join();
  EXPECT_FLOAT_EQ(run(12).back(), 0.25f);
  std::thread([&] { set(0, 1.0f); }).join();
  EXPECT_FLOAT_EQ(run(1).back(), 1.0f);
  // The audio side's report of 0.25 (2.5 V in program 0), as the panel side reads it now.
  PatchParameter_base* gain = nullptr;
  for (PatchParameter_base* p : manager().parameters())
    if (p->getName() == u"Gain") gain = p;
  ASSERT_NE(gain, nullptr);
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    std::vector<uint8_t> report{1};  // the twin's echo of a value it was given
    auto put = [&](const void* bytes, size_t n) {
      const auto* b = static_cast<const uint8_t*>(bytes);
      report.insert(report.end(), b, b + n);
    };
    // Written when the twin had taken the host's first change (0.25), the first version.
    const uint64_t version = 1;
    const int32_t voice = 0, program = gain->effectiveProgram(), end = -1;
    put(&version, 8);
    const float volts = 2.5f;
    put(&voice, 4);
    put(&program, 4);
    put(&volts, 4);
    put(&end, 4);
    gain->receiveFromDsp(msg_id::ppc, report.data(), static_cast<int32_t>(report.size()));
  }
  // The host goes back to 0.25: the audio side plays it, and both sides end there.
  std::thread([&] { set(0, 0.25f); }).join();
  EXPECT_FLOAT_EQ(run(12).back(), 0.25f);
  e.dispatch(vst::effEditIdle);
  EXPECT_FLOAT_EQ(get(0), 0.25f);
  EXPECT_FLOAT_EQ(gain->getNormalized(), 0.25f);
}

TEST_F(ParameterTest, NamesAndDisplaysFitTheirBuffers) {
  PatchParameter_base* gain = manager().CollectVstParameters()[0];
  ASSERT_EQ(gain->getName(), u"Gain");
  size_t written = 0;
  gain->setName(CString(31, u'n'));
  EXPECT_EQ(e.text(vst::effGetParamName, 0, 0, &written), std::string(31, 'n'));
  gain->setName(CString(40, u'm'));
  EXPECT_EQ(e.text(vst::effGetParamName, 0, 0, &written), std::string(31, 'm'));
  EXPECT_LE(written, 32u);
  EXPECT_EQ(e.text(vst::effGetParamLabel, 0), "");
}

TEST_F(ParameterTest, ChangesMadeInsideThePlugInAreReportedToTheHost) {
  e.resume(44100.0f, 64);
  host.clearCalls();
  PatchParameter_base* gain = manager().CollectVstParameters()[0];
  gain->setNormalized(0.25f);  // as a panel control would
  const auto calls = host.callsCopy();
  int automations = 0;
  for (const auto& c : calls) {
    if (c.opcode != vst::audioMasterAutomate) continue;
    ++automations;
    EXPECT_EQ(c.index, 0);
    EXPECT_FLOAT_EQ(c.opt, 0.25f);
  }
  EXPECT_EQ(automations, 1);
  EXPECT_FLOAT_EQ(get(0), 0.25f);
}

TEST_F(ParameterTest, ProgramsAndChunksRoundTripThroughTheHost) {
  set(0, 0.8f);  // program 0
  e.dispatch(vst::effSetProgram, 0, 1);
  EXPECT_FLOAT_EQ(get(0), 0.5f);
  set(0, 0.3f);
  e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("Quiet"));
  // The bank.
  void* data = nullptr;
  const intptr_t size = e.dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  set(0, 0.9f);
  e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("Loud"));
  e.dispatch(vst::effSetProgram, 0, 0);
  set(0, 0.1f);
  e.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(bank.size()),
             const_cast<uint8_t*>(bank.data()));
  EXPECT_FLOAT_EQ(get(0), 0.8f);
  e.dispatch(vst::effSetProgram, 0, 1);
  EXPECT_FLOAT_EQ(get(0), 0.3f);
  EXPECT_EQ(e.text(vst::effGetProgramName), "Quiet");
  // One program: only the current program comes back.
  data = nullptr;
  const intptr_t programSize = e.dispatch(vst::effGetChunk, 1, 0, &data);
  ASSERT_GT(programSize, 0);
  const std::vector<uint8_t> program(static_cast<uint8_t*>(data),
                                     static_cast<uint8_t*>(data) + programSize);
  set(0, 0.6f);
  e.dispatch(vst::effSetProgram, 0, 0);
  set(0, 0.7f);
  e.dispatch(vst::effSetProgram, 0, 1);
  e.dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(program.size()),
             const_cast<uint8_t*>(program.data()));
  EXPECT_FLOAT_EQ(get(0), 0.3f);
  e.dispatch(vst::effSetProgram, 0, 0);
  EXPECT_FLOAT_EQ(get(0), 0.7f);
  // A damaged chunk ends in order, with a message, never a crash.
  user_message::Capture capture;
  std::vector<uint8_t> cut(bank.begin(),
                           bank.begin() + static_cast<std::ptrdiff_t>(bank.size() / 3));
  e.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(cut.size()), cut.data());
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_NE(capture.texts()[0].find(u"could not be loaded"), CString::npos);
  EXPECT_EQ(e.dispatch(vst::effSetChunk, 0, 0, cut.data()), 0);
}

TEST_F(ParameterTest, ProgramChangesFromAnotherThreadGoThroughTheAudioSide) {
  set(0, 0.8f);  // program 0
  e.resume(44100.0f, 64);
  run(2);
  // Another thread: the host reads the new number back at once.
  std::thread([&] { e.dispatch(vst::effSetProgram, 0, 2); }).join();
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 2);
  run(1);
  // The audio side selected it and reported it back; the panel side follows at idle time.
  e.dispatch(vst::effEditIdle);
  EXPECT_FLOAT_EQ(get(0), 0.5f);
  EXPECT_FLOAT_EQ(run(1).front(), 0.5f);
}

// A program change from another thread before the first resume has no engine to carry it: it
// is kept, and the engine starts with that program.
TEST_F(ParameterTest, AProgramChangeFromAnotherThreadBeforeTheFirstResumeIsPlayed) {
  e.dispatch(vst::effSetProgram, 0, 1);
  set(0, 0.2f);  // program 1 holds 0.2, program 0 the default 0.5
  e.dispatch(vst::effSetProgram, 0, 0);
  std::thread([&] { e.dispatch(vst::effSetProgram, 0, 1); }).join();
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 1);
  e.resume(44100.0f, 64);
  EXPECT_FLOAT_EQ(run(1).front(), 0.2f);
  EXPECT_FLOAT_EQ(get(0), 0.2f);
  EXPECT_EQ(manager().GetProgram(), 1);
}

TEST_F(ParameterTest, AChangeFromAnotherThreadOutlivesARebuiltEngine) {
  e.resume(44100.0f, 64);
  run(2);
  // The host stops audio before the change's block and resumes at another rate: the engine and
  // its ring are made anew, and the change still arrives.
  std::thread([&] { set(0, 0.3f); }).join();
  e.suspend();
  e.resume(48000.0f, 64);
  EXPECT_FLOAT_EQ(run(2).back(), 0.3f);
  // Later changes from such a thread arrive as well.
  std::thread([&] { set(0, 0.7f); }).join();
  EXPECT_FLOAT_EQ(run(2).back(), 0.7f);
  e.dispatch(vst::effEditIdle);  // the panel side follows: program 0 holds 0.7
  // So does a program change that waited in a ring when the engine went (program 2 holds 0.5).
  std::thread([&] { e.dispatch(vst::effSetProgram, 0, 2); }).join();
  e.suspend();
  e.resume(44100.0f, 64);
  EXPECT_FLOAT_EQ(run(2).back(), 0.5f);
  e.dispatch(vst::effEditIdle);
  EXPECT_FLOAT_EQ(get(0), 0.5f);
}

// A host automating from a thread of its own while audio stops and starts again at other rates
// (a new engine each time), with blocks running on an audio thread meanwhile: the thread never
// reaches an engine that is going, and its changes keep arriving afterwards.
TEST_F(ParameterTest, HostThreadsChangeParametersWhileAudioStopsAndStarts) {
  user_message::Capture capture;  // a resume may time out waiting for a block
  e.resume(44100.0f, 64);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<std::vector<float>> in(1, std::vector<float>(64, 1.0f));
    std::vector<std::vector<float>> out(1, std::vector<float>(64, 0.0f));
    while (!stop.load()) {
      e.run(in, out, 64);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  std::thread automation([&] {
    for (int i = 0; !stop.load(); ++i) {
      set(0, static_cast<float>(i % 10) / 10.0f);
      if (i % 64 == 0) e.dispatch(vst::effSetProgram, 0, (i / 64) % 4);
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 20; ++i) {
    e.suspend();
    e.resume(i % 2 ? 44100.0f : 48000.0f, 64);
  }
  stop.store(true);
  audio.join();
  automation.join();
  e.dispatch(vst::effEditIdle);  // finishes a resume that waited for a block
  ASSERT_TRUE(shell(e).running());
  std::thread([&] { set(0, 0.25f); }).join();
  EXPECT_FLOAT_EQ(run(2).back(), 0.25f);
}

namespace {

// A module whose parameter pins have chosen names: ids 0 to 5 named "b", "Gain" (1), "gain",
// "Gain" (2), "A", "Zed"; the defaults tell the two "Gain" apart.
class ug_named_parameters : public ug_base {
 public:
  ug_base* create() override { return new ug_named_parameters; }
  enum Pin : int32_t { PN_B, PN_GAIN, PN_GAIN_LOWER, PN_GAIN_2, PN_A, PN_ZED, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 private:
  float values_[6] = {};
};
constexpr PinTable<ug_named_parameters::PN_COUNT> ug_named_parameters::pinTable() {
  return pin_table<PN_COUNT>({
      pin_element<&ug_named_parameters::values_, 0>(PN_B, u"b", DR_IN, u"0", u"", PF_PARAMETER)
          .parameter(0),
      pin_element<&ug_named_parameters::values_, 1>(PN_GAIN, u"Gain", DR_IN, u"1", u"",
                                                    PF_PARAMETER)
          .parameter(1),
      pin_element<&ug_named_parameters::values_, 2>(PN_GAIN_LOWER, u"gain", DR_IN, u"0", u"",
                                                    PF_PARAMETER)
          .parameter(2),
      pin_element<&ug_named_parameters::values_, 3>(PN_GAIN_2, u"Gain", DR_IN, u"2", u"",
                                                    PF_PARAMETER)
          .parameter(3),
      pin_element<&ug_named_parameters::values_, 4>(PN_A, u"A", DR_IN, u"0", u"", PF_PARAMETER)
          .parameter(4),
      pin_element<&ug_named_parameters::values_, 5>(PN_ZED, u"Zed", DR_IN, u"0", u"", PF_PARAMETER)
          .parameter(5),
  });
}
PinList ug_named_parameters::pinList() const { return pin_list<&ug_named_parameters::pinTable>(); }
TW_REGISTER_AUDIO_MODULE(u"Test Named Parameters", ug_named_parameters);

}  // namespace

TEST_F(ShellTest, HostParametersPersistentFirstThenByNameKeepingTies) {
  // "A" and "Zed" are not persistent.
  Module_Info* type = ModuleRegistry::instance().find(u"Test Named Parameters");
  ASSERT_TRUE(type);
  for (int32_t id : {4, 5}) type->GetOrAddParameter(id)->flags &= ~kParameterFlagPersistent;
  Effect e = make([](ProjectBuilder& b) {
    ContainerBuilder& c = b.container(u"Names");
    c.module(u"Test Named Parameters");
    c.module(u"TW Patch Automator");
  });
  for (int32_t id : {4, 5}) type->GetOrAddParameter(id)->flags |= kParameterFlagPersistent;
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numParams, 6);
  std::vector<std::string> order;
  for (int32_t i = 0; i < 6; ++i)
    order.push_back(e.text(vst::effGetParamName, i) + "=" + e.text(vst::effGetParamDisplay, i));
  EXPECT_EQ(order, (std::vector<std::string>{"Gain=1.00", "Gain=2.00", "b=0.0", "gain=0.0", "A=0.0",
                                             "Zed=0.0"}));
}

// The gain patch with the "TW Patch Automator" in the container the host sees, in the top
// container "Main" around it, or nowhere. Without one of its own, the container the host sees
// keeps no patch memory and its parameters live in that of "Main" (which always has one): the
// host's calls on parameters, programs, names and chunks all reach those programs, the ones the
// audio side runs, from the GUI thread and from others. Without an automator anywhere the host
// sees one program.
TEST_F(ShellTest, ProgramsAndParametersWhereverThePatchMemoryIs) {
  enum class Automator { inRoot, inMain, none };
  struct Case {
    Automator where;
    int32_t programs;
  };
  for (const Case& c :
       {Case{Automator::inRoot, 4}, Case{Automator::inMain, 4}, Case{Automator::none, 1}}) {
    SCOPED_TRACE(static_cast<int>(c.where));
    Effect e = make([&](ProjectBuilder& b) {
      tw_test::ensure_param_test_module();
      b.header().programCount = 4;
      // "Main" was saved at its program 2.
      b.main().programs(2, {{0, u"First"}, {2, u"Third"}});
      ContainerBuilder& g = b.container(u"Gain");
      CUG* gain = g.module(tw_test::kParamModuleId, u"Gain");
      g.input(gain, u"Input");
      g.output(gain, u"Output");
      if (c.where == Automator::inRoot) g.module(u"TW Patch Automator");
      if (c.where == Automator::inMain) b.main().module(u"TW Patch Automator");
    });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->numPrograms, c.programs);
    ASSERT_EQ(e->numParams, 2);
    EXPECT_EQ(e.text(vst::effGetParamName, 0), "Gain");
    auto run = [&](int blocks) {
      std::vector<std::vector<float>> in(1, std::vector<float>(64, 1.0f));
      std::vector<std::vector<float>> out(1, std::vector<float>(64, 0.0f));
      for (int i = 0; i < blocks; ++i) e.run(in, out, 64);
      return out[0].back();
    };
    auto get = [&](int32_t i) { return e->getParameter(e.get(), i); };
    auto set = [&](int32_t i, float v) { e->setParameter(e.get(), i, v); };

    // The host's program 0 is the one that runs.
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 0);
    if (c.where != Automator::inRoot) {
      EXPECT_EQ(e.text(vst::effGetProgramName), "First");
    }

    // Parameters from the GUI thread and from another one reach the audio.
    set(0, 0.8f);
    EXPECT_FLOAT_EQ(get(0), 0.8f);
    e.resume(44100.0f, 64);
    EXPECT_FLOAT_EQ(run(12), 0.8f);
    std::thread([&] { set(0, 0.3f); }).join();
    EXPECT_FLOAT_EQ(run(1), 0.3f);

    // Programs from the GUI thread and from another one: the value of each program follows.
    e.dispatch(vst::effSetProgram, 0, 1);
    EXPECT_EQ(e.dispatch(vst::effGetProgram), c.programs > 1 ? 1 : 0);
    EXPECT_FLOAT_EQ(get(0), c.programs > 1 ? 0.5f : 0.3f);
    EXPECT_FLOAT_EQ(run(12), c.programs > 1 ? 0.5f : 0.3f);
    std::thread([&] { e.dispatch(vst::effSetProgram, 0, 0); }).join();
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 0);
    EXPECT_FLOAT_EQ(run(2), 0.3f);
    e.dispatch(vst::effEditIdle);
    EXPECT_FLOAT_EQ(get(0), 0.3f);

    // Names and copies of the current program.
    e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("Mine"));
    EXPECT_EQ(e.text(vst::effGetProgramName), "Mine");
    char name[64] = {};
    EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 0, 0, name), 1);
    EXPECT_EQ(std::string(name), "Mine");
    EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, c.programs, 0, name), 0);
    EXPECT_EQ(e.dispatch(vst::effCopyProgram, c.programs - 1), 1);
    EXPECT_EQ(e.dispatch(vst::effGetProgramNameIndexed, c.programs - 1, 0, name), 1);
    EXPECT_EQ(std::string(name), "(Copy 1) Mine");
    EXPECT_EQ(e.dispatch(vst::effCopyProgram, c.programs), 0);
    EXPECT_FLOAT_EQ(get(0), 0.3f);

    // Chunks of the bank and of the program carry the values and come back.
    for (int32_t preset : {0, 1}) {
      SCOPED_TRACE(preset);
      set(0, 0.4f);
      void* data = nullptr;
      const intptr_t size = e.dispatch(vst::effGetChunk, preset, 0, &data);
      ASSERT_GT(size, 0);
      const std::vector<uint8_t> chunk(static_cast<uint8_t*>(data),
                                       static_cast<uint8_t*>(data) + size);
      set(0, 0.9f);
      EXPECT_FLOAT_EQ(run(12), 0.9f);
      e.dispatch(vst::effSetChunk, preset, static_cast<intptr_t>(chunk.size()),
                 const_cast<uint8_t*>(chunk.data()));
      EXPECT_FLOAT_EQ(get(0), 0.4f);
      EXPECT_FLOAT_EQ(run(12), 0.4f);
    }
    e.suspend();
  }
}

// ---- values a host sets from threads of its own, as it saves them ----

namespace {

// The demo synthesizer from a copy of the bare library, opened through its exported entry, and
// an audio thread that plays 256-frame blocks at 48 kHz until it is stopped.
class HostThreadValues : public ShellTest {
 protected:
  static constexpr int32_t kParameters = 5;  // Attack, Cutoff, Release, Resonance, Volume
  using Values = std::array<float, kParameters>;

  void SetUp() override {
    ShellTest::SetUp();
    const std::string path = dir.file("synth.so");
    stamp_project(TW_BARE_PLUGIN, path, demo::demo_project_bytes());
    library = std::make_unique<LoadedLibrary>(path);
    ASSERT_TRUE(library->entry());
  }
  Effect open() {
    Effect e(library->entry()(&TestHost::callback));
    EXPECT_TRUE(e);
    if (e) {
      EXPECT_EQ(e->numParams, kParameters);
    }
    return e;
  }

  class AudioThread {
   public:
    explicit AudioThread(Effect& e) : e_(e), thread_([this] { play(); }) {}
    ~AudioThread() {
      stop_.store(true);
      thread_.join();
    }
    // Returns once n more blocks have been played.
    void waitBlocks(int n) {
      const int64_t until = blocks_.load() + n;
      while (blocks_.load() < until) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The events go to the plug-in before a coming block; returns once they have.
    void send(EventBlock& events) {
      events_.store(&events);
      while (events_.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The host's calls on its audio thread before a coming block; returns once they are made.
    void call(const std::function<void()>& calls) {
      calls_.store(&calls);
      while (calls_.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }

   private:
    void play() {
      std::vector<std::vector<float>> in, out(2, std::vector<float>(256));
      while (!stop_.load()) {
        if (EventBlock* events = events_.load()) {
          e_.dispatch(vst::effProcessEvents, 0, 0, events->events());
          events_.store(nullptr);
        }
        if (const std::function<void()>* calls = calls_.load()) {
          (*calls)();
          calls_.store(nullptr);
        }
        e_.run(in, out, 256);
        blocks_.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
    Effect& e_;
    std::atomic<EventBlock*> events_{nullptr};
    std::atomic<const std::function<void()>*> calls_{nullptr};
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> blocks_{0};
    std::thread thread_;
  };

  static std::vector<uint8_t> chunk(Effect& e, bool program) {
    void* data = nullptr;
    const intptr_t size = e.dispatch(vst::effGetChunk, program ? 1 : 0, 0, &data);
    if (size <= 0 || !data) return {};
    return {static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size};
  }
  // What a fresh instance answers after taking the chunk.
  Values restored(const std::vector<uint8_t>& bytes, bool program) {
    Effect fresh = open();
    Values v{};
    if (!fresh) return v;
    fresh.dispatch(vst::effSetChunk, program ? 1 : 0, static_cast<intptr_t>(bytes.size()),
                   const_cast<uint8_t*>(bytes.data()));
    for (int32_t p = 0; p < kParameters; ++p) v[p] = fresh->getParameter(fresh.get(), p);
    return v;
  }
  // The instance's answers and the state it saves (bank and program chunks) hold `expected`.
  void expectHolds(Effect& e, const Values& expected) {
    for (int32_t p = 0; p < kParameters; ++p)
      EXPECT_NEAR(e->getParameter(e.get(), p), expected[p], 1e-6f) << "getParameter " << p;
    for (bool program : {false, true}) {
      const Values saved = restored(chunk(e, program), program);
      for (int32_t p = 0; p < kParameters; ++p)
        EXPECT_NEAR(saved[p], expected[p], 1e-6f) << (program ? "program" : "bank") << " chunk, "
                                                  << "parameter " << p;
    }
  }

  // ---- the state of every program, as a model of what the host set ----
  static constexpr int32_t kPrograms = 8;
  using Programs = std::array<Values, kPrograms>;

  // The values each program holds in a fresh instance.
  Programs storedPrograms() {
    Effect fresh = open();
    Programs programs{};
    for (int32_t k = 0; k < kPrograms; ++k) {
      fresh.dispatch(vst::effSetProgram, 0, k);
      for (int32_t p = 0; p < kParameters; ++p)
        programs[k][p] = fresh->getParameter(fresh.get(), p);
    }
    return programs;
  }
  // The display text of the value, as an instance shows it after the creating thread set it.
  std::string displayOf(int32_t parameter, float value) {
    if (!reference_) reference_ = open();
    reference_->setParameter(reference_.get(), parameter, value);
    return reference_.text(vst::effGetParamDisplay, parameter);
  }
  // On the creating thread: the host's program number, what getParameter and the display texts
  // answer, the program chunk and every program of the bank chunk are the model's.
  void expectModel(Effect& e, const Programs& model, int32_t current) {
    EXPECT_EQ(e.dispatch(vst::effGetProgram), current);
    for (int32_t p = 0; p < kParameters; ++p) {
      const float expected = model[current][p];
      EXPECT_NEAR(e->getParameter(e.get(), p), expected, 1e-6f) << "getParameter " << p;
      EXPECT_EQ(e.text(vst::effGetParamDisplay, p), displayOf(p, expected)) << "display " << p;
    }
    if (!restore_) restore_ = open();
    const std::vector<uint8_t> program = chunk(e, true), bank = chunk(e, false);
    restore_.dispatch(vst::effSetProgram, 0, 0);
    restore_.dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(program.size()),
                      const_cast<uint8_t*>(program.data()));
    for (int32_t p = 0; p < kParameters; ++p)
      EXPECT_NEAR(restore_->getParameter(restore_.get(), p), model[current][p], 1e-6f)
          << "program chunk, parameter " << p;
    restore_.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(bank.size()),
                      const_cast<uint8_t*>(bank.data()));
    for (int32_t k = 0; k < kPrograms; ++k) {
      restore_.dispatch(vst::effSetProgram, 0, k);
      for (int32_t p = 0; p < kParameters; ++p)
        EXPECT_NEAR(restore_->getParameter(restore_.get(), p), model[k][p], 1e-6f)
            << "bank chunk, program " << k << ", parameter " << p;
    }
  }

  std::unique_ptr<LoadedLibrary> library;

 private:
  Effect reference_, restore_;
};

}  // namespace

// A headless host (no idle calls) automates every parameter from a thread of its own while
// audio plays, then saves from the thread that made the instance. The audio side's reports of
// the earlier values, which the panel side reads only now, must not take the place of the
// host's last ones.
TEST_F(HostThreadValues, ABurstOfChangesIsWhatTheHostReadsAndSaves) {
  Effect e = open();
  ASSERT_TRUE(e);
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    Values last{};
    for (int32_t p = 0; p < kParameters; ++p)
      last[p] = static_cast<float>((trial * 7 + p * 13) % 90 + 10) / 100.0f;
    std::thread([&] {
      for (int i = 1; i <= 100; ++i) {
        for (int32_t p = 0; p < kParameters; ++p)
          e->setParameter(e.get(), p, last[p] * static_cast<float>(i) / 100.0f);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }).join();
    if (trial % 2) audio.waitBlocks(40);  // the audio side has long taken them, or maybe not
    expectHolds(e, last);
  }
}

// One change, saved right after the host's call returned, before any block could take it.
TEST_F(HostThreadValues, ASingleChangeIsSavedRightAfterTheCall) {
  Effect e = open();
  ASSERT_TRUE(e);
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  Values values{};
  for (int32_t p = 0; p < kParameters; ++p) values[p] = e->getParameter(e.get(), p);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int32_t p = trial % kParameters;
    values[p] = static_cast<float>(trial + 1) / 25.0f;
    std::thread([&] { e->setParameter(e.get(), p, values[p]); }).join();
    expectHolds(e, values);
  }
}

// After the host's burst, a controller assigned to the cutoff moves it, and then the panel does:
// each later change is what the host reads and saves.
TEST_F(HostThreadValues, ALaterChangeFromMidiOrThePanelStillWins) {
  Effect e = make(demo::demo_project_bytes());
  ASSERT_TRUE(e);
  ASSERT_EQ(e.text(vst::effGetParamName, 1), "Cutoff");
  PatchParameter_base* cutoff = nullptr;
  for (PatchParameter_base* p :
       dynamic_cast<CPatchManager*>(shell(e).root()->GetPatchManager())->CollectVstParameters())
    if (p->getName() == u"Cutoff") cutoff = p;
  ASSERT_TRUE(cutoff);
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  {
    const int32_t cc74 = 0x0200004A;
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    cutoff->setField(FT_AUTOMATION, &cc74, 4, 0, -1);
  }
  Values values{};
  for (int32_t p = 0; p < kParameters; ++p) values[p] = e->getParameter(e.get(), p);
  std::thread([&] {
    for (int i = 1; i <= 100; ++i) {
      e->setParameter(e.get(), 1, 0.009f * static_cast<float>(i));
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }).join();
  values[1] = 0.9f;
  expectHolds(e, values);

  // Controller 74 at 32: the audio side moves the cutoff, and the panel side follows at idle.
  EventBlock cc;
  cc.addMidi(0, 0xB0, 74, 32);
  audio.send(cc);
  for (int i = 0; i < 400 && std::abs(e->getParameter(e.get(), 1) - 0.9f) < 1e-6f; ++i) {
    audio.waitBlocks(1);
    e.dispatch(vst::effIdle);
  }
  values[1] = e->getParameter(e.get(), 1);
  EXPECT_NEAR(values[1], 32.0f / 127.0f, 0.01f);
  audio.waitBlocks(20);
  expectHolds(e, values);

  // The panel (the GUI side of the instance, as a knob sets it).
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    cutoff->setNormalized(0.4f);
  }
  values[1] = 0.4f;
  audio.waitBlocks(20);
  e.dispatch(vst::effIdle);
  expectHolds(e, values);
}

// ---- host threads that meet: kept changes, programs, versions, the audio thread's calls ----

// A host thread sets values in a tight loop while the creating thread stops and starts audio
// and idles (each entry of the GUI side orders the changes kept meanwhile by their stamps,
// which the host thread keeps moving), with or without an audio thread playing. Nothing
// crashes, and the last values are what the host reads and saves.
TEST_F(HostThreadValues, KeptChangesAreOrderedWhileAHostThreadKeepsChangingThem) {
  for (bool audio : {false, true}) {
    SCOPED_TRACE(audio ? "with an audio thread" : "without blocks");
    Effect e = open();
    ASSERT_TRUE(e);
    e.resume(48000.0f, 256);
    std::unique_ptr<AudioThread> blocks;
    if (audio) blocks = std::make_unique<AudioThread>(e);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> sets{0};
    Values last{};
    std::thread host([&] {
      for (int i = 0; !stop.load(); ++i) {
        const int32_t p = i % kParameters;
        last[p] = static_cast<float>((i * 37) % 1000) / 1000.0f;
        e->setParameter(e.get(), p, last[p]);
        sets.fetch_add(1);
      }
    });
    for (int round = 0; round < 150; ++round) {
      // Each round meets changes made since the last one.
      const int64_t before = sets.load();
      while (sets.load() < before + 2 * kParameters) std::this_thread::yield();
      e.suspend();
      e.dispatch(vst::effEditIdle);
      e.resume(48000.0f, 256);
    }
    stop.store(true);
    host.join();
    expectHolds(e, last);
  }
}

// Far more host changes of one value between two entries of the GUI side than the low bits of
// a version count (a host that plays automation for hours with nothing calling the creating
// thread): 2^23 and more, exactly 2^24, and past 2^32. A test hook moves the parameter's count
// of changes on as that many changes would; the changes around it are real, made on the audio
// thread before its blocks, on a host thread while blocks run, and on a host thread while
// audio is resumed but no block runs.
TEST_F(HostThreadValues, HoweverManyChangesComeBetweenEntriesTheLastIsKept) {
  enum class Road { audioThread, hostThread, hostThreadNoBlocks };
  struct Case {
    Road road;
    HostVersion changes;  // between the GUI side's entries
  };
  const Case cases[] = {
      {Road::audioThread, (HostVersion{1} << 23) + 1000},
      {Road::audioThread, HostVersion{1} << 24},
      {Road::hostThread, (HostVersion{1} << 24) + 3},
      {Road::hostThread, HostVersion{1} << 32},
      {Road::hostThreadNoBlocks, (HostVersion{1} << 23) + 1000},
      {Road::hostThreadNoBlocks, HostVersion{1} << 24},
  };
  constexpr int32_t kCutoff = 1;
  constexpr int kReal = 200;  // real changes, half before the hook's and half after
  const Programs stored = storedPrograms();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.road)) + ", " + std::to_string(c.changes) +
                 " changes");
    Effect e = make(demo::demo_project_bytes());
    ASSERT_TRUE(e);
    param_info_new* cutoff = shell(e).hostParameters().at(kCutoff);
    ASSERT_TRUE(cutoff);
    e.resume(48000.0f, 256);
    std::unique_ptr<AudioThread> audio;
    if (c.road != Road::hostThreadNoBlocks) audio = std::make_unique<AudioThread>(e);
    const float last = 0.777f;
    auto value = [&](int i) { return i == kReal - 1 ? last : static_cast<float>(i % 97) / 100.0f; };
    auto changes = [&] {
      for (int i = 0; i < kReal; ++i) {
        if (i == kReal / 2) cutoff->skipVersionsForTesting(c.changes - kReal);
        e->setParameter(e.get(), kCutoff, value(i));
      }
    };
    if (c.road == Road::audioThread) {
      for (int i = 0; i < kReal; ++i) {
        audio->call([&] {
          if (i == kReal / 2) cutoff->skipVersionsForTesting(c.changes - kReal);
          e->setParameter(e.get(), kCutoff, value(i));
        });
      }
    } else {
      std::thread(changes).join();
    }
    if (audio) audio->waitBlocks(20);
    Programs model = stored;
    model[0][kCutoff] = last;
    expectModel(e, model, 0);
    // Still so after more audio and an idle pass.
    if (audio) audio->waitBlocks(40);
    e.dispatch(vst::effEditIdle);
    expectModel(e, model, 0);
  }
}

namespace {

// Where the host makes its calls.
enum class Caller { hostThread, audioThread };

}  // namespace

// A program the host sets on a thread other than the creating one, with or without blocks
// running, followed by values it sets there: once the call has returned, the program number,
// the values read, the display texts and the chunks are the program's (with those values), and
// no other program took them.
TEST_F(HostThreadValues, AProgramSetOffTheCreatingThreadIsWhatTheHostReadsAndSavesAtOnce) {
  struct Case {
    Caller caller;
    bool blocks;
  };
  for (const Case& c : {Case{Caller::hostThread, true}, Case{Caller::hostThread, false},
                        Case{Caller::audioThread, true}}) {
    SCOPED_TRACE(std::string(c.caller == Caller::hostThread ? "host thread" : "audio thread") +
                 (c.blocks ? ", blocks" : ", no blocks"));
    Effect e = open();
    ASSERT_TRUE(e);
    Programs model = storedPrograms();
    e.resume(48000.0f, 256);
    std::unique_ptr<AudioThread> audio;
    if (c.blocks) audio = std::make_unique<AudioThread>(e);
    // A thread that has played a block is the host's audio thread.
    if (audio) audio->waitBlocks(1);
    int32_t current = 0;
    for (int trial = 0; trial < 6; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      const int32_t program = (trial * 3 + 1) % kPrograms;
      const int32_t p = trial % kParameters;
      const float value = static_cast<float>(trial + 2) / 10.0f;
      auto calls = [&] {
        e.dispatch(vst::effSetProgram, 0, program);
        e->setParameter(e.get(), p, value);
      };
      if (c.caller == Caller::audioThread) {
        audio->call(calls);
      } else {
        std::thread(calls).join();
      }
      current = program;
      model[program][p] = value;
      expectModel(e, model, current);
    }
    // And from yet another thread, right after the audio thread's program change.
    if (c.caller == Caller::audioThread) {
      audio->call([&] { e.dispatch(vst::effSetProgram, 0, 5); });
      float read[kParameters] = {};
      std::thread([&] {
        for (int32_t p = 0; p < kParameters; ++p) read[p] = e->getParameter(e.get(), p);
      }).join();
      for (int32_t p = 0; p < kParameters; ++p) EXPECT_NEAR(read[p], model[5][p], 1e-6f);
      expectModel(e, model, 5);
    }
  }
}

// Values the host sets on a host thread or on the audio thread go to the program that was
// current when it set them, and to no other: when the creating thread selects another program
// afterwards (with blocks running all along, only once it has, or none), and when the audio
// thread sets a value, changes the program and sets the value again before the next block.
TEST_F(HostThreadValues, AValueSetOffTheCreatingThreadStaysInItsProgram) {
  constexpr int32_t kVolume = 4;
  enum class Blocks { allAlong, afterwards, none };
  for (Blocks blocks : {Blocks::allAlong, Blocks::afterwards, Blocks::none}) {
    SCOPED_TRACE(static_cast<int>(blocks));
    Effect e = open();
    ASSERT_TRUE(e);
    Programs model = storedPrograms();
    e.resume(48000.0f, 256);
    std::unique_ptr<AudioThread> audio;
    if (blocks == Blocks::allAlong) audio = std::make_unique<AudioThread>(e);
    // Program 0 is current: the value is program 0's; then the creating thread selects 1.
    std::thread([&] { e->setParameter(e.get(), kVolume, 0.5287f); }).join();
    model[0][kVolume] = 0.5287f;
    e.dispatch(vst::effSetProgram, 0, 1);
    if (blocks == Blocks::afterwards) audio = std::make_unique<AudioThread>(e);
    if (audio) audio->waitBlocks(20);
    expectModel(e, model, 1);
    // Set before the creating thread selects program 7.
    if (blocks == Blocks::afterwards) audio.reset();
    std::thread([&] { e->setParameter(e.get(), kVolume, 0.25f); }).join();
    model[1][kVolume] = 0.25f;
    e.dispatch(vst::effSetProgram, 0, 7);
    expectModel(e, model, 7);
    if (blocks == Blocks::afterwards) audio = std::make_unique<AudioThread>(e);
    if (audio) audio->waitBlocks(20);
    expectModel(e, model, 7);
  }
  // The audio thread: a value, a program change and a value, all before one block.
  Effect e = open();
  ASSERT_TRUE(e);
  Programs model = storedPrograms();
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  audio.call([&] {
    e->setParameter(e.get(), kVolume, 0.125f);
    e.dispatch(vst::effSetProgram, 0, 2);
    e->setParameter(e.get(), kVolume, 0.875f);
  });
  model[0][kVolume] = 0.125f;
  model[2][kVolume] = 0.875f;
  audio.waitBlocks(20);
  expectModel(e, model, 2);
}

// A seeded run of host calls made one at a time, each on the creating thread, on a host thread
// or on the audio thread between its blocks: values and program changes, with the GUI side left
// alone for several calls at a time. The program number and the values the host reads are the
// model's, and now and then the display texts and every program of the chunks too.
TEST_F(HostThreadValues, CallsOnEveryThreadOneAtATimeKeepToTheModel) {
  Effect e = open();
  ASSERT_TRUE(e);
  Programs model = storedPrograms();
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  audio.waitBlocks(1);
  std::mt19937 random(20240611);
  int32_t current = 0;
  for (int step = 0; step < 160; ++step) {
    const auto where = static_cast<int>(random() % 3);
    const bool programChange = random() % 5 == 0;
    const auto program = static_cast<int32_t>(random() % kPrograms);
    const auto p = static_cast<int32_t>(random() % kParameters);
    const float value = static_cast<float>(random() % 1000) / 1000.0f;
    SCOPED_TRACE("step " + std::to_string(step) + ": " +
                 (programChange
                      ? "program " + std::to_string(program)
                      : "parameter " + std::to_string(p) + " = " + std::to_string(value)) +
                 " on thread " + std::to_string(where));
    auto call = [&] {
      if (programChange) {
        e.dispatch(vst::effSetProgram, 0, program);
      } else {
        e->setParameter(e.get(), p, value);
      }
    };
    if (where == 0) {
      call();
    } else if (where == 1) {
      std::thread(call).join();
    } else {
      audio.call(call);
    }
    if (programChange) {
      current = program;
    } else {
      model[current][p] = value;
    }
    if (step % 5 != 4) continue;
    EXPECT_EQ(e.dispatch(vst::effGetProgram), current);
    for (int32_t q = 0; q < kParameters; ++q)
      EXPECT_NEAR(e->getParameter(e.get(), q), model[current][q], 1e-6f) << "parameter " << q;
    if (step % 40 == 39) expectModel(e, model, current);
  }
}

// Whatever the host calls on its audio thread between blocks neither waits for the GUI side
// nor runs its work: the calls all return while another thread holds the instance's GUI-side
// lock. What they set is what the host reads and saves once the GUI side runs again.
TEST_F(HostThreadValues, TheAudioThreadsCallsNeverWaitForTheGuiSide) {
  Effect e = make(demo::demo_project_bytes());
  ASSERT_TRUE(e);
  Programs model = storedPrograms();
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  audio.waitBlocks(2);
  const std::string shownAfter = displayOf(2, 0.375f);
  ASSERT_NE(e.text(vst::effGetParamDisplay, 2), shownAfter);
  // What the calls answered, published by `answered`.
  struct Answers {
    intptr_t program = -1;
    float value = -1.0f;
    std::string display;
  } answers;
  std::atomic<bool> answered{false};
  // Valid until the block after the call has run.
  EventBlock notes;
  notes.addMidi(0, 0x90, 60, 100);
  const uint64_t passes = InstanceList::instance().passCount();
  std::thread calls;
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    calls = std::thread([&] {
      audio.call([&] {
        e.dispatch(vst::effProcessEvents, 0, 0, notes.events());
        e.dispatch(vst::effSetProgram, 0, 3);
        e->setParameter(e.get(), 2, 0.375f);
        answers.value = e->getParameter(e.get(), 2);
        answers.program = e.dispatch(vst::effGetProgram);
        answers.display = e.text(vst::effGetParamDisplay, 2);
        answered.store(true);
      });
    });
    // Bounded only so that a failure ends: calls that waited for the lock answer after it goes.
    for (int i = 0; i < 60000 && !answered.load(); ++i)
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    const bool inTime = answered.load();
    EXPECT_TRUE(inTime) << "the audio thread's calls waited for the GUI side";
    if (inTime) {
      EXPECT_FLOAT_EQ(answers.value, 0.375f);
      EXPECT_EQ(answers.program, 3);
      EXPECT_EQ(answers.display, shownAfter) << "the text of the value set, made there";
      EXPECT_EQ(InstanceList::instance().passCount(), passes) << "no idle pass on the audio thread";
    }
  }
  calls.join();
  model[3][2] = 0.375f;
  expectModel(e, model, 3);
  // And the one the GUI side publishes once it has run.
  std::string shown;
  audio.call([&] { shown = e.text(vst::effGetParamDisplay, 2); });
  EXPECT_EQ(shown, shownAfter);
}

// The display text the host reads is the value's wherever it reads it: on the creating thread
// and on a host thread at once, on the audio thread once the GUI side has had an idle pass,
// after values set on every thread and after program changes made on every thread. A host that
// sets values on the creating thread or another (no other call, no idle call) sees each on the
// audio thread at once.
TEST_F(HostThreadValues, TheDisplayTextIsTheValuesWhereverTheHostReadsIt) {
  Effect e = open();
  ASSERT_TRUE(e);
  Programs model = storedPrograms();
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  audio.waitBlocks(1);
  auto onAudioThread = [&](int32_t p) {
    std::string shown;
    audio.call([&] { shown = e.text(vst::effGetParamDisplay, p); });
    return shown;
  };
  auto onHostThread = [&](int32_t p) {
    std::string shown;
    std::thread([&] { shown = e.text(vst::effGetParamDisplay, p); }).join();
    return shown;
  };
  // The audio thread first: no other call of the GUI side's comes before its idle pass.
  auto expectEverywhere = [&](int32_t p, float value, const std::string& after) {
    const std::string want = displayOf(p, value);
    e.dispatch(vst::effIdle);
    EXPECT_EQ(onAudioThread(p), want) << after << ": on the audio thread after an idle pass";
    EXPECT_EQ(e.text(vst::effGetParamDisplay, p), want) << after << ": on the creating thread";
    EXPECT_EQ(onHostThread(p), want) << after << ": on a host thread";
  };
  // Where the host makes a call: 0 the creating thread, 1 a host thread, 2 the audio thread.
  const char* const kWhere[] = {"the creating thread", "a host thread", "the audio thread"};
  auto callOn = [&](int where, const std::function<void()>& call) {
    if (where == 0) {
      call();
    } else if (where == 1) {
      std::thread(call).join();
    } else {
      audio.call(call);
    }
  };
  int32_t current = 0;
  for (int where = 0; where < 3; ++where) {
    const int32_t p = where + 1;
    const float value = model[current][p] < 0.5f ? 0.625f : 0.25f;
    // A text that was shown already would pass stale.
    ASSERT_NE(displayOf(p, value), e.text(vst::effGetParamDisplay, p)) << "parameter " << p;
    callOn(where, [&] { e->setParameter(e.get(), p, value); });
    model[current][p] = value;
    expectEverywhere(p, value, std::string("set on ") + kWhere[where]);
  }
  const int32_t programs[] = {3, 6, 5};
  for (int where = 0; where < 3; ++where) {
    current = programs[where];
    callOn(where, [&] { e.dispatch(vst::effSetProgram, 0, current); });
    for (int32_t p = 0; p < kParameters; ++p)
      expectEverywhere(p, model[current][p],
                       "program " + std::to_string(current) + " selected on " + kWhere[where] +
                           ", parameter " + std::to_string(p));
  }

  // Values set on the creating thread or a host thread, with no other call between them and the
  // audio thread's reads: each shows there at once, a new value at a time and a burst over every
  // parameter alike.
  for (int where = 0; where < 2; ++where) {
    SCOPED_TRACE(std::string("set on ") + kWhere[where]);
    for (int i = 0; i < 100; ++i) {
      const int32_t p = i % kParameters;
      model[current][p] = static_cast<float>((i * 37 + where * 11) % 100) / 100.0f;
      const std::string want = displayOf(p, model[current][p]);
      callOn(where, [&] { e->setParameter(e.get(), p, model[current][p]); });
      ASSERT_EQ(onAudioThread(p), want) << "value " << i;
    }
    std::vector<std::string> want;
    for (int32_t p = 0; p < kParameters; ++p) {
      model[current][p] = model[current][p] < 0.5f ? 0.875f : 0.125f;
      want.push_back(displayOf(p, model[current][p]));
    }
    callOn(where, [&] {
      for (int32_t p = 0; p < kParameters; ++p) e->setParameter(e.get(), p, model[current][p]);
    });
    std::vector<std::string> shown(kParameters);
    audio.call([&] {
      for (int32_t p = 0; p < kParameters; ++p) shown[p] = e.text(vst::effGetParamDisplay, p);
    });
    EXPECT_EQ(shown, want) << "the audio thread's texts after a burst";
  }
  // A program chosen on the audio thread, which the GUI side follows inside the creating
  // thread's next setParameter: the audio thread's texts of the other parameters show the
  // program's values at once too.
  current = current == 2 ? 4 : 2;
  audio.call([&] { e.dispatch(vst::effSetProgram, 0, current); });
  model[current][0] = model[current][0] < 0.5f ? 0.75f : 0.25f;
  e->setParameter(e.get(), 0, model[current][0]);
  std::vector<std::string> want, shown(kParameters);
  for (int32_t p = 0; p < kParameters; ++p) want.push_back(displayOf(p, model[current][p]));
  audio.call([&] {
    for (int32_t p = 0; p < kParameters; ++p) shown[p] = e.text(vst::effGetParamDisplay, p);
  });
  EXPECT_EQ(shown, want) << "the audio thread's texts after a program change it made";
  expectModel(e, model, current);
}

// A host thread sets values and then loads a chunk (bank or program) while blocks run: the
// chunk's values take the place of those set before it, whenever the audio side takes them.
TEST_F(HostThreadValues, AChunkLoadedAfterValuesTakesTheirPlace) {
  Effect e = open();
  ASSERT_TRUE(e);
  Programs model = storedPrograms();
  const std::vector<uint8_t> bank = chunk(e, false), program = chunk(e, true);
  e.resume(48000.0f, 256);
  AudioThread audio(e);
  audio.waitBlocks(1);
  for (int trial = 0; trial < 40; ++trial) {
    const bool whole = trial % 2 == 0;
    SCOPED_TRACE("trial " + std::to_string(trial) + (whole ? ", bank" : ", program"));
    std::thread([&] {
      for (int32_t p = 0; p < kParameters; ++p)
        e->setParameter(e.get(), p, static_cast<float>(trial % 7 + p + 1) / 16.0f);
      const std::vector<uint8_t>& bytes = whole ? bank : program;
      e.dispatch(vst::effSetChunk, whole ? 0 : 1, static_cast<intptr_t>(bytes.size()),
                 const_cast<uint8_t*>(bytes.data()));
    }).join();
    if (trial % 4 < 2) audio.waitBlocks(4);
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 0);
    for (int32_t p = 0; p < kParameters; ++p)
      EXPECT_NEAR(e->getParameter(e.get(), p), model[0][p], 1e-6f) << "parameter " << p;
    if (trial % 10 == 9) {
      audio.waitBlocks(8);
      expectModel(e, model, 0);
    }
  }
}
