// The parameters of a plug-in hosted in "VST Plugin", as panel objects reach them through the
// module's IGuiHost: the iterator's order, the fields of a plug-in parameter and of the five
// host parameters (programs and patch commands), what setting each does and what the listeners
// hear of it.

#include "hosting/parameter_vst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "core/plug_types.h"
#include "core/plugin_folders.h"
#include "gui_modules/dlg_assign_controller.h"
#include "hosting/ctl_vst_plugin.h"
#include "platform/ui/list_box.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::DataFolder;

std::unique_ptr<Ctl_VST_Plugin> loaded_module() {
  CDocOb* ob = ModuleRegistry::instance().create_doc_ob(u"VST Plugin");
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(ob);
  if (!module) {
    delete ob;
    return nullptr;
  }
  module->SetDllPath(u"fake_hosted.so");
  module->Setup(false);
  return std::unique_ptr<Ctl_VST_Plugin>(module);
}

// A synth whose voice is the hosted test plug-in, with "MIDI Automation" on (unless asked
// otherwise), in a running document: the host's MIDI reaches the module.
class HostedInADocument {
 public:
  explicit HostedInADocument(bool midiAutomation = true) : app_(project(midiAutomation)) {
    module = dynamic_cast<Ctl_VST_Plugin*>(app_.module(u"Hosted"));
    EXPECT_TRUE(module && module->Plugin().isLoaded());
    app_.resume();
    app_.run(64);
    app_.idle();
  }
  static std::vector<uint8_t> project(bool midiAutomation = true) {
    tw_test::ProjectBuilder b;
    b.header().flags = 1;
    auto& synth = b.container(u"Synth");
    Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path(), u"Hosted");
    synth.input(hosted, u"MIDI In");
    synth.output(hosted, u"Signal Out#1");
    synth.set(hosted, u"MIDI Automation", midiAutomation ? u"1" : u"0");
    return b.bytes();
  }
  void controller(int32_t number, int32_t value) {
    app_.queueMidi(0, {0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value)});
  }
  tw_test::TestAudioApp& app() { return app_; }

  Ctl_VST_Plugin* module = nullptr;

 private:
  DataFolder data_;
  tw_test::TestAudioApp app_;
};

// One notification a listener heard.
struct Heard {
  int32_t handle;
  int32_t field;
  std::vector<uint8_t> bytes;

  CString text() const {
    CString t(bytes.size() / 2, u'\0');
    if (!t.empty()) std::memcpy(t.data(), bytes.data(), t.size() * 2);
    return t;
  }
  template <class T>
  T as() const {
    T v{};
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
  }
};

class Listener : public IPluginGui {
 public:
  void onParameterUpdate(int32_t handle, int32_t field, int32_t, const void* data,
                         int32_t size) override {
    const auto* b = static_cast<const uint8_t*>(data);
    heard.push_back(
        {handle, field, b ? std::vector<uint8_t>(b, b + size) : std::vector<uint8_t>{}});
  }
  std::vector<Heard> heard;
};

IGuiHostParameter* parameter_of(Ctl_VST_Plugin& module, int32_t handle) {
  IGuiHostParameter* p = nullptr;
  module.getParameter(handle, &p);
  return p;
}

std::vector<uint8_t> field_of(IGuiHostParameter* p, int32_t field) {
  std::vector<uint8_t> bytes;
  p->getField(field, 0, &bytes);
  return bytes;
}

CString text_of(IGuiHostParameter* p, int32_t field) {
  return Heard{0, field, field_of(p, field)}.text();
}

template <class T>
T value_of(IGuiHostParameter* p, int32_t field) {
  return Heard{0, field, field_of(p, field)}.as<T>();
}

template <class T>
void set(IGuiHostParameter* p, int32_t field, T value) {
  p->setField(field, 0, &value, sizeof value);
}

void set_text(IGuiHostParameter* p, int32_t field, CStringView text) {
  p->setField(field, 0, text.data(), static_cast<int32_t>(2 * text.size()));
}

std::vector<int32_t> handles_of(Ctl_VST_Plugin& module) {
  IGuiHostParameterIterator* it = nullptr;
  module.createParameterIterator(module.getHandle(), &it);
  std::vector<int32_t> handles;
  bool done = false;
  for (it->first(); it->isDone(&done), !done; it->next()) {
    IGuiHostParameter* p = nullptr;
    it->current(&p);
    int32_t handle = -1;
    if (p) p->getHandle(&handle);
    handles.push_back(handle);
    if (handles.size() > 100) break;
  }
  it->next();  // a done iterator stays done
  it->isDone(&done);
  EXPECT_TRUE(done);
  it->release();
  return handles;
}

// A listener that notes whether it was told while the engine ran.
class EngineListener : public Listener {
 public:
  void onParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                         int32_t size) override {
    if (inEngine) ++toldInEngine;
    Listener::onParameterUpdate(handle, field, voice, data, size);
  }
  bool inEngine = false;
  int toldInEngine = 0;
};

TEST(VstParameters, TheIteratorListsThePluginsParametersThenTheFiveHostParameters) {
  DataFolder data;
  {
    tw_test::PluginParameterCount three(3);
    auto module = loaded_module();
    ASSERT_TRUE(module && module->Plugin().isLoaded());
    EXPECT_EQ(handles_of(*module),
              (std::vector<int32_t>{0, 1, 2, 10000, 10001, 10002, 10003, 10004}));
  }
  // An index without a parameter object ("invalid index") is listed as null; handles past the
  // count and past 10004 have no parameter.
  auto module = loaded_module();
  ASSERT_TRUE(module);
  const std::vector<int32_t> handles = handles_of(*module);
  ASSERT_EQ(handles.size(), static_cast<size_t>(fake_hosted::kParams + 5));
  for (int32_t i = 0; i < fake_hosted::kParams; ++i)
    EXPECT_EQ(handles[static_cast<size_t>(i)], i == 5 || i > 32 ? -1 : i) << i;
  EXPECT_EQ(handles.back(), 10004);
  for (int32_t handle : {-1, 5, fake_hosted::kParams, 9999, 10005})
    EXPECT_EQ(parameter_of(*module, handle), nullptr) << handle;
}

TEST(VstParameters, APluginParametersFields) {
  DataFolder data;
  auto module = loaded_module();
  ASSERT_TRUE(module);
  IGuiHostParameter* p = parameter_of(*module, 3);
  ASSERT_TRUE(p);
  module->Plugin().setParameter(3, 0.375f);

  bool flag = true;
  p->isPolyphonic(&flag);
  EXPECT_FALSE(flag);
  p->getFlag3(&flag);
  EXPECT_FALSE(flag);
  p->isPrivate(&flag);
  EXPECT_FALSE(flag);
  p->canBeAutomated(&flag);
  EXPECT_TRUE(flag);

  // Texts: UTF-16 without a terminator, the size twice the length.
  const struct {
    int32_t field;
    CString text;
  } texts[] = {
      {FT_VALUE, u"0.375"},       {FT_SHORT_NAME, u"Param 3"},
      {FT_LONG_NAME, u"Param 3"}, {FT_MENU_ITEMS, u"Edit...=1,Clear"},
      {FT_ENUM_LIST, u""},        {FT_FILE_EXTENSION, u""},
  };
  for (const auto& t : texts) {
    int32_t type = -1, size = -2;
    p->getFieldType(t.field, &type);
    p->getFieldSize(t.field, 0, &size);
    EXPECT_EQ(type, DT_STRING) << t.field;
    EXPECT_EQ(size, static_cast<int32_t>(2 * t.text.size())) << t.field;
    EXPECT_EQ(text_of(p, t.field), t.text) << t.field;
  }
  EXPECT_EQ(value_of<float>(p, FT_RANGE_LO), 0.0f);
  EXPECT_EQ(value_of<float>(p, FT_RANGE_HI), 1.0f);
  EXPECT_EQ(value_of<float>(p, FT_DEFAULT), 0.5f);
  EXPECT_EQ(value_of<float>(p, FT_NORMALIZED), 0.375f);
  EXPECT_EQ(value_of<int32_t>(p, FT_AUTOMATION), -1);
  EXPECT_EQ(value_of<int32_t>(p, FT_MENU_SELECTION), 0);
  for (int32_t field : {FT_IGNORE_PROGRAM_CHANGE, FT_PRIVATE, FT_GRAB, FT_FIELD_16})
    EXPECT_EQ(field_of(p, field), std::vector<uint8_t>{0}) << field;
  // No value at all.
  for (int32_t field : {int32_t{FT_AUTOMATION_SYSEX}, 17, 200, -1}) {
    EXPECT_TRUE(field_of(p, field).empty()) << field;
    int32_t type = 0, size = 0;
    p->getFieldType(field, &type);
    p->getFieldSize(field, 0, &size);
    EXPECT_EQ(size, -1) << field;
    EXPECT_EQ(type, field == FT_AUTOMATION_SYSEX ? DT_STRING : -1) << field;
  }
}

TEST(VstParameters, SettingAPluginParametersFieldsTellsTheListeners) {
  DataFolder data;
  auto module = loaded_module();
  ASSERT_TRUE(module);
  Listener first, second;
  module->addClient(&first);
  module->addClient(&second);
  IGuiHostParameter* p = parameter_of(*module, 3);
  ASSERT_TRUE(p);

  // The value: the plug-in takes it; the display text, then the value as set, are heard.
  set(p, FT_NORMALIZED, 0.25f);
  EXPECT_EQ(module->Plugin().parameter(3), 0.25f);
  for (Listener* l : {&first, &second}) {
    ASSERT_EQ(l->heard.size(), 2u);
    EXPECT_EQ(l->heard[0].handle, 3);
    EXPECT_EQ(l->heard[0].field, FT_VALUE);
    EXPECT_EQ(l->heard[0].text(), u"0.250");
    EXPECT_EQ(l->heard[1].field, FT_NORMALIZED);
    EXPECT_EQ(l->heard[1].as<float>(), 0.25f);
  }

  // The controller: set, then "Clear" from the menu (its cell hears the assignment go).
  first.heard.clear();
  set(p, FT_AUTOMATION, int32_t{0x02000007});
  EXPECT_EQ(module->Assignment(3)->controller.load(), 0x02000007);
  EXPECT_EQ(module->Parameters()[3]->getController(), 0x02000007);
  set(p, FT_MENU_SELECTION, parameter_vst::kMenuClear);
  EXPECT_EQ(module->Assignment(3)->controller.load(), -1);
  ASSERT_EQ(first.heard.size(), 3u);
  EXPECT_EQ(first.heard[0].field, FT_AUTOMATION);
  EXPECT_EQ(first.heard[0].as<int32_t>(), 0x02000007);
  EXPECT_EQ(first.heard[1].field, FT_AUTOMATION);
  EXPECT_EQ(first.heard[1].as<int32_t>(), -1);
  EXPECT_EQ(first.heard[2].field, FT_MENU_SELECTION);
  EXPECT_EQ(first.heard[2].as<int32_t>(), parameter_vst::kMenuClear);

  // A field without an effect is echoed; a value too short for its field does nothing.
  first.heard.clear();
  set(p, FT_GRAB, true);
  const uint8_t shortValue = 1;
  p->setField(FT_NORMALIZED, 0, &shortValue, 1);
  ASSERT_EQ(first.heard.size(), 1u);
  EXPECT_EQ(first.heard[0].field, FT_GRAB);
  EXPECT_EQ(module->Plugin().parameter(3), 0.25f);

  // A listener gone hears nothing more.
  module->removeClient(&first);
  first.heard.clear();
  set(p, FT_NORMALIZED, 0.5f);
  EXPECT_TRUE(first.heard.empty());
  EXPECT_EQ(second.heard.size(), 8u);

  // A listener that leaves while it is told: the ones after it are still told, once.
  struct Leaving : Listener {
    void onParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                           int32_t size) override {
      Listener::onParameterUpdate(handle, field, voice, data, size);
      module->removeClient(this);
    }
    Ctl_VST_Plugin* module = nullptr;
  } leaving;
  leaving.module = module.get();
  module->removeClient(&second);
  module->addClient(&leaving);
  module->addClient(&second);
  second.heard.clear();
  set(p, FT_GRAB, false);
  EXPECT_EQ(leaving.heard.size(), 1u);
  EXPECT_EQ(second.heard.size(), 1u);
  module->removeClient(&second);
}

TEST(VstParameters, HostParametersCarryTheProgramsAndThePatchCommands) {
  DataFolder data;
  auto module = loaded_module();
  ASSERT_TRUE(module);
  Listener listener;
  module->addClient(&listener);
  IGuiHostParameter* program = parameter_of(*module, VstHostParameter::kProgram);
  IGuiHostParameter* name = parameter_of(*module, VstHostParameter::kProgramName);
  IGuiHostParameter* names = parameter_of(*module, VstHostParameter::kProgramNamesList);
  IGuiHostParameter* channel = parameter_of(*module, VstHostParameter::kMidiChannelIn);
  IGuiHostParameter* commands = parameter_of(*module, VstHostParameter::kPatchCommands);
  ASSERT_TRUE(program && name && names && channel && commands);

  const struct {
    IGuiHostParameter* p;
    CString name;
    int32_t valueType;
  } host[] = {{program, u"Program", DT_INT},
              {name, u"ProgramName", DT_STRING},
              {names, u"ProgramNamesList", DT_STRING},
              {channel, u"MidiChannelIn", DT_INT},
              {commands, u"PatchCommands", DT_INT}};
  for (const auto& h : host) {
    SCOPED_TRACE(text::to_utf8(h.name));
    bool flag = false;
    h.p->isPrivate(&flag);
    EXPECT_TRUE(flag);
    h.p->canBeAutomated(&flag);
    EXPECT_FALSE(flag);
    EXPECT_EQ(text_of(h.p, FT_SHORT_NAME), h.name);
    int32_t type = -1;
    h.p->getFieldType(FT_VALUE, &type);
    EXPECT_EQ(type, h.valueType);
    // No row of its own in a parameter table.
    EXPECT_EQ(field_of(h.p, FT_FIELD_16), std::vector<uint8_t>{1});
    EXPECT_EQ(value_of<float>(h.p, FT_NORMALIZED), 0.0f);
  }
  // Every entry of the patch commands' list names the command it runs.
  EXPECT_EQ(text_of(commands, FT_ENUM_LIST), u"Load Bank=4,Save Bank=5,Load Inst=2,Save Inst=3");

  EXPECT_EQ(value_of<int32_t>(program, FT_VALUE), 0);
  EXPECT_EQ(text_of(name, FT_VALUE), u"Program 1");
  EXPECT_EQ(text_of(names, FT_VALUE).substr(0, 20), u"Program 1,Program 2,");
  int32_t size = 0;
  names->getFieldSize(FT_VALUE, 0, &size);
  EXPECT_EQ(size, static_cast<int32_t>(2 * module->GetProgramNamesText().size()));

  // Selecting a program: the listeners hear its number and name, then every parameter.
  set(program, FT_VALUE, int32_t{2});
  EXPECT_EQ(module->GetCurrentProgram(), 2);
  ASSERT_GE(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].handle, VstHostParameter::kProgram);
  EXPECT_EQ(listener.heard[0].as<int32_t>(), 2);
  EXPECT_EQ(listener.heard[1].handle, VstHostParameter::kProgramName);
  EXPECT_EQ(listener.heard[1].text(), u"Program 3");
  // Parameters refreshed last index first: the value, then the display text.
  ASSERT_GE(listener.heard.size(), 4u);
  EXPECT_EQ(listener.heard[2].handle, 32);
  EXPECT_EQ(listener.heard[2].field, FT_NORMALIZED);
  EXPECT_EQ(listener.heard[2].as<float>(), 0.232f);
  EXPECT_EQ(listener.heard[3].field, FT_VALUE);
  EXPECT_EQ(listener.heard[3].text(), u"0.232");
  EXPECT_EQ(listener.heard.back().handle, 0);
  // A program the plug-in does not have is not selected: the listeners hear the one there is
  // (a panel control that wrote the other shows it again).
  listener.heard.clear();
  set(program, FT_VALUE, int32_t{fake_hosted::kPrograms});
  EXPECT_EQ(module->GetCurrentProgram(), 2);
  ASSERT_EQ(listener.heard.size(), 1u);
  EXPECT_EQ(listener.heard[0].handle, VstHostParameter::kProgram);
  EXPECT_EQ(listener.heard[0].as<int32_t>(), 2);

  // Renaming the current program: its name and the names list are heard.
  listener.heard.clear();
  set_text(name, FT_VALUE, u"Bass");
  EXPECT_EQ(module->GetCurrentProgramName(), u"Bass");
  EXPECT_EQ(module->Plugin().getProgramNameAt(2), u"Bass");
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].handle, VstHostParameter::kProgramName);
  EXPECT_EQ(listener.heard[0].text(), u"Bass");
  EXPECT_EQ(listener.heard[1].handle, VstHostParameter::kProgramNamesList);
  EXPECT_EQ(listener.heard[1].text().substr(0, 30), u"Program 1,Program 2,Bass,Progr");

  // The plug-in says its programs changed: the current one and the names list are heard.
  listener.heard.clear();
  tw_test::ask_host(module->Plugin(), vst::audioMasterUpdateDisplay);
  std::vector<int32_t> told;
  for (const Heard& h : listener.heard)
    if (h.handle >= VstHostParameter::kFirstHandle) told.push_back(h.handle);
  EXPECT_EQ(told, (std::vector<int32_t>{VstHostParameter::kProgram, VstHostParameter::kProgramName,
                                        VstHostParameter::kProgramNamesList}));

  // The channel and the names list take nothing.
  listener.heard.clear();
  set(channel, FT_VALUE, int32_t{1});
  set_text(names, FT_VALUE, u"A,B,C");
  EXPECT_EQ(module->GetCurrentProgram(), 2);
  EXPECT_EQ(module->GetCurrentProgramName(), u"Bass");
  EXPECT_EQ(module->Plugin().getProgramNameAt(0), u"Program 1");
  EXPECT_TRUE(listener.heard.empty());
  module->removeClient(&listener);
}

// An assignment made on the panel reaches the running audio module and takes effect on the next
// controller message; the 14-bit value 127 × 128 gives exactly 1.0 and more is held there; the
// listeners hear of each change on the GUI side's refresh, not while the engine runs.
TEST(VstParametersInADocument, AControllerAssignedOnThePanelMovesTheParameter) {
  HostedInADocument doc;
  Ctl_VST_Plugin* module = doc.module;
  ASSERT_TRUE(module);
  EngineListener listener;
  module->addClient(&listener);
  IGuiHostParameter* p = parameter_of(*module, 4);
  ASSERT_TRUE(p);

  // Before the assignment controller 1 goes to the plug-in as MIDI and changes nothing.
  const float before = module->Plugin().parameter(4);
  doc.controller(1, 127);
  doc.app().run(64);
  EXPECT_EQ(module->Plugin().parameter(4), before);

  set(p, FT_AUTOMATION, int32_t{0x02000001});  // controller 1, 33 for the low seven bits
  doc.app().run(64);                           // the audio module hears of it
  listener.heard.clear();
  const struct {
    int32_t high, low;
    float value;
  } cases[] = {
      {127, 0, 1.0f},
      {64, 0, 8192.0f / 16256.0f},
      {127, 127, 1.0f},  // 16383 / 16256 held to 1.0
      {0, 0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.high * 128 + c.low);
    doc.controller(1, c.high);
    doc.controller(33, c.low);
    listener.inEngine = true;
    doc.app().run(64);
    listener.inEngine = false;
    EXPECT_EQ(module->Plugin().parameter(4), c.value);
    listener.heard.clear();
    doc.app().idle();
    ASSERT_EQ(listener.heard.size(), 2u);
    EXPECT_EQ(listener.heard[0].handle, 4);
    EXPECT_EQ(listener.heard[0].field, FT_NORMALIZED);
    EXPECT_EQ(listener.heard[0].as<float>(), module->Plugin().parameter(4));
    EXPECT_EQ(listener.heard[1].field, FT_VALUE);
    EXPECT_EQ(listener.heard[1].text(), module->Parameters()[4]->getDisplayText());
  }
  EXPECT_EQ(listener.toldInEngine, 0);

  // Cleared from the menu: the controller reaches the plug-in again as MIDI.
  set(p, FT_MENU_SELECTION, parameter_vst::kMenuClear);
  doc.app().run(64);
  doc.controller(1, 127);
  doc.app().run(64);
  EXPECT_EQ(module->Plugin().parameter(4), 0.0f);
  module->removeClient(&listener);
}

// With "MIDI Automation" at 0 (its default) an assignment made on the panel moves nothing: the
// controller reaches the plug-in as MIDI.
TEST(VstParametersInADocument, WithoutMidiAutomationAnAssignedControllerMovesNothing) {
  HostedInADocument doc(false);
  Ctl_VST_Plugin* module = doc.module;
  ASSERT_TRUE(module);
  IGuiHostParameter* p = parameter_of(*module, 4);
  ASSERT_TRUE(p);
  set(p, FT_AUTOMATION, int32_t{0x02000001});
  doc.app().run(64);
  EXPECT_EQ(module->Assignment(4)->controller.load(), 0x02000001);
  module->Plugin().setParameter(4, 0.25f);
  for (int32_t value : {127, 0}) {
    doc.controller(1, value);
    doc.app().run(64);
    EXPECT_EQ(module->Plugin().parameter(4), 0.25f) << value;
  }
}

// "Edit..." opens "Assign Controller" over the document's editor for this parameter; what the
// user picks there is the parameter's controller. Without an editor to open over, the user is
// told so.
TEST(VstParametersInADocument, EditOpensAssignControllerForTheParameter) {
  HostedInADocument doc;
  Ctl_VST_Plugin* module = doc.module;
  ASSERT_TRUE(module);
  IGuiHostParameter* p = parameter_of(*module, 4);
  ASSERT_TRUE(p);
  {
    user_message::Capture capture;
    set(p, FT_MENU_SELECTION, parameter_vst::kMenuEdit);
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_NE(capture.texts()[0].find(u"Assign Controller"), CString::npos);
  }
  use_test_fonts();
  PanelTestBench bench({0, 0, 480, 360});
  doc.app().setDialogOwner(&bench.window());
  set(p, FT_AUTOMATION, int32_t{0x02000010});
  set(p, FT_MENU_SELECTION, parameter_vst::kMenuEdit);
  dlg_assign_controller* dialog = nullptr;
  for (ui::Dialog* d : ui::Dialog::openDialogs(bench.display()))
    if (auto* a = dynamic_cast<dlg_assign_controller*>(d)) dialog = a;
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->listBox(dlg_assign_controller::kControllerList)->curSel(), 16);
  ui::ListBox* controllers = dialog->listBox(dlg_assign_controller::kControllerList);
  bench.screen().click(*controllers, controllers->itemCentre(11));
  bench.key(ui::VK_RETURN, u'\r');
  EXPECT_EQ(module->Parameters()[4]->getController(), 0x0200000B);
  doc.app().setDialogOwner(nullptr);
}

// A document whose file chooser answers a name in a temporary folder and notes each question.
class ChooserDocument : public tw_test::TestDocument {
 public:
  void ChooseFile(bool forReading, const CString& extension, const CString&,
                  FileAnswer answer) override {
    asked.push_back((forReading ? u"open " : u"save ") + extension);
    answer(true, text::from_utf8(folder.file("chosen." + text::to_utf8(extension))));
  }
  std::vector<CString> asked;
  tw_test::TempFolder folder{"tw_vst_commands"};
};

// Each entry of the patch commands' list runs the command it names, on a file the user chooses:
// a program or bank file saved from the plug-in's values, and loaded back.
TEST(VstParametersInADocument, EachPatchCommandRunsTheCommandItNames) {
  DataFolder data;
  ChooserDocument doc;
  tw_test::LoadedProject project = tw_test::load_project(HostedInADocument::project(), doc);
  Ctl_VST_Plugin* module = nullptr;
  for (CDocOb* child : project.root()->Children())
    if (auto* c = dynamic_cast<CContainer*>(child))
      for (CDocOb* m : c->Children())
        if (auto* hosted = dynamic_cast<Ctl_VST_Plugin*>(m)) module = hosted;
  ASSERT_TRUE(module && module->Plugin().isLoaded());
  IGuiHostParameter* commands = parameter_of(*module, VstHostParameter::kPatchCommands);
  ASSERT_TRUE(commands);

  // The list's entries and their numbers.
  std::vector<std::pair<CString, int32_t>> entries;
  const CString list = text_of(commands, FT_ENUM_LIST);
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(u',', at), list.size());
    const CString entry = list.substr(at, comma - at);
    const size_t equals = entry.find(u'=');
    ASSERT_NE(equals, CString::npos) << text::to_utf8(entry);
    entries.emplace_back(entry.substr(0, equals),
                         std::stoi(text::to_utf8(entry.substr(equals + 1))));
    at = comma + 1;
  }
  const struct {
    const char16_t* entry;
    const char16_t* asked;
  } expected[] = {{u"Save Inst", u"save fxp"},
                  {u"Save Bank", u"save fxb"},
                  {u"Load Inst", u"open fxp"},
                  {u"Load Bank", u"open fxb"}};
  module->Plugin().setParameter(3, 0.625f);
  for (const auto& e : expected) {
    SCOPED_TRACE(text::to_utf8(e.entry));
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const auto& x) { return x.first == e.entry; });
    ASSERT_NE(it, entries.end());
    doc.asked.clear();
    module->Plugin().setParameter(3, 0.125f);  // changed after saving: loading brings it back
    if (CStringView(e.asked).starts_with(u"save")) module->Plugin().setParameter(3, 0.625f);
    set(commands, FT_VALUE, it->second);
    EXPECT_EQ(doc.asked, std::vector<CString>{e.asked});
    EXPECT_EQ(module->Plugin().parameter(3), 0.625f);
  }
  EXPECT_TRUE(std::filesystem::exists(doc.folder.file("chosen.fxp")));
  EXPECT_TRUE(std::filesystem::exists(doc.folder.file("chosen.fxb")));
}

// A value the plug-in reports from its audio processing is noted there and heard by the
// listeners on the GUI side, in order, with the display text.
TEST(VstParametersInADocument, ValuesThePluginReportsAreHeardOnTheGuiSide) {
  HostedInADocument doc;
  Ctl_VST_Plugin* module = doc.module;
  ASSERT_TRUE(module);
  EngineListener listener;
  module->addClient(&listener);
  // The test plug-in reports controller 20 as parameter 0 (value / 127), from its process call.
  for (int32_t v : {127, 0, 64}) doc.controller(20, v);
  listener.inEngine = true;
  doc.app().run(64);
  listener.inEngine = false;
  EXPECT_EQ(listener.toldInEngine, 0);
  EXPECT_TRUE(listener.heard.empty());
  doc.app().idle();
  // The last value reported.
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].handle, 0);
  EXPECT_EQ(listener.heard[0].field, FT_NORMALIZED);
  EXPECT_EQ(listener.heard[0].as<float>(), 64 / 127.0f);
  EXPECT_EQ(listener.heard[1].field, FT_VALUE);

  // Reported from another thread (the plug-in's own): heard at the module's next idle call.
  listener.heard.clear();
  std::thread([&] { module->automate(7, 0.75f); }).join();
  module->automate(fake_hosted::kParams, 0.5f);  // no such parameter: nothing
  module->automate(-1, 0.5f);
  EXPECT_TRUE(listener.heard.empty());
  module->onIdle();
  ASSERT_EQ(listener.heard.size(), 2u);
  EXPECT_EQ(listener.heard[0].handle, 7);
  EXPECT_EQ(listener.heard[0].as<float>(), 0.75f);
  listener.heard.clear();
  module->onIdle();
  EXPECT_TRUE(listener.heard.empty());
  module->removeClient(&listener);
}

}  // namespace
