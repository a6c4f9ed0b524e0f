// The SoundFont modules' status display on a panel: what it shows with and without a bank, the
// on/off switch, the channel, bank and patch menus and their choices, "[LOAD]" asking for a
// file, "Unload Soundfont" in the context menu, and the value watchers' DN_VALUE_CHANGED.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/container.h"
#include "gui/context_menu.h"
#include "gui/owner_drawn.h"
#include "gui/panel_lock.h"
#include "gui_modules/ctl_soundfont_base.h"
#include "platform/ui/menu.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/temp_folder.h"

namespace {

// Created on the first call and shared by the tests in this process, so the fixture is kept in one
// place.
const tw_test::TempFolder& temp_folder() {
  static const tw_test::TempFolder folder("tw_soundfont_panel");
  return folder;
}

// The static's initialiser writes the bank once, on first use; later calls return the same path
// without touching the file.
const CString& fixture_path() {
  static const CString path = [] {
    const std::string p = temp_folder().file("fixture.sf2");
    const std::vector<uint8_t> bytes = tw_test::sf2_test_bank().bytes();
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path is handed out and the file can be loaded.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return text::from_utf8(p);
  }();
  return path;
}

// Answers the file dialog with `choice` and records what it was asked.
class DialogDocument : public tw_test::TestDocument {
 public:
  // Answers before returning, so a test must set `choice` before the click that opens the dialog.
  // An empty `choice` plays a cancelled dialog: the answer is false together with the name that
  // was passed in.
  void BrowseForFile(bool open, const CString& extension, const CString& name,
                     FileAnswer answer) override {
    asked.push_back({open, extension, name});
    answer(!choice.empty(), choice.empty() ? name : choice);
  }
  struct Ask {
    bool open;
    CString extension;
    CString name;
  };
  std::vector<Ask> asked;
  CString choice;
};

// Searches depth first, testing a node before its children, and gives null when no owner-drawn
// object belongs to `owner`.
CVisualOb* drawn_by(CVisualOb* root, hasOwnerDrawn* owner) {
  if (auto* o = dynamic_cast<CMyOwnerDrawn*>(root); o && o->GetOwner() == owner) return o;
  for (CVisualOb* child : root->Children())
    if (CVisualOb* found = drawn_by(child, owner)) return found;
  return nullptr;
}

// A player at (10, 20) and an oscillator at (150, 20) on a panel, no audio side.
struct Panel {
  // The project is loaded and the two modules are looked up before the panel is shown. The modules
  // sit one level below the root, inside "Synth", hence the nested loops. A module that is missing
  // or of another type leaves its pointer null.
  Panel() : bench({0, 0, 300, 120}) {
    use_test_fonts();
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    synth.module(u"Soundfont Player", u"Player")->SetPlacement(kPanelView, {10, 20, 110, 76});
    synth.module(u"Soundfont Oscillator", u"Osc")->SetPlacement(kPanelView, {150, 20, 250, 76});
    project = tw_test::load_project(b.bytes(), doc);
    for (CDocOb* child : project.root()->Children())
      if (auto* c = dynamic_cast<CContainer*>(child))
        for (CDocOb* m : c->Children()) {
          if (m->GetTitle() == u"Player") player = dynamic_cast<Ctl_Soundfont_base*>(m);
          if (m->GetTitle() == u"Osc") osc = dynamic_cast<Ctl_Soundfont_base*>(m);
        }
    bench.showProject(project);
  }
  CVisualOb* display(Ctl_Soundfont_base* m) {
    PanelScope scope;
    return drawn_by(&bench.root(), m);
  }
  // Takes x and y from the display's own top left corner, so (96, 15) means the same spot on the
  // player and the oscillator. display() takes a PanelScope inside this one, so the scope has to
  // allow nesting on one thread. The module must already have a display, as the result is not
  // checked for null.
  ui::Point at(Ctl_Soundfont_base* m, int32_t x, int32_t y) {
    PanelScope scope;
    const ui::Rect r = display(m)->GetRectInWindow();
    return {r.left + x, r.top + y};
  }
  // The point is worked out first, so the PanelScope inside at() has ended by the time the click
  // is sent.
  void click(Ctl_Soundfont_base* m, int32_t x, int32_t y) {
    const ui::Point p = at(m, x, y);
    bench.click(p.x, p.y);
  }
  // The texts and ids of the open menu (empty when none is open).
  std::vector<std::pair<int32_t, CString>> openMenu() {
    std::vector<std::pair<int32_t, CString>> out;
    // With several menus open, the last in the list is the one read.
    auto menus = bench.display().openMenus();
    if (menus.empty()) return out;
    for (const auto& item : bench.display().menuOf(menus.back())->items())
      out.emplace_back(item.id, item.text);
    return out;
  }
  // Counts exact colour matches within the module's display only, so pixels blended with another
  // colour are left out.
  int32_t pixelsOf(Ctl_Soundfont_base* m, ui::Colour c) {
    PanelScope scope;
    const ui::PixelBuffer p = bench.render(display(m)->GetRectInWindow());
    int32_t n = 0;
    for (int32_t y = 0; y < p.height(); ++y)
      for (int32_t x = 0; x < p.width(); ++x) n += p.pixel(x, y) == ui::pixel_of(c);
    return n;
  }

  // Members are destroyed in reverse order: the bench goes first, then the project it shows, then
  // the document the project was loaded with.
  DialogDocument doc;
  tw_test::LoadedProject project;
  PanelTestBench bench;
  Ctl_Soundfont_base* player = nullptr;
  Ctl_Soundfont_base* osc = nullptr;
};

TEST(SoundfontPanel, WithoutABankOnlyLoadIsOffered) {
  Panel p;
  ASSERT_NE(p.player, nullptr);
  ASSERT_NE(p.display(p.player), nullptr);
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "modules/soundfont_unloaded"));
  // No menu row answers without a bank.
  p.click(p.player, 96, 15);
  EXPECT_TRUE(p.openMenu().empty());
  // The context menu has no "Unload Soundfont".
  const ui::Point at = p.at(p.player, 50, 30);
  p.bench.rightClick(at.x, at.y);
  for (const auto& [id, text] : p.openMenu()) EXPECT_NE(text, u"Unload Soundfont");
  // The right click leaves the menu open, so it is closed before the panel is torn down.
  p.bench.display().closeMenus();
}

TEST(SoundfontPanel, LoadAsksForASoundFontAndLoadsTheChoice) {
  Panel p;
  p.doc.choice = fixture_path();
  p.click(p.player, 5, 50);
  ASSERT_EQ(p.doc.asked.size(), 1u);
  EXPECT_TRUE(p.doc.asked[0].open);
  EXPECT_EQ(p.doc.asked[0].extension, u"sf2");
  EXPECT_EQ(p.doc.asked[0].name, u"");
  ASSERT_NE(p.player->bank(), nullptr);
  EXPECT_EQ(p.player->loadedFileName(), fixture_path());
  // Cancelled: nothing changes; the dialog starts from the loaded file.
  p.doc.choice.clear();
  // With `choice` empty the dialog answers false. The name handed back is the loaded file's, so
  // the test shows that a cancel keeps the bank's file name as it was.
  p.click(p.player, 5, 50);
  ASSERT_EQ(p.doc.asked.size(), 2u);
  EXPECT_EQ(p.doc.asked[1].name, fixture_path());
  EXPECT_EQ(p.player->loadedFileName(), fixture_path());
}

TEST(SoundfontPanel, MenusOfferChannelsBanksAndPatches) {
  Panel p;
  p.player->SetValueText(fixture_path());
  p.bench.render();
  // The three rows are hit at x 96 and at y 3, 15 and 27, for channel, bank and patch.
  p.click(p.player, 96, 3);
  const auto channels = p.openMenu();
  ASSERT_EQ(channels.size(), 16u);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(channels[i].first, 34927 + i);
    EXPECT_EQ(channels[i].second, text::wformat("Chan %2d", i + 1));
  }
  // chooseMenuItem takes a position in the menu, not an id: position 2 is "Chan  3", which is
  // channel index 2.
  ASSERT_TRUE(p.bench.chooseMenuItem(2));
  EXPECT_EQ(p.player->currentChannel(), 2);

  p.click(p.player, 96, 15);
  // A bank's id is 34927 plus its number, not its position: bank 128 is third in the menu but has
  // id 35055.
  EXPECT_EQ(p.openMenu(), (std::vector<std::pair<int32_t, CString>>{
                              {34927, u"Bank   0"}, {34928, u"Bank   1"}, {35055, u"Bank 128"}}));
  ASSERT_TRUE(p.bench.chooseMenuItem(1));
  EXPECT_EQ(p.player->channelState(2).bank, 1);

  p.click(p.player, 96, 27);
  const auto patches = p.openMenu();
  ASSERT_FALSE(patches.empty());
  EXPECT_EQ(patches.size(), p.player->menuItems(Ctl_Soundfont_base::kMenuPatch).size());
  const int32_t last = static_cast<int32_t>(patches.size()) - 1;
  ASSERT_TRUE(p.bench.chooseMenuItem(last));
  // The chosen program is read back from the item's id, since programs need not be numbered
  // without gaps and the position could differ.
  EXPECT_EQ(p.player->channelState(2).program, patches.back().first - 34927);
  // Outside the triangles nothing opens; the oscillator has no channel row.
  p.click(p.player, 80, 3);
  EXPECT_TRUE(p.openMenu().empty());
  p.osc->SetValueText(fixture_path());
  p.click(p.osc, 96, 3);
  EXPECT_TRUE(p.openMenu().empty());
  p.click(p.osc, 96, 15);
  EXPECT_EQ(p.openMenu().size(), 3u);
  p.bench.display().closeMenus();
}

TEST(SoundfontPanel, TheSwitchTurnsTheChannelOffInRed) {
  Panel p;
  p.player->SetValueText(fixture_path());
  const ui::Colour red = ui::rgb(220, 80, 50);
  EXPECT_EQ(p.pixelsOf(p.player, red), 0);
  p.click(p.player, 45, 5);
  // The click must reach both the module's own channel state and the bank's, so the two are
  // checked separately.
  EXPECT_FALSE(p.player->channelState(0).enabled);
  EXPECT_FALSE(p.player->bank()->channelEnabled(0));
  EXPECT_GT(p.pixelsOf(p.player, red), 5);
  // The oscillator has no switch.
  p.osc->SetValueText(fixture_path());
  p.click(p.osc, 45, 5);
  EXPECT_TRUE(p.osc->channelState(0).enabled);
}

TEST(SoundfontPanel, UnloadFromTheContextMenu) {
  Panel p;
  p.player->SetValueText(fixture_path());
  p.bench.render();
  const ui::Point at = p.at(p.player, 50, 30);
  p.bench.rightClick(at.x, at.y);
  const auto items = p.openMenu();
  // Stays -1 if the item is not found, so the assertion below stops the test before an invalid
  // position is chosen.
  int32_t position = -1;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].second == u"Unload Soundfont") position = static_cast<int32_t>(i);
  ASSERT_GE(position, 0);
  ASSERT_TRUE(p.bench.chooseMenuItem(position));
  EXPECT_EQ(p.player->bank(), nullptr);
  EXPECT_EQ(p.player->GetValueText(), u"");
}

TEST(SoundfontPanel, WatchersHearEveryAppliedValue) {
  Panel p;
  struct Listener : Notifiable {
    void onNotify(Notifier*, int32_t code, intptr_t) override { codes.push_back(code); }
    std::vector<int32_t> codes;
  } watcher;
  // The cast picks the subscription of the generic_parameter base, and unsubscribe must go through
  // the same one.
  static_cast<generic_parameter*>(p.player)->subscribe(&watcher);
  p.player->SetValueText(fixture_path());
  EXPECT_NE(std::find(watcher.codes.begin(), watcher.codes.end(), DN_VALUE_CHANGED),
            watcher.codes.end());
  // `watcher` is declared after `p` and so is destroyed first; unsubscribing here keeps the player
  // from holding a pointer to a listener that is gone.
  static_cast<generic_parameter*>(p.player)->unsubscribe(&watcher);
}

TEST(SoundfontPanel, LoadedPlayerAndOscillatorPicture) {
  Panel p;
  p.player->SetValueText(fixture_path());
  p.osc->SetValueText(fixture_path());
  // Position 3 makes channel 4 current, and the switch clicked next acts on the current channel.
  p.click(p.player, 96, 3);
  ASSERT_TRUE(p.bench.chooseMenuItem(3));
  p.click(p.player, 45, 5);  // channel 4 off
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "modules/soundfont_loaded"));
}

}  // namespace
