// "WaveShaper" and "WaveShaper2": the curve built from a point list (the segment rule and its
// offsets at the joins) and from a formula, shaping rendered audio with the end points beyond
// +-5 V, a change of "shape" on a static input, one shared curve read by every voice, and a
// document whose formula differs between programs switching its curve on a host program change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "modules/tone/ug_wave_shaper.h"
#include "modules/tone/ug_wave_shaper2.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ModuleTestBench;
using Ws = ug_wave_shaper;

constexpr double kRate = 44100.0;
constexpr char16_t kIdentity[] =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)"
    u"(4.0,4.0)(5.0,5.0)";
constexpr char16_t kInverse[] =
    u"(-5.0,5.0)(-4.0,4.0)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)(1.0,-1.0)(2.0,-2.0)(3.0,-3.0)"
    u"(4.0,-4.0)(5.0,-5.0)";

Ws* add_shaper(ModuleTestBench& bench, CStringView id) {
  return dynamic_cast<Ws*>(bench.addById(id));
}

// The curve a text builds (read after the first sub-block).
std::vector<float> curve_of(CStringView id, CStringView text) {
  ModuleTestBench bench(kRate, 64);
  auto* ws = add_shaper(bench, id);
  bench.setText(0, ws, Ws::PN_SHAPE, text);
  bench.run(64);
  return std::vector<float>(ws->curve(), ws->curve() + 513);
}

TEST(WaveShaper, PointListCurveWithTheOffsetsAtTheJoins) {
  const auto t = curve_of(u"WaveShaper", kIdentity);
  EXPECT_EQ(t[0], -0.5f);
  EXPECT_NEAR(t[256], 0.0f, 1e-6);
  EXPECT_NEAR(t[255], -0.00346f, 2e-5);  // a line would give -0.00195
  EXPECT_NEAR(t[512], 0.49846f, 2e-5);
  // Between the joins the entries lie on the line through the points.
  for (int i = 0; i <= 512; ++i) EXPECT_NEAR(t[i], i / 512.0 - 0.5, 0.004) << i;
  // The inverse curve mirrors it.
  const auto inverse = curve_of(u"WaveShaper", kInverse);
  for (int i = 0; i <= 512; ++i) EXPECT_NEAR(inverse[i], -t[i], 1e-6) << i;
}

TEST(WaveShaper, ShortOrHostilePointTextsLeaveAFiniteCurve) {
  const std::u16string huge =
      u"(1e300,nan)(inf,-1e39)(-5,2)(" + std::u16string(5000, u'9') + u",1)";
  const std::u16string texts[] = {u"", u"(", u"(-5,1)(0,2", u"((((", u"(0,0)(5,5)", huge};
  for (const auto& text : texts) {
    const auto t = curve_of(u"WaveShaper", text);
    for (int i = 0; i <= 512; ++i) ASSERT_TRUE(std::isfinite(t[i])) << i;
  }
  // Two points reach from -5 V only to their second point's position; entries beyond keep
  // their previous values (here the zeros of a new table).
  const auto half = curve_of(u"WaveShaper", u"(-5.0,-5.0)(0.0,5.0)");
  EXPECT_EQ(half[0], -0.5f);
  EXPECT_NEAR(half[255], 0.5f, 0.01);
  EXPECT_EQ(half[300], 0.0f);
}

TEST(WaveShaper2, FormulaCurve) {
  const auto x = curve_of(u"WaveShaper2", u"x");
  for (int i = 0; i <= 512; ++i) ASSERT_FLOAT_EQ(x[i], i / 512.0f - 0.5f) << i;
  // A point whose formula fails (10 / 0 at 0 V) gives 0.
  const auto reciprocal = curve_of(u"WaveShaper2", u"10/x");
  EXPECT_EQ(reciprocal[256], 0.0f);
  EXPECT_FLOAT_EQ(reciprocal[0], -0.2f);
  EXPECT_FLOAT_EQ(reciprocal[512], 0.2f);
  for (CStringView bad : {u"", u"x +* 2", u"foo(x)"}) {
    const auto zero = curve_of(u"WaveShaper2", bad);
    for (int i = 0; i <= 512; ++i) ASSERT_EQ(zero[i], 0.0f) << i;
  }
}

TEST(WaveShaper, ShapesRenderedAudioAndClampsBeyondFiveVolts) {
  struct Case {
    const char16_t* id;
    const char16_t* text;
  };
  for (const Case& c : {Case{u"WaveShaper", kInverse}, Case{u"WaveShaper2", u"-x"}}) {
    ModuleTestBench bench(kRate, 64);
    auto* ws = add_shaper(bench, c.id);
    bench.capture(ws, Ws::PN_SIGNAL_OUT);
    bench.setText(0, ws, Ws::PN_SHAPE, c.text);
    // A sine of 7 V amplitude: inverted inside +-5 V, the end points beyond.
    bench.setStream(0, ws, Ws::PN_SIGNAL_IN,
                    [](uint32_t t) { return tw_test::sine_at(441, kRate, 0.7f, t); });
    bench.setStatic(4410, ws, Ws::PN_SIGNAL_IN, std::numeric_limits<float>::quiet_NaN());
    bench.run(4410 + 640);
    const auto& out = bench.samples(ws, Ws::PN_SIGNAL_OUT);
    const float* T = ws->curve();
    for (uint32_t t = 0; t < 4410; ++t) {
      const float s = tw_test::sine_at(441, kRate, 0.7f, t);
      if (s >= 0.5f) {
        ASSERT_EQ(out[t], T[512]) << t;
      } else if (s <= -0.5f) {
        ASSERT_EQ(out[t], T[0]) << t;
      } else {
        ASSERT_NEAR(out[t], -s, 0.004) << t;
      }
    }
    EXPECT_NEAR(tw_test::peak(out), 0.5, 0.002);
    // NaN reads as 0 V; the static input is shaped for one sub-block, then the module sleeps.
    EXPECT_NEAR(out.back(), 0.0f, 1e-6);
    EXPECT_TRUE(bench.isSleeping(ws));
  }
}

// A new text while the input is static: the output is announced once as a static change and
// takes the new curve, then the module sleeps again.
TEST(WaveShaper, ShapeChangeOnAStaticInputIsAnnouncedOnce) {
  ModuleTestBench bench(kRate, 64);
  auto* ws = add_shaper(bench, u"WaveShaper2");
  bench.capture(ws, Ws::PN_SIGNAL_OUT);
  bench.setText(0, ws, Ws::PN_SHAPE, u"x");
  bench.setStatic(0, ws, Ws::PN_SIGNAL_IN, 0.2f);
  bench.setText(5000, ws, Ws::PN_SHAPE, u"x*x");
  bench.run(4990);
  EXPECT_TRUE(bench.isSleeping(ws));
  EXPECT_FLOAT_EQ(bench.samples(ws, Ws::PN_SIGNAL_OUT).back(), 0.2f);
  bench.run(1000);
  EXPECT_TRUE(bench.isSleeping(ws));
  EXPECT_NEAR(bench.samples(ws, Ws::PN_SIGNAL_OUT).back(), 0.4f, 1e-4);  // (2 V)^2 = 4 V
  bench.setText(6000, ws, Ws::PN_SHAPE, u"-x*3");
  bench.run(500);
  EXPECT_FLOAT_EQ(bench.samples(ws, Ws::PN_SIGNAL_OUT).back(), -0.6f);
  int32_t after = 0;
  for (const auto& [time, state] : bench.states(ws, Ws::PN_SIGNAL_OUT)) {
    if (time >= 5000) {
      EXPECT_EQ(state, ST_STATIC);
      ++after;
    }
  }
  EXPECT_EQ(after, 2);
  EXPECT_TRUE(bench.isSleeping(ws));
}

// Four voices of one module read one curve, built once per text however many voices receive it.
TEST(WaveShaper, EveryVoiceReadsTheNewCurve) {
  for (const char16_t* id : {u"WaveShaper", u"WaveShaper2"}) {
    ModuleTestBench bench(kRate, 32);
    bench.root().SetPolyphony(4);
    bench.root().SetPolyphonyReserve(0);
    auto* mtc = bench.add(new ug_midi_to_cv);
    auto* ws = add_shaper(bench, id);
    auto* combiner = bench.add(new ug_voice_combiner);
    bench.connect(mtc, ug_midi_to_cv::PN_PITCH, ws, Ws::PN_SIGNAL_IN);
    bench.connect(ws, Ws::PN_SIGNAL_OUT, combiner, 1);
    bench.captureVoices(ws, Ws::PN_SIGNAL_OUT);
    const bool formula = std::u16string_view(id) == u"WaveShaper2";
    bench.setText(0, ws, Ws::PN_SHAPE, formula ? u"x" : kIdentity);
    bench.setText(3000, ws, Ws::PN_SHAPE, formula ? u"-x" : kInverse);
    bench.sendMidi(0, mtc, 0, {0xFE});
    bench.start();
    const int keys[] = {57, 64, 69, 76};
    for (int key : keys) bench.noteOn(100, mtc, key, 100);
    bench.run(2900);
    ASSERT_EQ(bench.voiceCount(), 4);
    for (int v = 0; v < 4; ++v) {
      const float before = bench.voiceSamples(ws, Ws::PN_SIGNAL_OUT, v).back();
      ASSERT_GT(std::fabs(before), 0.0f) << v;
      EXPECT_EQ(bench.voiceModule(ws, v)->getPlug(Ws::PN_SIGNAL_OUT) != nullptr, true);
    }
    std::vector<float> before(4);
    for (int v = 0; v < 4; ++v) before[v] = bench.voiceSamples(ws, Ws::PN_SIGNAL_OUT, v).back();
    bench.run(1000);
    for (int v = 0; v < 4; ++v) {
      EXPECT_NEAR(bench.voiceSamples(ws, Ws::PN_SIGNAL_OUT, v).back(), -before[v], 1e-6)
          << text::to_utf8(id) << " voice " << v;
      EXPECT_EQ(dynamic_cast<Ws*>(bench.voiceModule(ws, v))->curve(), ws->curve());
    }
    EXPECT_EQ(ws->rebuildCount(), 2) << text::to_utf8(id);
    // The table is the instance's shared table named after the module.
    char name[48];
    std::snprintf(name, sizeof name, "ug_wave_shaper Curve %x", static_cast<unsigned>(ws->handle));
    EXPECT_EQ(bench.host().lookupTables().getLookupTable(W(name), -1, LOOKUP_FLOAT),
              ws->curveTable());
  }
}

// A document with "WaveShaper2" whose formula is "x" in program 0 and "-x" in program 1: the
// host's program change reaches the curve through the patch memory.
TEST(WaveShaper2, ProgramChangeSwitchesTheFormula) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* shaper = synth.module(u"WaveShaper2", u"Shaper");
  synth.set(shaper, u"Signal In", u"2");
  synth.output(shaper, u"Signal Out");
  tw_test::TestAudioApp app(b.bytes());
  PatchParameter_base* shape = app.patchManager().FindParameter(app.module(u"Shaper"), 0);
  ASSERT_NE(shape, nullptr);
  shape->setValue(0, CString(u"x"));
  shape->setValue(1, CString(u"-x*2"));
  app.resume();
  app.run(1024);
  EXPECT_FLOAT_EQ(app.output(0).back(), 0.2f);
  app.hostParameters().queueProgram(1, app.master());
  app.run(1024);
  EXPECT_FLOAT_EQ(app.output(0).back(), -0.4f);
  app.hostParameters().queueProgram(0, app.master());
  app.run(1024);
  EXPECT_FLOAT_EQ(app.output(0).back(), 0.2f);
}

}  // namespace
