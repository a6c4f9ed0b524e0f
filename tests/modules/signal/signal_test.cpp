// One-in one-out modules ("Inverter", "Denormal Detector", "Denormal Cleaner", "Ceil", "Floor")
// and the two-input arithmetic modules ("Divide", "Multiply", "Subtract") on rendered audio:
// values, the stream states passed on, held outputs and sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/modules/ug_generic_1_1.h"
#include "engine/modules/ug_math_base.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
// Run lengths below are mostly written as multiples of this, because holding, sleeping and state
// changes are judged against whole sub-blocks.
constexpr int32_t kSub = 32;

// Copying the bytes builds values that are awkward to write as float literals, such as the
// denormal 0x00000001, without breaking the aliasing rules.
float from_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
// Comparing bit patterns tells -0.0f from 0.0f, which == treats as equal, and lets a NaN match
// itself.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// Uses EXPECT rather than ASSERT because ASSERT needs a function returning void. A failed lookup
// therefore comes back as null with no capture set up, and the table-driven tests assert on the
// result before using it.
ug_base* add(ModuleTestBench& bench, const char16_t* id, int32_t out) {
  ug_base* m = bench.addById(id);
  EXPECT_NE(m, nullptr) << text::to_utf8(id);
  if (m) bench.capture(m, out);
  return m;
}

struct OneInCase {
  const char16_t* id;
  uint32_t in;   // bit pattern of the static input
  uint32_t out;  // bit pattern expected
};

// Values are on the scale where 0.1f is 1 V. The denormal rows bracket a threshold: 0x000FFFFF is
// still flagged by the detector while 0x00700000 is not, and the cleaner zeroes 0x00000001 but
// keeps 0x00400000. The "Inverter" and "Ceil" rows expecting -0.0f depend on the bitwise
// comparison.
const OneInCase kOneIn[] = {
    {u"Inverter", bits_of(0.5f), bits_of(-0.5f)},
    {u"Inverter", bits_of(0.0f), bits_of(-0.0f)},
    {u"Denormal Detector", 0x00000001u, bits_of(5.0f)},
    {u"Denormal Detector", 0x000FFFFFu, bits_of(5.0f)},
    {u"Denormal Detector", bits_of(0.0f), bits_of(0.0f)},
    {u"Denormal Detector", bits_of(-0.0f), bits_of(0.0f)},
    {u"Denormal Detector", 0x00700000u, bits_of(0.0f)},  // a larger denormal is not flagged
    {u"Denormal Detector", bits_of(1e-30f), bits_of(0.0f)},
    {u"Denormal Cleaner", bits_of(-0.0f), bits_of(0.0f)},
    {u"Denormal Cleaner", 0x00000001u, bits_of(0.0f)},
    {u"Denormal Cleaner", 0x00400000u, 0x00400000u},  // passes bit for bit
    {u"Denormal Cleaner", bits_of(-0.3f), bits_of(-0.3f)},
    {u"Denormal Cleaner", bits_of(1e-30f), bits_of(1e-30f)},
    {u"Ceil", bits_of(0.1f), bits_of(0.1f)},     // 1 V stays 1 V
    {u"Ceil", bits_of(0.12f), bits_of(0.2f)},    // 1.2 V -> 2 V
    {u"Ceil", bits_of(-0.05f), bits_of(-0.0f)},  // -0.5 V -> 0 V
    {u"Ceil", bits_of(-0.3f), bits_of(-0.3f)},
    {u"Floor", bits_of(0.19f), bits_of(0.1f)},    // 1.9 V -> 1 V
    {u"Floor", bits_of(-0.05f), bits_of(-0.1f)},  // -0.5 V -> -1 V
    {u"Floor", bits_of(0.3f), bits_of(0.3f)},
    {u"Floor", bits_of(-0.1f), bits_of(-0.1f)},
};

TEST(OneInOneOut, StaticInputsGiveTheOperationOfEachType) {
  for (const OneInCase& c : kOneIn) {
    // A fresh bench for each row keeps held outputs and sleep from carrying over into the next
    // one.
    ModuleTestBench bench(44100, kSub);
    ug_base* m = add(bench, c.id, ug_generic_1_1::PN_OUT);
    ASSERT_NE(m, nullptr);
    bench.setStatic(0, m, ug_generic_1_1::PN_IN, from_bits(c.in));
    bench.run(2 * kSub);
    const auto& out = bench.samples(m, ug_generic_1_1::PN_OUT);
    EXPECT_EQ(bits_of(out[5]), c.out) << text::to_utf8(c.id) << " of 0x" << std::hex << c.in;
    // The last sample of the first sub-block must match sample 5, so the value holds to the end of
    // the block and not just near its start.
    EXPECT_EQ(bits_of(out[kSub - 1]), c.out);
  }
}

TEST(OneInOneOut, StreamingInputIsMappedSampleBySample) {
  ModuleTestBench bench(44100, kSub);
  ug_base* inv = add(bench, u"Inverter", ug_generic_1_1::PN_OUT);
  ug_base* clean = add(bench, u"Denormal Cleaner", ug_generic_1_1::PN_OUT);
  const auto signal = [](uint32_t t) {
    // Every third sample is a tiny denormal and its neighbours are ordinary sine values, so the
    // cleaner has to decide for each sample and not once per block.
    return t % 3 == 0 ? from_bits(0x00000005u) : std::sin(0.01f * static_cast<float>(t));
  };
  bench.setStream(0, inv, ug_generic_1_1::PN_IN, signal);
  bench.setStream(0, clean, ug_generic_1_1::PN_IN, signal);
  bench.run(400);
  const auto& a = bench.samples(inv, ug_generic_1_1::PN_OUT);
  const auto& b = bench.samples(clean, ug_generic_1_1::PN_OUT);
  for (uint32_t t = 0; t < 400; ++t) {
    ASSERT_EQ(bits_of(a[t]), bits_of(-signal(t))) << t;
    // The expected 0u is positive zero, so a cleaned sample may not come out as -0.0f.
    ASSERT_EQ(bits_of(b[t]), t % 3 == 0 ? 0u : bits_of(signal(t))) << t;
  }
  EXPECT_FALSE(bench.isSleeping(inv));
  EXPECT_EQ(bench.states(inv, ug_generic_1_1::PN_OUT).front(), std::make_pair(0u, int32_t{ST_RUN}));
}

TEST(OneInOneOut, OneOffChangeIsPassedOnAndTheModuleSleepsASubBlockLater) {
  ModuleTestBench bench(44100, kSub);
  ug_base* inv = add(bench, u"Inverter", ug_generic_1_1::PN_OUT);
  bench.setStream(0, inv, ug_generic_1_1::PN_IN, [](uint32_t t) { return 0.001f * t; });
  bench.setStatic(100, inv, ug_generic_1_1::PN_IN, 0.5f);
  // Stops at sample 131, one short of a full sub-block after the change at 100, so the module must
  // still be awake. The next run call carries on from there.
  bench.run(100 + kSub - 1);
  EXPECT_FALSE(bench.isSleeping(inv)) << "holds the new value for a whole sub-block";
  bench.run(2 * kSub);
  EXPECT_TRUE(bench.isSleeping(inv));
  const auto states = bench.states(inv, ug_generic_1_1::PN_OUT);
  // One entry for the stream at 0 and one for the static value at 100: falling asleep must not
  // announce another state.
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[1], std::make_pair(100u, int32_t{ST_STATIC}));
  const auto& out = bench.samples(inv, ug_generic_1_1::PN_OUT);
  EXPECT_FLOAT_EQ(out[99], -0.099f);
  for (size_t t = 100; t < out.size(); ++t) ASSERT_EQ(out[t], -0.5f) << t;
}

TEST(OneInOneOut, UnconnectedInputReadsItsDefault) {
  ModuleTestBench bench(44100, kSub);
  ug_base* floor = add(bench, u"Floor", ug_generic_1_1::PN_OUT);
  bench.run(2 * kSub);
  EXPECT_EQ(bits_of(bench.samples(floor, ug_generic_1_1::PN_OUT)[3]), bits_of(0.0f));
}

// ---------------------------------------------------------------------------- two inputs

constexpr int32_t kIn1 = ug_math_base::PN_IN1;
constexpr int32_t kIn2 = ug_math_base::PN_IN2;
constexpr int32_t kOut = ug_math_base::PN_OUT;

// An input: left at its default, static at a value, or streaming a slow sine around a value.
struct Drive {
  enum Kind { kDefault, kStatic, kStream } kind;
  float value;
};
// The 0.0f is never sent: a kDefault drive makes no call on the bench, so the pin keeps its own
// default.
constexpr Drive kDef{Drive::kDefault, 0.0f};
constexpr Drive fixed(float v) { return {Drive::kStatic, v}; }
constexpr Drive audio(float v) { return {Drive::kStream, v}; }

float stream_value(float around, uint32_t t) {
  // The sine is 0 at t = 0, so the first sample is exactly `around`, which is what the expected
  // column relies on. Around 0.5 the stream stays between 0.25 and 0.75, so a streaming divisor
  // never reaches zero.
  return around + 0.25f * std::sin(0.05f * static_cast<float>(t));
}

struct MathCase {
  const char16_t* id;
  Drive in1, in2;
  // Given on the 0.1-per-volt scale: 3 V x -2 V = -6 V is stored as -0.6, and the 8 V defaults
  // multiply to 64 V, stored as 6.4.
  double expected;  // for streaming inputs: the value at the first sample; NaN: not a number
  bool sleeps;
};

const MathCase kMath[] = {
    {u"Divide", kDef, kDef, 0.1, true},  // 8 V / 8 V = 1 V
    {u"Multiply", kDef, kDef, 6.4, true},
    {u"Subtract", kDef, kDef, 0.0, true},
    {u"Multiply", fixed(0.3f), fixed(-0.2f), -0.6, true},  // 3 V x -2 V = -6 V
    {u"Subtract", fixed(0.3f), fixed(-0.2f), 0.5, true},
    {u"Divide", fixed(0.6f), fixed(0.3f), 0.2, true},  // 6 V / 3 V = 2 V
    // A static zero on either input: a static zero, asleep while the other input streams.
    {u"Multiply", fixed(0.0f), audio(0.5f), 0.0, true},
    {u"Multiply", audio(0.5f), fixed(-0.0f), 0.0, true},
    // "Divide" has no such shortcut: a zero numerator over a streaming divisor keeps computing.
    {u"Divide", fixed(0.0f), audio(0.5f), 0.0, false},
    {u"Subtract", fixed(0.0f), audio(0.5f), -0.5, false},
    // Division by a static zero follows IEEE division, held or computed.
    {u"Divide", fixed(0.5f), fixed(0.0f), INFINITY, true},
    {u"Divide", fixed(-0.5f), fixed(0.0f), -INFINITY, true},
    {u"Divide", fixed(0.0f), fixed(0.0f), NAN, true},
    {u"Divide", audio(0.5f), fixed(0.0f), INFINITY, false},
    // One input held, the other streaming.
    {u"Multiply", audio(0.5f), fixed(0.5f), 2.5, false},
    {u"Multiply", fixed(0.5f), audio(0.5f), 2.5, false},
    {u"Divide", audio(0.5f), fixed(0.5f), 0.1, false},
    {u"Divide", fixed(0.5f), audio(0.5f), 0.1, false},
    {u"Subtract", audio(0.5f), audio(0.25f), 0.25, false},
};

TEST(Arithmetic, ValuesStatesAndSleep) {
  for (const MathCase& c : kMath) {
    SCOPED_TRACE(text::to_utf8(c.id) + " expecting " + std::to_string(c.expected));
    ModuleTestBench bench(44100, kSub);
    ug_base* m = add(bench, c.id, kOut);
    ASSERT_NE(m, nullptr);
    const Drive drives[2] = {c.in1, c.in2};
    bool streams = false;
    // The index doubles as the pin number, so this relies on kIn1 being 0 and kIn2 being 1.
    for (int32_t i = 0; i < 2; ++i) {
      const Drive d = drives[i];
      if (d.kind == Drive::kStatic) bench.setStatic(0, m, i, d.value);
      if (d.kind == Drive::kStream) {
        streams = true;
        // The value is captured by copy because `d` is gone by the time the bench calls the
        // function during run.
        bench.setStream(0, m, i, [v = d.value](uint32_t t) { return stream_value(v, t); });
      }
    }
    bench.run(8 * kSub);
    const auto& out = bench.samples(m, kOut);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(out[0]));
    } else if (std::isinf(c.expected)) {
      // Compared exactly, since the difference of two equal infinities is NaN and no tolerance
      // could accept it; this also checks the sign.
      EXPECT_EQ(out[0], c.expected);
    } else {
      // The tolerance is absolute up to 1 and relative above it: 1e-6 for 0.1, 6.4e-6 for 6.4.
      EXPECT_NEAR(out[0], c.expected, 1e-6 * std::max(1.0, std::fabs(c.expected)));
    }
    EXPECT_EQ(bench.isSleeping(m), c.sleeps);
    const auto states = bench.states(m, kOut);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().second, c.sleeps ? ST_STATIC : ST_RUN);
    if (c.sleeps) {
      // Comparing bits lets the 0 / 0 row pass, where the held output is NaN and would not equal
      // itself.
      for (size_t t = 1; t < out.size(); ++t) ASSERT_EQ(bits_of(out[t]), bits_of(out[0])) << t;
    } else if (streams) {
      // Every sample computed from the inputs at that sample.
      const auto at = [&](const Drive& d, uint32_t t) {
        // A default drive would wrongly read as 0 here, but the rows with default inputs all sleep
        // and take the branch above. A new row with an undriven pin that stays awake needs the
        // pin's real default.
        return d.kind == Drive::kStream ? stream_value(d.value, t) : d.value;
      };
      // These fall in the first, third and seventh of the eight sub-blocks rendered, so later
      // blocks are checked as well as the first.
      for (uint32_t t : {1u, 77u, 200u}) {
        const float a1 = at(c.in1, t);
        const float a2 = at(c.in2, t);
        double want = 0;
        // Wrapping the literal in a string compares the text; two char16_t pointers would compare
        // addresses. The factor 10 keeps the volt scale: 0.5 x 0.5 gives 2.5, that is 5 V x 5 V =
        // 25 V.
        if (c.id == std::u16string(u"Multiply")) want = 10.0 * a1 * a2;
        if (c.id == std::u16string(u"Divide")) want = 0.1 * a1 / a2;
        if (c.id == std::u16string(u"Subtract")) want = a1 - a2;
        // Reached by the streaming numerator over a static zero: the numerator stays positive, so
        // each checked sample is +infinity.
        if (std::isinf(want)) {
          EXPECT_EQ(out[t], want);
        } else {
          EXPECT_NEAR(out[t], want, 1e-6 * std::max(1.0, std::fabs(want))) << t;
        }
      }
    }
  }
}

TEST(Arithmetic, StaticZeroOnlyAfterItArrivesAndTheOutputStreamsAgainWhenItGoes) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = add(bench, u"Multiply", kOut);
  bench.setStream(0, m, kIn1, [](uint32_t t) { return stream_value(0.5f, t); });
  bench.setStatic(0, m, kIn2, 0.5f);
  // Neither 100 nor 300 is a multiple of 32, so both switches happen inside a sub-block and must
  // take effect at the exact sample.
  bench.setStatic(100, m, kIn2, 0.0f);
  bench.setStatic(300, m, kIn2, 0.2f);
  bench.run(400);
  const auto& out = bench.samples(m, kOut);
  // Sample 99 is the last before the zero arrives; the gain is 10 x 0.5 = 5 here and 10 x 0.2 = 2
  // after sample 300.
  EXPECT_NEAR(out[99], 5.0f * stream_value(0.5f, 99), 1e-6);
  for (uint32_t t = 100; t < 300; ++t) ASSERT_EQ(out[t], 0.0f) << t;
  EXPECT_NEAR(out[350], 2.0f * stream_value(0.5f, 350), 1e-6);
  const auto states = bench.states(m, kOut);
  const std::vector<std::pair<uint32_t, int32_t>> want = {
      {0, ST_RUN}, {100, ST_STATIC}, {300, ST_RUN}};
  // Comparing the whole list also rules out repeated announcements between the switches.
  EXPECT_EQ(states, want);
}

TEST(Arithmetic, NonLinearPolyphonicOnlyWhenBothInputsArePolyphonic) {
  for (const char16_t* id : {u"Multiply", u"Divide", u"Subtract", u"Ring Modulator"}) {
    ModuleTestBench bench(44100, kSub);
    ug_base* m = add(bench, id, kOut);
    for (uint32_t fed1 : {0u, 1u}) {
      for (uint32_t fed2 : {0u, 1u}) {
        // The flags are overwritten whole on each pass, so one module can serve all four
        // combinations, and the answer is read straight from the plugs without running the bench.
        m->getPlug(kIn1)->flags = fed1 ? UPF_POLY_FED : 0u;
        m->getPlug(kIn2)->flags = fed2 ? UPF_POLY_FED : 0u;
        EXPECT_EQ(m->hasNonLinearPolyphonicInput(), fed1 && fed2) << text::to_utf8(id);
      }
    }
  }
}

}  // namespace
