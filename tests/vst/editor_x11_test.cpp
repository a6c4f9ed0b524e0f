// The plug-in's editor on a real X server (the program's private Xvfb), in a parent window the
// test makes as a host does: the built plug-in through its exported entry shows the demo's
// panel as the headless editor renders it (one golden for both), so does the host program's
// screenshot, a right click offers "About..." and choosing it shows the about text (and on the
// program's name shows its menu and opens no edit box), a program name typed into the chooser of
// "Load Inst" loads that program, Escape in the program name's edit field puts the name back, a
// parent that does not exist is refused with a reason, and a host that
// destroys its parent window before closing the editor keeps running.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <X11/keysym.h>

#include "core/container.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui_modules/ctl_peak_meter.h"
#include "gui_modules/dlg_assign_controller.h"
#include "gui_modules/dlg_vst_about.h"
#include "modules/tone/vca_curves.h"
#include "platform/kernel.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/headless.h"
#include "platform/ui/list_box.h"
#include "platform/ui/menu.h"
#include "platform/ui/x11_backend.h"
#include "platform/user_message.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/panel_test_bench.h"
#include "tests/tools/tool_runner.h"
#include "tests/vst/shell_fixture.h"
#include "tools/twdemo/demo_project.h"
#include "vst/tw_view.h"
#include "vst/tw_vst_editor.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

using namespace vsttest;
using x11test::HostSide;

namespace {

constexpr const char* kGolden = "editor_demo";
// The demo's panel size.
constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 300;
// The golden tolerance per colour channel (PanelTestBench::matchesGolden).
constexpr int32_t kTolerance = 12;

void* parent_window(::Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

bool within_tolerance(const ui::PixelBuffer& a, const ui::PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x)
      for (int shift : {0, 8, 16})
        if (std::abs(int32_t((a.pixel(x, y) >> shift) & 0xFF) -
                     int32_t((b.pixel(x, y) >> shift) & 0xFF)) > kTolerance)
          return false;
  return true;
}

ui::PixelBuffer golden() {
  ui::PixelBuffer out(1, 1);
  ui::PixelBuffer::readPng(std::string(TW_SOURCE_DIR) + "/tests/golden/" + kGolden + ".png", out);
  return out;
}

class EditorX11Test : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    use_test_fonts();
  }
  bool needServer() {
    if (tw_test::private_x_server()) return true;
    problem_ = tw_test::x_server_problem();
    return false;
  }
  Effect makeDemo() { return make(demo::demo_project_bytes({})); }
  static tw_vst_editor& editor(Effect& e) { return *shell(e).editor(); }
  // The host's requests handled, the editor's events read and its repaints on the server.
  static void settle(HostSide& host, Effect& e) {
    XSync(host.dpy(), False);
    if (ui::Display* d = editor(e).display()) ui::x11Sync(*d);
    e.dispatch(vst::effEditIdle);
    if (ui::Display* d = editor(e).display()) ui::x11Sync(*d);
  }

  // Opens the editor in the host's window and answers the editor's own window (0 when it did
  // not open). No earlier press counts toward a double click (the clock is the real one).
  static ::Window openEditor(HostSide& host, Effect& e) {
    if (e.dispatch(vst::effEditOpen, 0, 0, parent_window(host.parent())) != 1) return 0;
    settle(host, e);
    {
      PanelScope scope;
      CVisualOb::SetLastPressTime(editor(e).display()->nowMs() - 100000);
    }
    return ::Window(ui::x11WindowOf(*editor(e).view()->GetWnd()));
  }

  // A right click at a point of the editor's window, then a click on the item of that text in
  // the menu it opens.
  static void menuCommand(HostSide& host, Effect& e, ::Window window, ui::Point at,
                          const char16_t* text) {
    SCOPED_TRACE(text::to_utf8(text));
    ui::Display& display = *editor(e).display();
    host.click(host.rootPoint(window, at), 3);
    settle(host, e);
    ASSERT_EQ(display.openMenus().size(), 1u);
    ui::Window& menuWindow = *display.openMenus().back();
    const ui::Menu& menu = *display.menuOf(&menuWindow);
    int32_t item = -1;
    for (size_t i = 0; i < menu.size(); ++i)
      if (menu.items()[i].text == text) item = int32_t(i);
    ASSERT_GE(item, 0);
    host.click(host.rootPoint(::Window(ui::x11WindowOf(menuWindow)),
                              ui::menu_item_centre(menuWindow, item)));
    settle(host, e);
    settle(host, e);
    EXPECT_TRUE(display.openMenus().empty());
  }

  user_message::Capture messages;
  std::string problem_;
};

#define NEEDS_X_SERVER() \
  if (!needServer()) GTEST_SKIP() << problem_

}  // namespace

// The golden: the demo's panel as the editor shows it on the headless back end.
TEST_F(EditorX11Test, TheHeadlessEditorShowsTheDemoPanel) {
  tw_vst_editor::SetBackendFactoryForTesting(
      [](uint64_t, std::string*) { return std::make_unique<ui::HeadlessBackend>(); });
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x100001})), 1);
  e.dispatch(vst::effEditIdle);
  ui::PixelBuffer shown(1, 1);
  {
    PanelScope scope;
    editor(e).display()->paint();
    shown = *editor(e).view()->GetWnd()->picture();
  }
  PanelTestBench compare;
  EXPECT_TRUE(compare.matchesGolden(shown, kGolden));
  e.dispatch(vst::effEditClose);
  tw_vst_editor::SetBackendFactoryForTesting({});
}

// The demo's peak meter reads the output: nothing while silent, a level once a note plays
// (the reading reaches the panel side in the host's idle calls); the host never sees it.
TEST_F(EditorX11Test, TheDemosMeterShowsTheOutputLevel) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->numParams, 5);
  Ctl_PeakMeter* meter = nullptr;
  std::function<void(CContainer*)> find = [&](CContainer* c) {
    for (CDocOb* m : c->Children()) {
      if (m->GetTitle() == u"Level") meter = dynamic_cast<Ctl_PeakMeter*>(m);
      if (auto* inner = dynamic_cast<CContainer*>(m)) find(inner);
    }
  };
  find(shell(e).root());
  ASSERT_NE(meter, nullptr);
  constexpr int32_t kBlock = 256;
  e.resume(44100.0f, kBlock);
  std::vector<std::vector<float>> in, out(2, std::vector<float>(kBlock));
  auto play = [&](double seconds) {
    for (int32_t b = 0; b < int32_t(seconds * 44100 / kBlock); ++b) {
      e.run(in, out, kBlock);
      e.dispatch(vst::effEditIdle);
    }
  };
  play(0.3);
  const double silent = meter->GetValueDouble(-1);
  EXPECT_LE(silent, 0.0) << "silence reads the bottom of the scale";
  EventBlock note;
  note.addMidi(0, 0x90, 57, 100);
  e.dispatch(vst::effProcessEvents, 0, 0, note.events());
  play(0.3);
  const double sounding = meter->GetValueDouble(-1);
  // The reading runs from -100 at silence to 100 (5 per dB): above 0, the peak is louder than
  // -20 dB.
  EXPECT_GT(sounding, 0.0) << "a note sounding";
  e.suspend();
}

// As a host loads it: the built plug-in (the demo packed in) through its exported entry, its
// editor opened in a window of the test's own connection.
TEST_F(EditorX11Test, TheBuiltPluginShowsItsPanelInTheHostsWindow) {
  NEEDS_X_SERVER();
  LoadedLibrary library(TW_PLUGIN);
  ASSERT_NE(library.entry(), nullptr);
  Effect e(library.entry()(&TestHost::callback));
  ASSERT_TRUE(e);
  e.dispatch(vst::effOpen);
  ASSERT_EQ(e->flags & vst::effFlagsHasEditor, vst::effFlagsHasEditor);
  vst::ERect* rect = nullptr;
  ASSERT_EQ(e.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
  ASSERT_EQ(rect->right, kWidth);
  ASSERT_EQ(rect->bottom, kHeight);
  HostSide host({60, 50, 60 + kWidth, 50 + kHeight});
  ASSERT_NE(host.dpy(), nullptr);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(host.parent())), 1);
  // The editor's connection is not ours: idle until its picture is on the server (or give up
  // after a long while and show what there is).
  const ui::PixelBuffer expected = golden();
  ui::PixelBuffer shown(1, 1);
  const uint64_t end = kernel::monotonic_ms() + 60000;
  do {
    e.dispatch(vst::effEditIdle);
    XSync(host.dpy(), False);
    shown = host.grab(host.parent(), kWidth, kHeight);
    if (within_tolerance(shown, expected)) break;
    kernel::sleep_ms(20);
  } while (kernel::monotonic_ms() < end);
  PanelTestBench compare;
  EXPECT_TRUE(compare.matchesGolden(shown, kGolden));
  e.dispatch(vst::effEditClose);
  e.close();
}

TEST_F(EditorX11Test, TheHostProgramsScreenshotShowsAMenuOverTheEditor) {
  NEEDS_X_SERVER();
  tooltest::TempDir dir;
  const std::string png = dir.file("menu.png");
  const tooltest::Outcome r = tooltest::run_program(
      TW_TWHOST, {"--screenshot", png, "--right-click", "300,150", TW_PLUGIN}, dir.path());
  ASSERT_EQ(r.status, 0) << r;
  ui::PixelBuffer shot(1, 1);
  std::string error;
  ASSERT_TRUE(ui::PixelBuffer::readPng(png, shot, &error)) << error;
  // The menu opens at the click: its face (a light colour) is in the picture, not black.
  int32_t light = 0;
  for (int32_t y = 152; y < 170; ++y)
    for (int32_t x = 305; x < 340; ++x) {
      const uint32_t p = shot.pixel(x, y);
      if ((p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) > 0xC0) ++light;
    }
  EXPECT_GT(light, 200) << "the menu's area came out dark";
  PanelTestBench compare;
  EXPECT_FALSE(compare.matchesGolden(shot, kGolden)) << "the menu is in the picture";
}

TEST_F(EditorX11Test, TheHostProgramsScreenshotShowsTheSamePanel) {
  NEEDS_X_SERVER();
  tooltest::TempDir dir;
  const std::string png = dir.file("editor.png");
  const tooltest::Outcome r = tooltest::run_program(
      TW_TWHOST, {"--screenshot", png, "--wait", "300", TW_PLUGIN}, dir.path());
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_NE(r.out.find("editor picture written to " + png), std::string::npos) << r;
  ui::PixelBuffer shot(1, 1);
  std::string error;
  ASSERT_TRUE(ui::PixelBuffer::readPng(png, shot, &error)) << error;
  PanelTestBench compare;
  EXPECT_TRUE(compare.matchesGolden(shot, kGolden));
  // A click outside the editor is refused before anything opens.
  const tooltest::Outcome outside = tooltest::run_program(
      TW_TWHOST, {"--screenshot", png, "--click", "480,10", TW_PLUGIN}, dir.path());
  EXPECT_EQ(outside.status, 1) << outside;
  EXPECT_NE(outside.err.find("the click at 480,10 lies outside the editor (480 x 300)"),
            std::string::npos)
      << outside;
}

TEST_F(EditorX11Test, ARightClickOffersAboutAndChoosingItShowsTheAboutText) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  HostSide host({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(host, e);
  ASSERT_NE(window, 0u);
  ui::Display& display = *editor(e).display();
  host.click(host.rootPoint(window, {300, 150}), 3);
  settle(host, e);
  ASSERT_EQ(display.openMenus().size(), 1u);
  ui::Window& menuWindow = *display.openMenus().back();
  const ui::Menu& menu = *display.menuOf(&menuWindow);
  int32_t about = -1;
  for (size_t i = 0; i < menu.size(); ++i)
    if (menu.items()[i].text == u"About...") about = int32_t(i);
  ASSERT_GE(about, 0);
  const ::Window menuX = ::Window(ui::x11WindowOf(menuWindow));
  ASSERT_NE(menuX, 0u);
  host.click(host.rootPoint(menuX, ui::menu_item_centre(menuWindow, about)));
  settle(host, e);
  settle(host, e);
  EXPECT_TRUE(display.openMenus().empty());
  EXPECT_TRUE(messages.texts().empty()) << "the about box, not a message";
  auto aboutBox = [&]() -> dlg_vst_about* {
    for (ui::Dialog* d : ui::Dialog::openDialogs(display))
      if (auto* a = dynamic_cast<dlg_vst_about*>(d)) return a;
    return nullptr;
  };
  dlg_vst_about* box = aboutBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->itemText(dlg_vst_about::kText), u"Tonweaver demo synthesizer");
  // A desktop window of its own over the editor, answering XTest clicks while the host idles.
  const ::Window boxX = ::Window(ui::x11WindowOf(*box));
  ASSERT_NE(boxX, 0u);
  EXPECT_NE(boxX, window);
  const ui::Rect ok = box->itemRect(ui::IDOK);
  host.click(host.rootPoint(boxX, {ok.left + 5, ok.top + 5}));
  settle(host, e);
  settle(host, e);
  EXPECT_EQ(aboutBox(), nullptr);

  // Again, and closed by a typed Escape once a click gave it the keyboard.
  {
    PanelScope scope;
    editor(e).view()->GetDocument()->ShowAbout();
  }
  settle(host, e);
  box = aboutBox();
  ASSERT_TRUE(box);
  host.click(host.rootPoint(::Window(ui::x11WindowOf(*box)), {20, 20}));
  settle(host, e);
  host.tap(XK_Escape);
  settle(host, e);
  settle(host, e);
  EXPECT_EQ(aboutBox(), nullptr);
  e.dispatch(vst::effEditClose);
}

TEST_F(EditorX11Test, AParentThatDoesNotExistIsRefusedWithAReason) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  HostSide host;
  // A window id of the test's own connection that names no window.
  const ::Window missing =
      XCreateSimpleWindow(host.dpy(), DefaultRootWindow(host.dpy()), 0, 0, 10, 10, 0, 0, 0);
  XDestroyWindow(host.dpy(), missing);
  XSync(host.dpy(), False);
  EXPECT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(missing)), 0);
  ASSERT_EQ(messages.texts().size(), 1u);
  const std::string said = text::to_utf8(messages.texts()[0]);
  EXPECT_EQ(said.rfind("The editor cannot open: ", 0), 0u) << said;
  EXPECT_GT(said.size(), std::string("The editor cannot open: ").size()) << said;
  EXPECT_FALSE(editor(e).isOpen());
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
}

TEST_F(EditorX11Test, AHostThatDestroysItsParentFirstKeepsRunning) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  const ui::Rect place{50, 40, 50 + kWidth, 40 + kHeight};
  {
    HostSide host(place);
    ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(host.parent())), 1);
    settle(host, e);
    XDestroyWindow(host.dpy(), host.parent());
    XSync(host.dpy(), False);
    for (int i = 0; i < 5; ++i) {
      {
        PanelScope scope;
        editor(e).view()->InvalidateAll(true);
      }
      settle(host, e);
    }
    e.dispatch(vst::effEditClose);
  }
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
  // The next parent gets the panel again.
  HostSide host(place);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(host.parent())), 1);
  settle(host, e);
  EXPECT_TRUE(within_tolerance(host.grab(host.parent(), kWidth, kHeight), golden()));
  e.dispatch(vst::effEditClose);
}

// A knob dragged with XTest on the demo's editor: the host is told of every step
// (audioMasterAutomate), getParameter follows, and the plug-in then plays as the new value says.
// The drag is on "Volume" (host parameter 4, 0.1 V a pixel), which scales the envelope.
TEST_F(EditorX11Test, DraggingAKnobAutomatesTheHostParameterAndTheSoundFollows) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numParams, 5);
  ASSERT_FLOAT_EQ(e->getParameter(e.get(), 4), 0.8f);
  constexpr int32_t kBlock = 256;
  e.resume(44100.0f, kBlock);
  // A3 held for half a second: the level of its last 0.2 s; then released and let fade.
  auto heldLevel = [&]() {
    std::vector<std::vector<float>> in, out(2, std::vector<float>(kBlock));
    std::vector<float> played;
    for (bool on : {true, false}) {
      EventBlock note;
      note.addMidi(0, on ? 0x90 : 0x80, 57, on ? 100 : 0);
      e.dispatch(vst::effProcessEvents, 0, 0, note.events());
      const int32_t blocks = on ? 44100 / 2 / kBlock : 44100 * 3 / kBlock;
      for (int32_t b = 0; b < blocks; ++b) {
        e.run(in, out, kBlock);
        if (on) played.insert(played.end(), out[0].begin(), out[0].end());
      }
    }
    return tw_test::rms(std::span<const float>(played).last(44100 / 5));
  };
  const double before = heldLevel();
  ASSERT_GT(before, 0.01);

  HostSide screen({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(screen, e);
  ASSERT_NE(window, 0u);
  host.clearCalls();
  // The knob's face is the fifth in the row; down 40 pixels in steps of 10, 0.5 V a step: 8 V
  // to 6 V.
  const ui::Point knob{382, 102};
  screen.moveTo(screen.rootPoint(window, knob));
  screen.button(1, true);
  settle(screen, e);
  for (int32_t dy = 10; dy <= 40; dy += 10) {
    screen.moveTo(screen.rootPoint(window, {knob.x, knob.y + dy}));
    settle(screen, e);
  }
  screen.button(1, false);
  settle(screen, e);

  std::vector<float> told;
  for (const auto& call : host.callsCopy()) {
    if (call.opcode != vst::audioMasterAutomate) continue;
    EXPECT_EQ(call.index, 4);
    told.push_back(call.opt);
  }
  ASSERT_EQ(told.size(), 4u) << "the host hears of every step";
  for (size_t i = 0; i < told.size(); ++i) EXPECT_NEAR(told[i], 0.75f - 0.05f * i, 1e-5f) << i;
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 4), told.back());

  // The held note sits at the envelope's sustain (6 V of the overall level), which drives the
  // amplifier through its exponential curve: the level moves by that curve's ratio.
  const double after = heldLevel();
  const double expected = trunc_exp_gain(0.6f * 0.6f) / trunc_exp_gain(0.6f * 0.8f);
  EXPECT_NEAR(after / before, expected, 0.02) << "before " << before << ", after " << after;
  e.dispatch(vst::effEditClose);
  e.suspend();
}

namespace {

// The demo's module of that title, in any container.
CUG* demo_module(CContainer* c, CStringView title) {
  for (CDocOb* m : c->Children()) {
    if (m->GetTitle() == title) return dynamic_cast<CUG*>(m);
    if (auto* inner = dynamic_cast<CContainer*>(m))
      if (CUG* found = demo_module(inner, title)) return found;
  }
  return nullptr;
}

// The middle of the demo's program name on its panel; (-1, -1) when the panel has none.
ui::Point program_name_middle(CContainer* root) {
  CUG* name = demo_module(root, u"Program");
  if (!name) return {-1, -1};
  const DocRect field = name->GetPlacement(kPanelView);
  return {(field.left + field.right) / 2, (field.top + field.bottom) / 2};
}

// A3 held for half a second through the demo, then released and let fade: the tenth harmonic
// against the fundamental over the note's last 0.2 s (the low-pass filter's cutoff shows in it).
double held_brightness(Effect& e, int32_t block) {
  std::vector<std::vector<float>> in, out(2, std::vector<float>(size_t(block)));
  std::vector<float> played;
  for (bool on : {true, false}) {
    EventBlock note;
    note.addMidi(0, on ? 0x90 : 0x80, 57, on ? 100 : 0);
    e.dispatch(vst::effProcessEvents, 0, 0, note.events());
    const int32_t blocks = on ? 44100 / 2 / block : 44100 * 2 / block;
    for (int32_t b = 0; b < blocks; ++b) {
      e.run(in, out, block);
      if (on) played.insert(played.end(), out[0].begin(), out[0].end());
    }
  }
  const std::span<const float> held = std::span<const float>(played).last(44100 / 5);
  return tw_test::dft_magnitude(held, 44100, 2200.0) / tw_test::dft_magnitude(held, 44100, 220.0);
}

}  // namespace

// MIDI learn and "Assign Controller" as a user does them on the demo's editor with XTest: a right
// click on "Cutoff" and "Learn", then the host's controller 74 moves it; "Edit..." and controller 1
// in "Assign Controller", then controller 1 moves it and 74 no longer does. Each move reaches the
// host as automation, getParameter follows, the knob turns and the filter follows. A program
// change from the host selects the program.
TEST_F(EditorX11Test, LearnAndAssignControllerMakeAControllerMoveTheKnob) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  constexpr int32_t kCutoff = 1;  // host parameter 1
  ASSERT_EQ(e.text(vst::effGetParamName, kCutoff), "Cutoff");
  constexpr int32_t kBlock = 256;
  e.resume(44100.0f, kBlock);
  std::vector<std::vector<float>> in, out(2, std::vector<float>(kBlock));
  HostSide screen({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(screen, e);
  ASSERT_NE(window, 0u);
  ui::Display& display = *editor(e).display();
  CUG* cutoff = demo_module(shell(e).root(), u"Cutoff");
  ASSERT_NE(cutoff, nullptr);
  const DocRect box = cutoff->GetPlacement(kPanelView);
  const ui::Point knob{(box.left + box.right) / 2, box.top + 32};
  auto knobPicture = [&] {
    settle(screen, e);
    return screen.grab(window, kWidth, kHeight);
  };
  auto knobDiffers = [&](const ui::PixelBuffer& a, const ui::PixelBuffer& b) {
    int32_t changed = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
      for (int32_t x = box.left; x < box.right; ++x) changed += a.pixel(x, y) != b.pixel(x, y);
    return changed;
  };
  // A right click on the knob and a click on the menu's item of that text.
  auto choose = [&](const char16_t* text) {
    screen.click(screen.rootPoint(window, knob), 3);
    settle(screen, e);
    ASSERT_EQ(display.openMenus().size(), 1u);
    ui::Window& menuWindow = *display.openMenus().back();
    const ui::Menu& menu = *display.menuOf(&menuWindow);
    int32_t item = -1;
    for (size_t i = 0; i < menu.size(); ++i)
      if (menu.items()[i].text == text) item = int32_t(i);
    ASSERT_GE(item, 0) << text::to_utf8(text);
    screen.click(screen.rootPoint(::Window(ui::x11WindowOf(menuWindow)),
                                  ui::menu_item_centre(menuWindow, item)));
    settle(screen, e);
    settle(screen, e);
    EXPECT_TRUE(display.openMenus().empty());
  };
  // The host sends controller c with value v; the blocks run and the editor idles until the
  // panel has heard of it.
  auto controller = [&](uint8_t c, uint8_t v) {
    EventBlock cc;
    cc.addMidi(0, 0xB0, c, v);
    e.dispatch(vst::effProcessEvents, 0, 0, cc.events());
    for (int i = 0; i < 8; ++i) {
      e.run(in, out, kBlock);
      settle(screen, e);
    }
  };
  auto automated = [&] {
    std::vector<float> told;
    for (const auto& call : host.callsCopy()) {
      if (call.opcode != vst::audioMasterAutomate) continue;
      EXPECT_EQ(call.index, kCutoff);
      told.push_back(call.opt);
    }
    host.clearCalls();
    return told;
  };
  for (int i = 0; i < 4; ++i) e.run(in, out, kBlock);
  const float start = e->getParameter(e.get(), kCutoff);

  // Learn, then controller 74: its first move is learnt and applied.
  choose(u"Learn");
  for (int i = 0; i < 2; ++i) e.run(in, out, kBlock);
  ui::PixelBuffer before = knobPicture();
  host.clearCalls();
  controller(74, 16);
  const float low = 16.0f * 128.0f / 16256.0f;
  EXPECT_NEAR(e->getParameter(e.get(), kCutoff), low, 1e-5f) << "was " << start;
  std::vector<float> told = automated();
  ASSERT_FALSE(told.empty()) << "the host hears of the learnt controller's move";
  EXPECT_NEAR(told.back(), low, 1e-5f);
  ui::PixelBuffer after = knobPicture();
  EXPECT_GT(knobDiffers(before, after), 20) << "the knob turns";
  const double dark = held_brightness(e, kBlock);
  controller(74, 120);
  const float high = 120.0f * 128.0f / 16256.0f;
  EXPECT_NEAR(e->getParameter(e.get(), kCutoff), high, 1e-5f);
  told = automated();
  ASSERT_FALSE(told.empty());
  EXPECT_NEAR(told.back(), high, 1e-5f);
  const double bright = held_brightness(e, kBlock);
  EXPECT_LT(dark * 20, bright) << "dark " << dark << ", bright " << bright;

  // "Edit...": controller 1 in "Assign Controller", chosen with clicks, then OK.
  choose(u"Edit...");
  dlg_assign_controller* dialog = nullptr;
  for (ui::Dialog* d : ui::Dialog::openDialogs(display))
    if (auto* a = dynamic_cast<dlg_assign_controller*>(d)) dialog = a;
  ASSERT_NE(dialog, nullptr);
  const ::Window dialogX = ::Window(ui::x11WindowOf(*dialog));
  auto clickRow = [&](int32_t list, int32_t row) {
    ui::ListBox& box = *dialog->listBox(list);
    const ui::Point at = dialog->screenToClient(box.clientToScreen(box.itemCentre(row)));
    screen.click(screen.rootPoint(dialogX, at));
    settle(screen, e);
  };
  EXPECT_EQ(dialog->listBox(dlg_assign_controller::kTypeList)->itemText(1), u"CC");
  clickRow(dlg_assign_controller::kTypeList, 1);
  clickRow(dlg_assign_controller::kControllerList, 1);
  const ui::Rect ok = dialog->itemRect(ui::IDOK);
  screen.click(screen.rootPoint(dialogX, {ok.left + 5, ok.top + 5}));
  settle(screen, e);
  settle(screen, e);
  for (ui::Dialog* d : ui::Dialog::openDialogs(display))
    EXPECT_EQ(dynamic_cast<dlg_assign_controller*>(d), nullptr) << "OK closes it";
  for (int i = 0; i < 2; ++i) e.run(in, out, kBlock);
  host.clearCalls();
  before = knobPicture();
  controller(1, 20);
  const float wheel = 20.0f * 128.0f / 16256.0f;
  EXPECT_NEAR(e->getParameter(e.get(), kCutoff), wheel, 1e-5f);
  told = automated();
  ASSERT_FALSE(told.empty());
  EXPECT_NEAR(told.back(), wheel, 1e-5f);
  after = knobPicture();
  EXPECT_GT(knobDiffers(before, after), 20) << "the knob turns";
  EXPECT_LT(held_brightness(e, kBlock) * 20, bright) << "the filter follows the wheel";
  controller(74, 64);
  EXPECT_NEAR(e->getParameter(e.get(), kCutoff), wheel, 1e-5f) << "74 is no longer assigned";
  EXPECT_TRUE(automated().empty());

  // The host's program change selects the program through the same road.
  EventBlock change;
  change.addMidi(0, 0xC0, 3, 0);
  e.dispatch(vst::effProcessEvents, 0, 0, change.events());
  for (int i = 0; i < 8; ++i) {
    e.run(in, out, kBlock);
    settle(screen, e);
  }
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 3);
  EXPECT_TRUE(messages.texts().empty());
  e.dispatch(vst::effEditClose);
  e.suspend();
}

// The program selector's patch commands on the demo's editor, as a user reaches them with XTest:
// a right click on the program's name offers them; "Save Bank" and "Save Inst" write the files
// the file chooser is answered with, "Load Bank" and "Load Inst" bring the saved values back,
// "Copy Patch" opens its dialog.
TEST_F(EditorX11Test, TheProgramNamesMenuSavesAndLoadsBanksAndPrograms) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  const std::string data = plugin_data_folder();
  std::filesystem::create_directories(data);
  for (const char* file : {"mine.fxb", "mine.fxp"}) std::filesystem::remove(data + file);
  std::vector<CString> script;
  std::vector<std::string> folders;
  ui::Dialog::setTestHook([&](ui::Dialog& d) {
    auto* chooser = dynamic_cast<ui::FileChooser*>(&d);
    if (!chooser || script.empty()) return;
    folders.push_back(chooser->folder());
    const CString name = script.front();
    script.erase(script.begin());
    chooser->accept(name);
  });
  struct Unhook {
    ~Unhook() { ui::Dialog::setTestHook(nullptr); }
  } unhook;

  HostSide screen({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(screen, e);
  ASSERT_NE(window, 0u);
  ui::Display& display = *editor(e).display();
  const ui::Point at = program_name_middle(shell(e).root());
  ASSERT_GE(at.x, 0) << "the panel shows the program's name";
  // A right click on the name, then a click on the command.
  auto command = [&](const char16_t* text) { menuCommand(screen, e, window, at, text); };
  constexpr int32_t kCutoff = 1;
  struct Case {
    const char16_t* save;
    const char16_t* load;
    const char* file;
    const char* kind;  // the file's kind: a bank or a program of chunks
  };
  for (const Case& c : {Case{u"Save Bank", u"Load Bank", "mine.fxb", "FBCh"},
                        Case{u"Save Inst", u"Load Inst", "mine.fxp", "FPCh"}}) {
    SCOPED_TRACE(c.file);
    e->setParameter(e.get(), kCutoff, 0.25f);
    script = {CString(u"mine")};
    folders.clear();
    command(c.save);
    ASSERT_EQ(folders.size(), 1u) << "the chooser opened";
    EXPECT_EQ(folders[0] + "/", data);
    const std::string written = tooltest::read_text(data + c.file);
    ASSERT_GT(written.size(), 60u);
    EXPECT_EQ(written.substr(0, 4), "CcnK");
    EXPECT_EQ(written.substr(8, 4), c.kind);
    EXPECT_EQ(written.substr(16, 4), "TWdm");
    e->setParameter(e.get(), kCutoff, 0.75f);
    script = {text::from_utf8(c.file)};
    command(c.load);
    EXPECT_TRUE(script.empty()) << "the chooser opened";
    EXPECT_FLOAT_EQ(e->getParameter(e.get(), kCutoff), 0.25f);
  }
  command(u"Copy Patch");
  bool copy = false;
  for (ui::Dialog* d : ui::Dialog::openDialogs(display))
    copy = copy || d->dialogTemplate().caption == u"Patch Copy";
  EXPECT_TRUE(copy);
  EXPECT_TRUE(messages.texts().empty());
  e.dispatch(vst::effEditClose);
}

// The user's way to load a program without a default name, typed with XTest: "Load Inst" opens
// the chooser in the folder of the program file saved last, the focus in its list; there the
// user types "myinst.fxp" (its letters begin the folders "skins" and "presets" and the file
// "init.fxp" too) and presses Return: that program loads, no folder is entered.
TEST_F(EditorX11Test, ANameTypedInTheLoadChooserLoadsThatProgram) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  const std::filesystem::path programs = std::filesystem::path(dir.file("programs"));
  for (const char* folder : {"skins", "presets"})
    std::filesystem::create_directories(programs / folder);
  std::ofstream(programs / "init.fxp") << "x";
  // The chooser opens where a program file was chosen last: that process-wide folder goes back.
  struct RestoreFolder {
    const CString folder = ModuleRegistry::instance().get_file_type(u"fxp").folder;
    ~RestoreFolder() { ModuleRegistry::instance().set_file_type_folder(u"fxp", folder); }
  } restoreFolder;
  // The chooser that "Save Inst" opens is answered with the file's path; the one of "Load Inst"
  // is left to the keyboard.
  ui::FileChooser* chooser = nullptr;
  ui::Dialog::setTestHook([&](ui::Dialog& d) {
    auto* c = dynamic_cast<ui::FileChooser*>(&d);
    if (!c) return;
    if (c->dialogTemplate().caption == u"Save As")
      c->accept(text::from_utf8((programs / "myinst").string()));
    else
      chooser = c;
  });
  struct Unhook {
    ~Unhook() { ui::Dialog::setTestHook(nullptr); }
  } unhook;

  HostSide screen({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(screen, e);
  ASSERT_NE(window, 0u);
  ui::Display& display = *editor(e).display();
  const ui::Point at = program_name_middle(shell(e).root());
  ASSERT_GE(at.x, 0) << "the panel shows the program's name";
  constexpr int32_t kCutoff = 1;
  e->setParameter(e.get(), kCutoff, 0.25f);
  menuCommand(screen, e, window, at, u"Save Inst");
  ASSERT_TRUE(std::filesystem::is_regular_file(programs / "myinst.fxp"));
  e->setParameter(e.get(), kCutoff, 0.75f);

  menuCommand(screen, e, window, at, u"Load Inst");
  ASSERT_NE(chooser, nullptr) << "the chooser opened";
  EXPECT_EQ(chooser->folder(), programs.string());
  EXPECT_EQ(display.focus(), chooser->item(ui::FileChooser::kList));
  // A click on its caption gives the chooser the keyboard.
  screen.click(screen.rootPoint(::Window(ui::x11WindowOf(*chooser)), {20, 10}));
  settle(screen, e);
  for (unsigned long key : {XK_m, XK_y, XK_i, XK_n, XK_s, XK_t, XK_period, XK_f, XK_x, XK_p})
    screen.tap(key);
  settle(screen, e);
  EXPECT_EQ(chooser->itemText(ui::FileChooser::kName), u"myinst.fxp");
  screen.tap(XK_Return);
  settle(screen, e);
  settle(screen, e);
  EXPECT_TRUE(ui::Dialog::openDialogs(display).empty()) << "the chooser closed";
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), kCutoff), 0.25f) << "the program loaded";
  EXPECT_TRUE(messages.texts().empty());
  e.dispatch(vst::effEditClose);
}

namespace {

// Whether a panel object of that kind lies at or below `o`.
template <class T>
bool has_object(CVisualOb* o) {
  if (dynamic_cast<T*>(o)) return true;
  for (CVisualOb* c : o->Children())
    if (has_object<T>(c)) return true;
  return false;
}

}  // namespace

// A right click on the program's name shows its menu and nothing else: once a click on the
// panel has dismissed the menu, a typed key leaves the name the host reads as it was.
TEST_F(EditorX11Test, ARightClickOnTheProgramNameShowsTheMenuOnly) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  HostSide screen({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(screen, e);
  ASSERT_NE(window, 0u);
  ui::Display& display = *editor(e).display();
  CUG* name = demo_module(shell(e).root(), u"Program");
  ASSERT_NE(name, nullptr);
  const DocRect field = name->GetPlacement(kPanelView);
  auto program_name = [&] {
    char text[64] = {};
    e.dispatch(vst::effGetProgramName, 0, 0, text);
    return std::string(text);
  };
  const std::string before = program_name();
  ASSERT_FALSE(before.empty());
  auto editing = [&] {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelScope scope;
    return has_object<CMyEdit3>(editor(e).view());
  };

  screen.click(screen.rootPoint(window, {(field.left + field.right) / 2, field.top + 12}), 3);
  settle(screen, e);
  ASSERT_EQ(display.openMenus().size(), 1u);
  EXPECT_FALSE(editing()) << "no edit box under the menu";
  // A click on the panel between the knobs and the keyboard dismisses the menu.
  screen.click(screen.rootPoint(window, {300, 175}));
  settle(screen, e);
  settle(screen, e);
  EXPECT_TRUE(display.openMenus().empty());
  EXPECT_FALSE(editing());
  screen.tap(XK_x);
  settle(screen, e);
  EXPECT_EQ(program_name(), before);
  e.dispatch(vst::effEditClose);
}

// Escape in the program name's edit field puts the name back and closes the field: neither a
// later click on the panel nor a key renames the program. Return after the same typing renames
// it (the typed text did reach the field).
TEST_F(EditorX11Test, EscapeInTheProgramNamePutsItBackAndReturnRenames) {
  NEEDS_X_SERVER();
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  HostSide screen({40, 30, 40 + kWidth, 30 + kHeight});
  const ::Window window = openEditor(screen, e);
  ASSERT_NE(window, 0u);
  const ui::Point at = program_name_middle(shell(e).root());
  ASSERT_GE(at.x, 0) << "the panel shows the program's name";
  auto program_name = [&] {
    char text[64] = {};
    e.dispatch(vst::effGetProgramName, 0, 0, text);
    return std::string(text);
  };
  auto editing = [&] {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelScope scope;
    return has_object<CMyEdit3>(editor(e).view());
  };
  const std::string before = program_name();
  ASSERT_FALSE(before.empty());
  ASSERT_NE(before, "mine");

  struct Case {
    unsigned long key;
    const char* name;  // the program's name afterwards
  };
  for (const Case& c : {Case{XK_Escape, before.c_str()}, Case{XK_Return, "mine"}}) {
    SCOPED_TRACE(c.key == XK_Escape ? "Escape" : "Return");
    {
      // No earlier press counts toward a double click.
      std::lock_guard<GuiLock> guard(shell(e).guiLock());
      PanelScope scope;
      CVisualOb::SetLastPressTime(editor(e).display()->nowMs() - 100000);
    }
    screen.click(screen.rootPoint(window, at));
    settle(screen, e);
    ASSERT_TRUE(editing()) << "a click on the name opens its edit field";
    for (unsigned long k : {XK_m, XK_i, XK_n, XK_e}) screen.tap(k);
    screen.tap(c.key);
    settle(screen, e);
    EXPECT_FALSE(editing()) << "the field closed";
    EXPECT_EQ(program_name(), c.name);
    // A click on the panel between the knobs and the keyboard, then a key.
    screen.click(screen.rootPoint(window, {300, 175}));
    settle(screen, e);
    screen.tap(XK_x);
    settle(screen, e);
    EXPECT_FALSE(editing());
    EXPECT_EQ(program_name(), c.name);
  }
  EXPECT_TRUE(messages.texts().empty());
  e.dispatch(vst::effEditClose);
}
