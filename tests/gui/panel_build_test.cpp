// A project's panel built the way the editor builds it: grab frames round the stored panel
// rectangles, titles, a sub-container's controls shown on its parent, GUI pins wired panel to
// panel, a parameter-bound pin following its patch parameter, and the picture.

#include <gtest/gtest.h>

#include "core/container.h"
#include "core/document_loader.h"
#include "gui/control_group.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/panel_lock.h"
#include "gui/patch_automation_decorator.h"
#include "gui/text_label.h"
#include "patch/patch_parameter.h"
#include "tests/gui/test_panel_modules.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

using namespace guitest;

namespace {

// Synth: a value source wired to a value box (whose "Level" is a patch parameter), a module
// without a panel, and a sub-container "Panel" shown on its parent with a box of its own.
std::vector<uint8_t> fixture_project() {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* source = synth.module(u"TW Test Value Source", u"Source");
  CUG* box = synth.module(u"TW Test Value Box", u"Box");
  source->SetPlacement(kPanelView, {20, 20, 80, 32});
  box->SetPlacement(kPanelView, {120, 20, 180, 44});
  synth.connect(source, u"Value", box, u"Value In");
  synth.module(u"Float Adder2", u"Adder");
  auto& sub = synth.container(u"Panel");
  sub.self().GetPlug(2)->setDefault(u"1");  // input "Controls on Parent"
  sub.self().SetPlacement(kPanelView, {20, 80, 100, 120});
  CUG* inner = sub.module(u"TW Test Value Box", u"Inner");
  inner->SetPlacement(kPanelView, {40, 100, 100, 124});
  return b.bytes();
}

struct Fixture {
  Fixture() : project(tw_test::load_project(fixture_project(), doc)), bench({0, 0, 240, 170}) {
    view = bench.showProject(project);
  }
  CUG* module(CStringView title, CContainer* in = nullptr) {
    CContainer* c = in ? in : project.tree->hostContainer();
    for (CDocOb* d : c->Children())
      if (auto* m = dynamic_cast<CUG*>(d); m && m->GetTitle() == title) return m;
    return nullptr;
  }
  // The grab frame a module's panel representation sits in, searched below `o`.
  static control_frame_grab* frame_of(CVisualOb* o, CDocOb* doc) {
    if (auto* f = dynamic_cast<control_frame_grab*>(o); f && f->GetDocObject() == doc) return f;
    for (CVisualOb* c : o->Children())
      if (auto* f = frame_of(c, doc)) return f;
    return nullptr;
  }
  template <class T>
  static T* find(CVisualOb* o) {
    if (auto* t = dynamic_cast<T*>(o)) return t;
    for (CVisualOb* c : o->Children())
      if (T* t = find<T>(c)) return t;
    return nullptr;
  }

  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  CMyView* view = nullptr;
};

}  // namespace

TEST(PanelBuild, ModulesSitInGrabFramesRoundTheirStoredRectangles) {
  Fixture f;
  ASSERT_NE(f.view, nullptr);
  // The view sits under the contents view's patch automation decorator, at the root.
  EXPECT_NE(dynamic_cast<PatchAutomationDecorator_ui*>(f.view->GetParent()), nullptr);
  CUG* source = f.module(u"Source");
  CUG* box = f.module(u"Box");
  control_frame_grab* sourceFrame = Fixture::frame_of(f.view, source);
  control_frame_grab* boxFrame = Fixture::frame_of(f.view, box);
  ASSERT_NE(sourceFrame, nullptr);
  ASSERT_NE(boxFrame, nullptr);
  EXPECT_EQ(sourceFrame->GetRect(), (ui::Rect{12, 12, 88, 40}));
  EXPECT_EQ(boxFrame->GetRect().topLeft(), (ui::Point{112, 12}));
  EXPECT_EQ(sourceFrame->GetChild()->GetRect().topLeft(), (ui::Point{8, 8}));
  // The box shows its title above its bars; the module without a panel has no frame.
  auto* title = Fixture::find<CUGWndTitle>(boxFrame);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->GetText(), u"Box");
  EXPECT_EQ(Fixture::frame_of(f.view, f.module(u"Adder")), nullptr);
  // The handle map of the root knows both panel modules.
  PanelHandleMap* handles = f.bench.root().GetHandleMap();
  EXPECT_EQ(handles->count(source->getHandle()), 1u);
  EXPECT_EQ(handles->count(box->getHandle()), 1u);
}

TEST(PanelBuild, ASubContainerShowsItsControlsOnItsParent) {
  Fixture f;
  auto* sub = dynamic_cast<CContainer*>(f.module(u"Panel"));
  ASSERT_NE(sub, nullptr);
  control_frame_grab* frame = Fixture::frame_of(f.view, sub);
  ASSERT_NE(frame, nullptr);
  auto* group = dynamic_cast<control_group_auto_size*>(frame->GetChild());
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->IsShown());
  CUG* inner = f.module(u"Inner", sub);
  control_frame_grab* innerFrame = Fixture::frame_of(group, inner);
  ASSERT_NE(innerFrame, nullptr);
  // The group's top-left is the top-left of its controls: the inner box shows at the
  // sub-container's own panel rectangle.
  ui::Point origin{0, 0};
  {
    PanelScope scope;
    innerFrame->GetChild()->MapPointTo(f.view, origin);
  }
  EXPECT_EQ(origin, (ui::Point{20, 80}));
  // Its unconnected input took its default text.
  auto* innerView = Fixture::find<ValueView>(innerFrame);
  ASSERT_NE(innerView, nullptr);
  EXPECT_FLOAT_EQ(innerView->Value(0), 0.25f);
  // Turning "Controls on Parent" off hides them.
  group->ControlsOnParent().setValueFromText(u"0");
  EXPECT_FALSE(group->IsShown());
}

TEST(PanelBuild, GuiPinsAreWiredAndFollowTheirParameter) {
  Fixture f;
  CUG* box = f.module(u"Box");
  auto* boxView = Fixture::find<ValueView>(Fixture::frame_of(f.view, box));
  ASSERT_NE(boxView, nullptr);
  // Clicking the source halfway along sets its output, which the box's input follows.
  f.bench.click(20 + 30, 26);
  EXPECT_NEAR(boxView->Value(0), 0.5f, 0.02f);
  // The box's "Level" follows its patch parameter both ways.
  PatchParameter_base* level = f.project.root()->GetPatchManager()->FindParameter(box, 0);
  ASSERT_NE(level, nullptr);
  level->setValue(level->effectiveProgram(), 0.75f);
  EXPECT_FLOAT_EQ(boxView->Value(1), 0.75f);
  boxView->getGuiPin(1)->setValueFromText(u"0.125");
  std::vector<uint8_t> value = level->getField(FT_VALUE, 0, -1);
  ASSERT_EQ(value.size(), 4u);
  float stored = 0;
  std::memcpy(&stored, value.data(), 4);
  EXPECT_FLOAT_EQ(stored, 0.125f);

  // A module whose pins changed is rebuilt in place, entered in the handle map and wired again.
  f.project.tree->hostContainer()->notify(DN_PLUGS_CHANGED,
                                          reinterpret_cast<intptr_t>(static_cast<CDocOb*>(box)));
  auto* rebuilt = Fixture::find<ValueView>(Fixture::frame_of(f.view, box));
  ASSERT_NE(rebuilt, nullptr);
  ASSERT_NE(rebuilt, boxView);
  EXPECT_EQ(f.bench.root().GetHandleMap()->at(box->getHandle()), static_cast<HasGuiPins*>(rebuilt));
  f.bench.click(20 + 15, 26);
  EXPECT_NEAR(rebuilt->Value(0), 0.25f, 0.02f);
  EXPECT_FLOAT_EQ(rebuilt->Value(1), 0.125f);
}

TEST(PanelBuild, TheFixturePanelMatchesItsGolden) {
  Fixture f;
  f.bench.click(20 + 45, 26);
  PatchParameter_base* level =
      f.project.root()->GetPatchManager()->FindParameter(f.module(u"Box"), 0);
  ASSERT_NE(level, nullptr);
  level->setValue(level->effectiveProgram(), 0.5f);
  EXPECT_TRUE(f.bench.matchesGolden(f.bench.render(), "project_panel"));
}

TEST(PanelBuild, TheRootPanelFollowsTheWindowSize) {
  Fixture f;
  f.bench.window().setRect({0, 0, 300, 200});
  EXPECT_EQ(f.view->GetParent()->GetRect(), (ui::Rect{0, 0, 300, 200}));
}
