// The panel of a "VST Plugin" module on the headless back end: "Controls On Panel" decides
// whether the panel shows the plug-in while its box always shows in the structure view; the
// box's program list or "LOAD ERROR"; the plug-in view's structure and size (the editor's
// rectangle); no editor without a native window; "Panel Edit...".

#include <gtest/gtest.h>

#include "core/plug_types.h"
#include "gui/group.h"
#include "gui/my_edit.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "gui/patch_automation_decorator.h"
#include "gui/scroll_decorator.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "gui_modules/control_client_automation2.h"
#include "gui_modules/patch_sel_decorator.h"
#include "gui_modules/ui_text_entry3.h"
#include "hosting/control_client_vst2.h"
#include "platform/ui/pixels.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_panel_fixture.h"
#include "tests/support/panel_test_bench.h"
#include "tools/twskin/skin_art.h"

namespace {

using tw_test::DataFolder;
using tw_test::find_object;
using tw_test::find_objects;
using tw_test::hosted_panel_project;
using tw_test::LoadedPanelProject;

// The owner-drawn box of the module in the tree.
CVisualOb* box_of(CVisualOb* root, Ctl_VST_Plugin* module) {
  for (CMyOwnerDrawn* o : find_objects<CMyOwnerDrawn>(root))
    if (o->GetOwner() == static_cast<hasOwnerDrawn*>(module)) return o;
  return nullptr;
}

TEST(VstPluginPanel, ControlsOnPanelDecidesThePanelWhileTheBoxAlwaysShows) {
  use_test_fonts();
  DataFolder data;
  struct Case {
    const char16_t* controlsOnPanel;
    bool onPanel;
  } cases[] = {{u"0", false}, {u"1", true}, {u"2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Controls On Panel " << text::to_utf8(c.controlsOnPanel));
    LoadedPanelProject p(hosted_panel_project(c.controlsOnPanel));
    ASSERT_NE(p.hosted, nullptr);
    ASSERT_TRUE(p.hosted->Plugin().isLoaded());
    {
      PanelTestBench bench({0, 0, 400, 300});
      bench.showContainer(p.container());
      CControlClient_vst2* client = find_object<CControlClient_vst2>(&bench.root());
      EXPECT_EQ(client != nullptr, c.onPanel);
      EXPECT_EQ(box_of(&bench.root(), p.hosted), nullptr) << "no program list on the panel";
      if (client) {
        // The plug-in view: the decorator over the module's parameters, a column of the program
        // selector and a scrolling frame (mode 3) holding the editor's object.
        auto* scroll = dynamic_cast<ScrollDecorator*>(client->GetParent());
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->GetContentMode(), ScrollDecorator::kCappedPanel);
        auto* group = dynamic_cast<CGroupStack*>(scroll->GetParent());
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->Cells().size(), 2u);
        EXPECT_NE(dynamic_cast<CPatchSelDecorator*>(group->Cells()[0].child), nullptr);
        EXPECT_EQ(group->Cells()[1].child, scroll);
        EXPECT_TRUE(group->TestFlag(VO_OWNED | VO_NO_HIT | VO_HINT_FROM_PARENT | 0x80));
        EXPECT_NE(dynamic_cast<PatchAutomationDecorator_ui*>(group->GetParent()), nullptr);
        PanelScope scope;
        EXPECT_EQ(client->GetExtent(),
                  (ui::Size{fake_hosted::kEditorWidth, fake_hosted::kEditorHeight}));
        EXPECT_TRUE(client->TestFlag(VO_OPEN));
        EXPECT_EQ(client->NativeWindowId(), 0u);
        EXPECT_FALSE(client->EditorOpened()) << "headless: no window to open the editor in";
      }
      EXPECT_EQ(tw_test::hosted_record(p.hosted->Plugin()).editorOpens, 0);
    }
    PanelTestBench structure({0, 0, 400, 300});
    structure.root().SetViewType(kStructureView);
    structure.showContainer(p.container());
    EXPECT_NE(box_of(&structure.root(), p.hosted), nullptr) << "the box in the structure view";
    EXPECT_EQ(find_object<CControlClient_vst2>(&structure.root()), nullptr);
  }
}

// Pixels of exactly the colour in rows [top, bottom) of a picture.
int count_colour(const ui::PixelBuffer& p, uint32_t colour, int32_t top, int32_t bottom) {
  int n = 0;
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = 0; x < p.width(); ++x) n += (p.pixel(x, y) & 0xFFFFFF) == colour;
  return n;
}

TEST(VstPluginPanel, TheBoxShowsTheProgramsOrLoadErrorInRed) {
  use_test_fonts();
  DataFolder data;
  const uint32_t red = ui::pixel_of(ui::rgb(255, 40, 0)) & 0xFFFFFF;
  for (bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "loaded" : "no plug-in");
    LoadedPanelProject p(hosted_panel_project(u"1"));
    ASSERT_NE(p.hosted, nullptr);
    if (!loaded) p.hosted->SetDllName(u"missing.so");
    PanelTestBench bench({0, 0, 200, 100});
    bench.root().SetViewType(kStructureView);
    bench.showContainer(p.container());
    CVisualOb* box = box_of(&bench.root(), p.hosted);
    ASSERT_NE(box, nullptr);
    ui::Rect r;
    {
      PanelScope scope;
      ui::Point at{0, 0};
      box->MapPointTo(&bench.root(), at);
      r = {at.x, at.y, at.x + box->GetRect().width(), at.y + box->GetRect().height()};
    }
    const ui::PixelBuffer shot = bench.render(r);
    // "LOAD ERROR" starts at (0, 20) of the box: red text from row 20 on, none above.
    EXPECT_EQ(count_colour(shot, red, 0, 20), 0);
    if (loaded) {
      EXPECT_EQ(count_colour(shot, red, 20, shot.height()), 0);
      EXPECT_GT(p.hosted->GetEditArea().right, 0) << "the program list drew \"EDIT\"";
    } else {
      EXPECT_GT(count_colour(shot, red, 20, 40), 20);
      EXPECT_EQ(p.hosted->GetEditArea(), DocRect{}) << "no program list";
      // Clicks on the box do nothing (on "EDIT"'s place and on the menu triangle).
      bench.click(r.left + 110, r.top + 25);
      bench.click(r.left + 122, r.top + 4);
      EXPECT_TRUE(p.doc.views.empty());
      EXPECT_TRUE(bench.display().openMenus().empty());
      // No plug-in view on the panel either.
      PanelTestBench panel({0, 0, 400, 300});
      panel.showContainer(p.container());
      EXPECT_EQ(find_object<CPatchSelDecorator>(&panel.root()), nullptr);
      EXPECT_EQ(find_object<ScrollDecorator>(&panel.root()), nullptr);
    }
  }
}

// The process's skin "default" (the panel's containers take their skin from the process list).
void use_default_skin() {
  SkinList& list = get_skin_list();
  if (!list.FindSkin(u"default"))
    list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
}

TEST(VstPluginPanel, APluginWithoutAnEditorGetsTheParameterTableUnderTheProgramSelector) {
  use_test_fonts();
  use_default_skin();
  DataFolder data;
  tw_test::PluginParameterCount four(4);
  LoadedPanelProject p(hosted_panel_project(u"1", {8, 8, 308, 208}));
  ASSERT_NE(p.hosted, nullptr);
  VstHostedPlugin& plugin = p.hosted->Plugin();
  ASSERT_EQ(plugin.getParameterCount(), 4);
  plugin.vendorSpecific(fake_hosted::kSetNoEditor, 1, nullptr, 0);
  plugin.setParameter(2, 0.75f);
  PanelTestBench bench({0, 0, 420, 160});
  bench.showContainer(p.container());
  EXPECT_EQ(find_object<CControlClient_vst2>(&bench.root()), nullptr);
  auto* table = find_object<ControlClient_automation2>(&bench.root());
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->IsCompact());
  auto* group = dynamic_cast<CGroupStack*>(table->GetParent()->GetParent());
  ASSERT_NE(group, nullptr);
  EXPECT_NE(dynamic_cast<CPatchSelDecorator*>(group->Cells()[0].child), nullptr)
      << "the program selector above the table";
  // A row per parameter, in name order, none for the host parameters.
  ASSERT_EQ(table->LargestRow(), 4);
  const ui::PixelBuffer picture = bench.render();
  EXPECT_TRUE(bench.matchesGolden(picture, "hosting/vst_plugin_parameter_table"));
  // The panel goes with its automators: a change told afterwards reaches no listener that is
  // gone (the sanitized build would catch one).
  {
    PanelScope scope;
    bench.root().DeleteOwnedChildren();
  }
  IGuiHostParameter* parameter = nullptr;
  p.hosted->getParameter(2, &parameter);
  ASSERT_NE(parameter, nullptr);
  const float quarter = 0.25f;
  parameter->setField(FT_NORMALIZED, 0, &quarter, 4);
  EXPECT_FLOAT_EQ(plugin.parameter(2), 0.25f);
}

// The place a project gives a plug-in without an editor (400 pixels wide, as the hosted example
// keeps for it, on a panel 10 pixels wider each side) holds its whole parameter table: nothing
// of it lies past the place's right edge. A right click on a label cell (which the user may
// rename with a left click) opens no edit box, so a later key renames nothing.
TEST(VstPluginPanel, TheParameterTableFitsItsPlaceAndARightClickRenamesNothing) {
  use_test_fonts();
  use_default_skin();
  DataFolder data;
  tw_test::PluginParameterCount four(4);
  LoadedPanelProject p(hosted_panel_project(u"1", {10, 10, 410, 310}));
  ASSERT_NE(p.hosted, nullptr);
  p.hosted->Plugin().vendorSpecific(fake_hosted::kSetNoEditor, 1, nullptr, 0);
  PanelTestBench bench({0, 0, 420, 320});
  bench.showContainer(p.container());
  auto* table = find_object<ControlClient_automation2>(&bench.root());
  ASSERT_NE(table, nullptr);
  ui::Rect inRoot;
  {
    PanelScope scope;
    ui::Point origin{0, 0};
    table->MapPointTo(&bench.root(), origin);
    inRoot = table->GetLocalRect().offset(origin);
  }
  EXPECT_EQ(inRoot.left, 10);
  EXPECT_LE(inRoot.right, 410);
  // The same panel without the plug-in's panel shows what lies beside the place.
  const ui::PixelBuffer picture = bench.render();
  LoadedPanelProject bare(hosted_panel_project(u"0", {10, 10, 410, 310}));
  PanelTestBench bareBench({0, 0, 420, 320});
  bareBench.showContainer(bare.container());
  const ui::PixelBuffer beside = bareBench.render();
  auto same = [&](int32_t x, int32_t y) {
    return (picture.pixel(x, y) & 0xFFFFFF) == (beside.pixel(x, y) & 0xFFFFFF);
  };
  EXPECT_FALSE(same(405, inRoot.top + 2)) << "the table reaches the place's right edge";
  for (int32_t y = 0; y < 320; ++y)
    for (int32_t x = 410; x < 420; ++x)
      ASSERT_TRUE(same(x, y)) << "past the place at " << x << "," << y;

  // The label cell of "Caf".
  auto text_of = [](ui_text_entry3* cell) {
    return static_cast<GuiPinIn<CString>*>(cell->getGuiPin(ui_text_entry3::kText))->getValue();
  };
  ui_text_entry3* label = nullptr;
  for (int32_t row = 1; row <= table->LargestRow(); ++row) {
    auto* cell =
        dynamic_cast<ui_text_entry3*>(table->CellAt(row, ControlClient_automation2::kLabel));
    if (cell && text_of(cell) == u"Caf") label = cell;
  }
  ASSERT_NE(label, nullptr);
  ui::Point at{4, 4};
  {
    PanelScope scope;
    label->MapPointTo(&bench.root(), at);
  }
  bench.rightClick(at.x, at.y);
  EXPECT_EQ(find_object<CMyEdit3>(&bench.root()), nullptr) << "no edit box over the label";
  bench.display().closeMenus();
  bench.click(415, 310);
  bench.type(u"x");
  EXPECT_EQ(text_of(label), u"Caf");
  // A left click still edits it.
  bench.advance(1000);
  bench.click(at.x, at.y);
  EXPECT_NE(find_object<CMyEdit3>(&bench.root()), nullptr);
}

TEST(VstPluginPanel, ThePluginViewTakesTheEditorsRectangle) {
  tw_test::RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  ASSERT_TRUE(plugin.loadPlugin(tw_test::hosted_plugin_path()));
  struct Case {
    intptr_t size;  // width << 16 | height; 0: no rectangle
    ui::Size extent;
  } cases[] = {{400 << 16 | 300, {400, 300}}, {0, {20, 20}}};
  for (const Case& c : cases) {
    if (c.size) plugin.vendorSpecific(fake_hosted::kSetEditorSize, c.size, nullptr, 0);
    plugin.vendorSpecific(fake_hosted::kSetNoRect, c.size == 0, nullptr, 0);
    PanelScope scope;
    CControlClient_vst2 client(&plugin);
    EXPECT_EQ(client.RecalcExtent(10, 10), c.extent);
    EXPECT_EQ(client.GetExtent(), c.extent);
    EXPECT_TRUE(client.WantsMouse());
    EXPECT_TRUE(client.TestFlag(VO_OWNED));
  }
}

TEST(VstPluginPanel, PanelEditAsksForThePatchViewOfALoadedPlugin) {
  DataFolder data;
  LoadedPanelProject p(hosted_panel_project(u"0"));
  ASSERT_NE(p.hosted, nullptr);
  EXPECT_EQ(p.hosted->OnCommand(kStructureView, Ctl_VST_Plugin::kCommandPanelEdit), 1);
  ASSERT_EQ(p.doc.views.size(), 1u);
  EXPECT_EQ(p.doc.views[0].object, p.hosted);
  EXPECT_EQ(p.doc.views[0].kind, kPanelView);
  EXPECT_EQ(p.doc.views[0].caption, u"Hosted");
  p.hosted->SetDllName(u"missing.so");
  p.hosted->OnCommand(kStructureView, Ctl_VST_Plugin::kCommandPanelEdit);
  EXPECT_EQ(p.doc.views.size(), 1u) << "nothing without a plug-in";
}

}  // namespace
