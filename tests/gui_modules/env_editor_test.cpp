// The envelope editor of "Multistage Env" on a 100 by 50 panel object (3 s across, so a pixel is
// 0.03 s; the levels 1 and -1 lie 3 pixels inside the edges, so the level's pixel is 1/22): the
// text form both ways, grabbing and dragging points within their neighbours, panning, the zoom
// buttons' area, keys, and the context menu with its commands.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/env_segments.h"
#include "core/module_registry.h"
#include "gui_modules/ctl_env_edit.h"
#include "platform/ui/keys.h"

namespace {

constexpr int32_t kW = 100, kH = 50;

struct EnvEditor : testing::Test {
  EnvEditor() : made(ModuleRegistry::instance().create_doc_ob(u"Multistage Env")) {
    env = dynamic_cast<Ctl_Env_Edit*>(made.get());
  }
  // The pixel of point i.
  int32_t px(size_t i) const { return static_cast<int32_t>(env->Points()[i].time * kW / 3.0f); }
  int32_t py(size_t i) const {
    return static_cast<int32_t>(kH / 2 - env->Points()[i].level * (kH / 2 - 3));
  }
  std::unique_ptr<CDocOb> made;
  Ctl_Env_Edit* env = nullptr;
};

TEST(EnvText, DefaultTextEmptyTextAndStrayGroups) {
  std::vector<env_point> points;
  int32_t sustain = -2;
  env_parse_text(u"(0.1,1.0)S(0.4,0.8)(1.0,0.0)", points, sustain);
  ASSERT_EQ(points.size(), 3u);
  EXPECT_EQ(sustain, 1);
  const auto table = build_env_segment_table(points, sustain);
  ASSERT_EQ(table.size(), 4u);
  const float expected[4][3] = {
      {1.0f, 10.0f, 0}, {0.8f, 0.6667f, 1}, {0.0f, 1.3333f, 2}, {0.0f, 10.0f, 2}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(table[i].level, expected[i][0]) << i;
    EXPECT_NEAR(table[i].rate, expected[i][1], 1e-4) << i;
    EXPECT_EQ(table[i].kind, static_cast<int32_t>(expected[i][2])) << i;
  }
  EXPECT_EQ(env_format_text(points, sustain),
            u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)");

  env_parse_text(u"", points, sustain);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(sustain, -1);
  const auto end = build_env_segment_table(points, sustain);
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].kind, 2);
  // Parsing stops at a group without ")" or with ")" first; numbers that are not finite, or
  // beyond the float range, are 0.
  const struct {
    const char16_t* text;
    size_t count;
  } cases[] = {{u"(1,0.5)(2,0.3", 1},    {u")(1,2)", 0},   {u"(1e999,nan)", 1},
               {u"(0.004,-1e305,5)", 1}, {u"(1e39,2)", 1}, {u"garbage", 0}};
  for (const auto& c : cases) {
    env_parse_text(c.text, points, sustain);
    EXPECT_EQ(points.size(), c.count) << text::to_utf8(c.text);
    for (const env_point& p : points) EXPECT_TRUE(std::isfinite(p.time) && std::isfinite(p.level));
  }
}

TEST_F(EnvEditor, GrabbingAndReleasingUnmovedWritesTheTextForm) {
  ASSERT_NE(env, nullptr);
  env->onLButtonDown(nullptr, 0, px(1), py(1));
  EXPECT_EQ(env->SelectedIndex(), 1);
  env->onLButtonUp(nullptr, 0, px(1), py(1));
  EXPECT_EQ(env->Text(), u"(0.100000,1.000000)S(0.400000,0.800000)(1.000000,0.000000)");
}

TEST_F(EnvEditor, DraggedPointsKeepTheirOrderAndTheLastStaysAtZero) {
  ASSERT_NE(env, nullptr);
  // The last point (1.0 s) dragged up and far left stops at its neighbour's time, level 0.
  env->onLButtonDown(nullptr, 0, px(2), py(2));
  env->onMouseMove(nullptr, 0, 0, 0);
  env->onLButtonUp(nullptr, 0, 0, 0);
  EXPECT_EQ(env->Points()[2].level, 0.0f);
  EXPECT_FLOAT_EQ(env->Points()[2].time, env->Points()[1].time);
  // The first point dragged far right stops at the second; dragged down, its level stops at -1.
  env->onLButtonDown(nullptr, 0, px(0), py(0));
  env->onMouseMove(nullptr, 0, 90, 200);
  env->onLButtonUp(nullptr, 0, 90, 200);
  EXPECT_FLOAT_EQ(env->Points()[0].time, env->Points()[1].time);
  EXPECT_EQ(env->Points()[0].level, -1.0f);
  for (size_t i = 1; i < env->Points().size(); ++i)
    EXPECT_LE(env->Points()[i - 1].time, env->Points()[i].time);
}

TEST_F(EnvEditor, PanningStopsTenPixelsRightOfTheEdge) {
  ASSERT_NE(env, nullptr);
  env->onLButtonDown(nullptr, 0, 50, 45);  // beside every point
  env->onMouseMove(nullptr, 0, 95, 45);
  EXPECT_FLOAT_EQ(env->TimeOffset(), 3.0f * 10 / kW);
  env->onMouseMove(nullptr, 0, 35, 45);
  EXPECT_LT(env->TimeOffset(), 0.0f) << "no limit to the left";
  env->onLButtonUp(nullptr, 0, 35, 45);
}

TEST_F(EnvEditor, OnlyTheZoomButtonsAnswerClicksBesideThePoints) {
  ASSERT_NE(env, nullptr);
  const struct {
    int32_t x, y;
    float span;
  } cases[] = {
      {95, 12, 3.0f},  // y >= 12
      {76, 5, 3.0f},   // x <= width - 24
      {95, 5, 3.3f},   // widen
      {80, 5, 3.0f},   // narrow (back from 3.3)
  };
  for (const auto& c : cases) {
    env->onLButtonDown(nullptr, 0, c.x, c.y);
    env->onLButtonUp(nullptr, 0, c.x, c.y);
    EXPECT_NEAR(env->TimeSpan(), c.span, 1e-5) << c.x << "," << c.y;
    EXPECT_EQ(env->Text(), Ctl_Env_Edit::kDefaultText);
  }
}

TEST_F(EnvEditor, KeysMoveAndStepButRepeatsAreIgnored) {
  ASSERT_NE(env, nullptr);
  env->onLButtonDown(nullptr, 0, px(0), py(0));
  env->onLButtonUp(nullptr, 0, px(0), py(0));
  env->onKeyDown(nullptr, ui::VK_TAB, 1, 0);
  EXPECT_EQ(env->SelectedIndex(), 1);
  env->onKeyDown(nullptr, ui::VK_TAB, 1, ui::KF_REPEAT);
  EXPECT_EQ(env->SelectedIndex(), 1);
  env->onKeyDown(nullptr, ui::VK_RIGHT, 1, 0);
  EXPECT_FLOAT_EQ(env->Points()[1].time, 0.43f);
  env->onKeyDown(nullptr, ui::VK_UP, 1, 0);
  EXPECT_FLOAT_EQ(env->Points()[1].level, 0.84f);
  env->onKeyDown(nullptr, ui::VK_UP, 1, ui::KF_REPEAT);
  EXPECT_FLOAT_EQ(env->Points()[1].level, 0.84f);
  env->setBackModifier(true);
  env->onKeyDown(nullptr, ui::VK_TAB, 1, 0);
  EXPECT_EQ(env->SelectedIndex(), 0);
}

TEST_F(EnvEditor, ContextMenuAndItsCommands) {
  ASSERT_NE(env, nullptr);
  EXPECT_TRUE(env->menuEntries(50, 45, kW, kH).empty());
  using Ids = std::vector<int32_t>;
  auto ids = [](const std::vector<Ctl_Env_Edit::MenuEntry>& entries) {
    Ids out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  };
  EXPECT_EQ(ids(env->menuEntries(px(2), py(2), kW, kH)), (Ids{35058, 35059}));
  const auto middle = env->menuEntries(px(1), py(1), kW, kH);
  EXPECT_EQ(ids(middle), (Ids{35057, 35058, 35059}));
  EXPECT_TRUE(middle[2].checked);
  EXPECT_EQ(env->SelectedIndex(), 1);
  // Insert before the sustain point: the midpoint of its segment; the sustain point moves along.
  env->OnCommand(kPanelView, Ctl_Env_Edit::kInsSegment);
  ASSERT_EQ(env->Points().size(), 4u);
  EXPECT_FLOAT_EQ(env->Points()[1].time, 0.25f);
  EXPECT_FLOAT_EQ(env->Points()[1].level, 0.9f);
  EXPECT_EQ(env->SustainIndex(), 2);
  // Deleting the sustain point leaves none.
  env->menuEntries(px(2), py(2), kW, kH);
  env->OnCommand(kPanelView, Ctl_Env_Edit::kDelSegment);
  EXPECT_EQ(env->SustainIndex(), -1);
  EXPECT_EQ(env->Points().size(), 3u);
  EXPECT_EQ(env->SelectedIndex(), -1);
  env->menuEntries(px(0), py(0), kW, kH);
  env->OnCommand(kPanelView, Ctl_Env_Edit::kSustainSeg);
  EXPECT_EQ(env->SustainIndex(), 0);
}

}  // namespace
