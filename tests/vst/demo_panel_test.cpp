// The demo's panel in the editor (headless back end) beside what the host sees through the
// plug-in's entry: every value box reads the host's display text of its parameter in every
// program, with its text clear of the box's edge; a long program name ends with an ellipsis;
// each knob stands centred in the box the demo placed it in; the keyboard is whole keys wide.

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "gui/bmp_ctrl3.h"
#include "gui/frame_grab.h"
#include "gui/my_edit.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "gui_modules/ctl_keyboard2.h"
#include "gui_modules/ui_text_entry3.h"
#include "platform/ui/headless.h"
#include "tests/support/panel_test_bench.h"
#include "tests/vst/shell_fixture.h"
#include "tools/twdemo/demo_project.h"
#include "vst/tw_view.h"
#include "vst/tw_vst_editor.h"

using namespace vsttest;

namespace {

template <class T>
void find_all(CVisualOb* o, std::vector<T*>& out) {
  if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
  for (CVisualOb* c : o->Children()) find_all(c, out);
}

// The frame round a panel object: the module it shows.
control_frame_grab* frame_of(CVisualOb* o) {
  for (CVisualOb* p = o; p; p = p->GetParent())
    if (auto* f = dynamic_cast<control_frame_grab*>(p)) return f;
  return nullptr;
}

class DemoPanelTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    use_test_fonts();
    tw_vst_editor::SetBackendFactoryForTesting(
        [](uint64_t, std::string*) { return std::make_unique<ui::HeadlessBackend>(); });
    e = make(demo::demo_project_bytes({}));
    ASSERT_TRUE(e);
    ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x100001})), 1);
    e.dispatch(vst::effEditIdle);
  }
  void TearDown() override {
    if (e) e.dispatch(vst::effEditClose);
    e.close();
    tw_vst_editor::SetBackendFactoryForTesting({});
    ShellTest::TearDown();
  }
  tw_vst_editor& editor() { return *shell(e).editor(); }
  CVisualOb* panel() { return editor().view(); }
  // The value boxes by the title of their module.
  std::map<std::string, CMyEdit*> valueBoxes() {
    std::vector<CMyEdit*> edits;
    find_all(panel(), edits);
    std::map<std::string, CMyEdit*> out;
    for (CMyEdit* edit : edits)
      if (control_frame_grab* f = frame_of(edit))
        out[text::to_utf8(f->GetDocObject()->GetTitle())] = edit;
    return out;
  }

  Effect e;
};

TEST_F(DemoPanelTest, EveryValueBoxShowsTheHostsDisplayTextInEveryProgram) {
  const int32_t programs = e->numPrograms;
  ASSERT_EQ(programs, 8);
  for (int32_t program = 0; program < programs; ++program) {
    e.dispatch(vst::effSetProgram, 0, program);
    e.dispatch(vst::effEditIdle);
    PanelScope scope;
    const std::map<std::string, CMyEdit*> boxes = valueBoxes();
    ASSERT_EQ(boxes.size(), 5u);
    for (int32_t i = 0; i < e->numParams; ++i) {
      const std::string name = e.text(vst::effGetParamName, i);
      ASSERT_EQ(boxes.count(name), 1u) << name;
      EXPECT_EQ(text::to_utf8(boxes.at(name)->GetWindowText()), e.text(vst::effGetParamDisplay, i))
          << name << " in program " << program;
    }
    if (program == 1) {
      EXPECT_EQ(boxes.at("Attack")->GetWindowText(), u"0.50");
    }
    if (program == 2) {
      EXPECT_EQ(boxes.at("Attack")->GetWindowText(), u"0.0");
    }
  }
}

TEST_F(DemoPanelTest, ValueBoxTextKeepsClearOfTheBoxEdge) {
  PanelScope scope;
  editor().display()->paint();
  const ui::PixelBuffer& shown = *editor().view()->GetWnd()->picture();
  for (const auto& [name, box] : valueBoxes()) {
    const ui::Rect r = box->GetRectInWindow();
    ASSERT_GE(r.width(), 20) << name;
    // Inside the one-pixel border, the margin columns are the box's white on every row.
    for (int32_t x = r.left + 1; x < r.left + 1 + CMyEdit::kTextMargin; ++x)
      for (int32_t y = r.top + 1; y < r.bottom - 1; ++y)
        EXPECT_EQ(shown.pixel(x, y), 0xFFFFFFu) << name << " " << x - r.left << "," << y - r.top;
  }
}

// A program name wider than the 150-pixel title field shows its start and ends with an
// ellipsis: its letters keep inside the field's text area (3 pixels in) at both ends, where a
// centred name that is only clipped runs into both edges.
TEST_F(DemoPanelTest, ALongProgramNameShowsItsStartAndEndsWithAnEllipsis) {
  // As long as a host's program name goes (24 characters).
  e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>("IMMMMMMMMMMMMMMM Bass Mo"));
  e.dispatch(vst::effEditIdle);
  PanelScope scope;
  std::vector<ui_text_entry3*> fields;
  find_all(panel(), fields);
  ASSERT_EQ(fields.size(), 1u);
  auto* text = dynamic_cast<GuiPinIn<CString>*>(fields[0]->getGuiPin(ui_text_entry3::kText));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->getValue(), u"IMMMMMMMMMMMMMMM Bass Mo");
  editor().display()->paint();
  const ui::PixelBuffer& shown = *editor().view()->GetWnd()->picture();
  const ui::Rect r = fields[0]->GetRectInWindow();
  ASSERT_EQ(r.width(), 150);
  // The text is the only thing in the field lighter than the panel behind it.
  auto lit = [&](int32_t x) {
    for (int32_t y = r.top + 3; y < r.bottom - 3; ++y)
      if ((shown.pixel(x, y) & 0xFF) > 0xC0) return true;
    return false;
  };
  int32_t first = -1, last = -1;
  for (int32_t x = r.left; x < r.right; ++x)
    if (lit(x)) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0);
  EXPECT_GT(first, r.left + 3) << "the start shows";
  EXPECT_LT(last, r.right - 4) << "the end is the ellipsis, inside the field";
}

TEST_F(DemoPanelTest, KnobsStandCentredInTheirBoxesAndTheKeyboardEndsOnAWholeKey) {
  PanelScope scope;
  std::vector<CMyBmpCtrl3*> images;
  find_all(panel(), images);
  int32_t knobs = 0;
  for (CMyBmpCtrl3* image : images) {
    if (image->FilenamePin().getValue() != u"knob_med") continue;
    ++knobs;
    CDocOb* module = frame_of(image)->GetDocObject();
    const DocRect box = module->GetPlacement(kPanelView);
    const ui::Rect r = image->GetRectInWindow();
    EXPECT_EQ(r.left + r.width() / 2, (box.left + box.right) / 2)
        << text::to_utf8(module->GetTitle());
  }
  EXPECT_EQ(knobs, 5);
  std::vector<CMyOwnerDrawn*> drawn;
  find_all(panel(), drawn);
  int32_t keyboards = 0;
  for (CMyOwnerDrawn* o : drawn) {
    if (!dynamic_cast<Ctl_Keyboard2*>(o->GetDocObject())) continue;
    ++keyboards;
    const int32_t w = o->GetRect().width();
    EXPECT_EQ(Ctl_Keyboard2::keysWidth(w), w) << "no strip after the last key";
  }
  EXPECT_EQ(keyboards, 1);
}

}  // namespace
