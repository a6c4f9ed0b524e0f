// The plug-in's editor as hosts drive it, in-process with the headless back end in place of the
// window system: the rectangle before and after open, the panel shown as the off-screen build
// shows it, open and close again with nothing left over, the ways open fails, context-menu
// commands by position and by id, tool-tip texts, and editor idle from host threads while audio
// runs.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>
#include "core/container.h"
#include "core/gui_pin.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "core/special_modules.h"
#include "engine/module_factory.h"
#include "gui/browse_button.h"
#include "gui/context_menu.h"
#include "gui/paint_object.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "gui/wnd_ob.h"
#include "gui_modules/dlg_patch_mgr.h"
#include "gui_modules/dlg_vst_about.h"
#include "modules/signal/ug_slider.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/headless.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tool_tip.h"
#include "platform/ui/up_down.h"
#include "platform/user_message.h"
#include "tests/support/panel_test_bench.h"
#include "tests/vst/shell_fixture.h"
#include "tools/twdemo/demo_project.h"
#include "tools/twskin/skin_art.h"
#include "vst/file_dialog.h"
#include "vst/tw_view.h"
#include "vst/tw_vst_editor.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 150;
const char16_t kAbout[] = u"Level test patch";

// A "Slider" on the panel whose "Level" parameter the host sees (0..10 V, 2 V stored), and the
// host's output after it; with or without an about text.
void panel_patch(ProjectBuilder& b, bool about) {
  b.header().panelWidth = kWidth;
  b.header().panelHeight = kHeight;
  if (about) b.header().about = kAbout;
  b.skins().AddSkin(skin_from_files(&b.skins(), u"default", skinart::draw_default_skin()));
  ContainerBuilder& c = b.container(u"Knob");
  CUG* slider = c.module(u"Slider", u"Level");
  slider->SetPlacement(kPanelView, {20, 20, 140, 60});
  c.output(slider, u"Signal Out");
  c.module(u"TW Patch Automator");
  c.parameter(slider, 0, u"Level", {2.0f});
}

// Where the editors opened from now on show: the headless back end, and what they were given.
class HeadlessWindows {
 public:
  HeadlessWindows() {
    tw_vst_editor::SetBackendFactoryForTesting(
        [this](uint64_t parent, std::string* why) -> std::unique_ptr<ui::Backend> {
          std::lock_guard<std::mutex> guard(mutex);
          parents.push_back(parent);
          if (!refuse.empty()) {
            *why = refuse;
            return nullptr;
          }
          return std::make_unique<ui::HeadlessBackend>();
        });
  }
  ~HeadlessWindows() { tw_vst_editor::SetBackendFactoryForTesting({}); }
  // Two instances open their editors from two threads under their own locks.
  std::mutex mutex;
  std::vector<uint64_t> parents;  // guarded by mutex
  std::string refuse;
};

// A parent window id as a host passes it.
void* parent_window(uintptr_t id) { return reinterpret_cast<void*>(id); }

// The open editor's window after a paint pass.
ui::PixelBuffer picture(tw_vst_editor& editor) {
  PanelScope scope;
  editor.display()->paint();
  return *editor.view()->GetWnd()->picture();
}

bool same(const ui::PixelBuffer& a, const ui::PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

class EditorTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    use_test_fonts();
  }
  Effect makePanel(bool about = true) {
    return make([about](ProjectBuilder& b) { panel_patch(b, about); });
  }
  // The demo synthesizer: five skinned sliders (parameter 1 is "Cutoff") on a panel of 480 by
  // 240, with an about text.
  Effect makeDemo() { return make(demo::demo_project_bytes({})); }
  static tw_vst_editor& editor(Effect& e) { return *shell(e).editor(); }
  // The panel of the instance's root container built off screen as the editor builds it.
  static ui::PixelBuffer offScreen(Effect& e) {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelTestBench bench({0, 0, editor(e).width(), editor(e).height()});
    bench.showContainer(shell(e).root());
    return bench.render();
  }
  static ui::Window& window(Effect& e) { return *editor(e).view()->GetWnd(); }
  // A message to the open editor's window, handled in the next idle pass (the host's editor
  // idle, or its effIdle).
  static void post(Effect& e, const ui::Message& m, int32_t idleOpcode = vst::effEditIdle) {
    window(e).post(m);
    e.dispatch(idleOpcode);
  }

  HeadlessWindows windows;
  user_message::Capture messages;
};

}  // namespace

TEST_F(EditorTest, TheRectangleIsThePanelSizeBeforeAndAfterOpen) {
  Effect e = makePanel();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->flags & vst::effFlagsHasEditor, vst::effFlagsHasEditor);
  vst::ERect* before = nullptr;
  ASSERT_EQ(e.dispatch(vst::effEditGetRect, 0, 0, &before), 1);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->top, 0);
  EXPECT_EQ(before->left, 0);
  EXPECT_EQ(before->bottom, kHeight);
  EXPECT_EQ(before->right, kWidth);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x2a00007)), 1);
  EXPECT_EQ(windows.parents, std::vector<uint64_t>{0x2a00007});
  vst::ERect* after = nullptr;
  ASSERT_EQ(e.dispatch(vst::effEditGetRect, 0, 0, &after), 1);
  EXPECT_EQ(after->bottom, kHeight);
  EXPECT_EQ(after->right, kWidth);
  EXPECT_EQ(window(e).rect(), (ui::Rect{0, 0, kWidth, kHeight}));
  e.dispatch(vst::effEditClose);
}

TEST_F(EditorTest, OpenCloseAndOpenAgainShowsThePanelTwiceWithNothingLeftOver) {
  Effect e = makePanel();
  ASSERT_TRUE(e);
  const ui::PixelBuffer expected = offScreen(e);
  ASSERT_EQ(CVisualOb::LiveCount(), 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x400001)), 1);
    e.dispatch(vst::effEditIdle);
    EXPECT_TRUE(same(picture(editor(e)), expected)) << "the panel as built off screen";
    auto* view = editor(e).view();
    EXPECT_TRUE(view->TestFlag(VO_ROOT));
    EXPECT_EQ(view->GetViewType(), kPanelView);
    ASSERT_NE(view->Content(), nullptr);
    EXPECT_EQ(view->Content()->GetRect(), (ui::Rect{0, 0, kWidth, kHeight}));
    EXPECT_GT(CVisualOb::LiveCount(), 3);
    e.dispatch(vst::effEditClose);
    EXPECT_FALSE(editor(e).isOpen());
    EXPECT_EQ(CVisualOb::LiveCount(), 0);
    EXPECT_EQ(CWndOb::BackBufferUsers(), 0);
  }
  // Closing a closed editor changes nothing; the instance goes with an editor open.
  e.dispatch(vst::effEditClose);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x400001)), 1);
  e.close();
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
  EXPECT_TRUE(messages.texts().empty());
}

TEST_F(EditorTest, AnEditorThatCannotOpenAnswersZeroAndSaysWhy) {
  Effect e = makePanel();
  ASSERT_TRUE(e);
  struct Case {
    const char* name;
    uintptr_t parent;
    std::string refuse;  // the back end's reason; "-": the product's back end, no display
    const char16_t* said;
  };
  const Case cases[] = {
      {"no parent window", 0, "", u"The editor cannot open: the host gave no parent window"},
      {"the back end refuses", 0x300005, "no window 0x300005 on the X server",
       u"The editor cannot open: no window 0x300005 on the X server"},
      {"no display", 0x300005, "-", u"The editor cannot open: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display ? display : "";
    if (c.refuse == "-") {
      tw_vst_editor::SetBackendFactoryForTesting({});
      ::unsetenv("DISPLAY");
    } else {
      windows.refuse = c.refuse;
    }
    EXPECT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(c.parent)), 0);
    if (display) ::setenv("DISPLAY", savedDisplay.c_str(), 1);
    EXPECT_FALSE(editor(e).isOpen());
    e.dispatch(vst::effEditIdle);
    e.dispatch(vst::effEditClose);
    const std::vector<CString> said = messages.texts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].substr(0, std::char_traits<char16_t>::length(c.said)), CString(c.said))
        << text::to_utf8(said[0]);
    EXPECT_GT(said[0].size(), std::string_view("The editor cannot open: ").size());
  }
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
}

TEST_F(EditorTest, ContextMenuCommandsGoByPositionOrToTheirTarget) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
  e.dispatch(vst::effEditIdle);
  ui::Display& display = *editor(e).display();
  // A right click on the panel's background opens the menu: "About..." is there.
  const ui::Point at = window(e).clientToScreen({200, 120});
  display.mouseButton(3, true, at);
  display.mouseButton(3, false, at);
  e.dispatch(vst::effEditIdle);
  ASSERT_EQ(display.openMenus().size(), 1u);
  const ui::Menu& menu = *display.menuOf(display.openMenus().back());
  int32_t about = -1;
  for (size_t i = 0; i < menu.size(); ++i)
    if (menu.items()[i].text == u"About...") about = int32_t(i);
  ASSERT_GE(about, 0);
  // Choosing it shows the about text.
  const ui::Point item = display.openMenus().back()->clientToScreen(
      ui::menu_item_centre(*display.openMenus().back(), about));
  display.mouseMove(item);
  display.mouseButton(1, true, item);
  display.mouseButton(1, false, item);
  e.dispatch(vst::effEditIdle);
  EXPECT_TRUE(display.openMenus().empty());
  // The about box over the editor, on this thread; nothing goes to the message sink.
  auto aboutBoxes = [&] {
    std::vector<dlg_vst_about*> out;
    for (ui::Dialog* d : ui::Dialog::openDialogs(display))
      if (auto* a = dynamic_cast<dlg_vst_about*>(d)) out.push_back(a);
    return out;
  };
  ASSERT_EQ(aboutBoxes().size(), 1u);
  EXPECT_EQ(aboutBoxes()[0]->itemText(dlg_vst_about::kText), u"Tonweaver demo synthesizer");
  EXPECT_TRUE(messages.texts().empty())
      << (messages.texts().empty() ? std::string() : text::to_utf8(messages.texts()[0]));
  EXPECT_EQ(aboutBoxes()[0]->owner(), window(e).topLevel());
  aboutBoxes()[0]->clickButton(ui::IDOK);
  e.dispatch(vst::effEditIdle);
  EXPECT_TRUE(aboutBoxes().empty());

  // Commands as the window receives them: a builder id names the entry at that position of the
  // last menu, any other id goes to the entry's target; an id past the entries does nothing.
  int32_t aboutPosition = -1;
  const auto& entries = get_context_menu_builder()->items();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i]->id == kAboutCommandId) aboutPosition = int32_t(i);
  ASSERT_GE(aboutPosition, 0);
  const struct {
    int32_t command;
    size_t shown;
    int32_t idle;
  } commands[] = {
      {kBuilderFirstId + aboutPosition, 1, vst::effEditIdle},
      {kAboutCommandId, 1, vst::effIdle},
      {kBuilderLastId, 0, vst::effEditIdle},
      {34924, 0, vst::effEditIdle},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.command);
    ui::Message m{ui::MessageType::Command, {}};
    m.code = c.command;
    post(e, m, c.idle);
    EXPECT_EQ(aboutBoxes().size(), c.shown);
    ui::Dialog::cancelAll(display);
  }
  // An about box still open when the editor closes goes with it.
  ui::Message m{ui::MessageType::Command, {}};
  m.code = kAboutCommandId;
  post(e, m);
  ASSERT_EQ(aboutBoxes().size(), 1u);
  e.dispatch(vst::effEditClose);
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
}

TEST_F(EditorTest, WithoutAnAboutTextTheMenuHasNoAboutEntry) {
  Effect e = makePanel(false);
  ASSERT_TRUE(e);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
  ui::Display& display = *editor(e).display();
  const ui::Point at = window(e).clientToScreen({200, 120});
  display.mouseButton(3, true, at);
  display.mouseButton(3, false, at);
  e.dispatch(vst::effEditIdle);
  if (!display.openMenus().empty()) {
    for (const ui::Menu::Item& item : display.menuOf(display.openMenus().back())->items())
      EXPECT_NE(item.text, u"About...");
  }
  ui::Message m{ui::MessageType::Command, {}};
  m.code = kAboutCommandId;
  post(e, m);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_TRUE(ui::Dialog::openDialogs(display).empty());
  e.dispatch(vst::effEditClose);
}

namespace {

// A panel object with a hint, marked for a tool tip or not.
class Hinted : public NonVisualOb {
 public:
  explicit Hinted(bool tip) { SetFlag(VO_TOOLTIP, tip); }
  CString GetHint() override { return u"Level of the output"; }
  void SetRect(const ui::Rect& r) override { rect_ = r; }
  ui::Size GetPreferredSize() override { return {rect_.width(), rect_.height()}; }
};

}  // namespace

TEST_F(EditorTest, ToolTipTextsComeFromMarkedObjectsInsideTheWindow) {
  Effect e = makePanel();
  ASSERT_TRUE(e);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x600001)), 1);
  CTonweaverViewVST& view = *editor(e).view();
  ui::ToolTip* tip = view.GetToolTip();
  ASSERT_NE(tip, nullptr);
  {
    PanelScope scope;
    auto* marked = new Hinted(true);
    auto* plain = new Hinted(false);
    view.AddOwnedChild(marked);
    view.AddOwnedChild(plain);
    marked->SetRect({180, 100, 230, 140});
    plain->SetRect({180, 10, 230, 50});
    marked->Open();
    plain->Open();
    marked->BringToFront();
    plain->BringToFront();
  }
  const struct {
    ui::Point at;
    const char16_t* text;
  } cases[] = {
      {{-5, 120}, u""},      // outside the window: not handled
      {{kWidth, 120}, u""},  // the right edge lies outside
      {{200, 30}, u""},      // an object without the tool-tip flag
      {{200, 120}, u"Level of the output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    PanelScope scope;
    EXPECT_EQ(view.ToolTipText(*tip, c.at), CString(c.text));
  }
  // The first request of a tip set its width.
  EXPECT_EQ(tip->maxTipWidth(), CWndOb::kToolTipWidth);
  e.dispatch(vst::effEditClose);
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
}

// As a host with an X11 thread of its own drives the editor: the instance is built on this
// thread, the editor opens, idles and closes on another, audio runs on a third and the host
// moves the parameter from a fourth. The editor ends showing the host's last value.
TEST_F(EditorTest, EditorIdleFromAnotherThreadWhileAudioRuns) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  e.resume(44100.0f, 64);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<std::vector<float>> in, out(2, std::vector<float>(64));
    while (!stop.load()) e.run(in, out, 64);
  });
  std::atomic<int> idles{0};
  std::thread automation([&] {
    for (int i = 0; i <= 100; ++i) e->setParameter(e.get(), 1, float(i % 11) / 10.0f);
    e->setParameter(e.get(), 1, 0.7f);
  });
  ui::PixelBuffer shown(1, 1);
  std::thread gui([&] {
    ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x700001)), 1);
    for (int i = 0; i < 300; ++i) {
      e.dispatch(vst::effEditIdle);
      idles.fetch_add(1);
    }
  });
  automation.join();
  gui.join();
  stop.store(true);
  audio.join();
  // The last value reaches the audio side at the next block and the panel at the next idle
  // pass, on yet another thread.
  std::vector<std::vector<float>> in, out(2, std::vector<float>(64));
  for (int i = 0; i < 4; ++i) e.run(in, out, 64);
  std::thread([&] {
    e.dispatch(vst::effEditIdle);
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    shown = picture(editor(e));
  }).join();
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 1), 0.7f);
  // A fresh editor at that value shows the same.
  e.dispatch(vst::effEditClose);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x700001)), 1);
  e.dispatch(vst::effEditIdle);
  EXPECT_TRUE(same(picture(editor(e)), shown));
  e.dispatch(vst::effEditClose);
  EXPECT_EQ(idles.load(), 300);
}

TEST_F(EditorTest, TwoInstancesEditorsIdleFromTwoThreads) {
  Effect a = makeDemo();
  Effect b = makeDemo();
  ASSERT_TRUE(a && b);
  a.resume(44100.0f, 64);
  b.resume(44100.0f, 64);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<std::vector<float>> in, out(2, std::vector<float>(64));
    while (!stop.load()) {
      a.run(in, out, 64);
      b.run(in, out, 64);
    }
  });
  auto drive = [](Effect& e, uintptr_t parent) {
    ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(parent)), 1);
    for (int i = 0; i < 200; ++i) {
      e->setParameter(e.get(), 1, float(i % 5) / 4.0f);
      e.dispatch(vst::effEditIdle);
    }
    e->setParameter(e.get(), 1, 0.25f);
  };
  std::thread first([&] { drive(a, 0x800001); });
  std::thread second([&] { drive(b, 0x900001); });
  first.join();
  second.join();
  stop.store(true);
  audio.join();
  // The last value reaches each panel side through the audio side (applied at a block, reported
  // back when the queues are next serviced, about every 10 ms of audio, read at an idle pass):
  // blocks and idle passes until both panels have it, however the threads ran.
  auto panel_has_last_value = [](Effect& e) {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    const CString name = text::from_utf8(e.text(vst::effGetParamName, 1));
    auto* manager = dynamic_cast<CPatchManager*>(shell(e).root()->GetPatchManager());
    for (PatchParameter_base* p :
         manager ? manager->parameters() : std::vector<PatchParameter_base*>{})
      if (p->getName() == name) return std::fabs(p->getNormalized() - 0.25f) < 1e-6f;
    return false;
  };
  std::vector<std::vector<float>> in, out(2, std::vector<float>(64));
  for (int i = 0; i < 1000 && !(panel_has_last_value(a) && panel_has_last_value(b)); ++i) {
    a.run(in, out, 64);
    b.run(in, out, 64);
    a.dispatch(vst::effEditIdle);
    b.dispatch(vst::effEditIdle);
  }
  ASSERT_TRUE(panel_has_last_value(a));
  ASSERT_TRUE(panel_has_last_value(b));
  a.dispatch(vst::effEditIdle);
  b.dispatch(vst::effEditIdle);
  EXPECT_TRUE(same(picture(editor(a)), picture(editor(b))));
  a.dispatch(vst::effEditClose);
  b.dispatch(vst::effEditClose);
  EXPECT_EQ(CVisualOb::LiveCount(), 0);
}

// ---- The file dialog and the patch commands through the plug-in ----

namespace {

const CString kNul(1, u'\0');

TEST(FileDialogRules, FilterTextsStartFoldersAndTheNamesAnswered) {
  using namespace file_dialog;
  EXPECT_EQ(filter_text(u"VST Bank", u"fxb"), u"VST Bank (*.fxb)" + kNul + u"*.fxb" + kNul +
                                                  u"All Files (*.*)" + kNul + u"*.*" + kNul + kNul);
  EXPECT_EQ(filter_text(u"Image Files", u"bmp"), u"Image Files (*.bmp,*.png)" + kNul +
                                                     u"*.bmp;*.png" + kNul + u"All Files (*.*)" +
                                                     kNul + u"*.*" + kNul + kNul);
  EXPECT_EQ(filter_text(u"default", u""), u"All Files (*.*)" + kNul + u"*.*" + kNul + kNul);

  const std::string data = "/home/u/.local/share/tonweaver/";
  const struct {
    const char16_t* name;
    const char16_t* extension;
    const char16_t* last;
    std::string folder;
    const char16_t* file;
  } starts[] = {
      {u"knob.bmp", u"bmp", u"", data + "skins/default", u"knob.bmp"},
      {u"metal/knob.bmp", u"bmp", u"", data + "skins/default/metal", u"knob.bmp"},
      {u"drums\\kit.sf2", u"sf2", u"", data + "drums", u"kit.sf2"},
      {u"C:\\Samples\\loop.wav", u"wav", u"", "/Samples", u"loop.wav"},
      {u"/srv/banks/a.fxb", u"fxb", u"", "/srv/banks", u"a.fxb"},
      {u"", u"fxb", u"/srv/last", "/srv/last", u""},
      {u"Synth - Init", u"fxp", u"", data, u"Synth - Init"},
  };
  for (const auto& s : starts) {
    const Start got = start_of(s.name, s.extension, s.last, data);
    EXPECT_EQ(got.folder, s.folder) << text::to_utf8(s.name);
    EXPECT_EQ(got.fileName, s.file) << text::to_utf8(s.name);
  }

  EXPECT_EQ(result_of(data + "skins/default/metal/knob.png", u"bmp", data), u"knob.png");
  EXPECT_EQ(result_of(data + "drums/kit.sf2", u"sf2", data), u"drums\\kit.sf2");
  EXPECT_EQ(result_of(data + "a.fxb", u"fxb", data), u"a.fxb");
  EXPECT_EQ(result_of("/srv/banks/a.fxb", u"fxb", data), u"/srv/banks/a.fxb");
  EXPECT_EQ(result_of("/home/u/.local/share/Tonweaver/a.fxb", u"fxb", data),
            u"/home/u/.local/share/Tonweaver/a.fxb")
      << "a folder that differs in case is another folder";
}

class FileCommandsTest : public EditorTest {
 protected:
  void TearDown() override {
    ui::Dialog::setTestHook(nullptr);
    EditorTest::TearDown();
  }
  // Every chooser that opens answers the next scripted name (empty: Cancel).
  void answer(std::vector<CString> names) {
    script = std::move(names);
    ui::Dialog::setTestHook([this](ui::Dialog& d) {
      auto* chooser = dynamic_cast<ui::FileChooser*>(&d);
      if (!chooser) return;
      starts.push_back(chooser->folder());
      CString next = script.empty() ? CString() : script.front();
      if (!script.empty()) script.erase(script.begin());
      if (next.empty())
        chooser->clickButton(ui::IDCANCEL);
      else
        chooser->accept(next);
    });
  }
  void command(Effect& e, int32_t n) {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelScope scope;
    shell(e).root()->RunPatchCommand(n);
  }
  std::vector<CString> script;
  std::vector<std::string> starts;
};

TEST_F(FileCommandsTest, ProgramAndBankFilesRoundTripThroughTheChooser) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
  const std::string data = plugin_data_folder();
  std::filesystem::create_directories(data);
  answer({u"mine", u"mine.fxp", u"all", u"all.fxb"});

  e->setParameter(e.get(), 1, 0.25f);
  command(e, 3);  // save the program: the chooser starts in the data folder
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0] + "/", data);
  EXPECT_TRUE(std::filesystem::exists(data + "mine.fxp"));
  e->setParameter(e.get(), 1, 0.75f);
  command(e, 2);  // load it back
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 1), 0.25f);

  e->setParameter(e.get(), 1, 0.5f);
  command(e, 5);
  EXPECT_TRUE(std::filesystem::exists(data + "all.fxb"));
  e->setParameter(e.get(), 1, 0.1f);
  command(e, 4);
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 1), 0.5f);

  // A cancelled chooser writes and loads nothing.
  answer({});
  command(e, 3);
  command(e, 2);
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 1), 0.5f);
  EXPECT_TRUE(messages.texts().empty());
  e.dispatch(vst::effEditClose);
}

TEST_F(FileCommandsTest, WithoutTheEditorTheCommandsTellTheUserAndTheNameKeepsItsText) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  command(e, 3);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find(u"editor"), CString::npos);
  messages.clear();
  command(e, 1);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find(u"Patch Copy"), CString::npos);

  // The browse of a name answers "not chosen" with the name's slashes turned.
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
  std::filesystem::create_directories(plugin_data_folder() + "loops");
  answer({});
  bool chosen = true;
  CString name;
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    shell(e).app().GetDocument()->BrowseForFile(true, u"wav", u"loops/a.wav",
                                                [&](bool c, const CString& n) {
                                                  chosen = c;
                                                  name = n;
                                                });
  }
  EXPECT_FALSE(chosen);
  EXPECT_EQ(name, u"loops\\a.wav");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0], plugin_data_folder() + "loops");

  // Patch command 1 with the editor open, written to the "PatchCommands" host control as the
  // program selector's controls write it: "Patch Copy" over the editor.
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelScope scope;
    IDocPatchManager* manager = shell(e).root()->GetPatchManager();
    ASSERT_NE(manager, nullptr);
    PatchParameter_base* commands = manager->GetHostControl(u"PatchCommands", true);
    ASSERT_NE(commands, nullptr);
    const int32_t one = 1;
    commands->setField(FT_VALUE, &one, 4, 0, -1);
  }
  bool copy = false;
  for (ui::Dialog* d : ui::Dialog::openDialogs(*editor(e).display()))
    copy = copy || d->dialogTemplate().caption == u"Patch Copy";
  EXPECT_TRUE(copy);
  e.dispatch(vst::effEditClose);
}

// "Patch Copy" offers the programs the host sees (the demo shows it 8) and no others: a copy
// past them is refused and changes nothing the host can read, a copy within them renames every
// program of the range but the current one.
TEST_F(FileCommandsTest, PatchCopyOffersOnlyTheProgramsTheHostSees) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numPrograms, 8);
  e.dispatch(vst::effSetProgram, 0, 6);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
  auto name_of = [&](int32_t program) {
    char name[64] = {};
    e.dispatch(vst::effGetProgramNameIndexed, program, 0, name);
    return std::string(name);
  };
  std::vector<std::string> before;
  for (int32_t p = 0; p < 8; ++p) before.push_back(name_of(p));
  auto copy_dialog = [&]() -> dlg_patch_mgr* {
    for (ui::Dialog* d : ui::Dialog::openDialogs(*editor(e).display()))
      if (auto* c = dynamic_cast<dlg_patch_mgr*>(d)) return c;
    return nullptr;
  };
  command(e, 1);
  dlg_patch_mgr* d = copy_dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->itemText(dlg_patch_mgr::kFirst), u"8") << "the program after the current one";
  {
    // The arrows stop at the last program the host sees.
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    for (int32_t i = 0; i < 3; ++i) d->upDown(dlg_patch_mgr::kLastSpin)->step(1);
  }
  EXPECT_EQ(d->itemText(dlg_patch_mgr::kLast), u"8");
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    d->typeInto(dlg_patch_mgr::kLast, u"100");
    d->clickButton(dlg_patch_mgr::kCopy);
  }
  EXPECT_EQ(copy_dialog(), d) << "the dialog stays";
  EXPECT_EQ(messages.texts(), std::vector<CString>{u"Please enter an integer between 1 and 8."});
  for (int32_t p = 0; p < 8; ++p) EXPECT_EQ(name_of(p), before[size_t(p)]) << p;

  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    d->typeInto(dlg_patch_mgr::kFirst, u"1");
    d->typeInto(dlg_patch_mgr::kLast, u"8");
    d->clickButton(dlg_patch_mgr::kCopy);
  }
  EXPECT_EQ(copy_dialog(), nullptr);
  for (int32_t p = 0; p < 8; ++p) {
    if (p == 6)
      EXPECT_EQ(name_of(p), "Saw Pluck");
    else
      EXPECT_EQ(name_of(p).rfind("(Copy ", 0), 0u) << p << ": " << name_of(p);
  }
  e.dispatch(vst::effEditClose);
}

// The browse button of a file name on the open panel: its release opens the chooser once (a
// second release while it is open asks nothing), where the name points, and the chosen file
// comes back into its pin 0 as the data folder's own name.
TEST_F(FileCommandsTest, TheBrowseButtonOpensTheChooserOnceAndSetsTheName) {
  Effect e = makeDemo();
  ASSERT_TRUE(e);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
  const std::string data = plugin_data_folder();
  std::filesystem::create_directories(data + "loops");
  std::ofstream(data + "loops/kick.wav") << "RIFF";
  HasGuiPins moduleSide;
  GuiPinOut<CString> fileName;
  fileName.initialize(&moduleSide, 0, nullptr);
  fileName.setValue(u"loops/a.wav");
  CMyBrowseButton2* button = nullptr;
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelScope scope;
    button = new CMyBrowseButton2;
    button->FileNamePin().detach();
    button->FileNamePin().attach(&fileName);
    button->ExtensionPin().setValueFromText(u"wav");
    CTonweaverViewVST* view = editor(e).view();
    view->AddOwnedChild(button);
    button->SetRect({4, 4, 24, 24});
    button->Open();
  }
  ASSERT_NE(button->GetWnd(), nullptr);

  // The chooser stays open (no answer yet) across a second click.
  std::vector<ui::FileChooser*> open;
  ui::Dialog::setTestHook([&](ui::Dialog& d) {
    if (auto* chooser = dynamic_cast<ui::FileChooser*>(&d)) {
      starts.push_back(chooser->folder());
      open.push_back(chooser);
    }
  });
  auto click = [&] {
    ui::Message down{ui::MessageType::LButtonDown, {10, 10}};
    down.keyFlags = ui::MK_LBUTTON;
    button->GetWnd()->post(down);
    button->GetWnd()->post({ui::MessageType::LButtonUp, {10, 10}});
    e.dispatch(vst::effEditIdle);
  };
  click();
  click();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(starts[0], data + "loops");
  EXPECT_EQ(fileName.getValue(), u"loops/a.wav");
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    open[0]->accept(u"kick.wav");
  }
  EXPECT_EQ(fileName.getValue(), u"loops\\kick.wav");
  {
    std::lock_guard<GuiLock> guard(shell(e).guiLock());
    PanelScope scope;
    button->FileNamePin().detach();
  }
  e.dispatch(vst::effEditClose);
}

}  // namespace

// ---- Messages for the user over the editor ----

namespace {

void missing_wave(ProjectBuilder& b) {
  ContainerBuilder& c = b.container(u"Player");
  CUG* player = c.module(u"Wave Player", u"Player");
  c.set(player, u"File Name", u"missing");
  c.output(player, u"Left Out");
}

// Without a capture: the messages go where a user sees them.
class EditorMessagesTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    use_test_fonts();
    { user_message::Capture clean; }  // nothing older waits
  }
  static tw_vst_editor& editor(Effect& e) { return *shell(e).editor(); }
  std::vector<ui::MessageBox*> boxes(Effect& e) {
    std::vector<ui::MessageBox*> out;
    for (ui::Dialog* d : ui::Dialog::openDialogs(*editor(e).display()))
      if (auto* b = dynamic_cast<ui::MessageBox*>(d)) out.push_back(b);
    return out;
  }
  HeadlessWindows windows;
};

TEST_F(EditorMessagesTest, AFileThatCannotOpenShowsItsMessageOverTheEditor) {
  const CString text =
      u"/Player/Player : Can't open: missing. Check: filename is correct, check it's a WAVE file";
  for (bool openFirst : {true, false}) {
    SCOPED_TRACE(openFirst ? "editor open" : "editor opened later");
    Effect e = make(missing_wave);
    ASSERT_TRUE(e);
    if (openFirst) {
      ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
    }
    e.resume();
    std::vector<std::vector<float>> in, out(2, std::vector<float>(512));
    for (int i = 0; i < 4; ++i) e.run(in, out, 512);
    shell(e).app().Engine()->fileWorker().waitUntilIdle();  // the file is looked for off the audio
                                                            // thread
    e.dispatch(vst::effIdle);
    if (!openFirst) {
      ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x500001)), 1);
    }
    e.dispatch(vst::effEditIdle);
    const std::vector<ui::MessageBox*> shown = boxes(e);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->text(), text);
    EXPECT_TRUE(editor(e).view()->GetWnd()->isEnabled());
    e.dispatch(vst::effEditClose);
  }
}

}  // namespace

namespace {

// A knob of the test's own on the panel, standing in for the skinned controls: the audio side of
// "Slider" under a type of its own, whose panel side is this object. Dragging it up from the
// press point raises the parameter by 0.1 V a pixel (held to 0 to 10 V), written through its
// GUI pin as the panel's controls write theirs.
class TestKnob final : public CPaintObject, public HasGuiPins {
 public:
  TestKnob() {
    registerGuiPin(ug_slider::PN_PATCH_VALUE_GUI, &value_, false);
    last = this;
  }
  ~TestKnob() override {
    clearGuiPins();
    if (last == this) last = nullptr;
  }
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override {
    return SetExtentClamped(60, 30, maxWidth, maxHeight, 60, 30);
  }
  void DoLButtonDown(uint32_t, int32_t, int32_t y) override {
    pressY_ = y;
    void* data = nullptr;
    int32_t size = 0;
    value_.getValueRaw(&data, &size, 0);
    pressValue_ = 0.0f;
    if (data && size == 4) std::memcpy(&pressValue_, data, 4);
    std::free(data);
    dragging_ = true;
    SetMouseCaptor(this);
  }
  void DoMouseMove(uint32_t, int32_t, int32_t y) override {
    if (!dragging_) return;
    const float v = std::clamp(pressValue_ + 0.1f * static_cast<float>(pressY_ - y), 0.0f, 10.0f);
    value_.setValueRaw(&v, 4, 0);
  }
  void DoLButtonUp(uint32_t, int32_t, int32_t) override {
    dragging_ = false;
    ReleaseMouse();
  }

  static inline TestKnob* last = nullptr;

 private:
  GuiPinIn<float> value_;
  bool dragging_ = false;
  int32_t pressY_ = 0;
  float pressValue_ = 0.0f;
};

TW_REGISTER_AUDIO_MODULE(u"Test Drag Knob", ug_slider);

CVisualOb* make_test_knob(Module_Info*) { return new TestKnob; }

void ensure_test_knob() {
  static const bool done = [] {
    Module_Info* type = ModuleRegistry::instance().find(u"Test Drag Knob");
    if (!type) return false;
    type->SetDocFactory(&create_CUG2);
    type->SetFlags(type->GetFlags() | kModuleFlagPanelView);
    type->AttachGuiSide(nullptr, &make_test_knob);
    return true;
  }();
  ASSERT_TRUE(done);
}

}  // namespace

// A knob dragged in the editor tells the host of each change once, with the value the host then
// reads back and the audio plays; moves that change nothing tell it nothing.
TEST_F(EditorTest, ADraggedKnobTellsTheHostOncePerChange) {
  ensure_test_knob();
  Effect e = make([](ProjectBuilder& b) {
    b.header().panelWidth = kWidth;
    b.header().panelHeight = kHeight;
    ContainerBuilder& c = b.container(u"Knob");
    CUG* knob = c.module(u"Test Drag Knob", u"Level");
    knob->SetPlacement(kPanelView, {20, 20, 140, 80});
    c.output(knob, u"Signal Out");
    c.module(u"TW Patch Automator");
    c.programs(0, {{0, u"Knob"}});
    c.parameter(knob, 0, u"Level", {2.0f});
  });
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numParams, 1);
  ASSERT_FLOAT_EQ(e->getParameter(e.get(), 0), 0.2f);
  e.resume(44100.0f, 256);
  ASSERT_EQ(e.dispatch(vst::effEditOpen, 0, 0, parent_window(0x2a00011)), 1);
  e.dispatch(vst::effEditIdle);
  TestKnob* knob = TestKnob::last;
  ASSERT_NE(knob, nullptr);
  const ui::Rect r = knob->GetRectInWindow();
  ASSERT_GT(r.right - r.left, 0);
  const ui::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  host.clearCalls();
  auto mouse = [&](ui::MessageType type, int32_t dx, int32_t dy) {
    ui::Message m{type, {at.x + dx, at.y + dy}};
    if (type != ui::MessageType::LButtonUp) m.keyFlags = ui::MK_LBUTTON;
    post(e, m);
  };
  mouse(ui::MessageType::LButtonDown, 0, 0);
  // Up 5 pixels, sideways (no change), up 3, down 10, far up (held at 10 V), further up (still
  // 10 V), then let go and move (not dragging).
  const int32_t moves[][2] = {{0, -5}, {12, -5}, {0, -8}, {0, 2}, {0, -200}, {0, -300}};
  std::vector<float> expected;
  float last = 2.0f;
  for (const auto& m : moves) {
    mouse(ui::MessageType::MouseMove, m[0], m[1]);
    const float v = std::clamp(2.0f + 0.1f * static_cast<float>(-m[1]), 0.0f, 10.0f);
    if (v != last) expected.push_back(v / 10.0f);
    last = v;
  }
  mouse(ui::MessageType::LButtonUp, 0, -300);
  mouse(ui::MessageType::MouseMove, 0, 40);
  ASSERT_EQ(expected.size(), 4u);
  std::vector<float> told;
  for (const auto& call : host.callsCopy()) {
    if (call.opcode != vst::audioMasterAutomate) continue;
    EXPECT_EQ(call.index, 0);
    told.push_back(call.opt);
  }
  ASSERT_EQ(told.size(), expected.size());
  for (size_t i = 0; i < told.size(); ++i) EXPECT_FLOAT_EQ(told[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(e->getParameter(e.get(), 0), 1.0f);
  std::vector<std::vector<float>> in, out(1, std::vector<float>(256));
  for (int block = 0; block < 8; ++block) e.run(in, out, 256);
  EXPECT_FLOAT_EQ(out[0].back(), 1.0f);
  e.dispatch(vst::effEditClose);
  e.suspend();
}
