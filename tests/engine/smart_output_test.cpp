// Smoothed outputs: jumps, straight lines and cubic curves, bit for bit, and the sleep after.
#include <gtest/gtest.h>

#include "engine/smart_output.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// One smoothed output following a float input.
class Smoothed : public ug_base {
 public:
  Smoothed(int32_t mode, int32_t samples) : out(mode, samples) {}
  // The copy is built from the settings held in out, so it smooths the same way as its prototype.
  ug_base* create() override { return new Smoothed(out.mode, out.defaultSamples); }
  enum Pin : int32_t { PN_OUT, PN_TARGET, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    // Plug 0 is PN_OUT. The output is attached before run() can be called, since run() writes
    // through it.
    out.attachPlug(getPlug(0));
    setProcess<&Smoothed::run>();
  }
  // Every change re-arms run(), including those before sample 10 that set no new value. The tests
  // therefore move the target at sample 10 or later.
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t) override {
    if (time >= 10) out.setValueDefault(time, target);  // after the start-up default
    setProcess<&Smoothed::run>();
  }
  smart_output out;
  float* buffer = nullptr;
  float target = 0.0f;

  // maySleep starts true and goes through out.process() first; the module sleeps only if it comes
  // back still true, so a ramp in progress can keep it awake.
  void run(int32_t offset, int32_t count) {
    bool maySleep = true;
    out.process(offset, count, maySleep);
    if (maySleep) processSleep(offset, count);
  }
};
// The entries follow the enum, which pin_table() checks while compiling; getPlug(0) and the tests'
// plug numbers 0 and 1 depend on that order.
constexpr PinTable<Smoothed::PN_COUNT> Smoothed::pinTable() {
  return pin_table<Smoothed::PN_COUNT>({
      pin<&Smoothed::buffer>(PN_OUT, u"Out", DR_OUT),
      pin<&Smoothed::target>(PN_TARGET, u"Target", DR_IN, u"0"),
  });
}
PinList Smoothed::pinList() const { return pin_list<&Smoothed::pinTable>(); }

struct Ramp {
  int32_t mode;
  int32_t samples;
  float to;
  std::vector<float> expect;  // from sample 10 on
  bool announcesRun;
  uint32_t staticAt;
};

TEST(SmartOutput, RampsReproduceTheirValuesBitForBit) {
  // Linear over 4 samples steps by 1/4 and lands on its 4th sample, 10 + 3 = 13. Cubic follows 3t²
  // - 2t³: t = 1/4 gives 0.1875 - 0.03125 = 0.15625. These values are exact in binary, so they can
  // be compared with EXPECT_EQ.
  const Ramp cases[] = {
      {smart_output::JUMP, 8, 2.0f, {2.0f, 2.0f}, false, 10},
      {smart_output::LINEAR, 0, 2.0f, {2.0f, 2.0f}, false, 10},  // under one sample: a jump
      {smart_output::LINEAR, 4, 1.0f, {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}, true, 13},
      {smart_output::CUBIC, 4, 1.0f, {0.15625f, 0.5f, 0.84375f, 1.0f, 1.0f}, true, 13},
  };
  for (const Ramp& c : cases) {
    ModuleTestBench bench(44100, 32);
    auto* m = bench.add(new Smoothed(c.mode, c.samples));
    bench.setFloat(10, m, 1, c.to);
    bench.capture(m, 0);
    bench.run(64);
    const auto& s = bench.samples(m, 0);
    EXPECT_EQ(s[9], 0.0f);
    for (size_t i = 0; i < c.expect.size(); ++i) {
      EXPECT_EQ(s[10 + i], c.expect[i]) << "mode " << c.mode << " sample " << i;
    }
    std::vector<std::pair<uint32_t, int32_t>> later;
    for (auto st : bench.states(m, 0)) {
      if (st.first >= 10) later.push_back(st);
    }
    std::vector<std::pair<uint32_t, int32_t>> want;
    // The lists are compared whole, so a missing, extra or misordered state change fails the case.
    if (c.announcesRun) want.emplace_back(10u, ST_RUN);
    want.emplace_back(c.staticAt, ST_STATIC);
    EXPECT_EQ(later, want) << "mode " << c.mode;
  }
}

TEST(SmartOutput, StartsAtZeroWithOneStaticAndSleepsOneSubBlockAfterArriving) {
  ModuleTestBench bench(44100, 32);
  auto* m = bench.add(new Smoothed(smart_output::LINEAR, 4));
  bench.setFloat(100, m, 1, 0.5f);
  bench.capture(m, 0);
  bench.run(100);
  const auto first = bench.states(m, 0);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front(), std::make_pair(0u, static_cast<int32_t>(ST_STATIC)));
  EXPECT_FALSE(m->inActiveList);  // asleep before the move
  bench.run(36, 1);  // the move arrives at 103, then one sub-block of holding: 104..135
  EXPECT_TRUE(m->inActiveList);
  bench.run(1, 1);
  EXPECT_FALSE(m->inActiveList);
  EXPECT_EQ(bench.samples(m, 0).back(), 0.5f);
}

TEST(SmartOutput, SameTargetWhileStaticDoesNothingWhileMovingRestarts) {
  ModuleTestBench bench(44100, 32);
  auto* m = bench.add(new Smoothed(smart_output::LINEAR, 4));
  bench.capture(m, 0);
  bench.run(64);
  // Counted after start-up has settled, so that only events caused by the repeated value can raise
  // it.
  const size_t before = bench.events(m, 0).size();
  m->out.setValue(64, 0.0f, 4);  // already there
  EXPECT_TRUE(m->out.isStatic);
  bench.run(32);
  EXPECT_EQ(bench.events(m, 0).size(), before);

  m->out.setValue(96, 1.0f, 4);
  // Calling setValue() directly bypasses onPlugStateChange(), so the test itself must set the
  // process and wake the module.
  m->setProcess<&Smoothed::run>();
  m->wake();
  bench.run(2);                  // wrote 0.25, 0.5; value holds the next step
  m->out.setValue(98, 1.0f, 4);  // same target while moving: a new move from here
  // The restart spreads the remaining 1 - 0.75 over 4 samples, 0.0625 each. The first step is
  // already in rampValue (0.8125), which leaves 3.
  EXPECT_EQ(m->out.rampRemaining, 3);
  EXPECT_EQ(m->out.rampValue, 0.75f + 0.0625f);
}

}  // namespace
