// The logic gates, "NOT Gate", the counters and the shift register on rendered signals: logic
// levels with hysteresis, outputs that change at the exact sample and are announced as one-off
// changes, never streaming, and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/modules/ug_generic_1_1.h"
#include "modules/signal/ug_logic_complex.h"
#include "modules/signal/ug_logic_gate.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using States = std::vector<std::pair<uint32_t, int32_t>>;
// Sub-block length of the benches here. Run lengths are often multiples of it, and a gate stays
// awake for about this long after a change.
constexpr int32_t kSub = 32;
constexpr float kHigh = 0.5f;  // 5 V
// Samples are volts divided by ten, so this is about 3.33 V and the level below about 1.67 V. An
// input goes high strictly above the first, goes low strictly below the second, and otherwise
// keeps its state.
constexpr float kOnLevel = 0.33333334f;
constexpr float kOffLevel = 0.16666667f;
// Any ordered comparison with not-a-number is false, so such a sample crosses neither threshold
// and the logic level stays as it was.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Plugs of a duplicating pin, as a document gives them: `n` of them after the listed plugs.
void add_plugs(ug_base* m, int32_t pinId, PlugDirection direction, int n) {
  // All added plugs share one pinId. The tests tell them apart by position, as pinId + k, which
  // works because they are appended one after the other.
  for (int i = 0; i < n; ++i) {
    auto* p = new UPlug(m, direction, DT_VOLTS);
    p->pinId = pinId;
    m->addPlug(p);
    p->setupBuffer();
  }
}

ug_base* add(ModuleTestBench& bench, const char16_t* id) {
  ug_base* m = bench.addById(id);
  // ASSERT_NE can't be used in a function that returns a value, so an unknown id is reported here
  // and the null pointer still goes back to the caller.
  EXPECT_NE(m, nullptr) << text::to_utf8(id);
  return m;
}

// A gate with `n` inputs, its output captured.
ug_base* gate(ModuleTestBench& bench, const char16_t* id, int n) {
  ug_base* m = add(bench, id);
  add_plugs(m, ug_logic_gate::PN_INPUT, DR_IN, n);
  bench.capture(m, ug_logic_gate::PN_OUTPUT);
  return m;
}

// ------------------------------------------------------------------------------------ gates

struct TruthCase {
  const char16_t* id;
  // Its length also sets how many input plugs the gate gets; an empty list tests a gate without
  // inputs.
  std::vector<float> inputs;  // static from sample 0
  float expected;
};

// Without inputs, AND is high since no input is low, and NAND is its inverse. XOR is odd parity
// and not "exactly one high": three high inputs give high, two give low.
const TruthCase kTruth[] = {
    // Without inputs.
    {u"AND Gate", {}, kHigh},
    {u"NOR Gate", {}, kHigh},
    {u"NAND Gate", {}, 0.0f},
    {u"OR Gate", {}, 0.0f},
    {u"XOR Gate", {}, 0.0f},
    // Three inputs.
    {u"AND Gate", {kHigh, kHigh, kHigh}, kHigh},
    {u"AND Gate", {kHigh, 0.0f, kHigh}, 0.0f},
    {u"NAND Gate", {kHigh, kHigh, kHigh}, 0.0f},
    {u"NAND Gate", {kHigh, 0.0f, kHigh}, kHigh},
    {u"OR Gate", {0.0f, 0.0f, kHigh}, kHigh},
    {u"OR Gate", {0.0f, 0.0f, 0.0f}, 0.0f},
    {u"NOR Gate", {0.0f, 0.0f, kHigh}, 0.0f},
    {u"XOR Gate", {kHigh, kHigh, kHigh}, kHigh},
    {u"XOR Gate", {kHigh, kHigh, 0.0f}, 0.0f},
    {u"XOR Gate", {0.0f, kHigh, 0.0f}, kHigh},
};

TEST(LogicGates, TruthTablesAnnouncedOnceAtOpenThenAsleep) {
  for (const TruthCase& c : kTruth) {
    SCOPED_TRACE(text::to_utf8(c.id) + " with " + std::to_string(c.inputs.size()) + " inputs");
    ModuleTestBench bench(44100, kSub);
    const int n = static_cast<int>(c.inputs.size());
    ug_base* m = gate(bench, c.id, n);
    for (int k = 0; k < n; ++k) bench.setStatic(0, m, ug_logic_gate::PN_INPUT + k, c.inputs[k]);
    bench.run(4 * kSub);
    const auto& out = bench.samples(m, ug_logic_gate::PN_OUTPUT);
    // Checked from sample 0, so a gate that starts low and corrects itself later in the first
    // block would fail.
    for (size_t t = 0; t < out.size(); ++t) ASSERT_EQ(out[t], c.expected) << t;
    EXPECT_EQ(bench.states(m, ug_logic_gate::PN_OUTPUT), (States{{0, ST_STATIC}}));
    EXPECT_TRUE(bench.isSleeping(m));
  }
}

// A one-input gate (or "NOT Gate") fed samples at the thresholds and not-a-number: the logic
// level follows the hysteresis rule, and each change is announced at its sample.
struct ThresholdCase {
  const char16_t* id;
  // Kept per row because "NOT Gate" belongs to another class with its own pin numbers.
  int32_t in, out;
  bool inverts;
};

const ThresholdCase kThreshold[] = {
    {u"AND Gate", ug_logic_gate::PN_INPUT, ug_logic_gate::PN_OUTPUT, false},
    {u"NAND Gate", ug_logic_gate::PN_INPUT, ug_logic_gate::PN_OUTPUT, true},
    {u"OR Gate", ug_logic_gate::PN_INPUT, ug_logic_gate::PN_OUTPUT, false},
    {u"NOR Gate", ug_logic_gate::PN_INPUT, ug_logic_gate::PN_OUTPUT, true},
    {u"XOR Gate", ug_logic_gate::PN_INPUT, ug_logic_gate::PN_OUTPUT, false},
    {u"NOT Gate", ug_generic_1_1::PN_IN, ug_generic_1_1::PN_OUT, true},
};

// The input: exactly on the upper threshold at 10 (stays low), above it at 11 (high), between
// and exactly on the lower threshold and not-a-number (stays high), below at 23 (low),
// not-a-number again (stays low), above at 45.
float threshold_signal(uint32_t t) {
  if (t < 10) return 0.0f;
  if (t == 10) return kOnLevel;
  // The smallest float above the threshold. With the exact value one sample earlier, it pins the
  // comparison down as "greater than", not "greater or equal".
  if (t < 20) return std::nextafter(kOnLevel, 1.0f);
  if (t == 20) return 0.25f;
  if (t == 21) return kOffLevel;
  if (t == 22) return kNaN;
  if (t < 30) return 0.1f;
  if (t < 45) return kNaN;
  return 0.9f;
}

TEST(LogicGates, HysteresisAndNotANumberWithEachChangeAnnouncedAtItsSample) {
  for (const ThresholdCase& c : kThreshold) {
    SCOPED_TRACE(text::to_utf8(c.id));
    ModuleTestBench bench(44100, kSub);
    ug_base* m = add(bench, c.id);
    // Picks out the gates with duplicating inputs by pin number, not by class. It relies on the
    // input pin of "NOT Gate" having a different number; otherwise that gate would be given an
    // extra plug.
    if (c.in == ug_logic_gate::PN_INPUT) add_plugs(m, c.in, DR_IN, 1);
    bench.capture(m, c.out);
    bench.setStream(0, m, c.in, threshold_signal);
    bench.run(4 * kSub);
    const auto& out = bench.samples(m, c.out);
    for (uint32_t t = 0; t < out.size(); ++t) {
      // High begins at 11, not at 10 where the input only equals the threshold. It ends at 23, the
      // first sample below the lower one, and the not-a-number samples from 30 to 44 leave it low.
      const bool high = (t >= 11 && t < 23) || t >= 45;
      // The inequality of two bools acts as an exclusive or: at sample 11 "NAND Gate" has high and
      // inverts both true, so 0 V is expected.
      ASSERT_EQ(out[t], high != c.inverts ? kHigh : 0.0f) << t;
    }
    // The same list fits inverting and plain gates, since an event holds a time and a state but
    // not the level.
    EXPECT_EQ(bench.states(m, c.out),
              (States{{0, ST_STATIC}, {11, ST_STATIC}, {23, ST_STATIC}, {45, ST_STATIC}}))
        << "never streaming";
    EXPECT_FALSE(bench.isSleeping(m)) << "a streaming input keeps it awake";
  }
}

TEST(LogicGates, TwoInputsRisingInOneSampleChangeTheOutputOnce) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = gate(bench, u"AND Gate", 2);
  bench.setStatic(100, m, ug_logic_gate::PN_INPUT, kHigh);
  bench.setStatic(100, m, ug_logic_gate::PN_INPUT + 1, kHigh);
  bench.run(200);
  const auto& out = bench.samples(m, ug_logic_gate::PN_OUTPUT);
  // Nothing sets the inputs before sample 100, so this also shows that an input not yet set counts
  // as low.
  EXPECT_EQ(out[99], 0.0f);
  EXPECT_EQ(out[100], kHigh);
  EXPECT_EQ(bench.states(m, ug_logic_gate::PN_OUTPUT), (States{{0, ST_STATIC}, {100, ST_STATIC}}));
  EXPECT_TRUE(bench.isSleeping(m));
}

TEST(LogicGates, AChangeThatKeepsTheTruthValueSendsNothingAndTheGateSleepsOn) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = gate(bench, u"AND Gate", 2);
  bench.setStatic(0, m, ug_logic_gate::PN_INPUT, kHigh);
  bench.setStatic(0, m, ug_logic_gate::PN_INPUT + 1, 0.0f);
  // The inputs go from (high, low) to (low, low) at 200 and to (low, high) at 300. AND is low for
  // all three, so the opening state remains the sole announcement.
  bench.setStatic(200, m, ug_logic_gate::PN_INPUT, 0.0f);
  bench.setStatic(300, m, ug_logic_gate::PN_INPUT + 1, kHigh);
  bench.run(400);
  EXPECT_EQ(bench.states(m, ug_logic_gate::PN_OUTPUT), (States{{0, ST_STATIC}}));
  EXPECT_TRUE(bench.isSleeping(m));
  // A static change that flips it: announced, held a sub-block, asleep again.
  bench.setStatic(410, m, ug_logic_gate::PN_INPUT, kHigh);
  // Runs 41 samples, up to sample 441. That is 31 after the change at 410, just short of a whole
  // sub-block, so the gate must still be awake.
  bench.run(410 - 400 + kSub - 1);
  EXPECT_FALSE(bench.isSleeping(m));
  bench.run(2 * kSub);
  EXPECT_TRUE(bench.isSleeping(m));
  EXPECT_EQ(bench.states(m, ug_logic_gate::PN_OUTPUT), (States{{0, ST_STATIC}, {410, ST_STATIC}}));
  // Captured samples carry on across run() calls, so the index is the absolute sample time.
  EXPECT_EQ(bench.samples(m, ug_logic_gate::PN_OUTPUT)[410], kHigh);
}

TEST(NotGate, UnconnectedGives5VFromTheFirstSampleAndAStaticStepFlipsItAtItsSample) {
  ModuleTestBench bench(44100, kSub);
  // This one gets no input event at all, while the other is given 0 V explicitly at sample 0; both
  // must start at 5 V.
  ug_base* lone = add(bench, u"NOT Gate");
  ug_base* stepped = add(bench, u"NOT Gate");
  bench.capture(lone, ug_generic_1_1::PN_OUT);
  bench.capture(stepped, ug_generic_1_1::PN_OUT);
  bench.setStatic(0, stepped, ug_generic_1_1::PN_IN, 0.0f);
  // Sample 77 lies 13 samples into a sub-block, so a change applied only at sub-block borders
  // would show up at the wrong sample.
  bench.setStatic(77, stepped, ug_generic_1_1::PN_IN, kHigh);
  bench.run(6 * kSub);
  const auto& a = bench.samples(lone, ug_generic_1_1::PN_OUT);
  for (size_t t = 0; t < a.size(); ++t) ASSERT_EQ(a[t], kHigh) << t;
  EXPECT_EQ(bench.states(lone, ug_generic_1_1::PN_OUT), (States{{0, ST_STATIC}}));
  const auto& b = bench.samples(stepped, ug_generic_1_1::PN_OUT);
  EXPECT_EQ(b[76], kHigh);
  for (size_t t = 77; t < b.size(); ++t) ASSERT_EQ(b[t], 0.0f) << t;
  EXPECT_EQ(bench.states(stepped, ug_generic_1_1::PN_OUT),
            (States{{0, ST_STATIC}, {77, ST_STATIC}}));
  EXPECT_TRUE(bench.isSleeping(lone));
  EXPECT_TRUE(bench.isSleeping(stepped));
}

// --------------------------------------------------------------------------------- counters

// A counter with its outputs captured ("Step Counter" and "Step Counter2" get `outs` plugs).
struct Counter {
  ug_base* m = nullptr;
  // The defaults fit the counters, with Clock and Reset first and the outputs from plug 2 on. For
  // "Shift Register" the clock stays at 0 and counter() replaces the other two.
  int32_t clock = 0, reset = 1, first = 2, outputs = 0;
};

Counter counter(ModuleTestBench& bench, const char16_t* id, int outs = 3) {
  Counter c;
  c.m = add(bench, id);
  // Copied into a string so that the comparisons below compare text; comparing the raw pointers
  // would compare addresses.
  const std::u16string name = id;
  if (name == u"Step Counter" || name == u"Step Counter2") {
    add_plugs(c.m, ug_logic_counter::PN_OUT, DR_OUT, outs);
  } else if (name == u"Shift Register") {
    c.reset = ug_logic_shift::PN_RESET;
    c.first = ug_logic_shift::PN_B0;
  }
  // Everything from `first` to the last plug is taken as an output, so the plugs must have been
  // added before this line. "Step Counter" with three outputs has 5 plugs, and 5 - 2 = 3.
  c.outputs = c.m->plugCount() - c.first;
  for (int32_t k = 0; k < c.outputs; ++k) bench.capture(c.m, c.first + k);
  return c;
}

// The outputs at sample t as bits (output k high: bit k).
uint32_t outputs_at(ModuleTestBench& bench, const Counter& c, uint32_t t) {
  // Packs the outputs into one number, so a test can check them all at once: outputs 0 and 2 high
  // give 0b101. The sample t must already have been rendered.
  uint32_t bits = 0;
  for (int32_t k = 0; k < c.outputs; ++k) {
    const float v = bench.samples(c.m, c.first + k)[t];
    // A value that is neither 0 V nor 5 V fails the test here and then counts as low.
    EXPECT_TRUE(v == 0.0f || v == kHigh) << v;
    if (v == kHigh) bits |= 1u << k;
  }
  return bits;
}

// Rising clock edges, each held for 20 samples.
void clock_edges(ModuleTestBench& bench, const Counter& c, std::vector<uint32_t> at) {
  // The fall 20 samples later takes the clock below the lower threshold, so the next entry is a
  // new edge. Entries must lie more than 20 samples apart; 100 and 150 give high from 100 to 119
  // and from 150 to 169.
  for (uint32_t t : at) {
    bench.setStatic(t, c.m, c.clock, kHigh);
    bench.setStatic(t + 20, c.m, c.clock, 0.0f);
  }
}

TEST(Counters, StepCounterMovesItsHighOutputOnEachRisingEdgeAndWraps) {
  ModuleTestBench bench(44100, kSub);
  const Counter c = counter(bench, u"Step Counter");
  clock_edges(bench, c, {100, 200, 300});
  bench.run(400);
  // Before any clock the first output is already high. With three outputs, the third edge at 300
  // brings the high output back to it.
  EXPECT_EQ(outputs_at(bench, c, 0), 0b001u);
  EXPECT_EQ(outputs_at(bench, c, 99), 0b001u);
  EXPECT_EQ(outputs_at(bench, c, 100), 0b010u);
  EXPECT_EQ(outputs_at(bench, c, 199), 0b010u);
  EXPECT_EQ(outputs_at(bench, c, 200), 0b100u);
  EXPECT_EQ(outputs_at(bench, c, 300), 0b001u);
  // An output is announced only when its own level changes: output 1 rises at 100 and falls at
  // 200, and the edge at 300 passes it by.
  EXPECT_EQ(bench.states(c.m, c.first + 1),
            (States{{0, ST_STATIC}, {100, ST_STATIC}, {200, ST_STATIC}}));
  EXPECT_EQ(bench.states(c.m, c.first + 0),
            (States{{0, ST_STATIC}, {100, ST_STATIC}, {300, ST_STATIC}}));
  EXPECT_TRUE(bench.isSleeping(c.m));
}

struct EdgeAtZeroCase {
  const char16_t* id;
  uint32_t expected;  // outputs from sample 0 on
};

// "Step Counter" and "Decade Counter" have already moved on to their second output. "Step
// Counter2" stays on its first and "Binary Counter" at zero, as if no edge had come.
const EdgeAtZeroCase kEdgeAtZero[] = {
    {u"Step Counter", 0b010u},
    {u"Decade Counter", 0b10u},
    {u"Step Counter2", 0b001u},
    {u"Binary Counter", 0u},
};

TEST(Counters, AClockHighAtSampleZeroCountsOnlyForStepAndDecadeCounters) {
  for (const EdgeAtZeroCase& k : kEdgeAtZero) {
    SCOPED_TRACE(text::to_utf8(k.id));
    ModuleTestBench bench(44100, kSub);
    const Counter c = counter(bench, k.id);
    bench.setStatic(0, c.m, c.clock, kHigh);
    bench.run(3 * kSub);
    EXPECT_EQ(outputs_at(bench, c, 0), k.expected);
    // The last rendered sample, 95, must match sample 0: a clock that stays high adds no later
    // count.
    EXPECT_EQ(outputs_at(bench, c, 3 * kSub - 1), k.expected);
    for (int32_t o = 0; o < c.outputs; ++o) {
      EXPECT_EQ(bench.states(c.m, c.first + o), (States{{0, ST_STATIC}})) << "output " << o;
    }
  }
}

struct ResetCase {
  const char16_t* id;
  uint32_t expected;  // after two clock edges with Reset held high
};

// For the step and decade counters the reset position is the first output high, not all outputs
// low as for "Binary Counter".
const ResetCase kResetHeld[] = {
    {u"Step Counter", 0b001u}, {u"Step Counter2", 0b001u}, {u"Decade Counter", 0b1u},
    {u"Binary Counter", 0u},   {u"Shift Register", 0b11u},  // shifts whatever Reset does ("Input"
                                                            // high)
};

TEST(Counters, ResetHeldHighStopsTheCountersButNotTheShiftRegister) {
  for (const ResetCase& k : kResetHeld) {
    SCOPED_TRACE(text::to_utf8(k.id));
    ModuleTestBench bench(44100, kSub);
    const Counter c = counter(bench, k.id);
    bench.setStatic(0, c.m, c.reset, kHigh);
    // Comparing `first` with PN_B0 is how the shift register is recognised. Its input must be
    // high, or the edges would shift in zeros and the result would look like a working reset.
    if (c.first == ug_logic_shift::PN_B0) bench.setStatic(0, c.m, ug_logic_shift::PN_INPUT, kHigh);
    clock_edges(bench, c, {100, 200});
    bench.run(300);
    EXPECT_EQ(outputs_at(bench, c, 299), k.expected);
  }
}

struct SameStepCase {
  const char16_t* id;
  uint32_t expected;  // after edges at 100 and 150, then Reset and Clock rising together at 200
};

// The shift register holds 0b11 after two edges; clearing gives 0 and the shift then gives 0b01.
// In the opposite order it would be shifted to 0b111 and end up cleared.
const SameStepCase kSameStep[] = {
    {u"Step Counter", 0b001u},   // reset, and the clock does not count while Reset is high
    {u"Binary Counter", 0u},     // likewise
    {u"Shift Register", 0b01u},  // cleared, then shifted: the new bit alone
};

TEST(Counters, ResetThenClockWhenBothRiseInOneStep) {
  for (const SameStepCase& k : kSameStep) {
    SCOPED_TRACE(text::to_utf8(k.id));
    ModuleTestBench bench(44100, kSub);
    const Counter c = counter(bench, k.id);
    if (c.first == ug_logic_shift::PN_B0) bench.setStatic(0, c.m, ug_logic_shift::PN_INPUT, kHigh);
    // The clock's rise at 200 is set up before the Reset event of the same sample, yet the
    // expected values need Reset to take effect first.
    clock_edges(bench, c, {100, 150, 200});
    bench.setStatic(200, c.m, c.reset, kHigh);
    bench.run(300);
    // Makes sure the outputs had moved away from the expected value, so that the check at 200
    // can't pass because nothing ever happened.
    EXPECT_NE(outputs_at(bench, c, 199), k.expected) << "the first edges counted";
    EXPECT_EQ(outputs_at(bench, c, 200), k.expected);
  }
}

TEST(Counters, BinaryCounterAfter256StreamedEdgesIsAllLowAgain) {
  ModuleTestBench bench(44100, kSub);
  const Counter c = counter(bench, u"Binary Counter");
  // Rising edges at 2, 6, 10, ...: edge k (from 1) at 4k - 2.
  bench.setStream(0, c.m, c.clock,
                  [](uint32_t t) { return t >= 2 && (t - 2) % 4 < 2 ? kHigh : 0.0f; });
  // Sample 1022, the edge at which an eight-bit count goes from 255 back to 0.
  const uint32_t edge256 = 4 * 256 - 2;
  bench.run(static_cast<int32_t>(edge256) + 100);
  // Sample 18 is 4 * 5 - 2, the fifth edge, so B0 and B2 are high.
  EXPECT_EQ(outputs_at(bench, c, 2 + 4 * 4), 5u) << "five edges at sample 18";
  EXPECT_EQ(outputs_at(bench, c, edge256 - 1), 0xFFu);
  EXPECT_EQ(outputs_at(bench, c, edge256), 0u);
  // The top bit rises at edge 128, sample 510, when the count reaches 128, and falls at edge 256.
  EXPECT_EQ(bench.states(c.m, c.first + 7),
            (States{{0, ST_STATIC}, {4 * 128 - 2, ST_STATIC}, {edge256, ST_STATIC}}));
  size_t b0Changes = 0;
  for (const auto& [time, state] : bench.states(c.m, c.first)) {
    EXPECT_EQ(state, ST_STATIC) << "never streaming";
    // The run goes on for 100 samples after edge 256, so later changes are left out. What remains
    // is the opening state at sample 0 plus 256 edges, 257 in all.
    if (time <= edge256) ++b0Changes;
  }
  EXPECT_EQ(b0Changes, 257u) << "B0 changes at every edge";
}

TEST(Counters, ShiftRegisterSetsEachBitAtItsEdgesSample) {
  ModuleTestBench bench(44100, kSub);
  const Counter c = counter(bench, u"Shift Register");
  // With the input held high the register fills with ones: bit k is first set at edge k + 1, which
  // is sample 100 * (k + 1).
  bench.setStatic(0, c.m, ug_logic_shift::PN_INPUT, kHigh);
  clock_edges(bench, c, {100, 200, 300, 400});
  bench.run(500);
  EXPECT_EQ(outputs_at(bench, c, 499), 0b1111u);
  for (int32_t k = 0; k < 4; ++k) {
    const uint32_t edge = 100u * static_cast<uint32_t>(k + 1);
    // Later edges shift a one onto a one, which is no change, so each bit is announced once after
    // the opening state.
    EXPECT_EQ(bench.states(c.m, c.first + k), (States{{0, ST_STATIC}, {edge, ST_STATIC}}));
    EXPECT_EQ(bench.samples(c.m, c.first + k)[edge - 1], 0.0f);
    EXPECT_EQ(bench.samples(c.m, c.first + k)[edge], kHigh);
  }
  EXPECT_TRUE(bench.isSleeping(c.m));
}

TEST(Counters, AClockHoveringBetweenTheThresholdsAfterAHighGivesNoEdge) {
  ModuleTestBench bench(44100, kSub);
  const Counter c = counter(bench, u"Step Counter");
  // Both 0.25 and 0.3 lie between the thresholds of about 0.167 and 0.333. A detector with one
  // threshold between them, say 0.27, would count an extra edge at 30; here the clock must first
  // drop to 0.1 before the rise at 50 counts.
  bench.setStream(0, c.m, c.clock, [](uint32_t t) {
    if (t < 10) return 0.0f;
    if (t < 20) return kHigh;  // edge at 10
    if (t < 30) return 0.25f;  // hovering: still high
    if (t < 40) return 0.3f;   // rising inside the band: no edge
    if (t < 50) return 0.1f;   // low
    return kHigh;              // edge at 50
  });
  bench.run(100);
  EXPECT_EQ(outputs_at(bench, c, 9), 0b001u);
  EXPECT_EQ(outputs_at(bench, c, 10), 0b010u);
  EXPECT_EQ(outputs_at(bench, c, 49), 0b010u);
  EXPECT_EQ(outputs_at(bench, c, 50), 0b100u);
  // Output 2 goes high on the second counted edge, so an edge wrongly taken at 30 would show here
  // as an earlier time.
  EXPECT_EQ(bench.states(c.m, c.first + 2), (States{{0, ST_STATIC}, {50, ST_STATIC}}));
}

}  // namespace
