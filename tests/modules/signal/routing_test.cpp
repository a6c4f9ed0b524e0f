// The switches, "Clipper", "Comparator" and "X-Mix" on rendered signals: values, the stream
// states passed on, the one sub-block of zeros a switch leaves behind, and sleep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "modules/signal/ug_clipper.h"
#include "modules/signal/ug_comparator.h"
#include "modules/signal/ug_cross_fade.h"
#include "modules/signal/ug_switch.h"
#include "modules/signal/ug_switch2.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using States = std::vector<std::pair<uint32_t, int32_t>>;
// Second argument of every bench below, and the unit in which the tests count how long a module
// stays awake after a change: still awake 31 samples after it, asleep within three sub-blocks.
constexpr int32_t kSub = 32;
// NaN compares unequal even to itself, so an expected NaN has to be checked with std::isnan.
// EXPECT_EQ would fail on a correct result.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Gives a module with a variable number of pins n more voltage plugs. They all carry the same
// pinId, that of the spare pin, while the tests address them by position, as first pin + k. Call
// it before capturing or driving those positions, since they don't exist until then.
void add_plugs(ug_base* m, int32_t pinId, PlugDirection direction, int n) {
  for (int i = 0; i < n; ++i) {
    auto* p = new UPlug(m, direction, DT_VOLTS);
    p->pinId = pinId;
    m->addPlug(p);
    p->setupBuffer();
  }
}

// The null check is non-fatal: an unknown id is reported by name, but the null pointer is still
// returned and the calling test carries on with it.
ug_base* add(ModuleTestBench& bench, const char16_t* id) {
  ug_base* m = bench.addById(id);
  EXPECT_NE(m, nullptr) << text::to_utf8(id);
  return m;
}

// Swings between about -0.29 and 0.31. The 0.01 offset makes sample 0 non-zero, so a passed signal
// already differs from a silent output there.
float wave(uint32_t t) { return 0.3f * std::sin(0.05f * static_cast<float>(t)) + 0.01f; }

// ------------------------------------------------------------------------------- switches

constexpr int32_t kOut0 = ug_switch::PN_FIRST_OUTPUT;

// The choice moves at sample 100, which is 3 * 32 + 4 and so inside a sub-block. An implementation
// that switched only at sub-block boundaries would fail at samples 96 to 99 or from 100 on.
TEST(SwitchOneToMany, TheOutputLeftGetsOneSubBlockOfZerosAndTheNewOneStreamsFromTheSameSample) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = add(bench, u"Switch (1->Many)");
  add_plugs(m, ug_switch::PN_SPARE_OUTPUT, DR_OUT, 3);
  for (int32_t k = 0; k < 3; ++k) bench.capture(m, kOut0 + k);
  bench.setEnum(0, m, ug_switch::PN_CHOICE, 0);
  bench.setStream(0, m, ug_switch::PN_INPUT, wave);
  bench.setEnum(100, m, ug_switch::PN_CHOICE, 2);
  bench.run(300);
  const auto& out0 = bench.samples(m, kOut0);
  const auto& out1 = bench.samples(m, kOut0 + 1);
  const auto& out2 = bench.samples(m, kOut0 + 2);
  // Exact equality at every sample: the switch must copy the input unchanged, with no ramp or
  // overlap. At t = 99 output 0 carries wave(99) and output 2 is zero; at t = 100 they have
  // swapped. Output 1, never chosen, stays zero throughout.
  for (uint32_t t = 0; t < 300; ++t) {
    ASSERT_EQ(out0[t], t < 100 ? wave(t) : 0.0f) << t;
    ASSERT_EQ(out1[t], 0.0f) << t;
    ASSERT_EQ(out2[t], t < 100 ? 0.0f : wave(t)) << t;
  }
  // Only the last state counts for the output that was left. The other two are compared as full
  // lists, so an extra announcement on either would fail.
  EXPECT_EQ(bench.states(m, kOut0).back(), std::make_pair(100u, int32_t{ST_STATIC}));
  EXPECT_EQ(bench.states(m, kOut0 + 1), (States{{0, ST_STATIC}}));
  EXPECT_EQ(bench.states(m, kOut0 + 2), (States{{0, ST_STATIC}, {100, ST_RUN}}));
}

struct ClampCase {
  int16_t choice;
  int32_t selected;
};

// With three plugs the valid choices are 0 to 2. Anything above picks the last one (7 gives 2) and
// anything negative picks the first (-1 gives 0).
const ClampCase kClamp[] = {{0, 0}, {1, 1}, {2, 2}, {7, 2}, {-1, 0}};

TEST(Switches, AChoiceOutsideTheListIsClampedOnBothSwitches) {
  for (const ClampCase& c : kClamp) {
    SCOPED_TRACE("choice " + std::to_string(c.choice));
    ModuleTestBench bench(44100, kSub);
    ug_base* one = add(bench, u"Switch (1->Many)");
    add_plugs(one, ug_switch::PN_SPARE_OUTPUT, DR_OUT, 3);
    ug_base* many = add(bench, u"Switch (Many->1)");
    add_plugs(many, ug_switch2::PN_SPARE_INPUT, DR_IN, 3);
    for (int32_t k = 0; k < 3; ++k) {
      bench.capture(one, kOut0 + k);
      // Each input gets its own level, 0.1, 0.2 and 0.3, so the output value alone tells which
      // input was selected. Choice 7 must give 0.3.
      bench.setStatic(0, many, ug_switch2::PN_FIRST_INPUT + k, 0.1f * static_cast<float>(k + 1));
    }
    bench.capture(many, ug_switch2::PN_OUTPUT);
    bench.setEnum(0, one, ug_switch::PN_CHOICE, c.choice);
    bench.setEnum(0, many, ug_switch2::PN_CHOICE, c.choice);
    bench.setStatic(0, one, ug_switch::PN_INPUT, 0.7f);
    bench.run(4 * kSub);
    for (int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(bench.samples(one, kOut0 + k).back(), k == c.selected ? 0.7f : 0.0f) << k;
    }
    // The expected value uses the same float expression as the input set above, so exact
    // comparison holds despite rounding.
    EXPECT_EQ(bench.samples(many, ug_switch2::PN_OUTPUT).back(),
              0.1f * static_cast<float>(c.selected + 1));
    EXPECT_TRUE(bench.isSleeping(one));
    EXPECT_TRUE(bench.isSleeping(many));
  }
}

// The successive runs add up, and each stops at a chosen point: 31, 64, 300, 431 and 495 samples
// in total. Changing one length shifts every later check.
TEST(SwitchManyToOne, PassesAStaticInputOneSubBlockAndOnlyTheSelectedInputCounts) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = add(bench, u"Switch (Many->1)");
  add_plugs(m, ug_switch2::PN_SPARE_INPUT, DR_IN, 3);
  bench.capture(m, ug_switch2::PN_OUTPUT);
  constexpr int32_t in0 = ug_switch2::PN_FIRST_INPUT;
  bench.setEnum(0, m, ug_switch2::PN_CHOICE, 0);
  bench.setStatic(0, m, in0, 0.4f);
  // Unselected inputs change at 100 and 120; then the choice goes to the streaming input and
  // back to a static one.
  bench.setStatic(100, m, in0 + 1, 0.2f);
  bench.setStream(120, m, in0 + 2, wave);
  bench.setEnum(300, m, ug_switch2::PN_CHOICE, 2);
  bench.setEnum(400, m, ug_switch2::PN_CHOICE, 1);
  // One sample short of a full sub-block after the start, so the module must still be filling its
  // output and can't sleep yet.
  bench.run(kSub - 1);
  EXPECT_FALSE(bench.isSleeping(m));
  bench.run(kSub + 1);
  EXPECT_TRUE(bench.isSleeping(m));
  // Brings the total to 300, just before the choice changes. Inputs 1 and 2 changed at 100 and
  // 120, yet the output must still show only its first state and the module must be asleep.
  bench.run(300 - 2 * kSub);
  EXPECT_EQ(bench.states(m, ug_switch2::PN_OUTPUT), (States{{0, ST_STATIC}}));
  EXPECT_TRUE(bench.isSleeping(m));
  // Ends at sample 431, which is 31 samples after the change at 400: again one short of the full
  // sub-block that the static value needs.
  bench.run(100 + kSub - 1);
  EXPECT_FALSE(bench.isSleeping(m));
  bench.run(2 * kSub);
  EXPECT_TRUE(bench.isSleeping(m));
  EXPECT_EQ(bench.states(m, ug_switch2::PN_OUTPUT),
            (States{{0, ST_STATIC}, {300, ST_RUN}, {400, ST_STATIC}}));
  const auto& out = bench.samples(m, ug_switch2::PN_OUTPUT);
  // Samples on either side of the two choice changes. The 0.2 at sample 400 was set at 100 while
  // input 1 was unselected, so the switch has to use an input's current value and not wait for its
  // next change.
  EXPECT_EQ(out[299], 0.4f);
  for (uint32_t t = 300; t < 400; ++t) ASSERT_EQ(out[t], wave(t)) << t;
  EXPECT_EQ(out[400], 0.2f);
}

// ------------------------------------------------------------------------------ clipper

struct ClipCase {
  // Levels are in signal units, where 1.0 stands for 10 V.
  float in;
  float hi, lo;  // NaN: the pin's default (5 V, -2 V)
  float expected;
};

// The crossed-limit rows pin down the order of the tests. The input itself is compared with the
// lower limit first, and with the upper one only if it isn't below. Nested min and max calls can't
// satisfy both: clamping to the upper limit first turns 0.4 into 0.3, and clamping to the lower
// first turns 0.2 into 0.1.
const ClipCase kClip[] = {
    {0.8f, kNaN, kNaN, 0.5f},    // 8 V -> 5 V
    {-0.3f, kNaN, kNaN, -0.2f},  // -3 V -> -2 V
    {0.1f, kNaN, kNaN, 0.1f},    // 1 V passes
    {0.2f, 0.1f, 0.3f, 0.3f},    // limits crossed: 2 V -> 3 V (below the lower limit)
    {0.4f, 0.1f, 0.3f, 0.1f},    // 4 V -> 1 V (above both, the upper limit)
    {0.0f, 0.1f, 0.3f, 0.3f},    // 0 V -> 3 V (below both)
    {kNaN, kNaN, kNaN, kNaN},    // not a number passes
};

// Two clippers get the same value, one as a static level and one as a stream that happens to be
// constant. The results must match, but the streamed one has to keep announcing ST_RUN, because
// the state follows the input's state and not its values.
TEST(Clipper, LimitsStaticAndStreamingAlike) {
  for (const ClipCase& c : kClip) {
    SCOPED_TRACE("input " + std::to_string(c.in));
    ModuleTestBench bench(44100, kSub);
    ug_base* fixed = add(bench, u"Clipper");
    ug_base* streamed = add(bench, u"Clipper");
    for (ug_base* m : {fixed, streamed}) {
      bench.capture(m, ug_clipper::PN_OUT);
      // A limit given as NaN is never sent, which leaves the pin at its default.
      if (!std::isnan(c.hi)) bench.setStatic(0, m, ug_clipper::PN_HI, c.hi);
      if (!std::isnan(c.lo)) bench.setStatic(0, m, ug_clipper::PN_LO, c.lo);
    }
    bench.setStatic(0, fixed, ug_clipper::PN_IN, c.in);
    bench.setStream(0, streamed, ug_clipper::PN_IN, [&c](uint32_t) { return c.in; });
    bench.run(4 * kSub);
    for (ug_base* m : {fixed, streamed}) {
      const float v = bench.samples(m, ug_clipper::PN_OUT).back();
      if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(v));
      } else {
        EXPECT_EQ(v, c.expected);
      }
    }
    EXPECT_TRUE(bench.isSleeping(fixed));
    EXPECT_EQ(bench.states(fixed, ug_clipper::PN_OUT).back().second, ST_STATIC);
    EXPECT_EQ(bench.states(streamed, ug_clipper::PN_OUT).back().second, ST_RUN);
  }
}

// ---------------------------------------------------------------------------- comparator

TEST(Comparator, EqualInputsGiveLowAValueChangeIsAnnouncedAtItsSample) {
  ModuleTestBench bench(44100, kSub);
  // No pin of this one is set, so it compares the two defaults. The low result at the end shows
  // that equal inputs don't count as above.
  ug_base* equal = add(bench, u"Comparator");
  ug_base* above = add(bench, u"Comparator");
  bench.capture(equal, ug_comparator::PN_OUT);
  bench.capture(above, ug_comparator::PN_OUT);
  bench.setStatic(0, above, ug_comparator::PN_A, 0.81f);  // 0.1 V above the default 8 V
  bench.setDouble(0, above, ug_comparator::PN_HI_VALUE, 5.0);
  bench.setDouble(200, above, ug_comparator::PN_HI_VALUE, 2.0);
  bench.run(200 + 3 * kSub);
  const auto& e = bench.samples(equal, ug_comparator::PN_OUT);
  EXPECT_EQ(e.back(), -0.5f);
  const auto& a = bench.samples(above, ug_comparator::PN_OUT);
  EXPECT_EQ(a[199], 0.5f);
  // The output values are set in volts and come out multiplied by 0.1. The product is formed in
  // double and then narrowed, and the exact comparison relies on the module rounding the same way.
  for (size_t t = 200; t < a.size(); ++t) ASSERT_EQ(a[t], static_cast<float>(2.0 * 0.1f)) << t;
  EXPECT_EQ(bench.states(above, ug_comparator::PN_OUT), (States{{0, ST_STATIC}, {200, ST_STATIC}}))
      << "the new value reaches sleeping modules downstream";
  EXPECT_TRUE(bench.isSleeping(above));
}

// The four routines (both inputs streaming, one of them, neither) give the same output.
struct CompareCase {
  bool aStreams, bStreams;
};

const CompareCase kCompare[] = {{true, true}, {true, false}, {false, true}, {false, false}};

TEST(Comparator, EveryStreamingCaseGivesTheSameOutputSampleBySample) {
  // Every seventh sample of a is NaN, starting at t = 3. A comparison with NaN is false, so the
  // low value is expected there. This also reaches the static case: 192 % 7 is 3, so a static A is
  // NaN for the whole sub-block from 192 to 223.
  const auto a = [](uint32_t t) { return t % 7 == 3 ? kNaN : 0.2f * std::sin(0.11f * t); };
  const auto b = [](uint32_t t) { return 0.2f * std::cos(0.07f * t); };
  for (const CompareCase& c : kCompare) {
    SCOPED_TRACE(std::to_string(c.aStreams) + std::to_string(c.bStreams));
    ModuleTestBench bench(44100, kSub);
    ug_base* m = add(bench, u"Comparator");
    bench.capture(m, ug_comparator::PN_OUT);
    // Low becomes -0.1 in signal units while high keeps its default of 0.5, so the two levels
    // aren't mirror images and a mere sign error would show.
    bench.setDouble(0, m, ug_comparator::PN_LO_VALUE, -1.0);
    // A static input changes at the start of every sub-block to the streaming value there.
    for (uint32_t t = 0; t < 8 * kSub; t += kSub) {
      if (!c.aStreams) bench.setStatic(t, m, ug_comparator::PN_A, a(t));
      if (!c.bStreams) bench.setStatic(t, m, ug_comparator::PN_B, b(t));
    }
    if (c.aStreams) bench.setStream(0, m, ug_comparator::PN_A, a);
    if (c.bStreams) bench.setStream(0, m, ug_comparator::PN_B, b);
    bench.run(8 * kSub);
    const auto& out = bench.samples(m, ug_comparator::PN_OUT);
    for (uint32_t t = 0; t < out.size(); ++t) {
      // A static input holds the value from the start of its sub-block: at t = 40 the expected A
      // is a(32).
      const float x = c.aStreams ? a(t) : a(t - t % kSub);
      const float y = c.bStreams ? b(t) : b(t - t % kSub);
      ASSERT_EQ(out[t], x > y ? 0.5f : -0.1f) << t;
    }
    const bool streams = c.aStreams || c.bStreams;
    EXPECT_EQ(bench.states(m, ug_comparator::PN_OUT).back().second, streams ? ST_RUN : ST_STATIC);
  }
}

TEST(Comparator, AStreamingInputMakesTheOutputStreamAndItsStopIsAnnounced) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = add(bench, u"Comparator");
  bench.capture(m, ug_comparator::PN_OUT);
  // Only B is driven. A stays at its default of 8 V, which is why the output is high once B stops
  // at 0 V.
  bench.setStream(0, m, ug_comparator::PN_B, [](uint32_t t) { return 0.9f * std::sin(0.1f * t); });
  bench.setStatic(100, m, ug_comparator::PN_B, 0.0f);
  // Stops 31 samples after the input became static, when the module must still be awake. The next
  // 64 samples give it time to finish the sub-block and sleep.
  bench.run(100 + kSub - 1);
  EXPECT_FALSE(bench.isSleeping(m));
  bench.run(2 * kSub);
  EXPECT_TRUE(bench.isSleeping(m));
  EXPECT_EQ(bench.states(m, ug_comparator::PN_OUT), (States{{0, ST_RUN}, {100, ST_STATIC}}));
  EXPECT_EQ(bench.samples(m, ug_comparator::PN_OUT).back(), 0.5f);  // 8 V above 0 V
}

// ---------------------------------------------------------------------------------- X-Mix

struct MixCase {
  int16_t law;
  float mix;
  float gainA, gainB;
};

// The centre gain of both curved laws, since sin(pi / 4) equals the square root of one half. The
// centre rows therefore separate them from the linear law but not from each other; the
// sample-by-sample test below does that.
const float kSqrtHalf = std::sqrt(0.5f);

// A mix of 0.5 is all A and -0.5 all B. B's share is 0.5 - mix, limited to 0..1, and A's is the
// rest: under law 0 a mix of 0.25 gives B 0.25 and A 0.75.
const MixCase kMix[] = {
    {0, 0.5f, 1.0f, 0.0f},           {1, 0.5f, 1.0f, 0.0f},
    {2, 0.5f, 1.0f, 0.0f},           {0, -0.5f, 0.0f, 1.0f},
    {1, -0.5f, 0.0f, 1.0f},          {2, -0.5f, 0.0f, 1.0f},
    {0, 0.9f, 1.0f, 0.0f},           {1, -0.7f, 0.0f, 1.0f},
    {2, 3.0f, 1.0f, 0.0f},  // beyond the ends
    {0, 0.0f, 0.5f, 0.5f},           {1, 0.0f, kSqrtHalf, kSqrtHalf},
    {2, 0.0f, kSqrtHalf, kSqrtHalf}, {0, 0.25f, 0.75f, 0.25f},
};

TEST(XMix, GainsOfEachLawStaticAndStreamingMix) {
  constexpr float A = 0.3f;
  constexpr float B = -0.2f;
  for (const MixCase& c : kMix) {
    SCOPED_TRACE("law " + std::to_string(c.law) + " mix " + std::to_string(c.mix));
    ModuleTestBench bench(44100, kSub);
    // Created directly and kept as ug_cross_fade pointers, because gainA() and gainB() are read
    // below.
    auto* fixed = bench.add(new ug_cross_fade);
    auto* streamed = bench.add(new ug_cross_fade);
    for (ug_base* m : {static_cast<ug_base*>(fixed), static_cast<ug_base*>(streamed)}) {
      bench.capture(m, ug_cross_fade::PN_OUT);
      bench.setEnum(0, m, ug_cross_fade::PN_FADE_LAW, c.law);
      bench.setStatic(0, m, ug_cross_fade::PN_A, A);
      bench.setStatic(0, m, ug_cross_fade::PN_B, B);
    }
    bench.setStatic(0, fixed, ug_cross_fade::PN_MIX, c.mix);
    bench.setStream(0, streamed, ug_cross_fade::PN_MIX, [&c](uint32_t) { return c.mix; });
    bench.run(4 * kSub);
    EXPECT_NEAR(fixed->gainA(), c.gainA, 1e-6);
    EXPECT_NEAR(fixed->gainB(), c.gainB, 1e-6);
    // With the linear law and mix 0.25 this is 0.3 * 0.75 - 0.2 * 0.25 = 0.175.
    const float want = A * c.gainA + B * c.gainB;
    EXPECT_NEAR(bench.samples(fixed, ug_cross_fade::PN_OUT).back(), want, 1e-6);
    EXPECT_NEAR(bench.samples(streamed, ug_cross_fade::PN_OUT).back(), want, 1e-6);
    EXPECT_TRUE(bench.isSleeping(fixed));
    EXPECT_EQ(bench.states(fixed, ug_cross_fade::PN_OUT).back().second, ST_STATIC);
    EXPECT_FALSE(bench.isSleeping(streamed));
    EXPECT_EQ(bench.states(streamed, ug_cross_fade::PN_OUT).back().second, ST_RUN)
        << "a streaming mix makes the output stream with both inputs static";
  }
}

// Mix is left alone until 300, so the first two levels are taken at the centre: 0.6 * 0.7071 =
// 0.424 under law 1, then 0.5 * 0.6 = 0.3 under law 0. The mix of -0.5 then leaves B alone, 0.2.
// All three states are ST_STATIC, so each change needs its own announcement even though the kind
// of state stays the same.
TEST(XMix, ANewLawOrMixWhileStaticIsAnnouncedAtItsSampleAndTheModuleSleepsAgain) {
  ModuleTestBench bench(44100, kSub);
  auto* m = bench.add(new ug_cross_fade);
  bench.capture(m, ug_cross_fade::PN_OUT);
  bench.setStatic(0, m, ug_cross_fade::PN_A, 0.4f);
  bench.setStatic(0, m, ug_cross_fade::PN_B, 0.2f);
  bench.setEnum(0, m, ug_cross_fade::PN_FADE_LAW, 1);
  bench.setEnum(200, m, ug_cross_fade::PN_FADE_LAW, 0);
  bench.setStatic(300, m, ug_cross_fade::PN_MIX, -0.5f);
  bench.run(300 + kSub - 1);
  EXPECT_FALSE(bench.isSleeping(m));
  bench.run(2 * kSub);
  EXPECT_TRUE(bench.isSleeping(m));
  const auto& out = bench.samples(m, ug_cross_fade::PN_OUT);
  EXPECT_NEAR(out[199], 0.6f * kSqrtHalf, 1e-6);
  EXPECT_NEAR(out[200], 0.3f, 1e-6);
  EXPECT_NEAR(out[299], 0.3f, 1e-6);
  EXPECT_NEAR(out[300], 0.2f, 1e-6);
  EXPECT_EQ(bench.states(m, ug_cross_fade::PN_OUT),
            (States{{0, ST_STATIC}, {200, ST_STATIC}, {300, ST_STATIC}}));
}

TEST(XMix, AStreamingMixFollowsTheLawSampleBySample) {
  // The swing of 0.6 goes past both ends at 0.5, so the limiting is exercised within the 300
  // samples: near t = 52 only A is heard, near t = 157 only B.
  const auto mix = [](uint32_t t) { return 0.6f * std::sin(0.03f * static_cast<float>(t)); };
  for (int16_t law : {0, 1, 2}) {
    SCOPED_TRACE(law);
    ModuleTestBench bench(44100, kSub);
    auto* m = bench.add(new ug_cross_fade);
    bench.capture(m, ug_cross_fade::PN_OUT);
    bench.setEnum(0, m, ug_cross_fade::PN_FADE_LAW, law);
    bench.setStream(0, m, ug_cross_fade::PN_A, wave);
    bench.setStatic(0, m, ug_cross_fade::PN_B, -0.25f);
    bench.setStream(0, m, ug_cross_fade::PN_MIX, mix);
    bench.run(300);
    const auto& out = bench.samples(m, ug_cross_fade::PN_OUT);
    for (uint32_t t = 0; t < 300; ++t) {
      // p is B's share of the mix. Without the clamp, the square root in law 2 would get a
      // negative argument past either end.
      const double p = std::clamp(0.5 - mix(t), 0.0, 1.0);
      const auto g = [law](double x) {
        return law == 0 ? x : law == 1 ? std::sin(x * std::numbers::pi / 2) : std::sqrt(x);
      };
      // At t = 0 under law 0, wave is 0.01 and p is 0.5, so the expected output is 0.005 - 0.125 =
      // -0.12.
      const double want = wave(t) * g(1.0 - p) + -0.25 * g(p);
      // The curved laws read a 512-step table (the square root bends most near 0).
      ASSERT_NEAR(out[t], want, law == 0 ? 1e-6 : law == 1 ? 1e-5 : 5e-3) << t;
    }
  }
}

}  // namespace
