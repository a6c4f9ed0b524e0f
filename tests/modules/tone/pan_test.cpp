// "Pan": fade laws and volume from static and streaming controls, the clamp of the position,
// the volume beyond 10 V, the output-state rules and sleep, the polyphony rule, and a document
// with "Phase Dist Osc" into "Pan" played through the test application.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/tone/ug_pan.h"
#include "modules/tone/vca_curves.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ModuleTestBench;
constexpr int32_t kSub = 32;
// Gain of each side at the centre under both equal-power laws: sin(45 degrees) and the square root
// of one half are the same 0.7071.
const double kSin45 = std::sqrt(0.5);
const double kDb08 = db_curve_gain(0.8f);  // "db Curve" at 8 V, about 0.408

// Both outputs are captured here, before anything runs, because the tests read their samples and
// state changes back from the bench afterwards.
ug_pan* add_pan(ModuleTestBench& bench) {
  auto* m = dynamic_cast<ug_pan*>(bench.addById(u"Pan"));
  EXPECT_NE(m, nullptr);
  bench.capture(m, ug_pan::PN_LEFT);
  bench.capture(m, ug_pan::PN_RIGHT);
  return m;
}

// One row gives control values in volts and the factors by which the input should reach each side.
// The factors are gains, not output levels, so the check multiplies them by the input sample.
struct GainCase {
  const char* what;
  float pan, volume;  // volts; NaN volume: left at its default
  // As the rows below use it: 0 is linear, 1 a quarter sine, 2 a square root.
  int16_t law;
  double left, right, tolerance;
};

// The position runs from 0 at -5 V to 1 at +5 V. For 2.5 V it is 0.75, so the linear law gives
// 0.25 left and 0.75 right. For -2.5 V it is 0.25: the quarter sine gives 0.924 and 0.383, the
// square root 0.866 and 0.5. The expected values are the exact curves, and the tolerances are
// wider where the curved laws are compared between their end points.
const GainCase kGains[] = {
    {"defaults: centre, 8 V, equal power", 0.0f, NAN, 1, kSin45* kDb08, kSin45* kDb08, 2e-5},
    {"-5 V: all left", -5.0f, 10.0f, 1, 1.0, 0.0, 1e-6},
    {"beyond -5 V: clamped", -7.5f, 10.0f, 1, 1.0, 0.0, 1e-6},
    {"+5 V: all right", 5.0f, 10.0f, 2, 0.0, 1.0, 1e-6},
    {"beyond +5 V: clamped", 12.0f, 10.0f, 0, 0.0, 1.0, 1e-6},
    {"centre, linear law", 0.0f, 10.0f, 0, 0.5, 0.5, 1e-7},
    {"centre, square-root law", 0.0f, 10.0f, 2, kSin45, kSin45, 2e-5},
    {"2.5 V, linear law", 2.5f, 10.0f, 0, 0.25, 0.75, 1e-7},
    {"-2.5 V, quarter sine", -2.5f, 10.0f, 1, std::sin(0.375 * M_PI), std::sin(0.125 * M_PI), 2e-5},
    {"-2.5 V, square root", -2.5f, 10.0f, 2, std::sqrt(0.75), std::sqrt(0.25), 2e-4},
    {"12 V volume boosts", 0.0f, 12.0f, 0, 0.5 * 2.4484, 0.5 * 2.4484, 5e-4},
    {"negative volume: silence", 0.0f, -3.0f, 1, 0.0, 0.0, 0.0},
};

TEST(Pan, GainsFromStaticAndStreamingControls) {
  for (const GainCase& c : kGains) {
    // A stream of a constant value must give the same gains as a static pin, so each row runs both
    // ways against the same numbers.
    for (bool stream : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (stream ? ", streaming" : ", static"));
      ModuleTestBench bench(44100, kSub);
      ug_pan* pan = add_pan(bench);
      bench.setEnum(0, pan, ug_pan::PN_FADE_LAW, c.law);
      // Even samples are -0.25 and odd ones 0.5, so a shift by one sample or a lost sign shows up
      // in the result.
      bench.setStream(0, pan, ug_pan::PN_INPUT, [](uint32_t t) { return t % 2 ? 0.5f : -0.25f; });
      const auto control = [&](int32_t pin, float volts) {
        if (stream) {
          // The value is captured by copy, since the bench calls the lambda during run(), after
          // this helper has returned.
          bench.setStream(0, pan, pin, [v = volts / 10.0f](uint32_t) { return v; });
        } else {
          bench.setStatic(0, pan, pin, volts / 10.0f);
        }
      };
      control(ug_pan::PN_PAN, c.pan);
      if (!std::isnan(c.volume)) control(ug_pan::PN_VOLUME, c.volume);
      bench.run(4 * kSub);
      const auto& l = bench.samples(pan, ug_pan::PN_LEFT);
      const auto& r = bench.samples(pan, ug_pan::PN_RIGHT);
      // One even and one odd sample, both past the first 32.
      for (uint32_t t : {40u, 41u}) {
        const double in = t % 2 ? 0.5 : -0.25;
        EXPECT_NEAR(l[t], in * c.left, c.tolerance);
        EXPECT_NEAR(r[t], in * c.right, c.tolerance);
      }
    }
  }
}

TEST(Pan, VolumeLaw) {
  ModuleTestBench bench(44100, kSub);
  ug_pan* pan = add_pan(bench);
  bench.start();
  EXPECT_FLOAT_EQ(pan->volumeToGain(1.0f), 1.0f);
  EXPECT_NEAR(pan->volumeToGain(1.2f), std::pow(10.0, 0.2 * 3.8888888 * 0.5), 1e-5);
  // The exponent is 0.2 * 3.8888888 * 0.5 = 0.3889, and 10 to that power is 2.448: 12 V amplifies
  // by that much.
  EXPECT_NEAR(pan->volumeToGain(1.2f), 2.448, 1e-3);
  EXPECT_NEAR(pan->volumeToGain(0.8f), kDb08, 2e-5);
  EXPECT_EQ(pan->volumeToGain(0.0f), 0.0f);
  EXPECT_EQ(pan->volumeToGain(-0.5f), 0.0f);
  EXPECT_EQ(pan->volumeToGain(NAN), 0.0f) << "not a number counts as 0 V";
  EXPECT_EQ(pan->volumeToGain(INFINITY), INFINITY);
}

// A static zero factor makes the product zero whatever the other pins do, so the module may sleep
// although two of them still stream.
TEST(Pan, StaticZeroInputOrVolumeSleepsWhileTheOtherControlsStream) {
  struct Case {
    const char* what;
    bool zeroInput;  // else zero volume
  };
  for (const Case c : {Case{"input 0", true}, Case{"volume 0 V", false}}) {
    SCOPED_TRACE(c.what);
    ModuleTestBench bench(44100, kSub);
    ug_pan* pan = add_pan(bench);
    bench.setStream(0, pan, ug_pan::PN_PAN, [](uint32_t t) { return std::sin(0.01f * t) * 0.5f; });
    if (c.zeroInput) {
      bench.setStatic(0, pan, ug_pan::PN_INPUT, 0.0f);
      bench.setStream(0, pan, ug_pan::PN_VOLUME, [](uint32_t t) { return 0.5f + 0.001f * t; });
    } else {
      bench.setStream(0, pan, ug_pan::PN_INPUT, [](uint32_t t) { return std::sin(0.2f * t); });
      bench.setStatic(0, pan, ug_pan::PN_VOLUME, 0.0f);
    }
    bench.run(8 * kSub);
    EXPECT_TRUE(bench.isSleeping(pan));
    for (int32_t out : {ug_pan::PN_LEFT, ug_pan::PN_RIGHT}) {
      // The last recorded change being the one at sample 0 proves that the streaming pins
      // announced nothing later.
      EXPECT_EQ(bench.states(pan, out).back(), std::make_pair(0u, int32_t{ST_STATIC}));
      for (float x : bench.samples(pan, out)) ASSERT_EQ(x, 0.0f);
    }
  }
}

TEST(Pan, OutputStatesFollowTheInputsAndAFadeLawChangeIsAnnounced) {
  ModuleTestBench bench(44100, kSub);
  ug_pan* pan = add_pan(bench);
  bench.setStatic(0, pan, ug_pan::PN_INPUT, 0.5f);
  bench.setStatic(0, pan, ug_pan::PN_PAN, 0.0f);
  bench.setStatic(0, pan, ug_pan::PN_VOLUME, 1.0f);
  bench.setEnum(0, pan, ug_pan::PN_FADE_LAW, 1);
  // The output stays static across this change but gets a new level, so a second ST_STATIC is
  // expected at 200. The times 200, 400 and 600 all fall inside a block of 32, which checks that
  // changes land on the exact sample.
  bench.setEnum(200, pan, ug_pan::PN_FADE_LAW, 0);  // to linear: 0.7071 -> 0.5
  // The stream repeats the value the pin already had: the state must turn to ST_RUN because of the
  // pin's state, while the level stays at 0.25.
  bench.setStream(400, pan, ug_pan::PN_PAN, [](uint32_t) { return 0.0f; });
  bench.setStatic(600, pan, ug_pan::PN_PAN, 0.0f);
  bench.run(800);
  const std::vector<std::pair<uint32_t, int32_t>> want = {
      {0, ST_STATIC}, {200, ST_STATIC}, {400, ST_RUN}, {600, ST_STATIC}};
  // Comparing the whole list also catches surplus announcements.
  EXPECT_EQ(bench.states(pan, ug_pan::PN_LEFT), want);
  EXPECT_EQ(bench.states(pan, ug_pan::PN_RIGHT), want);
  const auto& l = bench.samples(pan, ug_pan::PN_LEFT);
  EXPECT_NEAR(l[199], 0.5 * kSin45, 2e-5);
  EXPECT_FLOAT_EQ(l[200], 0.25f);
  EXPECT_FLOAT_EQ(l[500], 0.25f);
  EXPECT_TRUE(bench.isSleeping(pan));
}

TEST(Pan, NonLinearPolyphonicInputOnlyWhenInputAndAControlArePolyphonic) {
  ModuleTestBench bench(44100, kSub);
  ug_pan* pan = add_pan(bench);
  for (int mask = 0; mask < 8; ++mask) {  // bit 0 input, bit 1 pan, bit 2 volume
    pan->getPlug(ug_pan::PN_INPUT)->flags = mask & 1 ? UPF_POLY_FED : 0u;
    pan->getPlug(ug_pan::PN_PAN)->flags = mask & 2 ? UPF_POLY_FED : 0u;
    pan->getPlug(ug_pan::PN_VOLUME)->flags = mask & 4 ? UPF_POLY_FED : 0u;
    // True for masks 3, 5 and 7 only. Mask 6, with both controls polyphonic but not the input,
    // must be false.
    EXPECT_EQ(pan->hasNonLinearPolyphonicInput(), (mask & 1) && (mask & 6)) << mask;
  }
}

TEST(Pan, SharedFadeTables) {
  ModuleTestBench bench(44100, kSub);
  add_pan(bench);
  bench.start();
  auto table = [&](const char16_t* name) {
    auto* t = static_cast<ULookup*>(bench.host().tables.getLookupTable(name, -1, LOOKUP_FLOAT));
    EXPECT_TRUE(t && t->ready && t->size == 514) << text::to_utf8(name);
    return t;
  };
  ULookup* power = table(kEqualPowerCurveName);
  ULookup* sine = table(kSinEqualPowerCurveName);
  // Entry 512 is position 1.0, and entry 513 continues the same formula one step beyond it. At 256
  // both curves meet at 0.7071, while at 128 they differ: 0.5 against 0.383.
  for (int i : {0, 1, 128, 256, 511, 512, 513}) {
    EXPECT_NEAR(power->getValue(i), std::sqrt(i / 512.0), 1e-6) << i;
    EXPECT_NEAR(sine->getValue(i), std::sin(i / 512.0 * M_PI / 2), 1e-6) << i;
  }
}

// "Phase Dist Osc" (a cosine at 440 Hz) panned 2.5 V to the left, through the host's outputs.
TEST(Pan, DocumentWithThePhaseDistortionOscillatorPlaysAtThePitchAndBalance) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Phase Dist Osc", u"Osc");
  CUG* pan = synth.module(u"Pan", u"Pan");
  synth.set(osc, u"Modulation Depth", u"0");
  synth.set(osc, u"Wave2", u"-1");
  synth.set(pan, u"Input", u"0");
  synth.set(pan, u"Pan", u"-2.5");
  synth.set(pan, u"Volume", u"10");
  synth.connect(osc, u"Audio Out", pan, u"Input");
  // Left is routed first and read back below as output 0, right as output 1, so these two calls
  // must keep their order.
  synth.output(pan, u"Left Out");
  synth.output(pan, u"Right Out");
  tw_test::TestAudioApp app(b.bytes());
  app.resume();
  std::vector<float> left, right;
  for (int32_t done = 0; done < 44100; done += 64) {
    app.process(64);
    left.insert(left.end(), app.output(0).begin(), app.output(0).end());
    right.insert(right.end(), app.output(1).begin(), app.output(1).end());
  }
  // The first half second is dropped so that the start does not affect the measurements.
  const auto l = std::span<const float>(left).subspan(22050);
  const auto r = std::span<const float>(right).subspan(22050);
  EXPECT_NEAR(tw_test::estimate_frequency(l, 44100), 440.0, 0.5);
  EXPECT_NEAR(tw_test::estimate_frequency(r, 44100), 440.0, 0.5);
  // A cosine of amplitude 0.5 has an RMS of 0.354, and the left gain of 0.924 makes it 0.327. The
  // document sets no fade law, so this also pins the default to the quarter sine.
  EXPECT_NEAR(tw_test::rms(l), 0.5 / std::sqrt(2.0) * std::sin(0.375 * M_PI), 0.005);
  // The ratio, about 2.414, cancels the oscillator's level and checks the balance alone.
  EXPECT_NEAR(tw_test::rms(l) / tw_test::rms(r), std::sin(0.375 * M_PI) / std::sin(0.125 * M_PI),
              0.01);
}

}  // namespace
