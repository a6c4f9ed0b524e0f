// "Multistage Env", measured on rendered audio: stage timing of drawn shapes (attack, decay,
// hold, release, a gate falling early, one point, no sustain point, a flat segment), edits of the
// shape while a note is held reaching every voice, and an envelope without a table.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/env_segments.h"
#include "core/module_registry.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "gui_modules/ctl_env_edit.h"
#include "modules/tone/ug_envelope_ms.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

constexpr double kRate = 44100.0;
const std::vector<env_point> kDefaultShape = {{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}};

uint32_t at(double seconds) { return static_cast<uint32_t>(std::lround(seconds * kRate)); }

// The first index from `from` on where the output is within `tolerance` of `value`, or -1.
int64_t first_at(const std::vector<float>& out, float value, size_t from = 0,
                 float tolerance = 1e-6f) {
  for (size_t i = from; i < out.size(); ++i) {
    if (std::fabs(out[i] - value) <= tolerance) return static_cast<int64_t>(i);
  }
  return -1;
}

struct EnvBench {
  explicit EnvBench(std::vector<ms_segment> table) : bench(kRate, 64) {
    tables.publish(std::move(table));
    env = bench.add(new ug_envelope_ms);
    env->setSegmentSource(&tables);
    bench.capture(env, ug_envelope_ms::PN_OUT);
  }
  const std::vector<float>& out() const { return bench.samples(env, ug_envelope_ms::PN_OUT); }

  EnvSegmentTables tables;  // outlives the module
  ModuleTestBench bench;
  ug_envelope_ms* env;
};

struct ShapeCase {
  const char* name;
  std::vector<ms_segment> table;
  std::vector<std::pair<double, float>> gate;     // seconds, volts
  std::vector<std::pair<double, float>> overall;  // seconds, volts
  std::vector<std::pair<double, float>> expect;   // seconds, level (1.0 = 10 V)
};

class MultistageShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(MultistageShape, LevelsAtTimes) {
  const ShapeCase& c = GetParam();
  EnvBench e(c.table);
  for (const auto& [t, volts] : c.gate)
    e.bench.setStatic(at(t), e.env, ug_envelope_ms::PN_GATE, volts / 10);
  for (const auto& [t, volts] : c.overall) {
    e.bench.setStatic(at(t), e.env, ug_envelope_ms::PN_OVERALL, volts / 10);
  }
  e.bench.run(static_cast<int32_t>(at(c.expect.back().first) + 64));
  const auto& out = e.out();
  for (const auto& [t, level] : c.expect) {
    // Within two samples' travel at the steepest slope of these shapes (10 per second).
    EXPECT_NEAR(out[at(t)], level, 5e-4) << t << " s";
  }
}

std::vector<ms_segment> shape(std::vector<env_point> points, int32_t sustain) {
  return build_env_segment_table(points, sustain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultistageShape,
    testing::Values(
        // Attack to 10 V in 0.1 s, decay to 8 V in 0.3 s, hold, release to 0 in 0.6 s.
        ShapeCase{"DefaultShape",
                  shape(kDefaultShape, 1),
                  {{0, 10}, {0.7, 0}},
                  {{0, 10}},
                  {{0.05, 0.5f},
                   {0.1, 1.0f},
                   {0.25, 0.9f},
                   {0.4, 0.8f},
                   {0.69, 0.8f},
                   {1.0, 0.4f},
                   {1.3, 0.0f},
                   {1.5, 0.0f}}},
        ShapeCase{"OverallLevelScales",
                  shape(kDefaultShape, 1),
                  {{0, 10}},
                  {{0, 5}},
                  {{0.1, 0.5f}, {0.5, 0.4f}}},
        // A static overall level set while the envelope holds (asleep) applies at once.
        ShapeCase{"OverallChangedWhileHolding",
                  shape(kDefaultShape, 1),
                  {{0, 10}},
                  {{0, 10}, {0.8, 2.5}},
                  {{0.79, 0.8f}, {0.81, 0.2f}}},
        // A fall before the sustain point jumps to the last segment: no decay, no hold; down at
        // the last segment's slope (0.8 / 0.6 s) from the level reached.
        ShapeCase{"GateFallsBeforeTheSustainPoint",
                  shape(kDefaultShape, 1),
                  {{0, 10}, {0.05, 0}},
                  {{0, 10}},
                  {{0.05, 0.5f}, {0.2, 0.3f}, {0.425, 0.0f}, {0.6, 0.0f}}},
        // One point: a ramp to its level, resting there; gate changes ramp to the same level.
        ShapeCase{"OnePoint",
                  shape({{0.2f, 0.5f}}, -1),
                  {{0, 10}, {0.5, 0}, {0.7, 10}},
                  {{0, 10}},
                  {{0.1, 0.25f}, {0.2, 0.5f}, {0.6, 0.5f}, {0.9, 0.5f}}},
        // Without a sustain point the envelope runs to the end while the gate is high.
        ShapeCase{"NoSustainPoint",
                  shape(kDefaultShape, -1),
                  {{0, 10}},
                  {{0, 10}},
                  {{0.1, 1.0f}, {0.4, 0.8f}, {0.7, 0.4f}, {1.0, 0.0f}, {1.2, 0.0f}}},
        // A rising gate after the release starts again from the present level.
        ShapeCase{"RetriggerDuringTheRelease",
                  shape(kDefaultShape, 1),
                  {{0, 10}, {0.5, 0}, {0.8, 10}},
                  {{0, 10}},
                  {{0.8, 0.4f}, {0.83, 0.7f}, {0.86, 1.0f}, {1.3, 0.8f}}}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

TEST(MultistageEnv, AttackTakes4410SamplesAndTheEndSleeps) {
  EnvBench e(shape(kDefaultShape, 1));
  e.bench.setStatic(0, e.env, ug_envelope_ms::PN_GATE, 1.0f);
  e.bench.setStatic(at(0.7), e.env, ug_envelope_ms::PN_GATE, 0.0f);
  e.bench.run(static_cast<int32_t>(at(1.4)));
  const auto& out = e.out();
  const int64_t top = first_at(out, 1.0f);
  EXPECT_NEAR(static_cast<double>(top + 1), 4410.0, 1.0);  // samples 0 .. top
  EXPECT_LT(out[static_cast<size_t>(top) - 1], 1.0f);
  const int64_t sustain = first_at(out, 0.8f, static_cast<size_t>(top));
  EXPECT_NEAR(static_cast<double>(sustain - top), 0.3 * kRate, 2.0);
  const int64_t end = first_at(out, 0.0f, at(0.7));
  EXPECT_NEAR(static_cast<double>(end) - at(0.7), 0.6 * kRate, 2.0);
  EXPECT_TRUE(e.bench.isSleeping(e.env));
  const auto states = e.bench.states(e.env, ug_envelope_ms::PN_OUT);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().second, ST_STATIC);
  EXPECT_NEAR(static_cast<double>(states.back().first), static_cast<double>(end), 1.0);
}

TEST(MultistageEnv, AFlatSegmentCompletesInOneSample) {
  // Segment 1 has rate 0: from 0.5 it reaches 0.9 on its one sample.
  EnvBench e({{0.5f, 5.0f, 0}, {0.9f, 0.0f, 0}, {0.0f, 5.0f, 2}, {0.0f, 10.0f, 2}});
  e.bench.setStatic(0, e.env, ug_envelope_ms::PN_GATE, 1.0f);
  e.bench.run(static_cast<int32_t>(at(0.4)));
  const auto& out = e.out();
  const int64_t half = first_at(out, 0.5f);
  ASSERT_GT(half, 4000);
  EXPECT_EQ(out[static_cast<size_t>(half) + 1], 0.9f);
  EXPECT_NEAR(out[static_cast<size_t>(half) + 2], 0.9f - 5.0f / 44100.0f, 1e-6);
}

TEST(MultistageEnv, WithoutATableItRestsAtZero) {
  ModuleTestBench bench(kRate, 64);
  auto* env = dynamic_cast<ug_envelope_ms*>(bench.addById(u"Multistage Env"));
  ASSERT_NE(env, nullptr);
  bench.capture(env, ug_envelope_ms::PN_OUT);
  bench.setStatic(0, env, ug_envelope_ms::PN_GATE, 1.0f);
  bench.setStatic(1000, env, ug_envelope_ms::PN_GATE, 0.0f);
  bench.setStatic(2000, env, ug_envelope_ms::PN_GATE, 1.0f);
  bench.run(4000);
  EXPECT_EQ(tw_test::peak(bench.samples(env, ug_envelope_ms::PN_OUT)), 0.0);
  EXPECT_TRUE(bench.isSleeping(env));
}

TEST(MultistageEnv, ASustainEditRampsToTheNewLevelAtThatSegmentsRate) {
  EnvBench e(shape(kDefaultShape, 1));
  e.bench.setStatic(0, e.env, ug_envelope_ms::PN_GATE, 1.0f);
  e.bench.run(static_cast<int32_t>(at(0.6)));
  ASSERT_TRUE(e.bench.isSleeping(e.env));  // holding at 8 V
  const size_t edit = e.out().size();
  // The sustain point moves to 5 V: its segment's slope becomes |0.5 - 1.0| / 0.3 s.
  e.tables.publish(shape({{0.1f, 1.0f}, {0.4f, 0.5f}, {1.0f, 0.0f}}, 1));
  e.env->queueUiNotify(UN_SEGMENTS_CHANGED, 0);
  e.bench.run(static_cast<int32_t>(at(0.4)));
  const auto& out = e.out();
  size_t start = edit;
  while (start < out.size() && out[start] == 0.8f) ++start;
  const int64_t reached = first_at(out, 0.5f, start);
  ASSERT_LT(start, out.size());
  ASSERT_GT(reached, static_cast<int64_t>(start));
  const double slope = (0.5 / 0.3) / kRate;  // per sample
  EXPECT_NEAR(static_cast<double>(reached - static_cast<int64_t>(start) + 1), 0.3 / slope, 2.0);
  EXPECT_NEAR(out[start + 1000] - out[start + 2000], 1000 * slope, 5e-5);
  EXPECT_EQ(out.back(), 0.5f);  // holding again, the gate still high
  // A later release runs the new last segment.
  EXPECT_EQ(e.env->sustainIndex(), 1);
  EXPECT_EQ(e.env->endIndex(), 2);
}

TEST(MultistageEnv, EveryVoiceFollowsAnEditOfItsDocument) {
  // The document outlives the graph, as in the plug-in.
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"Multistage Env"));
  auto* doc = dynamic_cast<Ctl_Env_Edit*>(made.get());
  ASSERT_NE(doc, nullptr);
  ModuleTestBench bench(kRate, 64);
  bench.root().SetPolyphony(4);
  auto* mtc = bench.add(new ug_midi_to_cv);
  auto* env = bench.add(new ug_envelope_ms);
  env->setDocument(doc);  // the module reaches its tables through its document link
  doc->SetDspUnitForTest(env);
  doc->sendSegmentsToDsp();
  auto* mix = bench.add(new ug_voice_combiner);  // the voices leave here and are watched
  bench.connect(mtc, mtc->findPlugByName(u"Gate")->index, env, ug_envelope_ms::PN_GATE);
  bench.connect(env, ug_envelope_ms::PN_OUT, mix, 1);
  bench.captureVoices(env, ug_envelope_ms::PN_OUT);
  bench.sendMidi(0, mtc, 0, {0xFE});  // the MIDI input is driven from the start
  bench.start();
  bench.run(64);
  for (int k = 0; k < 3; ++k) bench.noteOn(static_cast<uint32_t>(100 * (k + 1)), mtc, 60 + k, 100);
  bench.run(static_cast<int32_t>(at(0.6)));
  doc->SetShape({{0.1f, 1.0f}, {0.4f, 0.3f}, {1.0f, 0.0f}}, 1);
  bench.run(static_cast<int32_t>(at(0.6)));
  int held = 0;
  for (int32_t v = 0; v < bench.voiceCount(); ++v) {
    const auto& out = bench.voiceSamples(env, ug_envelope_ms::PN_OUT, v);
    if (out.empty() || tw_test::peak(out) == 0.0) continue;
    ++held;
    EXPECT_NEAR(out[at(0.55)], 0.8f, 1e-6) << v;
    EXPECT_EQ(out.back(), 0.3f) << v;
  }
  EXPECT_EQ(held, 3);
  doc->SetDspUnitForTest(nullptr);
}

}  // namespace
