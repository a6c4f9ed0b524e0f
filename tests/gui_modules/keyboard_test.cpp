// The self-drawing module bases and the "KeyBoard" panel: the key geometry, the archive forms
// (old documents without the rectangle), and the keyboard played with the mouse and the typing
// keys in a running document, its notes measured as the MIDI the patch sends to the host.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/container.h"
#include "core/document_version.h"
#include "core/module_registry.h"
#include "gui/panel_lock.h"
#include "gui/visual_ob.h"
#include "gui_modules/ctl_keyboard.h"
#include "gui_modules/ctl_keyboard2.h"
#include "gui_modules/ctl_self_drawing2.h"
#include "platform/ui/geometry.h"
#include "platform/ui/keys.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

TEST(KeyboardGeometry, WhiteKeysBlackKeysAndTheBoundaries) {
  EXPECT_EQ(Ctl_Keyboard2::whiteKeyWidth(600), 16);
  EXPECT_EQ(Ctl_Keyboard2::whiteKeyWidth(120), 6);
  // A keyboard 600 by 40: white keys 16 wide from note 36, black keys in the upper 20 pixels.
  const struct {
    int32_t x, y, note;
  } cases[] = {
      {1, 30, 36},        // C, lower half
      {16, 30, 38},       // D, lower half
      {16, 5, 37},        // C sharp over the C-D boundary
      {9, 5, 37},         // half a key left of the boundary is still the black key
      {47, 5, 40},        // upper half at the E-F boundary: the white key under the point
      {48, 5, 41},        //   ... on either side
      {111, 5, 47},       // B-C likewise
      {112, 5, 48},       //
      {112 + 16, 5, 49},  // C sharp of the next octave
      {100000, 30, 127},  // far right is clamped
      {-100000, 30, 0},   // far left is clamped
      {-100000, 5, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Ctl_Keyboard2::noteAt(c.x, c.y, 600, 40), c.note) << c.x << "," << c.y;
}

TEST(KeyboardGeometry, TypingKeys) {
  const std::pair<int32_t, int32_t> cases[] = {
      {'Z', 48}, {'M', 59}, {'Q', 60}, {'q', 60}, {'2', 61},
      {'U', 71}, {'P', 76}, {'A', -1}, {'1', -1}, {ui::VK_SHIFT, -1},
  };
  for (const auto& [key, note] : cases) EXPECT_EQ(Ctl_Keyboard2::noteOfKey(key), note) << key;
}

// ---------------------------------------------------------------- archive forms

// One module of a self-drawing class stored at a document version, followed by a plain
// "KeyBoard" whose title shows that the reader stayed in step.
template <class T>
CUG* round_trip(int32_t version, DocRect rect, tw_test::TestDocument& doc,
                tw_test::LoadedProject& loaded) {
  tw_test::ProjectBuilder b(version);
  auto& c = b.container(u"Synth");
  Module_Info* type = ModuleRegistry::instance().find(u"KeyBoard");
  auto* module = new T(type);
  c.self().AddChild(module);
  module->Setup(false);
  module->SetTitle(u"Drawn");
  module->SetPlacement(kPanelView, rect);
  c.module(u"KeyBoard", u"After");
  loaded = tw_test::load_project(b.bytes(), doc);
  CUG* found = nullptr;
  bool after = false;
  CContainer* synth = nullptr;
  for (CDocOb* child : loaded.root()->Children())
    if (child->GetTitle() == u"Synth") synth = dynamic_cast<CContainer*>(child);
  if (!synth) return nullptr;
  for (CDocOb* child : synth->Children()) {
    if (child->GetTitle() == u"Drawn") found = dynamic_cast<T*>(child);
    after = after || child->GetTitle() == u"After";
  }
  EXPECT_TRUE(after);
  return found;
}

TEST(SelfDrawingArchive, OldDocumentsStoreNoRectangleForTheControlBase) {
  const DocRect rect{10, 20, 130, 39};
  const struct {
    int32_t version;
    bool stored;
  } cases[] = {{110000, false}, {111000, true}, {kNewestDocumentVersion, true}};
  for (const auto& c : cases) {
    tw_test::TestDocument doc;
    tw_test::LoadedProject loaded;
    CUG* m = round_trip<Ctl_Keyboard>(c.version, rect, doc, loaded);
    ASSERT_NE(m, nullptr) << c.version;
    EXPECT_EQ(m->GetPlacement(kPanelView) == rect, c.stored) << c.version;
    EXPECT_EQ(static_cast<Ctl_Keyboard*>(m)->GetValueDatatype(), 0);
  }
}

TEST(SelfDrawingArchive, PlainBasesAlwaysStoreTheirRectangle) {
  const DocRect rect{4, 5, 604, 45};
  for (int32_t version : {110000, kNewestDocumentVersion}) {
    tw_test::TestDocument d1, d2;
    tw_test::LoadedProject l1, l2;
    CUG* a = round_trip<Ctl_SelfDrawing2>(version, rect, d1, l1);
    CUG* b = round_trip<Ctl_Keyboard2>(version, rect, d2, l2);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->GetPlacement(kPanelView), rect) << version;
    EXPECT_EQ(b->GetPlacement(kPanelView), rect) << version;
  }
}

TEST(SelfDrawingArchive, PlacementNotifiesOnlyOnAChange) {
  Ctl_Keyboard2 kb(ModuleRegistry::instance().find(u"KeyBoard"));
  struct Listener : Notifiable {
    void onNotify(Notifier*, int32_t code, intptr_t data) override {
      heard.emplace_back(code, data);
    }
    std::vector<std::pair<int32_t, intptr_t>> heard;
  } listener;
  kb.subscribe(&listener);
  kb.SetPlacement(kPanelView, {0, 0, 100, 20});
  kb.SetPlacement(kPanelView, {0, 0, 100, 20});
  EXPECT_EQ(listener.heard,
            (std::vector<std::pair<int32_t, intptr_t>>{{DN_PLACEMENT, kPanelView}}));
  kb.unsubscribe(&listener);
}

// ---------------------------------------------------------------- played in a document

// A "KeyBoard" in the host-facing container, its MIDI out to the host, shown on a panel.
struct PlayedKeyboard {
  PlayedKeyboard() : app(project()), bench({0, 0, 700, 200}) {
    kb = dynamic_cast<Ctl_Keyboard2*>(app.module(u"Keys"));
    app.resume();
    bench.showContainer(&app.root());
    bench.window().setFocus();
    object = CVisualOb::GetKeySink();
  }
  static std::vector<uint8_t> project() {
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* keys = synth.module(u"KeyBoard", u"Keys");
    keys->SetPlacement(kPanelView, {20, 20, 620, 80});
    synth.output(keys, u"MIDI Out");
    return b.bytes();
  }
  // The keyboard's point in the root window.
  ui::Point at(int32_t x, int32_t y) {
    PanelScope scope;
    const ui::Rect r = object->GetRectInWindow();
    return {r.left + x, r.top + y};
  }
  void press(int32_t x, int32_t y) { bench.press(at(x, y).x, at(x, y).y); }
  void release(int32_t x, int32_t y) { bench.release(at(x, y).x, at(x, y).y); }
  void move(int32_t x, int32_t y) { bench.move(at(x, y).x, at(x, y).y); }
  void click(int32_t x, int32_t y) {
    press(x, y);
    release(x, y);
  }
  // The notes the host received since the last call: "+60" on, "-60" off.
  std::vector<std::string> notes() {
    app.process(64);
    std::vector<std::string> out;
    for (const auto& [time, bytes] : app.hostMidi) {
      if (bytes.size() != 3) continue;
      const bool on = (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0;
      const bool off = (bytes[0] & 0xF0) == 0x80 || ((bytes[0] & 0xF0) == 0x90 && !bytes[2]);
      if (!on && !off) continue;
      // Appended: GCC 12 misreads "+" plus a temporary string as an overlapping copy (-Wrestrict).
      std::string note = on ? "+" : "-";
      note += std::to_string(bytes[1]);
      out.push_back(note);
    }
    app.hostMidi.clear();
    return out;
  }
  int32_t width() {
    PanelScope scope;
    return object->GetRect().width();
  }

  tw_test::TestAudioApp app;
  PanelTestBench bench;
  Ctl_Keyboard2* kb = nullptr;
  CVisualOb* object = nullptr;
};

using Notes = std::vector<std::string>;

// A key's press and release as notes() lists them, "+<note>" and "-<note>" (appended, as there).
std::string pressed(int32_t note) {
  std::string text = "+";
  text += std::to_string(note);
  return text;
}
std::string released(int32_t note) {
  std::string text = "-";
  text += std::to_string(note);
  return text;
}

TEST(KeyboardPlayed, ClicksBecomeNotesOutOfTheRunningModule) {
  PlayedKeyboard k;
  ASSERT_NE(k.kb, nullptr);
  ASSERT_NE(k.object, nullptr);
  ASSERT_EQ(k.object->GetDocObject(), k.kb);
  const int32_t h = k.object->GetRect().height();
  k.press(13, h - 2);
  const int32_t note = k.kb->currentKey();
  EXPECT_EQ(note, Ctl_Keyboard2::noteAt(13, h - 2, k.width(), h));
  EXPECT_EQ(k.notes(), Notes{pressed(note)});
  k.release(13, h - 2);
  EXPECT_EQ(k.notes(), Notes{released(note)});
  EXPECT_FALSE(k.kb->isHeld(note));
}

TEST(KeyboardPlayed, ADragPlaysEachKeyInTurnAndStaysWithinTheMidiRange) {
  PlayedKeyboard k;
  ASSERT_NE(k.object, nullptr);
  const int32_t h = k.object->GetRect().height();
  k.press(13, h - 2);
  const int32_t first = k.kb->currentKey();
  k.move(100000, h - 2);
  k.move(-100000, h - 2);
  k.release(-100000, h - 2);
  const std::string a = std::to_string(first);
  EXPECT_EQ(k.notes(), (Notes{"+" + a, "+127", "-" + a, "+0", "-127", "-0"}));
}

TEST(KeyboardPlayed, TypingKeysPlayWithoutModifiersAndWithoutRepeats) {
  PlayedKeyboard k;
  k.bench.screen().keyDown('Q');
  k.bench.screen().keyDown('Q');  // auto-repeat
  k.bench.screen().keyUp('Q');
  EXPECT_EQ(k.notes(), (Notes{"+60", "-60"}));
  k.bench.screen().keyDown(ui::VK_SHIFT);
  k.bench.key('Q');
  k.bench.screen().keyUp(ui::VK_SHIFT);
  k.bench.screen().keyDown(ui::VK_CONTROL);
  k.bench.key('W');
  k.bench.screen().keyUp(ui::VK_CONTROL);
  EXPECT_EQ(k.notes(), Notes{});
  k.bench.key('z');
  EXPECT_EQ(k.notes(), (Notes{"+48", "-48"}));
}

TEST(KeyboardPlayed, ToggleModeLatchesAndLeavingItReleasesEveryHeldNote) {
  PlayedKeyboard k;
  const int32_t h = k.object->GetRect().height();
  k.click(2, 2);  // the "T" corner
  EXPECT_TRUE(k.kb->toggleMode());
  k.click(13, h - 2);
  const int32_t a = k.kb->noteAt(13, h - 2, k.width(), h);
  k.click(30, h - 2);
  const int32_t b = k.kb->noteAt(30, h - 2, k.width(), h);
  ASSERT_NE(a, b);
  EXPECT_EQ(k.notes(), (Notes{pressed(a), pressed(b)}));
  k.click(13, h - 2);  // a second click ends the note
  EXPECT_EQ(k.notes(), Notes{released(a)});
  k.bench.key('Q');  // latches too: the key up does nothing
  EXPECT_EQ(k.notes(), Notes{"+60"});
  k.click(2, 2);
  EXPECT_FALSE(k.kb->toggleMode());
  EXPECT_EQ(k.notes(), (Notes{released(b), "-60"}));
}

TEST(KeyboardPlayed, WithoutAudioNothingIsHeldOrSent) {
  PlayedKeyboard k;
  const int32_t h = k.object->GetRect().height();
  k.press(13, h - 2);
  const int32_t note = k.kb->currentKey();
  ASSERT_TRUE(k.kb->isHeld(note));
  k.app.stop();
  EXPECT_FALSE(k.kb->isHeld(note));
  k.release(13, h - 2);
  k.bench.key('Q');
  EXPECT_FALSE(k.kb->isHeld(60));
}

// 600 pixels hold 37 whole white keys of 16: the keys end whole at 592, with no black key
// cut at the end; a line closes the last key and the strip after it is a plain face (light, not
// a key's black) that plays nothing.
TEST(KeyboardPanel, OnlyWholeKeysAreDrawnAndPlayed) {
  PlayedKeyboard k;
  ASSERT_EQ(k.width(), 600);
  ASSERT_EQ(Ctl_Keyboard2::keysWidth(600), 592);
  const int32_t h = k.object->GetRect().height();
  const ui::Point origin = k.at(0, 0);
  const ui::PixelBuffer picture =
      k.bench.render({origin.x, origin.y, origin.x + 600, origin.y + h});
  const uint32_t white = 0xFFFFFF;
  // The last key (576 to 592, a D) whole below; above, no black key after it (its C sharp
  // ends at 580); nothing white after it.
  const uint32_t face = ui::sys_colour(ui::COLOR_BTNFACE) & 0xFFFFFF;
  for (int32_t y : {2, h - 2}) {
    for (int32_t x = y == 2 ? 580 : 577; x < 592; ++x)
      EXPECT_EQ(picture.pixel(x, y), white) << x << "," << y;
    EXPECT_EQ(picture.pixel(592, y) & 0xFFFFFF, 0u) << "the last key's right edge";
    for (int32_t x = 593; x < 600; ++x)
      EXPECT_EQ(picture.pixel(x, y) & 0xFFFFFF, face) << x << "," << y;
  }
  k.click(595, h - 2);
  EXPECT_EQ(k.notes(), Notes{});
  k.click(590, h - 2);
  const std::string last = std::to_string(Ctl_Keyboard2::noteAt(590, h - 2, 600, h));
  EXPECT_EQ(k.notes(), (Notes{"+" + last, "-" + last}));
}

// The toggle button's "T" stands on the first white key clear of its left edge: the edge is
// whole from top to bottom, and a white column keeps the "T" off it.
TEST(KeyboardPanel, DrawsKeysHeldKeysAndTheToggleButton) {
  PlayedKeyboard k;
  k.bench.key('Z');
  k.bench.screen().keyDown('E');  // held while drawn
  const ui::PixelBuffer picture = k.bench.render({0, 0, 660, 90});
  EXPECT_TRUE(k.bench.matchesGolden(picture, "gui_modules/keyboard"));
  k.bench.screen().keyUp('E');
  const int32_t h = k.object->GetRect().height();
  const ui::Point origin = k.at(0, 0);
  int32_t grey = 0;
  for (int32_t y = 0; y < h; ++y) {
    EXPECT_EQ(picture.pixel(origin.x, origin.y + y) & 0xFFFFFF, 0u) << "edge row " << y;
    if (y < Ctl_Keyboard2::kToggleCorner) {
      EXPECT_EQ(picture.pixel(origin.x + 1, origin.y + y) & 0xFFFFFF, 0xFFFFFFu) << y;
    }
  }
  for (int32_t y = 0; y < Ctl_Keyboard2::kToggleCorner; ++y)
    for (int32_t x = 2; x < 10; ++x) {
      const uint32_t p = picture.pixel(origin.x + x, origin.y + y) & 0xFFFFFF;
      grey += p != 0xFFFFFFu && p != 0u;
    }
  EXPECT_GT(grey, 3) << "the \"T\" is drawn";
}

}  // namespace
