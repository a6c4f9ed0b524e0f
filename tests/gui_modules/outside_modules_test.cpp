// The modules that reach outside the patch: "System Command2" opens a data-folder file only when
// the user settings allow it, only with the open verb and never through a shell; "TW
// FileDialog" opens the file chooser on the release of its trigger.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "core/user_settings.h"
#include "gui_modules/ui_file_dialog.h"
#include "gui_modules/ui_que_monitor.h"
#include "gui_modules/ui_system_command.h"
#include "platform/ui/dc.h"
#include "platform/ui/pixels.h"
#include "platform/user_message.h"
#include "tests/gui_modules/control_module_fixtures.h"

using namespace gui_pin_types;

namespace {

// One recorded call of the launcher: the argument list it got and the folder passed with it, so
// the tests can compare both without starting a process.
struct Launch {
  std::vector<std::string> args;
  std::string folder;
};

// Loads a project holding one command module and puts a recording launcher in place of the real
// one. The launcher is set through a static function, not on the module, so it must be taken out
// again when the fixture ends.
struct CommandFixture {
  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  ui_system_command* command = nullptr;
  std::vector<Launch> launches;
  // When set, the launcher records nothing and answers false with an error text, which the module
  // has to pass on to the user.
  bool launchFails = false;
  CommandFixture() {
    tw_test::ProjectBuilder b;
    b.container(u"Synth").module(u"System Command2", u"Cmd");
    project = tw_test::load_project(b.bytes(), doc);
    command = dynamic_cast<ui_system_command*>(ctltest::module_titled(project, u"Cmd"));
    // The lambda holds this fixture's address, so it may stay installed only while the fixture
    // lives; the destructor removes it before the members it writes to are gone.
    ui_system_command::setLauncherForTest(
        [this](const std::vector<std::string>& args, const std::string& folder, std::string& e) {
          if (launchFails) {
            e = "no opener";
            return false;
          }
          launches.push_back({args, folder});
          return true;
        });
  }
  ~CommandFixture() { ui_system_command::setLauncherForTest(nullptr); }
  // Sets the verb and the file before touching the trigger, because the module acts on the
  // trigger's release with whatever the pins hold then. True followed by false makes one full
  // press and release.
  void fire(int verb, CStringView file) {
    command->pinVariable<EnumVar>(ui_system_command::kCommand)->setValue(static_cast<short>(verb));
    command->pinVariable<TextVar>(ui_system_command::kFilename)->setValue(CString(file));
    auto* trigger = command->pinVariable<BoolVar>(ui_system_command::kTrigger);
    trigger->setValue(true);
    trigger->setValue(false);
  }
};

// Default settings with only os_command changed, so a differing result between two runs comes from
// that one setting.
UserSettings settings_with_commands(bool on) {
  UserSettings s;
  s.os_command = on;
  return s;
}

TEST(SystemCommand, OpensADataFolderFileWithTheOpenerOnlyWhenAllowed) {
  CommandFixture f;
  ASSERT_NE(f.command, nullptr);
  user_message::Capture messages;
  {
    // These settings last to the end of the block, so they are withdrawn before the allowing ones
    // are put in place below.
    ScopedUserSettingsForTest off(settings_with_commands(false));
    f.fire(4, u"notes.txt");
    EXPECT_TRUE(f.launches.empty()) << "a document alone starts nothing";
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find(u"os_command"), CString::npos);
  }
  ScopedUserSettingsForTest on(settings_with_commands(true));
  // Drops the refusal already checked, so the last expectation of the test covers only the
  // permitted launches.
  messages.clear();
  // The trigger is driven by hand here, so that press and release can be checked apart. The verb 4
  // and "notes.txt" set by the refused fire() are still in the pins.
  auto* trigger = f.command->pinVariable<BoolVar>(ui_system_command::kTrigger);
  trigger->setValue(true);
  EXPECT_TRUE(f.launches.empty()) << "a press alone opens nothing";
  trigger->setValue(false);
  const std::string folder = plugin_data_folder();
  ASSERT_EQ(f.launches.size(), 1u) << "the release opens once";
  // The file name is joined straight to the folder, so this holds only while plugin_data_folder()
  // ends with a separator. The path is one list element of its own, next to the opener's name.
  EXPECT_EQ(f.launches[0].args, (std::vector<std::string>{"xdg-open", folder + "notes.txt"}));
  EXPECT_EQ(f.launches[0].folder, folder);
  // A backslash in a stored name has to arrive as a slash: "sub\song.mid" becomes "sub/song.mid"
  // below the data folder.
  f.fire(0, u"sub\\song.mid");
  ASSERT_EQ(f.launches.size(), 2u) << "the default action opens too";
  EXPECT_EQ(f.launches[1].args, (std::vector<std::string>{"xdg-open", folder + "sub/song.mid"}));
  EXPECT_TRUE(messages.texts().empty());
}

TEST(SystemCommand, RefusesOtherVerbsFilesOutsideTheDataFolderAndReportsFailures) {
  CommandFixture f;
  // Commands are allowed throughout, so each refusal below is due to the verb or the path and not
  // to the setting.
  ScopedUserSettingsForTest on(settings_with_commands(true));
  // The first five rows pair an acceptable file with a verb that is not available; the others use
  // the open verb with a name that must be refused. In "a/../../x" the first ".." only undoes "a",
  // and the second one leaves the data folder.
  const struct {
    int verb;
    const char16_t* file;
    const char16_t* message;  // part of the message told the user
  } cases[] = {
      {1, u"notes.txt", u"\"edit\" is not available"},
      {2, u"notes.txt", u"\"explore\" is not available"},
      {3, u"notes.txt", u"\"find\" is not available"},
      {5, u"notes.txt", u"\"print\" is not available"},
      {6, u"notes.txt", u"\"properties\" is not available"},
      {4, u"../outside.txt", u"not a file in the data folder"},
      {4, u"/etc/passwd", u"not a file in the data folder"},
      {4, u"C:\\boot.ini", u"not a file in the data folder"},
      {4, u"a/../../x", u"not a file in the data folder"},
      {4, u"", u"not a file in the data folder"},
  };
  for (const auto& k : cases) {
    // A fresh capture for each row makes the count of one mean exactly one message for that row.
    user_message::Capture messages;
    f.fire(k.verb, k.file);
    EXPECT_TRUE(f.launches.empty()) << text::to_utf8(k.file);
    ASSERT_EQ(messages.texts().size(), 1u) << text::to_utf8(k.file);
    EXPECT_NE(messages.texts()[0].find(k.message), CString::npos)
        << text::to_utf8(messages.texts()[0]);
  }
  // The name and verb are acceptable now and only the launcher fails. The message must hold both
  // the module's own wording and the launcher's error text.
  user_message::Capture messages;
  f.launchFails = true;
  f.fire(4, u"notes.txt");
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find(u"Could not open"), CString::npos);
  EXPECT_NE(messages.texts()[0].find(u"no opener"), CString::npos);
}

// A document whose file chooser records what it was asked and answers as told.
struct BrowsingDocument : tw_test::TestDocument {
  // What one request to the chooser asked for: the open or save form, the extension and the
  // proposed name.
  struct Call {
    bool open;
    CString extension, name;
  };
  std::vector<Call> calls;
  bool choose = true;
  // Answers before it returns, so the test can look at the result right after the trigger's
  // release. A cancelled choice passes false along with the name it was asked with.
  void BrowseForFile(bool open, const CString& extension, const CString& name,
                     FileAnswer answer) override {
    calls.push_back({open, extension, name});
    answer(choose, choose ? CString(u"chosen.wav") : name);
  }
};

TEST(FileDialog, OpensTheChooserOnReleaseAndTakesTheChosenName) {
  BrowsingDocument doc;
  tw_test::ProjectBuilder b;
  b.container(u"Synth").module(u"TW FileDialog", u"Dialog");
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  Module_Info* type = ModuleRegistry::instance().find(u"TW FileDialog");
  ASSERT_TRUE(type && type->GetGuiFactory());
  // The object is made by the factory registered for the type, and then tied to the loaded module,
  // whose document is the one that records the chooser calls.
  std::unique_ptr<CVisualOb> object(type->GetGuiFactory()(type));
  auto* dialog = dynamic_cast<ui_file_dialog*>(object.get());
  ASSERT_NE(dialog, nullptr);
  dialog->SetDocObject(ctltest::module_titled(project, u"Dialog"));

  variable<CString, MetaData_none> name, extension;
  variable<bool, MetaData_none> save;
  name.setValueQuiet(u"start.wav");
  extension.setValueQuiet(u"wav");
  // These local variables take the place of what a panel would connect to the pins. The dialog
  // reads the name, the extension and the mode from them, and a chosen name comes back through the
  // first.
  dynamic_cast<GuiPinIn<CString>*>(dialog->getGuiPin(ui_file_dialog::kFileName))->attach(&name);
  dynamic_cast<GuiPinIn<CString>*>(dialog->getGuiPin(ui_file_dialog::kFileExtension))
      ->attach(&extension);
  dynamic_cast<GuiPinIn<bool>*>(dialog->getGuiPin(ui_file_dialog::kSaveMode))->attach(&save);
  auto* trigger = dynamic_cast<GuiPinOut<bool>*>(dialog->getGuiPin(ui_file_dialog::kTrigger));
  ASSERT_NE(trigger, nullptr);

  trigger->setValue(true);
  EXPECT_TRUE(doc.calls.empty()) << "a press opens nothing";
  trigger->setValue(false);
  ASSERT_EQ(doc.calls.size(), 1u) << "the release opens the chooser once";
  EXPECT_TRUE(doc.calls[0].open);
  EXPECT_EQ(doc.calls[0].extension, u"wav");
  EXPECT_EQ(doc.calls[0].name, u"start.wav");
  EXPECT_EQ(name.getValue(), u"chosen.wav");

  // The second round changes two things at once: the save form is asked for, and the fake chooser
  // now answers as if cancelled.
  save.setValue(true);
  doc.choose = false;
  trigger->setValue(true);
  trigger->setValue(false);
  ASSERT_EQ(doc.calls.size(), 2u);
  EXPECT_FALSE(doc.calls[1].open) << "save mode opens the save form";
  EXPECT_EQ(doc.calls[1].extension, u"wav");
  EXPECT_EQ(name.getValue(), u"chosen.wav") << "a cancelled choice changes nothing";
}

}  // namespace

namespace {

// The colour at (x, y) of the queue monitor's picture, 20 by 80.
struct QueuePicture {
  ui::PixelBuffer pixels{20, 80};
  // Paints once at construction, and at() then reads the finished picture. The queue to the audio
  // side fills the left half, sampled at x 5, and the one to the panel the right half, sampled at
  // x 15; a null pointer stands for a queue that is not there.
  QueuePicture(const IDocument::QueueFill* toAudio, const IDocument::QueueFill* toPanel) {
    ui::DeviceContext dc(pixels);
    ui_que_monitor::paintQueues(dc, 20, 80, toAudio, toPanel);
  }
  uint32_t at(int x, int y) const { return pixels.pixel(x, y); }
};

// Built with pixel_of() so that the constants have the same form as the values pixel() returns and
// can be compared directly.
constexpr uint32_t kBlack = ui::pixel_of(ui::rgb(0, 0, 0));
constexpr uint32_t kCyan = ui::pixel_of(ui::rgb(0, 255, 255));
constexpr uint32_t kRed = ui::pixel_of(ui::rgb(255, 0, 0));

TEST(QueueMonitor, BarsRiseWithTheBytesWaiting) {
  // Each fill gives the bytes waiting, the ring's size and a flag; 1023 of 1024 is treated as
  // full. Only the flag tells the last two apart, and false there brings the red strip.
  const IDocument::QueueFill empty{0, 1024, true};
  const IDocument::QueueFill full{1023, 1024, true};
  const IDocument::QueueFill overflowing{1023, 1024, false};

  QueuePicture noEngine(nullptr, &empty);
  for (int y = 0; y < 80; ++y) EXPECT_EQ(noEngine.at(5, y), kBlack) << "no engine: no left bar";
  EXPECT_EQ(noEngine.at(15, 79), kCyan) << "an empty queue: one pixel";
  EXPECT_EQ(noEngine.at(15, 78), kBlack);

  // On 80 rows a quarter is 20, so a full bar covers rows 20 to 79 and leaves 0 to 19 black. The
  // right bar still has its single pixel, which shows that the two are drawn independently.
  QueuePicture both(&full, &empty);
  EXPECT_EQ(both.at(5, 20), kCyan) << "a full ring: from a quarter of the height down";
  EXPECT_EQ(both.at(5, 79), kCyan);
  EXPECT_EQ(both.at(5, 19), kBlack);
  EXPECT_EQ(both.at(5, 0), kBlack);
  EXPECT_EQ(both.at(15, 78), kBlack);

  // The strip takes rows 0 to 19, the quarter a full bar leaves free, so red and cyan meet between
  // rows 19 and 20 without overlapping.
  QueuePicture spilling(nullptr, &overflowing);
  EXPECT_EQ(spilling.at(15, 0), kRed) << "writes going to the overflow: a red strip on top";
  EXPECT_EQ(spilling.at(15, 19), kRed);
  EXPECT_EQ(spilling.at(15, 20), kCyan);
}

// A document that counts its idle clients.
struct IdleDocument : tw_test::TestDocument {
  int added = 0, removed = 0;
  // Counts and does not pass the client on to the base class, so no idle loop calls the monitor;
  // the test calls onIdle() itself.
  void AddIdleClient(IdleClient*) override { ++added; }
  void RemoveIdleClient(IdleClient*) override { ++removed; }
};

TEST(QueueMonitor, RegistersItsIdleClientOnceAndRemovesIt) {
  IdleDocument doc;
  tw_test::ProjectBuilder b;
  b.container(u"Synth").module(u"TW Que Monitor", u"Monitor");
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  Module_Info* type = ModuleRegistry::instance().find(u"TW Que Monitor");
  ASSERT_TRUE(type && type->GetGuiFactory());
  {
    // The object lives only in this block. Its destruction at the closing brace must take the idle
    // client out, which is counted afterwards while the document still exists.
    std::unique_ptr<CVisualOb> object(type->GetGuiFactory()(type));
    auto* monitor = dynamic_cast<ui_que_monitor*>(object.get());
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->GetPreferredSize().cx, 20);
    EXPECT_EQ(monitor->GetPreferredSize().cy, 80);
    EXPECT_EQ(monitor->GetHint(), u"cat");
    monitor->SetDocObject(ctltest::module_titled(project, u"Monitor"));
    monitor->Open();
    // A second Open() on an object that is already open must not register it again, or one removal
    // would no longer match.
    monitor->Open();
    EXPECT_EQ(doc.added, 1);
    EXPECT_TRUE(monitor->onIdle()) << "it stays an idle client";
  }
  EXPECT_EQ(doc.removed, 1);
}

}  // namespace
