// The program list of a module with patch memory: what it draws and where, the programs menu
// from its triangle and the choice that selects a program, "EDIT" opening the patch view, and
// its size.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "platform/ui/menu.h"
#include "tests/gui/bitmap_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"

using namespace guitest;

namespace {

class ProgramModule : public CUG_with_patches {
 public:
  ProgramModule() {
    for (int32_t i = 0; i < 128; ++i) names.push_back(text::wformat("Prog %d", i));
  }
  int32_t GetCurrentProgram() override { return current; }
  void SetCurrentProgram(int32_t program) override {
    current = program;
    NotifyPatchesChanged();
  }
  CString GetCurrentProgramName() override { return names[size_t(current)]; }
  CString GetProgramName(int32_t index) override { return names[size_t(index)]; }

  int32_t current = 4;
  std::vector<CString> names;
};

class ViewDocument : public tw_test::TestDocument {
 public:
  void OpenView(CDocOb* object, int32_t kind, const CString& caption, int32_t arg) override {
    opened.push_back({object, kind, caption, arg});
  }
  struct View {
    CDocOb* object;
    int32_t kind;
    CString caption;
    int32_t arg;
  };
  std::vector<View> opened;
};

struct Fixture {
  Fixture() : container(ModuleRegistry::instance().find(u"Container")), bench({0, 0, 200, 100}) {
    container.SetDocument(&document);
    module = new ProgramModule;
    module->SetTitle(u"Synth");
    container.AddChild(module);
    group = bench.add(new SkinnedGroup(skin.skin()), {0, 0, 200, 100});
    PanelScope scope;
    module->CreatePanelControls(group, nullptr);
    list = dynamic_cast<CMyOwnerDrawn*>(group->Children().front());
    list->SetRect({10, 10, 10 + 128, 10 + 50});
    list->Open();
  }

  TestSkin skin;
  ViewDocument document;
  CContainer container;
  ProgramModule* module;
  PanelTestBench bench;
  SkinnedGroup* group;
  CMyOwnerDrawn* list = nullptr;
};

}  // namespace

TEST(PatchList, ShowsTheProgramEditAndTheMenuTriangle) {
  Fixture f;
  ASSERT_NE(f.list, nullptr);
  EXPECT_EQ(f.list->GetOwner(), static_cast<hasOwnerDrawn*>(f.module));
  EXPECT_EQ(f.list->GetDocObject(), f.module);
  {
    PanelScope scope;
    EXPECT_EQ(f.list->RecalcExtent(400, 400), (ui::Size{128, 50}));
  }
  const ui::PixelBuffer p = f.bench.render();
  // "EDIT" ends at x = 126 with its top at y = 20.
  const DocRect edit = f.module->GetEditArea();
  EXPECT_EQ(edit.right, 126);
  EXPECT_EQ(edit.top, 20);
  EXPECT_GT(edit.right - edit.left, 10);
  // The triangle, outlined in green 255 and filled with green 155 (panel point + the list's 10).
  EXPECT_EQ(p.pixel(10 + 118, 10 + 2), ui::pixel_of(ui::rgb(0, 255, 0)));
  EXPECT_EQ(p.pixel(10 + 126, 10 + 2), ui::pixel_of(ui::rgb(0, 255, 0)));
  EXPECT_EQ(p.pixel(10 + 122, 10 + 6), ui::pixel_of(ui::rgb(0, 255, 0)));
  EXPECT_EQ(p.pixel(10 + 122, 10 + 3), ui::pixel_of(ui::rgb(0, 155, 0)));
  EXPECT_EQ(p.pixel(10 + 116, 10 + 2), 0u);  // the list's black ground
  EXPECT_TRUE(f.bench.matchesGolden(p, "gui/patch_list"));
}

TEST(PatchList, TheTriangleOffersTheProgramsAndAChoiceSelectsOne) {
  Fixture f;
  f.bench.render();
  f.bench.click(10 + 122, 10 + 4);
  std::vector<ui::Window*> menus = f.bench.display().openMenus();
  ASSERT_EQ(menus.size(), 1u);
  const ui::Menu* menu = f.bench.display().menuOf(menus.back());
  ASSERT_EQ(menu->size(), 128u);
  EXPECT_EQ(menu->items()[0].text, u"1:Prog 0");
  EXPECT_EQ(menu->items()[0].id, 34928);
  EXPECT_EQ(menu->items()[127].text, u"128:Prog 127");
  EXPECT_EQ(menu->items()[127].id, 35055);
  // The menu opens at the triangle's corner (118, 2) of the list (moved up to keep this tall
  // menu on the screen).
  EXPECT_EQ(menus.back()->rect().left, f.list->PanelToScreen(118, 2).x);
  ASSERT_TRUE(f.bench.chooseMenuItem(1));
  EXPECT_EQ(f.module->current, 1);
  // The 128th entry's command selects program 127 (the menu is taller than the screen).
  f.bench.click(10 + 122, 10 + 4);
  {
    PanelScope scope;
    f.list->HandleCommand(35055);
  }
  EXPECT_EQ(f.module->current, 127);
  f.bench.display().closeMenus();
  // Clicks elsewhere open nothing.
  f.bench.click(10 + 60, 10 + 40);
  EXPECT_TRUE(f.bench.display().openMenus().empty());
  EXPECT_TRUE(f.document.opened.empty());
}

TEST(PatchList, EditOpensThePatchView) {
  Fixture f;
  f.bench.render();
  const DocRect edit = f.module->GetEditArea();
  f.bench.click(10 + (edit.left + edit.right) / 2, 10 + (edit.top + edit.bottom) / 2);
  ASSERT_EQ(f.document.opened.size(), 1u);
  EXPECT_EQ(f.document.opened[0].object, f.module);
  EXPECT_EQ(f.document.opened[0].kind, 128);
  EXPECT_EQ(f.document.opened[0].caption, u"Synth");
  EXPECT_EQ(f.document.opened[0].arg, 128);
}
