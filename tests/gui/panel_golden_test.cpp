// A small panel rendered headless and compared with its golden picture: borders (plain and
// sizable), a selected grab frame round a control, a selected and an unselected cable, a text
// label, and an open context menu with a sub-menu and a check mark.

#include <gtest/gtest.h>

#include "gui/border.h"
#include "gui/context_menu.h"
#include "gui/frame_grab.h"
#include "gui/multi_line.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

class Label : public CPaintObject {
 public:
  explicit Label(CString text) : text_(std::move(text)) {}
  void OnDraw(ui::DeviceContext& dc) override {
    ui::LogicalFont lf;
    lf.height = -12;
    lf.face = u"Arial";
    ui::FontRef old = dc.selectFont(ui::FontSystem::instance().create(lf));
    dc.setBkMode(ui::TRANSPARENT);
    dc.setTextColour(ui::rgb(0, 0, 0));
    ui::Rect r = GetLocalRect();
    dc.drawText(text_, r, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
    dc.selectFont(old);
  }
  void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
    b->addItem(this, 1, u"Edit", 100);
    b->addItem(this, 2, u"Learn", 100, CMK_CHECKED);
    b->addItem(this, 0, u"Appearance", 100, CMK_SUB_BEGIN);
    b->addItem(this, 3, u"Knob", 100, CMK_CHECKED);
    b->addItem(this, 4, u"Slider", 100);
    b->addItem(this, 0, u"", 100, CMK_SUB_END);
    b->addItemWithId(this, kAboutCommandId, u"About...", 200);
    CPaintObject::AddContextMenuItems(b, x, y);
  }

 private:
  CString text_;
};

}  // namespace

TEST(PanelGoldenTest, SmallPanel) {
  PanelTestBench bench({0, 0, 240, 160});
  auto* plain = bench.add(new CBorder, {10, 10, 110, 50});
  bench.add(new Label(u"Plain border"), {1, 1, 99, 39}, plain);
  auto* sizable = new CBorder;
  sizable->SetFlag(VO_SIZABLE_X, true);
  bench.add(sizable, {130, 10, 230, 50});
  bench.add(new Box(nullptr, ui::rgb(250, 230, 150)), {3, 3, 97, 37}, sizable);

  FakeDoc doc;
  ui::Rect r{30, 80, 90, 110};
  auto* frame = bench.add(new control_frame_grab(&doc, r), r);
  bench.add(new Label(u"Gain"), {8, 8, 68, 38}, frame);

  for (bool selected : {false, true}) {
    auto* cable = new MultiLine;
    cable->colour = selected ? ui::rgb(200, 0, 0) : ui::rgb(0, 90, 200);
    cable->SetStart(120, selected ? 140 : 70);
    cable->AddPoint(170, selected ? 100 : 120);
    cable->AddPoint(230, selected ? 150 : 80);
    bench.add(cable, {});
    PanelScope scope;
    cable->SetSelected(selected);
  }
  {
    PanelScope scope;
    frame->SetSelected(true);
  }
  EXPECT_TRUE(bench.matchesGolden(bench.render(), "gui/small_panel"));

  bench.rightClick(60, 95);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  ASSERT_TRUE(bench.pointMenuItem(2));  // opens "Appearance"
  ASSERT_EQ(bench.display().openMenus().size(), 2u);
  EXPECT_TRUE(bench.matchesGolden(bench.render({0, 0, 360, 260}), "gui/small_panel_menu"));
}
