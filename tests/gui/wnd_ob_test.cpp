// Window objects: painting through the shared 128 by 128 back buffer, placement without a
// window, repainting on a move, context menus and tool tips from the window handlers, and the
// scrolling frame's bars, wheel and auto-scroll.

#include <gtest/gtest.h>

#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui/scroll_decorator.h"
#include "gui/wnd_ob.h"
#include "platform/ui/dc.h"
#include "platform/ui/headless.h"
#include "platform/ui/menu.h"
#include "platform/ui/tool_tip.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

// A window object without a window (or with one the test gives it) that records the tiles it
// paints: each tile's panel origin and clip box.
class TileLog : public CWndOb {
 public:
  // The children go here, while the override of CreateChildIterator and the list it reads still
  // exist; once the base destructor runs, both are gone.
  ~TileLog() override { DeleteOwnedChildren(); }
  ui::Window* GetWnd() override { return window.get(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
  // The viewport origin is the tile's panel position negated: an origin of (-136, -8) is logged as
  // {136, 8}. The base call then does the real painting, so a test can check the pixels too.
  void PaintTile(ui::DeviceContext& dc) override {
    const ui::Point o = dc.viewportOrigin();
    tiles.push_back({-o.x, -o.y, dc.clipBox()});
    CWndOb::PaintTile(dc);
  }
  struct Tile {
    int32_t x, y;
    ui::Rect clip;
  };
  std::vector<Tile> tiles;
  std::vector<CVisualOb*> children;
  // Empty unless a test fills it; GetWnd() then returns null, which is the windowless case.
  std::unique_ptr<ui::Window> window;
};

// A panel object that offers one context-menu entry.
template <class Base>
class WithMenu : public Base {
 public:
  explicit WithMenu(CString text) : text_(std::move(text)) {}
  void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
    b->addItem(this, 1, text_, 100);
    Base::AddContextMenuItems(b, x, y);
  }

 private:
  CString text_;
};

std::vector<CString> open_menu_texts(PanelTestBench& bench) {
  std::vector<CString> texts;
  std::vector<ui::Window*> menus = bench.display().openMenus();
  if (menus.empty()) return texts;
  for (const ui::Menu::Item& item : bench.display().menuOf(menus.back())->items())
    texts.push_back(item.text);
  return texts;
}

}  // namespace

// The clip box starts at 10, which rounds down to 8 on the grid of 4. From there tiles step by 128
// while they still touch the box: 8, 136 and 264 lie left of 300, and 8 and 136 lie above 140.
// That gives three columns by two rows, painted row by row.
TEST(WndOb, RepaintCoversTheClipBoxInTilesOnAFourPixelGrid) {
  TileLog o;
  auto* box = new Box(nullptr, ui::rgb(200, 30, 30));
  o.AddOwnedChild(box);
  box->SetRect({0, 0, 400, 300});
  box->Open();
  o.Open();
  ui::PixelBuffer target(400, 300);
  target.fill(0);
  {
    ui::DeviceContext dc(target, ui::Region(ui::Rect{10, 10, 300, 140}));
    o.HandlePaint(dc);
  }
  std::vector<std::pair<int32_t, int32_t>> origins;
  for (const auto& t : o.tiles) origins.push_back({t.x, t.y});
  EXPECT_EQ(origins, (std::vector<std::pair<int32_t, int32_t>>{
                         {8, 8}, {136, 8}, {264, 8}, {8, 136}, {136, 136}, {264, 136}}));
  // Each tile draws only its part of the clip box; the last row is 4 pixels high.
  EXPECT_EQ(o.tiles[0].clip, (ui::Rect{10, 10, 136, 136}));
  EXPECT_EQ(o.tiles[5].clip, (ui::Rect{264, 136, 300, 140}));
  // What the tiles drew lands in the clip box and nowhere else.
  EXPECT_EQ(target.pixel(10, 10), 0xC81E1Eu);
  // Right and bottom edges are exclusive: 299 and 139 are the last painted column and row, 300 and
  // 140 the first untouched ones.
  EXPECT_EQ(target.pixel(299, 139), 0xC81E1Eu);
  EXPECT_EQ(target.pixel(9, 10), 0u);
  EXPECT_EQ(target.pixel(300, 139), 0u);
  EXPECT_EQ(target.pixel(299, 140), 0u);
}

TEST(WndOb, WithoutItsWindowItKeepsItsRectangle) {
  TileLog o;
  // With no window to ask, the stored rectangle answers: 55 - 5 gives the width 50 and 36 - 6 the
  // height 30. PanelToScreen has no window offset to add and returns its point unchanged.
  o.SetRect({5, 6, 55, 36});
  EXPECT_EQ(o.GetRect(), (ui::Rect{5, 6, 55, 36}));
  EXPECT_EQ(o.GetLocalRect(), (ui::Rect{0, 0, 50, 30}));
  EXPECT_EQ(o.PanelToScreen(3, 4), (ui::Point{3, 4}));
}

TEST(WndOb, RepaintOnResizeRepaintsAMoveAlone) {
  for (bool flag : {false, true}) {
    ui::HeadlessDisplay screen;
    TileLog o;
    // The object is declared after the screen, so the window it owns is destroyed before the
    // display it was created on.
    o.window =
        std::make_unique<ui::Window>(screen.display(), nullptr, ui::Rect{100, 100, 200, 160});
    o.SetFlag(VO_REPAINT_ON_RESIZE, flag);
    o.SetRect({100, 100, 200, 160});
    screen.display().paint();
    // Counted after a first paint has used up what creating and placing the window caused, so the
    // difference below belongs to the move alone.
    const int32_t before = screen.backend().presentCount();
    o.SetRect({130, 100, 230, 160});
    screen.display().paint();
    EXPECT_EQ(o.window->rect(), (ui::Rect{130, 100, 230, 160}));
    EXPECT_EQ(screen.backend().presentCount() - before, flag ? 1 : 0) << flag;
  }
}

TEST(WndOb, TheSharedBackBufferLivesWithTheWindowObjects) {
  ASSERT_EQ(CWndOb::BackBufferUsers(), 0);
  EXPECT_EQ(CWndOb::BackBuffer(), nullptr);
  // The second round shows that the buffer is made again after its last user has gone.
  for (int round = 0; round < 2; ++round) {
    auto first = std::make_unique<TileLog>();
    ui::PixelBuffer* buffer = CWndOb::BackBuffer();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width(), 128);
    EXPECT_EQ(buffer->height(), 128);
    {
      TileLog second;
      EXPECT_EQ(CWndOb::BackBuffer(), buffer);
      EXPECT_EQ(CWndOb::BackBufferUsers(), 2);
    }
    EXPECT_EQ(CWndOb::BackBuffer(), buffer);
    first.reset();
    EXPECT_EQ(CWndOb::BackBuffer(), nullptr);
  }
}

TEST(WndOb, NoContextMenuWhileAControlHoldsTheMouse) {
  for (bool captured : {false, true}) {
    PanelTestBench bench({0, 0, 200, 120});
    auto* box = bench.add(new WithMenu<Box>(u"Edit"), {10, 10, 60, 40});
    if (captured) {
      PanelScope scope;
      box->CaptureMouse();
    }
    bench.rightClick(20, 20);
    EXPECT_EQ(bench.display().openMenus().empty(), captured) << captured;
    PanelScope scope;
    box->ReleaseMouse();
  }
}

// The label's corner (5, 5) is relative to the group at (10, 10), so it covers (15, 15) to (70,
// 40) on the panel and takes the click at (20, 20). The flag passes the request up: the label's
// entry stays out and the group becomes the context menu object.
TEST(WndOb, AMenuToParentObjectCollectsItsAncestorsEntriesNotItsOwn) {
  PanelTestBench bench({0, 0, 200, 120});
  auto* group = bench.add(new WithMenu<Group>(u"Group entry"), {10, 10, 150, 100});
  auto* label = bench.add(new WithMenu<Box>(u"Label entry"), {5, 5, 60, 30}, group);
  label->SetFlag(VO_MENU_TO_PARENT, true);
  bench.rightClick(20, 20);
  EXPECT_EQ(open_menu_texts(bench), std::vector<CString>{u"Group entry"});
  EXPECT_EQ(CVisualOb::GetContextMenuObject(), group);
}

namespace {
class HintBox : public Box {
 public:
  CString GetHint() override {
    CString hint;
    for (int i = 0; i < 60; ++i) hint += u"hint ";
    return hint;  // 300 characters
  }
};
}  // namespace

TEST(WndOb, ALongHintWrapsAtTheTipWidth) {
  PanelTestBench bench({0, 0, 200, 120});
  auto* box = bench.add(new HintBox, {10, 10, 60, 40});
  box->SetFlag(VO_TOOLTIP, true);
  bench.move(20, 20);
  ui::ToolTip* tip = bench.root().GetToolTip();
  ASSERT_NE(tip, nullptr);
  EXPECT_FALSE(tip->isVisible());
  bench.advance(ui::kToolTipDelayMs + 10);
  ASSERT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->text().size(), 300u);
  EXPECT_EQ(tip->maxTipWidth(), CWndOb::kToolTipWidth);
  EXPECT_LE(tip->rect().width(), CWndOb::kToolTipWidth + 6);
  EXPECT_GT(tip->rect().height(), 10 * 12);  // many lines
  // Off the tool, the tip goes; an object without VO_TOOLTIP shows none.
  bench.move(150, 100);
  EXPECT_FALSE(tip->isVisible());
  // The same hover and wait as before, so the cleared flag is what keeps the tip away.
  box->SetFlag(VO_TOOLTIP, false);
  bench.move(20, 20);
  bench.advance(ui::kToolTipDelayMs + 10);
  EXPECT_FALSE(tip->isVisible());
}

namespace {

class Clickable : public Box {
 public:
  bool WantsMouse() override { return true; }
};

class Content : public Group {
 public:
  // Ignores the size offered, so the content stays larger than the 400 by 300 frame and both bars
  // are needed.
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = {1000, 500}; }
};

// A scrolling frame of 400 by 300 over content of 1000 by 500 (mode 2: the union of the
// child's children).
struct ScrollFixture {
  // Ownership runs down from the frame: it owns the content, which owns the box. The tree is
  // complete and measured before the bench places it.
  ScrollFixture() : bench({0, 0, 420, 320}) {
    PanelScope scope;
    frame = new ScrollDecorator;
    auto* content = new Content;
    frame->AddOwnedChild(content);
    box = new Clickable;
    content->AddOwnedChild(box);
    box->SetRect({0, 0, 1000, 500});
    frame->RecalcExtent(400, 300);
    bench.add(frame, {0, 0, 400, 300});
  }
  ui::Point scroll() { return frame->GetScrollOffset(); }
  PanelTestBench bench;
  ScrollDecorator* frame;
  Box* box;
};

constexpr int32_t kBar = ui::kScrollBarSize;

}  // namespace

TEST(ScrollDecorator, ContentLargerThanTheFrameShowsBothBars) {
  ScrollFixture f;
  // What stays hidden is the content minus the visible area, which the bars narrow by kBar: 600 +
  // kBar across and 200 + kBar down. A bar's page is a quarter of that, and max adds the page on
  // top, so max minus page gives the hidden part again.
  const int32_t c = 1000 - (400 - kBar), d = 500 - (300 - kBar);
  EXPECT_TRUE(f.frame->HorizontalBar().enabled);
  EXPECT_TRUE(f.frame->VerticalBar().enabled);
  EXPECT_EQ(f.frame->HorizontalBar().max, c + c / 4);
  EXPECT_EQ(f.frame->HorizontalBar().page, c / 4);
  EXPECT_EQ(f.frame->VerticalBar().max, d + d / 4);
  EXPECT_EQ(f.frame->VerticalBar().page, d / 4);
  EXPECT_EQ(f.frame->ClientArea(), (ui::Rect{0, 0, 400 - kBar, 300 - kBar}));
  // The content fits once the frame is large enough: no bars.
  PanelScope scope;
  f.frame->SetRect({0, 0, 1000, 500});
  EXPECT_FALSE(f.frame->HorizontalBar().enabled);
  EXPECT_FALSE(f.frame->VerticalBar().enabled);
}

TEST(ScrollDecorator, BarRequestsMoveWithinTheLimit) {
  const int32_t c = 1000 - (400 - kBar);
  const int32_t limit = c + c / 4 - c / 4 + 1;
  // A line is 10 and a page step is one less than the bar's page. Going up from 5 is held at 0,
  // and a thumb of 5000 at the limit, which is max minus page plus 1. SB_THUMBPOSITION and
  // SB_ENDSCROLL move nothing, even with a thumb of 300.
  struct Case {
    int32_t from, code, thumb, to;
  } cases[] = {
      {0, ui::SB_LINEDOWN, 0, 10},           {5, ui::SB_LINEUP, 0, 0},
      {0, ui::SB_PAGEDOWN, 0, c / 4 - 1},    {0, ui::SB_THUMBTRACK, 300, 300},
      {0, ui::SB_THUMBTRACK, 5000, limit},   {limit, ui::SB_LINEDOWN, 0, limit},
      {100, ui::SB_THUMBPOSITION, 300, 100}, {100, ui::SB_ENDSCROLL, 0, 100},
  };
  ScrollFixture f;
  PanelScope scope;
  for (const Case& k : cases) {
    f.frame->SetScrollPosition(k.from, 0);
    f.frame->ScrollBy(0, k.code, k.thumb);
    EXPECT_EQ(f.scroll().x, k.to) << "code " << k.code << " from " << k.from;
  }
}

TEST(ScrollDecorator, ClicksOnTheBarAndTheWheelScroll) {
  ScrollFixture f;
  // The vertical bar's lower arrow.
  f.bench.click(400 - kBar / 2, 300 - kBar - kBar / 2);
  // The click's y skips the lowest kBar pixels, the corner where the two bars meet, and hits the
  // middle of the square above it. One arrow click is one line, 10.
  EXPECT_EQ(f.scroll(), (ui::Point{0, 10}));
  // A wheel notch up at 50 stops at 0; a notch down near the end stops at the bar's limit.
  {
    PanelScope scope;
    f.frame->SetScrollPosition(0, 50);
  }
  f.bench.wheel(200, 150, ui::WHEEL_DELTA);
  EXPECT_EQ(f.scroll().y, 0);
  const int32_t limit = f.frame->VerticalBar().limit();
  {
    PanelScope scope;
    f.frame->SetScrollPosition(0, limit - 20);
  }
  f.bench.wheel(200, 150, -ui::WHEEL_DELTA);
  EXPECT_EQ(f.scroll().y, limit);
  // Scrolled content is hit and drawn at its scrolled place.
  f.box->presses.clear();
  f.bench.click(30, 40);
  ASSERT_EQ(f.box->presses.size(), 1u);
  // The press arrives in content coordinates, so the scrolled distance is added to the panel's y
  // of 40.
  EXPECT_EQ(f.box->presses[0], (ui::Point{30, 40 + limit}));
}

TEST(ScrollDecorator, AutoScrollStepsTowardsTheEdgeThePointerIsNear) {
  ScrollFixture f;
  {
    PanelScope scope;
    f.frame->StartAutoScroll();
  }
  EXPECT_TRUE(f.frame->AutoScrollRunning());
  f.bench.move(200, 300 - kBar - 5);  // near the bottom of the visible area
  // One timer period gives one step; x at 200 is far from both sides, so the step is purely
  // vertical.
  f.bench.advance(ScrollDecorator::kAutoScrollMs);
  {
    PanelScope scope;
    // The delta is the content's movement, so its sign is opposite to the offset: scrolling down
    // by 10 shifts the content by -10. Taking it resets it, hence zero on the second call.
    EXPECT_EQ(f.frame->TakeScrollDelta(), (ui::Point{0, -10}));
    EXPECT_EQ(f.frame->TakeScrollDelta(), (ui::Point{0, 0}));
  }
  EXPECT_EQ(f.scroll(), (ui::Point{0, 10}));
  f.bench.release(200, 200);
  EXPECT_FALSE(f.frame->AutoScrollRunning());
}
