// The wave-shape editors: stored projects holding a wave shaper load at every archive form and
// play their stored curve; the point editor's default, its drag limits and the text a drag
// writes; a running "WaveShaper" follows a drag (its transfer measured); the formula editor
// offers no dragging.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/container.h"
#include "core/document_version.h"
#include "gui_modules/ctl_wave_shape.h"
#include "gui_modules/ctl_wave_shape2.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

constexpr char16_t kInverse[] =
    u"(-5.0,5.0)(-4.0,4.0)(-3.0,3.0)(-2.0,2.0)(-1.0,1.0)(0.0,0.0)(1.0,-1.0)(2.0,-2.0)(3.0,-3.0)"
    u"(4.0,-4.0)(5.0,-5.0)";

// A project with a wave shaper fed 2 V (0.2) whose output goes to the host, its shape text
// stored in the patch memory for every program.
std::vector<uint8_t> shaper_project(int32_t version, CStringView id, CStringView shape,
                                    DocRect panel = {}) {
  tw_test::ProjectBuilder b(version);
  auto& synth = b.container(u"Synth");
  CUG* shaper = synth.module(id, u"Shaper");
  synth.set(shaper, u"Signal In", u"2");
  synth.textParameter(shaper, 0, u"shape", shape, u"");
  synth.output(shaper, u"Signal Out");
  shaper->SetPlacement(kPanelView, panel);
  return b.bytes();
}

// The host output's last sample after a few blocks.
float played(tw_test::TestAudioApp& app) {
  app.run(1024);
  return app.output(0).back();
}

// Each archive form (before 95271 the module alone, then with the panel rectangle), followed
// by a plain module whose title shows that the reader stayed in step.
TEST(WaveShapeEditor, StoredProjectsOfEveryFormLoad) {
  const DocRect rect{10, 20, 210, 220};
  for (const char16_t* id : {u"WaveShaper", u"WaveShaper2"}) {
    for (int32_t version : {95000, 95271, kNewestDocumentVersion}) {
      SCOPED_TRACE(testing::Message() << version << " " << text::to_utf8(id));
      tw_test::ProjectBuilder b(version);
      auto& synth = b.container(u"Synth");
      CUG* shaper = synth.module(id, u"Shaper");
      shaper->SetPlacement(kPanelView, rect);
      synth.module(u"VCA", u"After");
      tw_test::TestDocument doc;
      tw_test::LoadedProject loaded = tw_test::load_project(b.bytes(), doc);
      CContainer* c = nullptr;
      for (CDocOb* child : loaded.root()->Children())
        if (child->GetTitle() == u"Synth") c = dynamic_cast<CContainer*>(child);
      ASSERT_NE(c, nullptr);
      Ctl_WaveShape* editor = nullptr;
      bool after = false;
      for (CDocOb* child : c->Children()) {
        if (child->GetTitle() == u"Shaper") editor = dynamic_cast<Ctl_WaveShape*>(child);
        after = after || child->GetTitle() == u"After";
      }
      ASSERT_NE(editor, nullptr);
      EXPECT_TRUE(after);
      EXPECT_EQ(dynamic_cast<Ctl_WaveShape2*>(editor) != nullptr,
                CStringView(id) == CStringView(u"WaveShaper2"));
      EXPECT_EQ(editor->GetPlacement(kPanelView) == rect, version >= 95271);
    }
  }
}

TEST(WaveShapeEditor, StoredProjectsPlayTheirCurve) {
  const struct {
    const char16_t* id;
    const char16_t* shape;
    float expected;
  } cases[] = {
      {u"WaveShaper", kInverse, -0.2f},
      {u"WaveShaper2", u"x*x", 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.id));
    tw_test::TestAudioApp app(shaper_project(kNewestDocumentVersion, c.id, c.shape));
    auto* editor = dynamic_cast<Ctl_WaveShape*>(app.module(u"Shaper"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->ShapeText(), c.shape);
    app.resume();
    EXPECT_NEAR(played(app), c.expected, 1e-4f);
  }
}

TEST(WaveShapeEditor, AnEmptyShapeTakesTheDefault) {
  const struct {
    const char16_t* id;
    const char16_t* text;
  } cases[] = {
      {u"WaveShaper",
       u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)"
       u"(3.0,3.0)(4.0,4.0)(5.0,5.0)"},
      {u"WaveShaper2", u"5 * sin(x/PI)"},
  };
  for (const auto& c : cases) {
    tw_test::TestAudioApp app(shaper_project(kNewestDocumentVersion, c.id, u""));
    auto* editor = dynamic_cast<Ctl_WaveShape*>(app.module(u"Shaper"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->ShapeText(), c.text);
    editor->SetShapeText(u"");
    EXPECT_EQ(editor->ShapeText(), c.text) << "emptied later";
  }
  tw_test::TestAudioApp app(shaper_project(kNewestDocumentVersion, u"WaveShaper", u""));
  auto* editor = dynamic_cast<Ctl_WaveShape*>(app.module(u"Shaper"));
  for (int32_t i = 0; i < kWaveShapePoints; ++i) {
    EXPECT_FLOAT_EQ(editor->Points()[i].x, 10.0f * i) << i;
    EXPECT_FLOAT_EQ(editor->Points()[i].y, 100.0f - 10.0f * i) << i;
  }
}

// Drags on a 100 by 100 editor (no panel object): a pixel is one stored unit, and the point
// moves half as far as the pointer.
struct WaveShapeDrag : testing::Test {
  WaveShapeDrag() : app(shaper_project(kNewestDocumentVersion, u"WaveShaper", u"")) {
    editor = dynamic_cast<Ctl_WaveShape*>(app.module(u"Shaper"));
  }
  // Grabs point `index` where it is drawn and moves the pointer by (dx, dy) in `steps` steps.
  void drag(int32_t index, int32_t dx, int32_t dy, int32_t steps = 1) {
    const auto x = static_cast<int32_t>(editor->Points()[index].x);
    const auto y = static_cast<int32_t>(editor->Points()[index].y);
    editor->onLButtonDown(nullptr, 0, x, y);
    ASSERT_EQ(editor->DraggedPoint(), index);
    for (int32_t s = 1; s <= steps; ++s)
      editor->onMouseMove(nullptr, 0, x + dx * s / steps, y + dy * s / steps);
    editor->onLButtonUp(nullptr, 0, x + dx, y + dy);
    EXPECT_EQ(editor->DraggedPoint(), -1);
  }
  tw_test::TestAudioApp app;
  Ctl_WaveShape* editor = nullptr;
};

TEST_F(WaveShapeDrag, EndPointsStayOnTheirEdgesAndPointsKeepApart) {
  ASSERT_NE(editor, nullptr);
  drag(0, 60, 0, 3);
  EXPECT_EQ(editor->Points()[0].x, 0.0f);
  drag(10, -60, 0, 3);
  EXPECT_EQ(editor->Points()[10].x, 100.0f);
  // Point 5 (stored x 50) pushed far right stops one unit before point 6 (60), far left one
  // unit after point 4 (40).
  drag(5, 400, 0, 8);
  EXPECT_EQ(editor->Points()[5].x, 59.0f);
  drag(5, -400, 0, 8);
  EXPECT_EQ(editor->Points()[5].x, 41.0f);
  // Up and down beyond the edges: y stays 0..100.
  drag(3, 0, -400, 4);
  EXPECT_EQ(editor->Points()[3].y, 0.0f);
  drag(3, 0, 400, 4);
  EXPECT_EQ(editor->Points()[3].y, 100.0f);
  // A click beside every point grabs nothing.
  editor->onLButtonDown(nullptr, 0, 5, 50);
  EXPECT_EQ(editor->DraggedPoint(), -1);
}

TEST_F(WaveShapeDrag, ADragWritesOneDecimalPerCoordinate) {
  ASSERT_NE(editor, nullptr);
  // Point 5 from stored (50, 50) to (55, 40): the pointer moves (10, -20).
  drag(5, 10, -20);
  EXPECT_EQ(editor->Points()[5].x, 55.0f);
  EXPECT_EQ(editor->Points()[5].y, 40.0f);
  EXPECT_EQ(editor->ShapeText(),
            u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.5,1.0)(1.0,1.0)(2.0,2.0)"
            u"(3.0,3.0)(4.0,4.0)(5.0,5.0)");
}

// The running shaper follows a drag: the curve's point at 0 V raised to +1 V plays an input of
// 0 V as 1 V (0.1), and the transfer between the neighbours follows the new segments.
TEST(WaveShapeEditor, ARunningShaperFollowsADrag) {
  tw_test::TestAudioApp app(shaper_project(kNewestDocumentVersion, u"WaveShaper", u""));
  auto* editor = dynamic_cast<Ctl_WaveShape*>(app.module(u"Shaper"));
  ASSERT_NE(editor, nullptr);
  app.resume();
  EXPECT_NEAR(played(app), 0.2f, 1e-4f);
  // Point 7 (2 V in, 2 V out) up by 3 V: stored y 30 -> 0 means 5 V; the pointer moves 60 up.
  editor->onLButtonDown(nullptr, 0, 70, 30);
  editor->onMouseMove(nullptr, 0, 70, -30);
  editor->onLButtonUp(nullptr, 0, 70, -30);
  EXPECT_EQ(editor->Points()[7].y, 0.0f);
  app.idle();
  EXPECT_NEAR(played(app), 0.5f, 2e-3f);
}

TEST(WaveShapeEditor, TheFormulaEditorOffersNoDragging) {
  tw_test::TestAudioApp app(shaper_project(kNewestDocumentVersion, u"WaveShaper2", u"x"));
  auto* editor = dynamic_cast<Ctl_WaveShape2*>(app.module(u"Shaper"));
  ASSERT_NE(editor, nullptr);
  // "x" parses as no point at all, so every point is at stored (0, 0): a click there would
  // grab one in the point editor.
  editor->onLButtonDown(nullptr, 0, 0, 0);
  editor->onMouseMove(nullptr, 0, 40, 40);
  editor->onLButtonUp(nullptr, 0, 40, 40);
  EXPECT_EQ(editor->DraggedPoint(), -1);
  EXPECT_EQ(editor->ShapeText(), u"x");
}

}  // namespace
