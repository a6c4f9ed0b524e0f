// Module base: holding and sleeping, waking, suspension, pending outputs, pin values and stream
// states, defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;

// Drives small modules on a test bench and checks how the module base treats them over time. A
// test adds modules, puts values or events on their pins, runs the bench for a number of samples
// and then reads captured output or the module's own members. Time carries on from one run to the
// next, so sample numbers count from the start of the bench and a check depends on the runs before
// it. Some tests call the base's routines directly, or only connect plugs and never run.
TEST(StaticModule, HoldsOneSubBlockAfterItsLastChangeThenSleepsAndAnEventWakesIt) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  bench.setStream(0, m, 0, [](uint32_t t) { return 0.001f * static_cast<float>(t); });
  bench.setStatic(100, m, 0, 0.25f);
  bench.capture(m, 1);
  bench.start();
  // Sample by sample, to see exactly when it leaves the active list.
  bench.run(165, 1);
  // The hold of 64 samples starts at 100 and covers 100 to 163. Once sample 164 has run, the
  // module has the sleep routine but is still in the active list; one more sample takes it off.
  EXPECT_FALSE(bench.isSleeping(m));
  EXPECT_TRUE(m->isProcess<&ug_base::processSleep>());
  bench.run(1, 1);
  EXPECT_TRUE(bench.isSleeping(m));

  const auto& out = bench.samples(m, 1);
  EXPECT_FLOAT_EQ(out[99], 0.099f);
  for (int t = 100; t <= 165; ++t) EXPECT_EQ(out[t], 0.25f) << t;
  const auto states = bench.states(m, 1);
  ASSERT_GE(states.size(), 2u);
  // The last state announced is the one at 100: neither the end of the hold nor falling asleep
  // sends another.
  EXPECT_EQ(states.back(), std::make_pair(100u, static_cast<int32_t>(ST_STATIC)));

  // Asleep it costs nothing and its block keeps the constant.
  const int32_t calls = m->processCalls;
  bench.run(300);
  EXPECT_EQ(m->processCalls, calls);
  EXPECT_EQ(bench.samples(m, 1).back(), 0.25f);
}

TEST(StaticModule, InputEventWakesItSampleAccurately) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  bench.setStatic(0, m, 0, 0.5f);
  bench.setStatic(300, m, 0, -0.5f);
  bench.capture(m, 1);
  // The input is static from 0, so the hold is long over at 290, and the change set in advance for
  // 300 does not keep the module awake.
  bench.run(290);
  EXPECT_TRUE(bench.isSleeping(m));
  bench.run(100);
  const auto& out = bench.samples(m, 1);
  EXPECT_EQ(out[299], 0.5f);
  // 300 is 4 * 64 + 44, inside a block and not at its edge, so the old value must last to 299 and
  // the new one begin exactly here.
  EXPECT_EQ(out[300], -0.5f);
  EXPECT_EQ(out[389], -0.5f);
}

TEST(StaticModule, HoldStartingAtTheFirstSampleOfABlockTakesTheLastSampleOfTheBlock) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  bench.capture(m, 1);
  bench.start();
  bench.run(64);
  float* out = m->getPlug(1)->getBuffer();
  // Only the last sample of the block is set to 0.75, so the result shows which sample the hold
  // took its value from.
  out[63] = 0.75f;
  m->resetStaticCount();  // one sub-block of 64
  m->setProcess<&ug_base::processHold>();
  // A hold that starts at 0 has no earlier sample in the block, so it repeats index 63, where the
  // block before ended. Writing 8 of the 64 samples leaves 56.
  m->processHold(0, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0.75f);
  EXPECT_EQ(m->holdSamplesLeft(), 56);
}

TEST(StaticModule, HoldCountdownCompletesWhenAWholeSubBlockIsWrittenHoweverItIsSplit) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  bench.start();
  // Pieces of static output written one after another; the countdown completes with the piece
  // that makes a whole sub-block (64), not before and not one piece later.
  const std::vector<std::vector<int32_t>> splits = {
      {64}, {30, 34}, {1, 62, 1}, {63, 5}, {10, 10, 10, 10, 10, 10, 10}, {200}};
  for (const auto& pieces : splits) {
    m->resetStaticCount();
    int32_t written = 0;
    for (int32_t n : pieces) {
      written += n;
      // For {63, 5} the answers are false at 63 and true at 68; for the seven tens it is still
      // false at 60 and true at 70.
      EXPECT_EQ(m->holdCounted(n), written >= 64) << written;
    }
    // Complete, it counts no further (a module that stays awake does not run it down).
    const int32_t left = m->holdSamplesLeft();
    EXPECT_TRUE(m->holdCounted(1 << 30));
    // The count must stand still here, or a module that is never put to sleep would run it down
    // without end.
    EXPECT_EQ(m->holdSamplesLeft(), left);
  }
  m->resetStaticCount(1000);  // a longer hold (a delay line emptying)
  // 999 of 1000 leaves one sample to go, and the next single sample completes the hold.
  EXPECT_FALSE(m->holdCounted(999));
  EXPECT_TRUE(m->holdCounted(1));
}

// Two scheduled routines; the test takes back one of them.
class ug_two_timers : public ug_test_copy {
 public:
  ug_base* create() override { return new ug_two_timers; }
  void open() override {
    ug_test_copy::open();
    // The first routine is queued on both sides of the second, so a cancel at 150 finds one of its
    // calls done and one still waiting.
    scheduleCallback<&ug_two_timers::first>(100);
    scheduleCallback<&ug_two_timers::second>(200);
    scheduleCallback<&ug_two_timers::first>(300);
  }
  // Inside a callback, position is the sample the call was scheduled for, which is what the test
  // compares.
  void first() { firstTimes.push_back(position); }
  void second() { secondTimes.push_back(position); }
  std::vector<uint32_t> firstTimes, secondTimes;
};

TEST(Callbacks, ACancelledRoutineNeitherRunsNorKeepsTheModuleAwake) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_two_timers);
  bench.capture(m, 1);
  bench.run(150);
  EXPECT_EQ(m->firstTimes, std::vector<uint32_t>{100});
  // The cancel names a routine and no time: it takes back the call at 300 and leaves the second
  // routine's call at 200.
  m->cancelCallback<&ug_two_timers::first>();
  bench.run(100);
  EXPECT_EQ(m->secondTimes, std::vector<uint32_t>{200});
  EXPECT_TRUE(bench.isSleeping(m)) << "nothing is pending any more";
  // Runs on to 450, well past 300, where a call left in the queue would have added a second entry.
  bench.run(200);
  EXPECT_EQ(m->firstTimes, std::vector<uint32_t>{100});
}

TEST(Suspension, SuspendedModuleIsNotWokenKeepsNewestPinEventAndResumes) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  bench.setStatic(0, m, 0, 0.1f);
  bench.setFloat(0, m, 2, 1.0f);
  bench.capture(m, 1);
  // 256 samples are enough for the static input to be held and the module to fall asleep, and the
  // next event time is then 256.
  bench.run(256);
  ASSERT_TRUE(bench.isSleeping(m));
  m->suspend();
  EXPECT_TRUE(m->isSuspended());
  // Three changes of the gain while suspended: the due ones collapse to the newest.
  for (float g : {2.0f, 3.0f, 4.0f}) m->queuePinEvent(256, 2, DT_FLOAT, &g, 4);
  bench.run(64);
  EXPECT_FALSE(m->inActiveList);
  EXPECT_EQ(m->eventCount(), 1);
  float seen = 0.0f;
  // The event carries the float as its bit pattern in parm3, so the bytes are copied back and not
  // converted.
  std::memcpy(&seen, &m->firstEvent()->parm3, 4);
  EXPECT_EQ(seen, 4.0f);

  m->resume();
  EXPECT_FALSE(m->isSuspended());
  EXPECT_TRUE(m->inActiveList);  // sleeping with an event pending: wakes
  bench.run(64);
  // The input of 0.1 times the newest gain of 4 gives 0.4; the gains 2 and 3 never reach the
  // output.
  EXPECT_FLOAT_EQ(bench.samples(m, 1).back(), 0.4f);
}

// With nothing queued, suspending and resuming must give back the earlier state and not wake the
// module as a side effect.
TEST(Suspension, ResumeOfASleepingModuleWithoutEventsLeavesItAsleep) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  bench.run(256);
  ASSERT_TRUE(bench.isSleeping(m));
  m->suspend();
  m->resume();
  EXPECT_FALSE(m->inActiveList);
  EXPECT_TRUE(m->sleeping);
}

// A module with value outputs of every kind, for pending outputs and pin values.
class ValueModule : public ug_base {
 public:
  ug_base* create() override { return new ValueModule; }
  // The values are plug indices, which the tests use as plain numbers (2 is the text, 5 the bool).
  // The sink keeps the same order so that pin i can be wired to pin i.
  enum Pin : int32_t { PN_F, PN_B, PN_T, PN_E, PN_D, PN_BOOL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  float f = 0;
  MpBlob blob;
  CString text;
  int16_t e = 0;
  double d = 0;
  bool b = false;
};
constexpr PinTable<ValueModule::PN_COUNT> ValueModule::pinTable() {
  return pin_table<ValueModule::PN_COUNT>({
      pin<&ValueModule::f>(PN_F, u"F", DR_OUT, u"0"),
      pin<&ValueModule::blob>(PN_B, u"B", DR_OUT),
      pin<&ValueModule::text>(PN_T, u"T", DR_OUT),
      pin<&ValueModule::e>(PN_E, u"E", DR_OUT, u"0"),
      pin<&ValueModule::d>(PN_D, u"D", DR_OUT, u"0"),
      pin<&ValueModule::b>(PN_BOOL, u"Bool", DR_OUT, u"0"),
  });
}
PinList ValueModule::pinList() const { return pin_list<&ValueModule::pinTable>(); }

class ValueSink : public ug_base {
 public:
  ug_base* create() override { return new ValueSink; }
  enum Pin : int32_t { PN_F, PN_B, PN_T, PN_E, PN_D, PN_BOOL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  float f = 0;
  MpBlob blob;
  CString text;
  int16_t e = 0;
  double d = 0;
  bool b = false;
};
constexpr PinTable<ValueSink::PN_COUNT> ValueSink::pinTable() {
  return pin_table<ValueSink::PN_COUNT>({
      pin<&ValueSink::f>(PN_F, u"F", DR_IN, u"0"),
      pin<&ValueSink::blob>(PN_B, u"B", DR_IN),
      pin<&ValueSink::text>(PN_T, u"T", DR_IN),
      pin<&ValueSink::e>(PN_E, u"E", DR_IN, u"0"),
      pin<&ValueSink::d>(PN_D, u"D", DR_IN, u"0"),
      pin<&ValueSink::b>(PN_BOOL, u"Bool", DR_IN, u"0"),
  });
}
PinList ValueSink::pinList() const { return pin_list<&ValueSink::pinTable>(); }

TEST(PinValues, EveryDatatypeArrivesIntactIncludingSmallBlobs) {
  ModuleTestBench bench(44100, 64);
  auto* src = bench.add(new ValueModule);
  auto* dst = bench.add(new ValueSink);
  for (int i = 0; i < 6; ++i) bench.connect(src, i, dst, i);
  bench.start();
  src->f = 1.5f;
  const uint8_t three[] = {7, 8, 9};
  src->blob.setData(3, three);
  src->text = u"A longer text than four bytes";
  src->e = -2;
  src->d = 3.25;
  src->b = true;
  // The call takes no value: it sends what the member bound to the plug holds, so the members must
  // be set first.
  for (int i = 0; i < 6; ++i) src->sendPinValue(10, src->getPlug(i));
  bench.run(64);
  EXPECT_EQ(dst->f, 1.5f);
  ASSERT_EQ(dst->blob.getSize(), 3);
  EXPECT_EQ(dst->blob.getData()[2], 9);
  EXPECT_EQ(dst->text, u"A longer text than four bytes");
  EXPECT_EQ(dst->e, -2);
  EXPECT_EQ(dst->d, 3.25);
  EXPECT_TRUE(dst->b);
  // None of the six values, the long text included, made the event pool fall back on a large
  // allocation.
  EXPECT_EQ(bench.master().eventPool().largeAllocationCount(), 0u);
}

TEST(PinValues, UiNotifyCodeOneSendsEachPendingOutputOnce) {
  ModuleTestBench bench(44100, 64);
  auto* src = bench.add(new ValueModule);
  bench.capture(src, 0);
  bench.start();
  bench.run(64);
  src->f = 2.0f;
  // Marks the output as pending by hand. The first notification sends it and uses up the mark, so
  // the second finds nothing to send.
  src->getPlug(0)->flags |= UPF_PENDING;
  src->onUiNotify(UN_SEND_PENDING, 0);
  src->onUiNotify(UN_SEND_PENDING, 0);
  bench.run(64);
  int values = 0;
  // The capture may hold other kinds of event, so only pin values are counted, over the whole run
  // from the start.
  for (const auto& e : bench.events(src, 0)) values += e.type == UET_EVENT_SETPIN;
  EXPECT_EQ(values, 1);
}

TEST(PinValues, ConnectingCopiesTheValueAndTextsConvert) {
  ModuleTestBench bench(44100, 64);
  auto* src = bench.add(new ValueModule);
  auto* dst = bench.add(new ValueSink);
  src->f = 0.5f;
  src->text = u"x";
  // The bench is never run here: the value is in the input as soon as the connection is made.
  bench.connect(src, 0, dst, 0);
  bench.connect(src, 2, dst, 2);
  EXPECT_EQ(dst->f, 0.5f);
  EXPECT_EQ(dst->text, u"x");

  const std::pair<const char16_t*, bool> bools[] = {
      {u"0", false}, {u"7", true}, {u"-3", true}, {u"true", false}, {u"", false}};
  for (auto [t, want] : bools) {
    // Text becomes a bool through its number, so "true" reads as 0 and gives false. It follows
    // "-3", so the member really has to change back.
    src->getPlug(5)->setValueFromText(t);
    EXPECT_EQ(src->b, want) << text::to_utf8(t);
  }
  src->getPlug(3)->setValueFromText(u"12");
  EXPECT_EQ(src->e, 12);
  src->getPlug(4)->setValueFromText(u"2.5e1");
  EXPECT_EQ(src->d, 25.0);
}

TEST(PinValues, DefaultOnAnUnconnectedAudioInputComesFromTheConnectionModule) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  // The text is in volts and a sample is a tenth of that: "5" fills the source's buffer with 0.5.
  m->getPlug(0)->setDefaultValue(u"5");
  ASSERT_TRUE(m->getPlug(0)->isConnected());
  UPlug* source = m->getPlug(0)->links.front()->from;
  EXPECT_TRUE(source->owner->flags & UG_FLAG_IO_MOD);
  EXPECT_EQ(source->getBuffer()[0], 0.5f);
  EXPECT_EQ(source->getBuffer()[63], 0.5f);
  // A link exists, but its source is the connection module that supplies the default, and that
  // does not count as a real connection.
  EXPECT_FALSE(m->getPlug(0)->hasRealConnection());
  bench.capture(m, 1);
  bench.run(128);
  EXPECT_EQ(bench.samples(m, 1)[0], 0.5f);  // sent once as the graph starts
}

TEST(PinValues, ParameterReversedPinTurnsAnInputDescriptionIntoAnOutput) {
  InterfaceObject in(nullptr, u"x", DR_IN, DT_FLOAT, u"0", u"", PF_PARAMETER_REVERSED | PF_GUI,
                     u"");
  UPlug p(nullptr, in);
  // The description says DR_IN; the reversed flag makes the plug an output.
  EXPECT_EQ(p.direction, DR_OUT);
  EXPECT_TRUE(p.flags & UPF_PARAMETER);
}

// An output plug connected to a receiver that records what arrives.
class StateSink : public ug_base {
 public:
  ug_base* create() override { return new StateSink; }
  enum Pin : int32_t { PN_IN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  float* in = nullptr;
};
constexpr PinTable<StateSink::PN_COUNT> StateSink::pinTable() {
  return pin_table<StateSink::PN_COUNT>({
      pin<&StateSink::in>(PN_IN, u"In", DR_IN),
  });
}
PinList StateSink::pinList() const { return pin_list<&StateSink::pinTable>(); }

TEST(StreamStates, AudioOutputAnnouncesAtMostOneStaticPerTimeStamp) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  auto* sink = bench.add(new StateSink);
  bench.connect(m, 1, sink, 0);
  UPlug* out = m->getPlug(1);
  // Nothing is run in this test, so the events stay in the sink's queue and its count shows what
  // was sent.
  out->transmitState(10, ST_STATIC);
  out->transmitState(10, ST_STATIC);
  EXPECT_EQ(sink->eventCount(), 1);
  EXPECT_EQ(out->state, ST_STOP);
  // A later time stamp lets the same static state through again, which makes two events.
  out->transmitState(11, ST_STATIC);
  EXPECT_EQ(sink->eventCount(), 2);
  out->transmitState(12, ST_RUN);
  out->transmitState(12, ST_RUN);  // repeated: nothing
  EXPECT_EQ(sink->eventCount(), 3);
  out->transmitState(12, ST_STATIC);  // after streaming, even at the same time stamp
  EXPECT_EQ(sink->eventCount(), 3);   // and it replaces the start of the same sample
  TonweaverEvent* last = sink->firstEvent();
  while (last->next) last = last->next;
  // The stop took the place of the start at 12, so the queue still holds three events and ends
  // with the stop.
  EXPECT_EQ(last->eventType, UET_EVENT_STREAMING_STOP);
  EXPECT_EQ(last->timeStamp, 12u);
}

}  // namespace
