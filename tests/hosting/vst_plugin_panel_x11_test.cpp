// The panel of a "VST Plugin" module under the program's private Xvfb: the test plug-in's editor
// opens inside our panel in an X11 child window of its own, draws there, gets its idle calls
// from our idle pass and closes once when the panel goes; a second panel is refused while it is
// open; the program selector on that panel switches the plug-in's programs and its patch
// commands ask for their files. A plug-in without an editor gets its parameter table, where a
// context menu closed without a choice leaves nothing for the keys.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "gui_modules/control_client_automation2.h"
#include "gui_modules/patch_sel_decorator.h"
#include "gui_modules/ui_text_entry3.h"
#include "hosting/control_client_vst2.h"
#include "platform/ui/dialog.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_panel_fixture.h"
#include "tests/support/panel_test_bench.h"
#include "tools/twskin/skin_art.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

#include <X11/keysym.h>

using namespace x11test;

namespace {

using tw_test::DataFolder;
using tw_test::find_object;
using tw_test::hosted_panel_project;
using tw_test::LoadedPanelProject;

template <class T>
T pin_value(CPatchSelDecorator* selector, int32_t index) {
  void* data = nullptr;
  int32_t size = 0;
  T value{};
  if (IGuiPin* pin = selector->getGuiPin(index); pin && pin->getValueRaw(&data, &size, 0) == 0)
    gui_pin_raw::decode(data, size, value);
  std::free(data);
  return value;
}

// A connected control writing one of the selector's output pins.
void write_out(CPatchSelDecorator* selector, int32_t index, int value) {
  PanelScope scope;
  auto* pin = dynamic_cast<GuiPinOut<int>*>(selector->getGuiPin(index));
  ASSERT_NE(pin, nullptr);
  pin->setValue(value);
}

// The parent of an X11 window.
::Window parent_of(::Display* dpy, ::Window w) {
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return 0;
  if (children) XFree(children);
  return parent;
}

TEST(VstPluginPanelX11, TheEditorLivesInsideOurPanelUntilThePanelGoes) {
  X11_TEST_NEEDS_SERVER();
  use_test_fonts();
  DataFolder data;
  LoadedPanelProject p(hosted_panel_project(u"1", {20, 30, 320, 230}));
  ASSERT_NE(p.hosted, nullptr);
  VstHostedPlugin& plugin = p.hosted->Plugin();
  fake_hosted::Record& record = tw_test::hosted_record(plugin);
  HostSide host;
  ASSERT_TRUE(host.dpy());
  auto panel = std::make_unique<X11Panel>(host, ui::Size{420, 320});
  ASSERT_TRUE(panel->ok()) << panel->why();
  plugin.setParameter(0, 0.5f);
  panel->root().ShowContents(p.container());
  CControlClient_vst2* client = find_object<CControlClient_vst2>(&panel->root());
  ASSERT_NE(client, nullptr);

  // The editor opened once, into the object's own X11 window, a child of the panel's.
  ASSERT_EQ(record.editorOpens, 1);
  EXPECT_TRUE(client->EditorOpened());
  EXPECT_TRUE(plugin.editorOpen());
  ::Window own = 0;
  ui::Point at{0, 0};
  {
    PanelScope scope;
    own = ::Window(client->NativeWindowId());
    client->MapPointTo(&panel->root(), at);
  }
  ASSERT_NE(own, 0u);
  EXPECT_EQ(record.editorParent, own);
  EXPECT_EQ(parent_of(host.dpy(), ::Window(record.editorWindow)), own);
  EXPECT_EQ(parent_of(host.dpy(), own), panel->window());

  // It draws where the object is: its background, and its bar 140 long at (10, 10).
  ui::PixelBuffer shot = panel->grab();
  EXPECT_EQ(shot.pixel(at.x + 150, at.y + 80) & 0xFFFFFF, fake_hosted::kEditorBackground);
  EXPECT_EQ(shot.pixel(at.x + 10 + 139, at.y + 15) & 0xFFFFFF, fake_hosted::kEditorBar);
  EXPECT_EQ(shot.pixel(at.x + 10 + 141, at.y + 15) & 0xFFFFFF, fake_hosted::kEditorBackground);
  EXPECT_NE(shot.pixel(at.x - 2, at.y + 80) & 0xFFFFFF, fake_hosted::kEditorBackground);

  // Our idle pass gives it effEditIdle: a value moved by the host shows after it.
  ASSERT_EQ(p.doc.idleClients.size(), 1u) << "the module takes idle time while its editor is open";
  const int32_t idles = record.editorIdleCalls;
  plugin.setParameter(0, 1.0f);
  p.doc.idle();
  EXPECT_EQ(record.editorIdleCalls, idles + 1);
  shot = panel->grab();
  EXPECT_EQ(shot.pixel(at.x + 10 + 279, at.y + 15) & 0xFFFFFF, fake_hosted::kEditorBar);

  // A second panel while the editor is open is refused; the first stays as it was.
  {
    user_message::Capture capture;
    PanelTestBench other({0, 0, 400, 300});
    {
      PanelScope scope;
      p.hosted->BuildContentsView(&other.root());
    }
    EXPECT_TRUE(other.root().Children().empty());
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], u"Can't open VST Panel twice");
  }
  EXPECT_EQ(record.editorOpens, 1);
  EXPECT_TRUE(client->EditorOpened());

  // The program selector on the panel switches the plug-in's programs, both ways.
  auto* selector = find_object<CPatchSelDecorator>(&panel->root());
  ASSERT_NE(selector, nullptr);
  EXPECT_EQ(pin_value<int>(selector, CPatchSelDecorator::kProgramIn), plugin.getProgram());
  write_out(selector, CPatchSelDecorator::kProgramOut, 5);
  EXPECT_EQ(plugin.getProgram(), 5);
  EXPECT_EQ(pin_value<CString>(selector, CPatchSelDecorator::kProgramNameIn), u"Program 6");
  p.hosted->SetCurrentProgram(2);
  EXPECT_EQ(pin_value<int>(selector, CPatchSelDecorator::kProgramOut), 2);
  EXPECT_EQ(pin_value<CString>(selector, CPatchSelDecorator::kProgramNameOut), u"Program 3");

  // Its patch commands ask for their files, each the command its entry names.
  struct Case {
    int command;
    bool forReading;
    const char16_t* extension;
  } cases[] = {{4, true, u"fxb"}, {5, false, u"fxb"}, {2, true, u"fxp"}, {3, false, u"fxp"}};
  for (const Case& c : cases) {
    p.doc.files.clear();
    write_out(selector, CPatchSelDecorator::kFileDropdown, c.command);
    ASSERT_EQ(p.doc.files.size(), 1u) << c.command;
    EXPECT_EQ(p.doc.files[0].forReading, c.forReading) << c.command;
    EXPECT_EQ(p.doc.files[0].extension, c.extension) << c.command;
  }
  EXPECT_EQ(pin_value<CString>(selector, CPatchSelDecorator::kPatchCommandListOut),
            u"Load Bank=4,Save Bank=5,Load Inst=2,Save Inst=3");
  // The chosen files are written and read: the bank saved, a value moved, the bank loaded back.
  const std::string bank = data.file("bank.fxb");
  p.doc.chosenFile = text::from_utf8(bank);
  plugin.setParameter(1, 0.125f);
  write_out(selector, CPatchSelDecorator::kFileDropdown, 5);
  ASSERT_TRUE(std::filesystem::exists(bank));
  plugin.setParameter(1, 0.5f);
  write_out(selector, CPatchSelDecorator::kFileDropdown, 4);
  EXPECT_FLOAT_EQ(plugin.parameter(1), 0.125f);

  // The panel goes: the editor closes once, before its window; idle time goes on while the
  // plug-in is loaded (it takes what the plug-in asks for from its own threads).
  {
    PanelScope scope;
    panel->root().DeleteOwnedChildren();
  }
  EXPECT_EQ(record.editorCloseCalls, 1);
  EXPECT_EQ(record.editorCloses, 1);
  EXPECT_FALSE(plugin.editorOpen());
  EXPECT_EQ(p.doc.idleClients.size(), 1u);
  panel.reset();
  // A new panel may open it again.
  X11Panel again(host, {420, 320});
  again.root().ShowContents(p.container());
  EXPECT_EQ(record.editorOpens, 2);
  {
    PanelScope scope;
    again.root().DeleteOwnedChildren();
  }
  EXPECT_EQ(record.editorCloseCalls, 2);
}

TEST(VstPluginPanelX11, AnotherPluginOrTheModulesEndLeavesThePanelSafe) {
  X11_TEST_NEEDS_SERVER();
  DataFolder data;
  auto p = std::make_unique<LoadedPanelProject>(hosted_panel_project(u"1"));
  ASSERT_NE(p->hosted, nullptr);
  HostSide host;
  ASSERT_TRUE(host.dpy());
  X11Panel panel(host, {420, 320});
  ASSERT_TRUE(panel.ok()) << panel.why();
  panel.root().ShowContents(p->container());
  CControlClient_vst2* client = find_object<CControlClient_vst2>(&panel.root());
  ASSERT_NE(client, nullptr);
  ASSERT_TRUE(client->EditorOpened());

  // Another plug-in loaded into the module: the old one's editor was closed before it went, and
  // the panel object's end tells the new one of no editor it never opened.
  p->hosted->SetDllPath(u"fake_hosted_other.so");
  ASSERT_TRUE(p->hosted->Plugin().isLoaded());
  EXPECT_FALSE(p->hosted->Plugin().editorOpen());
  fake_hosted::Record& other = tw_test::hosted_record(p->hosted->Plugin());
  {
    PanelScope scope;
    panel.root().DeleteOwnedChildren();
  }
  EXPECT_EQ(other.editorCloseCalls, 0);

  // The module goes while its panel shows the editor: the panel lets go of the plug-in and of
  // the module's parameters (the sanitized build catches a call into either afterwards).
  panel.root().ShowContents(p->container());
  EXPECT_EQ(other.editorOpens, 1);
  p->hosted->Delete();
  p->hosted = nullptr;
  {
    PanelScope scope;
    panel.root().DeleteOwnedChildren();
  }
  EXPECT_EQ(find_object<CControlClient_vst2>(&panel.root()), nullptr);
}

// The process's skin "default" (the panel's containers take their skin from the process list).
void use_default_skin() {
  SkinList& list = get_skin_list();
  if (!list.FindSkin(u"default"))
    list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
}

// A right click on a label cell of the parameter table (which a left click would edit), its menu
// closed with Escape: the keys after it reach no cell. Return does not move on to the row's
// controller list, Down and Return choose nothing from it ("Assign Controller"), the label keeps
// its name and no edit box or dialog opens.
TEST(VstPluginPanelX11, AMenuClosedWithoutAChoiceLeavesNothingForTheKeys) {
  X11_TEST_NEEDS_SERVER();
  use_test_fonts();
  use_default_skin();
  DataFolder data;
  user_message::Capture messages;
  tw_test::PluginParameterCount four(4);
  LoadedPanelProject p(hosted_panel_project(u"1", {10, 10, 410, 310}));
  ASSERT_NE(p.hosted, nullptr);
  p.hosted->Plugin().vendorSpecific(fake_hosted::kSetNoEditor, 1, nullptr, 0);
  HostSide host;
  ASSERT_TRUE(host.dpy());
  X11Panel panel(host, {420, 320});
  ASSERT_TRUE(panel.ok()) << panel.why();
  panel.root().ShowContents(p.container());
  panel.settle();
  auto* table = find_object<ControlClient_automation2>(&panel.root());
  ASSERT_NE(table, nullptr);
  auto* label = dynamic_cast<ui_text_entry3*>(table->CellAt(1, ControlClient_automation2::kLabel));
  ASSERT_NE(label, nullptr);
  auto text_of = [](ui_text_entry3* cell) {
    PanelScope scope;
    return static_cast<GuiPinIn<CString>*>(cell->getGuiPin(ui_text_entry3::kText))->getValue();
  };
  const CString name = text_of(label);
  ASSERT_FALSE(name.empty());
  ui::Point at{6, 6};
  {
    PanelScope scope;
    label->MapPointTo(&panel.root(), at);
  }
  ui::Display& display = panel.display();
  auto nothing_open = [&] {
    PanelScope scope;
    EXPECT_TRUE(display.openMenus().empty()) << "a menu is open";
    EXPECT_TRUE(ui::Dialog::openDialogs(display).empty()) << "a dialog is open";
    EXPECT_EQ(find_object<CMyEdit3>(&panel.root()), nullptr) << "an edit box is open";
  };

  panel.click(at.x, at.y, 3);
  ASSERT_EQ(display.openMenus().size(), 1u);
  host.tap(XK_Escape);
  panel.settle();
  nothing_open();
  host.tap(XK_Return);
  panel.settle();
  nothing_open();
  host.tap(XK_Down);
  panel.settle();
  host.tap(XK_Return);
  panel.settle();
  nothing_open();
  EXPECT_EQ(text_of(label), name);
  EXPECT_TRUE(messages.texts().empty());
  {
    PanelScope scope;
    panel.root().DeleteOwnedChildren();
  }
}

}  // namespace
