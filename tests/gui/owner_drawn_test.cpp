// Owner-drawn panel objects (windowed and windowless) and the load meter: what the owner
// receives and where, the size limits, the owner's context-menu entries before its ancestors'
// and its commands reaching the document object, keys reaching the owner exactly once, repaints on
// the owner's notification, an owner that goes away, and the meter's bar.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/notifier.h"
#include "core/owner_drawn.h"
#include "core/panel_bridge.h"
#include "gui/context_menu.h"
#include "gui/cpu_load_wnd.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

// An owner that records what it hears and paints itself in one colour.
class Owner : public Notifier, public hasOwnerDrawn {
 public:
  explicit Owner(bool windowed, int32_t w = 120, int32_t h = 19)
      : hasOwnerDrawn(this, windowed), w_(w), h_(h) {}
  ~Owner() override { notifyUntilEmpty(DN_DESTROYING); }

  void onLButtonDown(CVisualOb* o, uint32_t, int32_t x, int32_t y) override {
    log.push_back("down " + std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(o, object);
  }
  void onLButtonUp(CVisualOb*, uint32_t, int32_t x, int32_t y) override {
    log.push_back("up " + std::to_string(x) + "," + std::to_string(y));
  }
  void onKeyDown(CVisualOb*, int32_t key, int32_t, uint32_t) override {
    log.push_back("key " + std::to_string(key));
  }
  void paint(CVisualOb*, ui::DeviceContext& dc) override {
    ++paints;
    dc.fillSolidRect({0, 0, 4, 4}, ui::rgb(250, 40, 10));
  }
  void onVisualOpened(CVisualOb*) override { log.push_back("opened"); }
  void onVisualClosed(CVisualOb*) override { log.push_back("closed"); }
  void onVisualCreated(CVisualOb* o) override {
    object = o;
    log.push_back("created");
  }
  void getDefaultSize(int32_t& w, int32_t& h) override {
    w = w_;
    h = h_;
  }

  std::vector<std::string> log;
  CVisualOb* object = nullptr;
  int32_t paints = 0;

 private:
  int32_t w_, h_;
};

struct Bench {
  Bench() : bench({0, 0, 200, 120}) { group = bench.add(new Group, {0, 0, 200, 120}); }
  // The owner's panel object in the group at the rectangle, opened.
  CVisualOb* show(Owner& owner, ui::Rect r) {
    PanelScope scope;
    CVisualOb* o = owner.createPanelObject(group);
    o->SetRect(r);
    o->Open();
    return o;
  }
  PanelTestBench bench;
  Group* group;
};

}  // namespace

TEST(OwnerDrawn, MadeForItsOwnerWithItsFlags) {
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "windowless");
    Bench b;
    b.group->SetFlag(VO_SIZABLE_Y, true);
    Owner owner(windowed);
    CVisualOb* o = b.show(owner, {10, 10, 110, 29});
    EXPECT_EQ(o, owner.object);
    EXPECT_EQ(o->GetParent(), b.group);
    EXPECT_EQ(dynamic_cast<CMyOwnerDrawn*>(o) != nullptr, windowed);
    EXPECT_EQ(dynamic_cast<CMyOwnerDrawn2*>(o) != nullptr, !windowed);
    // Filling both ways, the parent's sizable pair (either bit sets both), repaint on resize,
    // owned; not VO_MENU_TO_PARENT (its owner adds context-menu entries).
    EXPECT_EQ(o->GetFlags() & ~uint32_t(VO_OPEN | VO_OWNED),
              uint32_t(VO_FILL_X | VO_FILL_Y | VO_SIZABLE_X | VO_SIZABLE_Y | VO_REPAINT_ON_RESIZE));
    EXPECT_TRUE(o->WantsMouse());
    EXPECT_EQ(owner.log, (std::vector<std::string>{"created", "opened"}));
    EXPECT_TRUE(owner.isSubscribed(o));
    // Never more than the owner's default size, never less than 1 by 1.
    PanelScope scope;
    EXPECT_EQ(o->RecalcExtent(300, 200), (ui::Size{120, 19}));
    EXPECT_EQ(o->RecalcExtent(50, 10), (ui::Size{50, 10}));
    EXPECT_EQ(o->RecalcExtent(0, -4), (ui::Size{1, 1}));
    o->Close();
    EXPECT_EQ(owner.log.back(), "closed");
  }
  // Without the parent's sizable bits the object is not sizable.
  Bench b;
  Owner owner(false);
  EXPECT_FALSE(b.show(owner, {0, 0, 10, 10})->TestFlag(VO_SIZABLE_X | VO_SIZABLE_Y));
}

TEST(OwnerDrawn, MouseAndPaintingReachTheOwnerInItsCoordinates) {
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "windowless");
    Bench b;
    Owner owner(windowed);
    b.show(owner, {30, 20, 130, 39});
    owner.log.clear();
    b.bench.click(35, 27);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"down 5,7", "up 5,7"}));
    // The press reached the parent as a click, like any panel object's.
    EXPECT_EQ(b.group->clicked.size(), 1u);
    const ui::PixelBuffer picture = b.bench.render();
    EXPECT_GT(owner.paints, 0);
    EXPECT_EQ(picture.pixel(31, 21), ui::pixel_of(ui::rgb(250, 40, 10)));
    EXPECT_EQ(picture.pixel(35, 25), windowed ? 0u : picture.pixel(150, 100));  // black window
  }
}

TEST(OwnerDrawn, ARightClickCollectsTheOwnersEntriesBeforeItsAncestors) {
  // A group with an entry of its own; an owner whose checked entry reaches its document object.
  struct MenuGroup : Group {
    void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
      b->addItemWithId(this, 34001, u"Group entry", 50);
      Group::AddContextMenuItems(b, x, y);
    }
  };
  struct MenuOwner : Owner {
    using Owner::Owner;
    void addContextMenuItems(CVisualOb* o, IContextMenuBuilder* b, int32_t x, int32_t y) override {
      log.push_back("menu " + std::to_string(x) + "," + std::to_string(y));
      panel_bridge()->addContextMenuItem(b, o, 34002, u"Owner entry", 100, true);
    }
  };
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "windowless");
    FakeDoc doc;
    PanelTestBench bench({0, 0, 200, 120});
    auto* group = bench.add(new MenuGroup, {0, 0, 200, 120});
    MenuOwner owner(windowed);
    {
      PanelScope scope;
      CVisualOb* o = owner.createPanelObject(group);
      o->SetRect({30, 20, 130, 39});
      o->SetDocObject(&doc);
      o->Open();
    }
    owner.log.clear();
    bench.rightClick(35, 27);
    EXPECT_EQ(owner.log, (std::vector<std::string>{"menu 5,7"}));
    const std::vector<ui::Window*> menus = bench.display().openMenus();
    ASSERT_EQ(menus.size(), 1u);
    const auto& items = bench.display().menuOf(menus[0])->items();
    ASSERT_EQ(items.size(), 3u);  // the group's, a separator, the owner's
    EXPECT_EQ(items[0].text, u"Group entry");
    EXPECT_EQ(items[2].text, u"Owner entry");
    EXPECT_TRUE(items[2].checked);
    ASSERT_TRUE(bench.chooseMenuItem(2));
    ASSERT_EQ(doc.commands.size(), 1u);
    EXPECT_EQ(doc.commands[0].second, 34002);
    bench.rightClick(35, 27);
    ASSERT_TRUE(bench.chooseMenuItem(0));
    EXPECT_EQ(group->commands, (std::vector<int32_t>{34001}));
    // Beside the drawn object only the group's entry.
    owner.log.clear();
    bench.rightClick(150, 100);
    EXPECT_TRUE(owner.log.empty());
    ASSERT_EQ(bench.display().menuOf(bench.display().openMenus().at(0))->size(), 1u);
    bench.display().closeMenus();
  }
}

TEST(OwnerDrawn, AKeyReachesAKeySinkOwnerOnce) {
  for (bool windowed : {true, false}) {
    SCOPED_TRACE(windowed ? "windowed" : "windowless");
    Bench b;
    Owner owner(windowed);
    CVisualOb* o = b.show(owner, {0, 0, 50, 19});
    auto* other = b.bench.add(new Box, {100, 0, 150, 20}, b.group);
    b.bench.click(180, 100);  // the panel's window takes the keyboard focus
    {
      PanelScope scope;
      CVisualOb::SetKeySink(o);
      other->TakeFocus();
    }
    owner.log.clear();
    // The focused box passes the key on to the sink, which takes it and passes it nowhere.
    b.bench.key(ui::VK_DOWN);
    EXPECT_EQ(owner.log, std::vector<std::string>{"key 40"});
    {
      PanelScope scope;
      o->TakeFocus();
    }
    owner.log.clear();
    b.bench.key(ui::VK_UP);
    EXPECT_EQ(owner.log, std::vector<std::string>{"key 38"});
    PanelScope scope;
    CVisualOb::SetKeySink(nullptr);
  }
}

TEST(OwnerDrawn, RedrawNotificationsRepaintOnlyWhatExists) {
  Bench b;
  Owner windowed(true);
  CVisualOb* w = b.show(windowed, {0, 0, 50, 19});
  b.bench.render();
  const int32_t before = windowed.paints;
  windowed.notify(DN_REDRAW);
  b.bench.render();
  EXPECT_EQ(windowed.paints, before + 1);
  // Closed, the window is gone and a redraw paints nothing (nor fails).
  {
    PanelScope scope;
    w->Close();
  }
  EXPECT_EQ(dynamic_cast<CMyOwnerDrawn*>(w)->GetWnd(), nullptr);
  windowed.notify(DN_REDRAW);
  b.bench.render();
  EXPECT_EQ(windowed.paints, before + 1);

  Owner windowless(false);
  b.show(windowless, {60, 0, 110, 19});
  b.group->repaints.clear();
  windowless.notify(DN_REDRAW);
  EXPECT_EQ(b.group->repaints, std::vector<ui::Rect>{(ui::Rect{60, 0, 110, 19})});
}

TEST(OwnerDrawn, AnOwnerThatGoesIsNeverCalledAgain) {
  Bench b;
  auto owner = std::make_unique<Owner>(false);
  CVisualOb* o = b.show(*owner, {0, 0, 50, 19});
  owner.reset();
  EXPECT_EQ(dynamic_cast<CMyOwnerDrawn2*>(o)->GetOwner(), nullptr);
  b.bench.click(5, 5);
  b.bench.render();
  PanelScope scope;
  o->Close();
}

namespace {

class CountingLoadWnd : public CMyCpuLoadWnd {
 public:
  using CMyCpuLoadWnd::CMyCpuLoadWnd;
  bool onMessage(const ui::Message& m) override {
    if (m.type == ui::MessageType::Paint) ++paints;
    return CMyCpuLoadWnd::onMessage(m);
  }
  int32_t paints = 0;
};

}  // namespace

TEST(LoadMeter, DrawsTheLoadAsABar) {
  PanelTestBench bench({0, 0, 120, 20});
  CountingLoadWnd meter(bench.display(), &bench.window(), {0, 0, 110, 20});
  meter.SetLoad(50.7f);
  ui::PixelBuffer picture = bench.render();
  const int32_t paints = meter.paints;
  EXPECT_EQ(picture.pixel(0, 10), ui::pixel_of(ui::rgb(205, 153, 0)));
  EXPECT_EQ(picture.pixel(49, 7), ui::pixel_of(ui::rgb(205, 153, 0)));
  EXPECT_EQ(picture.pixel(49, 15), ui::pixel_of(ui::sys_colour(ui::COLOR_BTNFACE)));
  EXPECT_EQ(picture.pixel(50, 10), ui::pixel_of(ui::sys_colour(ui::COLOR_BTNFACE)));
  EXPECT_EQ(picture.pixel(51, 10), 0u);
  EXPECT_EQ(picture.pixel(99, 10), 0u);
  EXPECT_EQ(picture.pixel(100, 10), ui::pixel_of(ui::sys_colour(ui::COLOR_BTNFACE)));
  // The stored value again: no repaint.
  meter.SetLoad(50.7f);
  bench.render();
  EXPECT_EQ(meter.paints, paints);
  // Loads are held to 0..100: above it the bar is full and red, not wrapped round.
  meter.SetLoad(180.0f);
  picture = bench.render();
  EXPECT_FLOAT_EQ(meter.GetLoad(), 100.0f);
  EXPECT_EQ(picture.pixel(99, 10), ui::pixel_of(ui::rgb(255, 55, 0)));
  meter.SetLoad(-3.0f);
  picture = bench.render();
  EXPECT_EQ(picture.pixel(1, 10), 0u);
}
