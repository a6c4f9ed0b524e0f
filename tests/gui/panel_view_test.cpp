// Panel views: the background image (tiled, once, or the window colour), keeping the children
// in step with the container (added, rebuilt at their place, removed, reopened), laying out
// stored places, "About...", and the archived CGraphicObject.

#include <gtest/gtest.h>

#include "core/container.h"
#include "core/document_version.h"
#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui/skin.h"
#include "platform/ui/dc.h"
#include "platform/ui/menu.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

using namespace guitest;

namespace {

// A document object whose panel representation is one box at its stored place.
class PanelDoc : public FakeDoc {
 public:
  void BuildPanelView(CVisualOb* view, PanelHandleMap*) override {
    PanelScope scope;
    built = new Box(this);
    view->AddOwnedChild(built);
    built->SetRect({placement.left, placement.top, placement.right, placement.bottom});
  }
  void SetPlacement(int32_t kind, const DocRect& r) override {
    stored.push_back({kind, r});
    placement = r;
  }
  Box* built = nullptr;
  std::vector<std::pair<int32_t, DocRect>> stored;
};

class AboutDocument : public tw_test::TestDocument {
 public:
  CString GetAboutText() const override { return about; }
  void ShowAbout() override { ++shown; }
  CString about;
  int32_t shown = 0;
};

Module_Info* container_type() { return ModuleRegistry::instance().find(u"Container"); }

// A skin of the process-wide list with a 100 by 80 "background": pixel (x, y) holds red x and
// green y, so a drawn pixel tells the cell position it came from.
SkinInfo* gradient_skin(CStringView name, ui::Size cell, int32_t response) {
  SkinList& list = get_skin_list();
  SkinInfo* skin = list.AddSkin(std::make_unique<SkinInfo>(&list, CString(name), ""));
  AnimBitmapRef image(new CAnimBitmap(u"background", IMAGE_COLOUR));
  std::vector<uint32_t> pixels;
  for (uint32_t y = 0; y < 80; ++y)
    for (uint32_t x = 0; x < 100; ++x) pixels.push_back((x << 16) | (y << 8));
  image->SetColourPixels(100, 80, std::move(pixels));
  image->frameSize = cell;
  image->mouseResponse = response;
  skin->AddImage(image);
  return skin;
}

ui::PixelBuffer draw_view(CMyView& view, ui::Rect clip) {
  ui::PixelBuffer target(320, 240);
  target.fill(0x123456);
  ui::DeviceContext dc(target, ui::Region(clip));
  view.OnDraw(dc);
  return target;
}

uint32_t cell_pixel(int32_t x, int32_t y) { return (uint32_t(x) << 16) | (uint32_t(y) << 8); }

}  // namespace

TEST(CMyView, BackgroundIsTiledFromTheClipBoxOrDrawnOnce) {
  const uint32_t window = ui::pixel_of(ui::sys_colour(ui::COLOR_WINDOW));
  gradient_skin(u"bg tiled", {100, 80}, MR_VERTICAL);
  gradient_skin(u"bg once", {100, 80}, MR_NONE);
  gradient_skin(u"bg no cell", {0, 0}, MR_VERTICAL);
  PanelTestBench bench({0, 0, 320, 240});
  struct Case {
    const char16_t* skin;
    ui::Rect clip;
    std::vector<std::tuple<int32_t, int32_t, uint32_t>> pixels;
  } cases[] = {
      // Cells at x = 100, 200 and y = 80, 160 meet the clip box (150, 90, 260, 200).
      {u"bg tiled",
       {150, 90, 260, 200},
       {{150, 90, cell_pixel(50, 10)},
        {199, 159, cell_pixel(99, 79)},
        {200, 160, cell_pixel(0, 0)},
        {259, 199, cell_pixel(59, 39)},
        {149, 90, 0x123456},
        {260, 199, 0x123456}}},
      // Once at (0, 0); the window colour right of 100 and below 80.
      {u"bg once",
       {0, 0, 320, 240},
       {{50, 40, cell_pixel(50, 40)}, {150, 40, window}, {50, 100, window}, {150, 100, window}}},
      // A cell without size is the whole image, once (tiling by 0 would never end).
      {u"bg no cell", {0, 0, 320, 240}, {{99, 79, cell_pixel(99, 79)}, {150, 40, window}}},
  };
  for (const Case& k : cases) {
    CContainer container(container_type());
    container.SetSkinName(k.skin);
    auto* view = bench.add(new CMyView(&container), {0, 0, 320, 240});
    ASSERT_TRUE(view->Background()) << text::to_utf8(k.skin);
    ui::PixelBuffer picture = draw_view(*view, k.clip);
    for (auto [x, y, expected] : k.pixels)
      EXPECT_EQ(picture.pixel(x, y), expected) << text::to_utf8(k.skin) << " " << x << "," << y;
    PanelScope scope;
    bench.root().DeleteChild(view);
  }
  // Without a background image the view is window-coloured.
  CContainer plain(container_type());
  plain.SetSkinName(u"no such skin here");
  auto* view = bench.add(new CMyView(&plain), {0, 0, 320, 240});
  if (!view->Background()) {
    EXPECT_EQ(draw_view(*view, {0, 0, 320, 240}).pixel(5, 5), window);
  }
  PanelScope scope;
  bench.root().DeleteChild(view);
}

TEST(CMyView, FollowsItsContainersChildren) {
  CContainer container(container_type());
  PanelTestBench bench({0, 0, 320, 240});
  auto* view = bench.add(new CMyView(&container), {0, 0, 320, 240});
  EXPECT_EQ(view->GetGridSize(), 8);  // the application snaps from the start
  PanelDoc* docs[3];
  for (int i = 0; i < 3; ++i) {
    docs[i] = new PanelDoc;
    docs[i]->placement = {10 + 60 * i, 10, 60 + 60 * i, 40};
    container.AddChild(docs[i]);  // DN_CHILD_ADDED: built into the open view
  }
  std::vector<CVisualOb*> order = view->Children();
  ASSERT_EQ(order, (std::vector<CVisualOb*>{docs[0]->built, docs[1]->built, docs[2]->built}));
  for (CVisualOb* c : order) EXPECT_TRUE(c->TestFlag(VO_OPEN));

  // DN_PLUGS_CHANGED: the middle one is rebuilt and keeps its place after its predecessor.
  CVisualOb* old = docs[1]->built;
  container.notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(docs[1])));
  ASSERT_NE(docs[1]->built, old);
  EXPECT_EQ(view->Children(),
            (std::vector<CVisualOb*>{docs[0]->built, docs[1]->built, docs[2]->built}));
  // DN_REOPEN reopens every child; DN_CHILD_REMOVED removes one.
  container.notify(DN_REOPEN);
  for (CVisualOb* c : view->Children()) EXPECT_TRUE(c->TestFlag(VO_OPEN));
  container.notify(DN_CHILD_REMOVED, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(docs[0])));
  EXPECT_EQ(view->Children(), (std::vector<CVisualOb*>{docs[1]->built, docs[2]->built}));
  // DN_PLUGS_CHANGED for an object without a panel object changes nothing.
  container.notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(static_cast<CDocOb*>(docs[0])));
  EXPECT_EQ(view->Children().size(), 2u);
}

TEST(CMyView, AChildAddedWithoutAPlaceTakesItsExtentAndStoresIt) {
  CContainer container(container_type());
  PanelTestBench bench({0, 0, 320, 240});
  bench.add(new CMyView(&container), {0, 0, 320, 240});
  auto* doc = new PanelDoc;
  container.AddChild(doc);
  EXPECT_EQ(doc->built->GetRect(), (ui::Rect{0, 0, 50, 20}));
  ASSERT_EQ(doc->stored.size(), 1u);
  EXPECT_EQ(doc->stored[0].first, kPanelViewType);
  EXPECT_EQ(doc->stored[0].second, (DocRect{0, 0, 50, 20}));
}

TEST(CMyView, OpeningKeepsASizableChildsStoredSizeWhileItsContentFits) {
  struct Case {
    uint32_t flags;
    ui::Rect stored, laidOut;
  } cases[] = {
      {VO_SIZABLE_X | VO_SIZABLE_Y, {10, 10, 110, 70}, {10, 10, 110, 70}},
      {0, {10, 10, 110, 70}, {10, 10, 60, 30}},
      {VO_SIZABLE_X | VO_SIZABLE_Y, {10, 10, 30, 15}, {10, 10, 60, 30}},  // content 50 by 20
      {VO_SIZABLE_X, {10, 10, 110, 70}, {10, 10, 110, 30}},
      {0, {}, {0, 0, 50, 20}},
  };
  for (const Case& k : cases) {
    CContainer container(container_type());
    PanelTestBench bench({0, 0, 320, 240});
    auto* view = new CMyView(&container);
    auto* child = new Box;
    child->SetFlag(k.flags, true);
    view->AddOwnedChild(child);
    child->SetRect(k.stored);
    bench.add(view, {0, 0, 320, 240});
    EXPECT_EQ(child->GetRect(), k.laidOut) << k.flags;
  }
}

TEST(CMyView, AboutComesLastAndOnlyWithAnAboutText) {
  for (bool withText : {false, true}) {
    AboutDocument doc;
    if (withText) doc.about = u"A patch";
    CContainer container(container_type());
    container.SetDocument(&doc);
    PanelTestBench bench({0, 0, 200, 120});
    auto* view = bench.add(new CMyView(&container), {0, 0, 200, 120});
    class Entry : public Box {
     public:
      void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
        b->addItem(this, 1, u"Edit", 100);
        Box::AddContextMenuItems(b, x, y);
      }
    };
    bench.add(new Entry, {10, 10, 60, 40}, view);
    bench.rightClick(20, 20);
    std::vector<ui::Window*> menus = bench.display().openMenus();
    ASSERT_EQ(menus.size(), 1u);
    std::vector<CString> texts;
    for (const ui::Menu::Item& item : bench.display().menuOf(menus[0])->items())
      if (!item.text.empty()) texts.push_back(item.text);
    EXPECT_EQ(texts, withText ? (std::vector<CString>{u"Edit", u"About..."})
                              : std::vector<CString>{u"Edit"});
    if (withText) {
      bench.chooseMenuItem(int32_t(bench.display().menuOf(menus[0])->size()) - 1);
      EXPECT_EQ(doc.shown, 1);
    }
    container.SetDocument(nullptr);
  }
}

TEST(CGraphicObject, ReadsItsRectangleByVersionAndRefusesShortOnes) {
  struct Case {
    int32_t version;
    bool withValue;
    int32_t rectBytes;
    int32_t value;
    bool endOfFile;
  } cases[] = {
      {8, true, 16, 7, false},
      {7, false, 16, -1, false},
      {8, true, 12, 0, true},
  };
  for (const Case& k : cases) {
    MemoryFile out;
    {
      CArchive ar(out, CArchive::store);
      ar.WriteNewObjectTag("CGraphicObject", 1);
      if (k.withValue) ar << int32_t(7);
      ar.WriteObjectRef(0);
      const int32_t rect[4] = {5, 6, 105, 46};
      ar.Write(rect, size_t(k.rectBytes));
    }
    std::vector<uint8_t> bytes = out.Detach();
    ScopedDocumentVersion version(k.version);
    MemoryFile in(bytes.data(), bytes.size());
    CArchive ar(in, CArchive::load);
    if (k.endOfFile) {
      try {
        ar.ReadOwnedObject(TW_RUNTIME_CLASS(CGraphicObject));
        ADD_FAILURE() << "a short rectangle was read";
      } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
      }
      continue;
    }
    std::unique_ptr<CObject> object(ar.ReadOwnedObject(TW_RUNTIME_CLASS(CGraphicObject)));
    auto* graphic = dynamic_cast<CGraphicObject*>(object.get());
    ASSERT_NE(graphic, nullptr);
    EXPECT_EQ(graphic->GetValue(), k.value);
    EXPECT_EQ(graphic->GetRect(), (ui::Rect{5, 6, 105, 46}));
    EXPECT_EQ(graphic->GetLocalRect(), (ui::Rect{0, 0, 100, 40}));
  }
  // Storing is refused.
  CGraphicObject graphic;
  MemoryFile out;
  CArchive ar(out, CArchive::store);
  EXPECT_THROW(graphic.Serialize(ar), CArchiveException);
}
