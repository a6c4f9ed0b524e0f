// Segment tables of the drawn envelope: the table made from points, the record list with its
// pruning rule (uses held by the audio side, the two newest kept), and the document module that
// publishes a table whenever it has an audio module.

#include "core/env_segments.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/module_registry.h"
#include "gui_modules/ctl_env_edit.h"

namespace {

struct TableCase {
  const char* name;
  std::vector<env_point> points;
  int32_t sustain;
  std::vector<ms_segment> expected;
};

class SegmentTable : public testing::TestWithParam<TableCase> {};

TEST_P(SegmentTable, FromPoints) {
  const TableCase& c = GetParam();
  const std::vector<ms_segment> t = build_env_segment_table(c.points, c.sustain);
  ASSERT_EQ(t.size(), c.expected.size());
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_NEAR(t[i].level, c.expected[i].level, 1e-6) << i;
    EXPECT_NEAR(t[i].rate, c.expected[i].rate, 1e-4 * c.expected[i].rate + 1e-6) << i;
    EXPECT_EQ(t[i].kind, c.expected[i].kind) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentTable,
    testing::Values(
        TableCase{"DefaultShape",
                  {{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}},
                  1,
                  {{1.0f, 10.0f, 0}, {0.8f, 0.6667f, 1}, {0.0f, 1.3333f, 2}, {0.0f, 10.0f, 2}}},
        TableCase{"NoPointsGiveTheClosingEntryAlone", {}, -1, {{0.0f, 10.0f, 2}}},
        // A point at the time of its predecessor moves over 0.0001 s; falling slopes are
        // positive; a sustain point that is also the last point is flagged as the last.
        TableCase{"ZeroDurationFallingAndSustainOnTheLast",
                  {{0.5f, 0.5f}, {0.5f, -0.5f}},
                  1,
                  {{0.5f, 1.0f, 0}, {-0.5f, 10000.0f, 2}, {0.0f, 10.0f, 2}}},
        // Times going back count by their distance.
        TableCase{"TimesGoingBack",
                  {{0.2f, 0.4f}, {0.1f, 0.6f}},
                  -1,
                  {{0.4f, 2.0f, 0}, {0.6f, 2.0f, 2}, {0.0f, 10.0f, 2}}}),
    [](const testing::TestParamInfo<TableCase>& info) { return info.param.name; });

std::vector<ms_segment> table_of_level(float level) {
  return build_env_segment_table(std::vector<env_point>{{0.1f, level}}, -1);
}

TEST(EnvSegmentTables, PruningKeepsHeldRecordsAndTheTwoNewest) {
  EnvSegmentTables tables;
  EXPECT_EQ(tables.acquireNewest(), nullptr);
  tables.publish(table_of_level(0.1f));
  const EnvSegmentRecord* held = tables.acquireNewest();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->uses(), 1);
  EXPECT_FLOAT_EQ(held->segments()[0].level, 0.1f);
  for (int i = 2; i <= 6; ++i) tables.publish(table_of_level(0.1f * static_cast<float>(i)));
  // The held record, the two newest before the last publish, and the last one.
  ASSERT_EQ(tables.recordCount(), 4);
  EXPECT_EQ(tables.record(0), held);
  EXPECT_FLOAT_EQ(tables.record(1)->segments()[0].level, 0.4f);
  EXPECT_FLOAT_EQ(tables.record(3)->segments()[0].level, 0.6f);
  const EnvSegmentRecord* newest = tables.acquireNewest();
  EXPECT_EQ(newest, tables.record(3));
  tables.release(held);
  tables.publish(table_of_level(0.7f));
  ASSERT_EQ(tables.recordCount(), 3);  // the released one went, the held newest stays
  EXPECT_EQ(tables.record(1), newest);
  tables.release(newest);
  tables.release(nullptr);
}

TEST(CtlEnvEdit, PublishesOnlyWhileItHasAnAudioModule) {
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"Multistage Env"));
  auto* doc = dynamic_cast<Ctl_Env_Edit*>(made.get());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->SustainIndex(), 1);
  ASSERT_EQ(doc->Points().size(), 3u);
  doc->SetShape({{0.2f, 0.5f}}, 0);
  EXPECT_EQ(doc->Tables().recordCount(), 0);
  EXPECT_EQ(doc->acquireNewest(), nullptr);  // the audio side then rests at 0 V
}

}  // namespace
