// The structure view on the panel test bench: every module in its frame at its structure
// placement under its title, the frame and the module's placement kept in step both ways, a
// placement in another view kind leaving the frame where it is, and what the view looks like.

#include <gtest/gtest.h>

#include <vector>

#include "core/container.h"
#include "gui/ctl_wnd.h"
#include "gui/panel_lock.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

namespace {

struct StructureView {
  StructureView() : bench({0, 0, 420, 220}) {
    use_test_fonts();
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* keys = synth.module(u"KeyBoard", u"Keys");
    CUG* monitor = synth.module(u"Monitor", u"Mon");
    CUG* analyser = synth.module(u"Freq Analyser", u"Spectrum");
    keys->SetPlacement(kStructureView, {10, 10, 250, 60});
    monitor->SetPlacement(kStructureView, {270, 10, 410, 100});
    analyser->SetPlacement(kStructureView, {40, 110, 260, 210});
    keys->SetPlacement(kPanelView, {0, 0, 200, 30});
    project = tw_test::load_project(b.bytes(), doc);
    for (CDocOb* child : project.root()->Children())
      if (auto* c = dynamic_cast<CContainer*>(child)) synthContainer = c;
    bench.root().SetViewType(kStructureView);
    view = bench.showContainer(synthContainer);
  }
  CUG* module(const char16_t* title) {
    for (CDocOb* child : synthContainer->Children())
      if (child->GetTitle() == title) return dynamic_cast<CUG*>(child);
    return nullptr;
  }
  std::vector<Ctl_Wnd*> frames() {
    std::vector<Ctl_Wnd*> out;
    PanelScope scope;
    for (CVisualOb* child : view->Children())
      if (auto* frame = dynamic_cast<Ctl_Wnd*>(child)) out.push_back(frame);
    return out;
  }
  Ctl_Wnd* frameOf(CUG* module) {
    for (Ctl_Wnd* f : frames())
      if (f->GetModule() == module) return f;
    return nullptr;
  }

  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  CContainer* synthContainer = nullptr;
  CMyView* view = nullptr;
};

ui::Rect rect_of(const DocRect& r) { return {r.left, r.top, r.right, r.bottom}; }

TEST(StructureView, EachModuleShowsInItsFrameAtItsStructurePlacement) {
  StructureView s;
  ASSERT_NE(s.view, nullptr);
  // One frame per module that shows in a structure view (the container's IO module too).
  size_t shown = 0;
  for (CDocOb* child : s.synthContainer->Children())
    shown += dynamic_cast<CUG*>(child) && (child->GetModuleFlags() & kStructureView) ? 1 : 0;
  EXPECT_EQ(s.frames().size(), shown);
  for (const char16_t* title : {u"Keys", u"Mon", u"Spectrum"}) {
    CUG* m = s.module(title);
    ASSERT_NE(m, nullptr);
    Ctl_Wnd* frame = s.frameOf(m);
    ASSERT_NE(frame, nullptr) << text::to_utf8(title);
    PanelScope scope;
    EXPECT_EQ(frame->GetRect().topLeft(), rect_of(m->GetPlacement(kStructureView)).topLeft());
    EXPECT_TRUE(frame->TestFlag(VO_MOVABLE | VO_TOOLTIP | VO_OWNED));
    EXPECT_EQ(frame->GetHint(), u"");
    EXPECT_FALSE(frame->Children().empty());
  }
}

TEST(StructureView, FrameAndPlacementFollowEachOther) {
  StructureView s;
  CUG* keys = s.module(u"Keys");
  Ctl_Wnd* frame = s.frameOf(keys);
  ASSERT_NE(frame, nullptr);
  PanelScope scope;
  // Told of a placement in the panel view: the frame keeps its rectangle.
  const ui::Rect before = frame->GetRect();
  keys->SetPlacement(kPanelView, {300, 300, 400, 320});
  EXPECT_EQ(frame->GetRect(), before);
  // Told of a new structure placement: the frame moves there.
  keys->SetPlacement(kStructureView, {60, 70, 200, 110});
  EXPECT_EQ(frame->GetRect(), (ui::Rect{60, 70, 200, 110}));
  // Moving the frame stores the placement in the module.
  frame->SetRect({5, 6, 150, 40});
  EXPECT_EQ(keys->GetPlacement(kStructureView), (DocRect{5, 6, 150, 40}));
  EXPECT_EQ(keys->GetPlacement(kPanelView), (DocRect{300, 300, 400, 320}));
}

TEST(StructureView, ADeletedModuleTakesItsFrameAlong) {
  StructureView s;
  CUG* monitor = s.module(u"Mon");
  ASSERT_NE(s.frameOf(monitor), nullptr);
  const size_t before = s.frames().size();
  monitor->Delete();
  EXPECT_EQ(s.frames().size(), before - 1);
  EXPECT_EQ(s.frameOf(monitor), nullptr);
}

TEST(StructureView, Picture) {
  StructureView s;
  EXPECT_TRUE(s.bench.matchesGolden(s.bench.render(), "gui/structure_view"));
}

}  // namespace
