// "VST Plugin" on the document side: the hosting test plug-in found by its file name in the
// registry's path list and loaded from the data folder, its signal plugs, its stored state at
// each document version, programs, chunks, copies, parameter-form files, the context menu and
// the compatibility probe.

#include "hosting/ctl_vst_plugin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/document_version.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "gui/context_menu.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using tw_test::DataFolder;
using tw_test::hosted_plugin_path;
using tw_test::hosted_record;
using tw_test::TempFolder;

std::unique_ptr<Ctl_VST_Plugin> new_module() {
  CDocOb* ob = ModuleRegistry::instance().create_doc_ob(u"VST Plugin");
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(ob);
  if (!module) delete ob;
  return std::unique_ptr<Ctl_VST_Plugin>(module);
}

std::unique_ptr<Ctl_VST_Plugin> loaded_module(const char16_t* file = u"\\fake_hosted.so") {
  auto module = new_module();
  if (module) {
    module->SetDllPath(file);
    module->Setup(false);
  }
  return module;
}

int count_plugs(CUG& module, int32_t id) {
  int n = 0;
  for (IPlug* p : module.Plugs()) n += p->getPlugId() == id;
  return n;
}

// The archive fields after the module part, as a document of that version holds them.
struct StoredState {
  CString name = u"FAKE_HOSTED.SO";  // located ignoring case
  int32_t uniqueId = 0x12345678;
  int32_t chunkFlag = 0;
  int32_t parameters = fake_hosted::kParams;
  int32_t programs = fake_hosted::kPrograms;
  int32_t current = 3;
  int32_t chunkSize = 12;
  float valueBase = 0.5f;
  std::vector<int32_t> controllers = {-1, -1, -1, -1, -1, -1, -1, 0x02000007};
  DocRect rect{10, 20, 310, 220};
};

std::vector<uint8_t> state_bytes(const StoredState& s, int32_t version) {
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    ar << CStringView(s.name);
    if (version > 54) ar << s.uniqueId;
    ar << s.chunkFlag << s.parameters << s.programs << s.current;
    // Hostile counts are written with a few elements only.
    const std::vector<uint8_t> chunk(static_cast<size_t>(std::min(s.chunkSize, 64)), 0xAB);
    if (version > 38 && s.chunkFlag) {
      ar << s.chunkSize;
      ar.Write(chunk.data(), chunk.size());
    }
    for (int32_t p = 0; p < std::min(s.programs, 16); ++p) {
      ar << CStringView(text::wformat("Stored %d", p));
      if (!s.chunkFlag) {
        for (int32_t i = 0; i < std::min(s.parameters, 64); ++i) ar << s.valueBase + 0.001f * i;
      } else if (version < 39) {
        ar << s.chunkSize;
        ar.Write(chunk.data(), chunk.size());
      }
    }
    if (version > 41) {
      ar << static_cast<int32_t>(s.controllers.size());
      for (int32_t c : s.controllers) ar << c;
    }
    if (version > 110999) ar << s.rect.left << s.rect.top << s.rect.right << s.rect.bottom;
  }
  return file.Detach();
}

// Reads the state into the module; answers the bytes left unread.
uint64_t read_state(Ctl_VST_Plugin& module, std::vector<uint8_t> bytes, int32_t version) {
  MemoryFile file(std::move(bytes));
  CArchive ar(file, CArchive::load);
  module.ReadState(ar, version);
  return file.BytesRemaining();
}

TEST(CtlVstPlugin, FoundByFileNameLoadsAndShapesItsPlugs) {
  DataFolder data;
  auto module = loaded_module(u"Some\\Folder\\fake_hosted.so");
  ASSERT_TRUE(module);
  ASSERT_TRUE(module->Plugin().isLoaded());
  EXPECT_EQ(module->DllName(), u"fake_hosted.so");
  EXPECT_EQ(module->DllPath(), plugin_data_folder() + "fake_hosted.so");
  EXPECT_EQ(module->StoredUniqueId(), vst::fourcc("TwHo"));
  EXPECT_FALSE(module->IsDisabled());
  // One plug per plug-in channel; "MIDI Out" shown as usual (the plug-in sends MIDI).
  EXPECT_EQ(count_plugs(*module, ug_vst_plugin::PN_SIGNAL_IN), 1);
  EXPECT_EQ(count_plugs(*module, ug_vst_plugin::PN_SIGNAL_OUT), 2);
  EXPECT_FALSE(module->GetPlugById(ug_vst_plugin::PN_MIDI_OUT)->getMark());
  // Parameter objects: none for "invalid index" (5) nor for the empty names from 33 on.
  ASSERT_EQ(module->Parameters().size(), static_cast<size_t>(fake_hosted::kParams));
  for (int32_t i = 0; i < fake_hosted::kParams; ++i) {
    const bool made = module->Parameters()[static_cast<size_t>(i)] != nullptr;
    EXPECT_EQ(made, i != 5 && i <= 32) << i;
  }
  EXPECT_EQ(module->AssignmentCount(), fake_hosted::kParams);

  // A name no registry path carries: nothing loaded, the name kept, and the user reads why: the
  // project does not carry it.
  user_message::Capture capture;
  auto missing = new_module();
  MemoryFile file(state_bytes({.name = u"nowhere.so"}, kNewestDocumentVersion));
  CArchive ar(file, CArchive::load);
  missing->ReadState(ar, kNewestDocumentVersion);
  EXPECT_FALSE(missing->Plugin().isLoaded());
  EXPECT_TRUE(missing->IsDisabled());
  EXPECT_EQ(missing->DllName(), u"nowhere.so");
  EXPECT_EQ(missing->StoredUniqueId(), 0x12345678);
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0],
            u"Can't load VST Plugin. (the project does not carry the plug-in \"nowhere.so\").");
  EXPECT_EQ(missing->CreateDspUnit(), nullptr);
}

TEST(CtlVstPlugin, StoredStateAtEachVersion) {
  DataFolder data;
  struct Case {
    int32_t version;
    StoredState stored;
    bool valuesApply;  // the state fits the plug-in: its values are applied
    bool assignments;  // controller assignments are taken
    bool rect;         // the panel rectangle is read
  };
  const Case cases[] = {
      {54, {}, true, false, false},  // no unique id field
      {100, {}, true, true, false},
      {kNewestDocumentVersion, {}, true, false, true},  // assignments read and dropped
      // A parameter count that is not the plug-in's: names only.
      {kNewestDocumentVersion, {.parameters = 39}, false, false, true},
      // A program count that is not the plug-in's: names only, for the programs it has.
      {100, {.programs = 3, .current = 1}, false, true, false},
      // Chunks where the plug-in has none: version 38 holds no bank chunk but a chunk per
      // program, later versions a bank chunk.
      {38, {.chunkFlag = 1}, false, false, false},
      {100, {.chunkFlag = 1}, false, true, false},
  };
  for (const Case& c : cases) {
    const StoredState& s = c.stored;
    SCOPED_TRACE(testing::Message() << "version " << c.version << " parameters " << s.parameters
                                    << " programs " << s.programs << " chunks " << s.chunkFlag);
    auto module = new_module();
    ASSERT_TRUE(module);
    EXPECT_EQ(read_state(*module, state_bytes(s, c.version), c.version), 0u);
    VstHostedPlugin& plugin = module->Plugin();
    ASSERT_TRUE(plugin.isLoaded());
    EXPECT_EQ(module->StoredUniqueId(), vst::fourcc("TwHo"));  // the plug-in's own
    EXPECT_EQ(plugin.getProgram(), s.current);
    const int32_t named = std::min(s.programs, fake_hosted::kPrograms);
    for (int32_t p = 0; p < fake_hosted::kPrograms; ++p)
      EXPECT_EQ(plugin.getProgramNameAt(p),
                p < named ? text::wformat("Stored %d", p) : text::wformat("Program %d", p + 1))
          << p;
    // Parameter 7 of the current program: the stored value, or the plug-in's own.
    const float own = static_cast<float>(s.current * 100 + 7) / 1000.0f;
    EXPECT_FLOAT_EQ(plugin.parameter(7), c.valuesApply ? s.valueBase + 0.007f : own);
    EXPECT_EQ(module->Assignment(7)->controller, c.assignments ? 0x02000007 : -1);
    EXPECT_EQ(module->GetPlacement(kPanelView), c.rect ? s.rect : DocRect{});
  }
}

// A project whose plug-in is missing here is written back with the state it was read with, so
// saving it loses none of the plug-in's programs.
TEST(CtlVstPlugin, AMissingPluginsStateIsWrittenBackAsRead) {
  DataFolder data;
  struct Case {
    int32_t version;
    StoredState stored;
  };
  const Case cases[] = {
      {54, {.name = u"nowhere.so"}},
      {100, {.name = u"nowhere.so"}},
      {38, {.name = u"nowhere.so", .chunkFlag = 1}},
      {kNewestDocumentVersion, {.name = u"nowhere.so"}},
      {kNewestDocumentVersion, {.name = u"nowhere.so", .chunkFlag = 1, .programs = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " chunks " << c.stored.chunkFlag);
    const std::vector<uint8_t> stored = state_bytes(c.stored, c.version);
    auto module = new_module();
    EXPECT_EQ(read_state(*module, stored, c.version), 0u);
    ASSERT_FALSE(module->Plugin().isLoaded());
    MemoryFile file;
    {
      CArchive ar(file, CArchive::store);
      module->WriteState(ar, c.version);
    }
    EXPECT_EQ(file.Detach(), stored);
  }
  // Naming another plug-in drops the state kept for the first.
  auto module = new_module();
  read_state(*module, state_bytes({.name = u"nowhere.so"}, kNewestDocumentVersion),
             kNewestDocumentVersion);
  module->SetDllName(u"other.so");
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    module->WriteState(ar, kNewestDocumentVersion);
  }
  MemoryFile back(file.Detach());
  CArchive ar(back, CArchive::load);
  EXPECT_EQ(ar.ReadString(), u"other.so");
  int32_t id = 0, chunkFlag = 0, parameters = -1, programs = -1;
  ar >> id >> chunkFlag >> parameters >> programs;
  EXPECT_EQ(parameters, 0);
  EXPECT_EQ(programs, 0);
}

TEST(CtlVstPlugin, DamagedStateIsRefused) {
  DataFolder data;
  const int32_t v = kNewestDocumentVersion;
  auto truncated = state_bytes({}, v);
  truncated.resize(truncated.size() - 3);  // inside the panel rectangle
  const std::vector<uint8_t> hostile[] = {
      truncated,
      state_bytes({.programs = 0x7FFFFFFF}, v),
      state_bytes({.parameters = 0x40000001}, v),
      state_bytes({.chunkFlag = 1, .chunkSize = 0x0FFFFFF0}, v),
      state_bytes({.parameters = -1, .programs = 0}, v),
      state_bytes({.chunkFlag = 1, .chunkSize = 0x0FFFFFF0}, 38),
  };
  for (const auto& bytes : hostile) {
    auto module = new_module();
    MemoryFile file{std::vector<uint8_t>(bytes)};
    CArchive ar(file, CArchive::load);
    EXPECT_THROW(module->ReadState(ar, v), CArchiveException);
  }
  // Only loads.
  auto module = new_module();
  MemoryFile file;
  CArchive store(file, CArchive::store);
  EXPECT_THROW(module->Serialize(store), CArchiveException);
}

TEST(CtlVstPlugin, WrittenStateReadsBack) {
  DataFolder data;
  for (const bool chunks : {false, true}) {
    SCOPED_TRACE(chunks ? "chunks" : "values");
    auto a = loaded_module();
    a->Plugin().vendorSpecific(fake_hosted::kSetChunks, chunks ? 1 : 0, nullptr, 0);
    a->Plugin().setProgram(2);
    a->Plugin().setParameter(9, 0.75f);
    a->Plugin().setProgramName(u"Kept");
    a->Plugin().setProgram(4);
    a->Assignment(3)->controller = 0x0300102;
    a->SetPlacement(kPanelView, {1, 2, 3, 4});
    MemoryFile file;
    {
      CArchive ar(file, CArchive::store);
      a->WriteState(ar, kNewestDocumentVersion);
    }
    auto b = new_module();
    EXPECT_EQ(read_state(*b, file.Detach(), kNewestDocumentVersion), 0u);
    VstHostedPlugin& p = b->Plugin();
    EXPECT_EQ(p.getProgram(), 4);
    EXPECT_EQ(p.getProgramNameAt(2), u"Kept");
    p.setProgram(2);
    EXPECT_FLOAT_EQ(p.parameter(9), 0.75f);
    EXPECT_EQ(b->GetPlacement(kPanelView), (DocRect{1, 2, 3, 4}));
    a->Plugin().vendorSpecific(fake_hosted::kSetChunks, 0, nullptr, 0);
  }
}

TEST(CtlVstPlugin, CopyPatchNamesTheCopiesAndKeepsTheSource) {
  DataFolder data;
  auto module = loaded_module();
  VstHostedPlugin& p = module->Plugin();
  module->SetCurrentProgram(3);
  p.setParameter(11, 0.625f);
  module->CopyPatch(5, 7);
  EXPECT_EQ(module->GetCurrentProgram(), 3);
  for (int32_t t = 5; t <= 7; ++t) {
    EXPECT_EQ(module->GetProgramName(t), text::wformat("(Copy %d) Program 4", t - 4));
    p.setProgram(t);
    EXPECT_FLOAT_EQ(p.parameter(11), 0.625f) << t;
    EXPECT_FLOAT_EQ(p.parameter(12), (300 + 12) / 1000.0f) << t;
  }
  p.setProgram(4);
  EXPECT_EQ(module->GetCurrentProgramName(), u"Program 5");  // untouched
}

TEST(CtlVstPlugin, ParameterFilesRoundTripAndRefuseAnotherPlugin) {
  DataFolder data;
  auto module = loaded_module();
  VstHostedPlugin& p = module->Plugin();
  EXPECT_FALSE(module->UsesChunks());
  module->SetCurrentProgram(1);
  p.setParameter(0, 0.125f);
  const std::string bank = data.file("a.fxb");
  const std::string program = data.file("a.fxp");
  module->SaveBankFile(false, text::from_utf8(bank));
  module->SaveBankFile(true, text::from_utf8(program));
  const std::vector<uint8_t> bytes = files::read_file(bank);
  ASSERT_EQ(bytes.size(), 156u + fake_hosted::kPrograms * (56u + 4u * fake_hosted::kParams));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "CcnK");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "FxBk");
  EXPECT_EQ(std::string(bytes.begin() + 156 + 8, bytes.begin() + 156 + 12), "FxCk");
  EXPECT_EQ(files::read_file(program).size(), 56u + 4u * fake_hosted::kParams);

  p.setParameter(0, 0.5f);
  module->LoadBankFile(false, text::from_utf8(bank));
  EXPECT_FLOAT_EQ(p.parameter(0), 0.125f);
  p.setParameter(0, 0.5f);
  module->LoadBankFile(true, text::from_utf8(program));
  EXPECT_FLOAT_EQ(p.parameter(0), 0.125f);

  // Another plug-in (another unique id) refuses both and keeps its values.
  auto other = loaded_module(u"\\fake_hosted_other.so");
  ASSERT_TRUE(other->Plugin().isLoaded());
  other->SetCurrentProgram(1);
  other->Plugin().setParameter(0, 0.5f);
  for (const bool programOnly : {false, true}) {
    user_message::Capture capture;
    other->LoadBankFile(programOnly, text::from_utf8(programOnly ? program : bank));
    EXPECT_EQ(capture.texts(), std::vector<CString>{u"This file not compatible\n"});
    EXPECT_FLOAT_EQ(other->Plugin().parameter(0), 0.5f);
  }
  // A file that is not there is reported.
  user_message::Capture capture;
  module->LoadBankFile(false, text::from_utf8(data.file("none.fxb")));
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0].rfind(u"Couldn't open file: ", 0), 0u);
}

class RecordingMenu : public IContextMenuBuilder {
 public:
  int32_t show(int32_t, int32_t, ui::Window*) override { return 0; }
  void addItem(CVisualOb*, int32_t id, CStringView text, int32_t group, int32_t) override {
    items.push_back({id, CString(text), group});
  }
  void addItemWithId(CVisualOb*, int32_t id, CStringView text, int32_t group, int32_t) override {
    items.push_back({id, CString(text), group});
  }
  void addSubMenu(std::shared_ptr<ui::Menu>, CStringView, int32_t) override {}
  struct Item {
    int32_t id;
    CString text;
    int32_t group;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> items;
};

TEST(CtlVstPlugin, ContextMenuOnlyWithAPlugin) {
  DataFolder data;
  RecordingMenu none;
  new_module()->BuildContextMenu(kPanelView, &none, nullptr, 0, 0);
  EXPECT_TRUE(none.items.empty());
  RecordingMenu menu;
  loaded_module()->BuildContextMenu(kPanelView, &menu, nullptr, 0, 0);
  const std::vector<RecordingMenu::Item> expected = {
      {34922, u"Panel Edit...", 99}, {34909, u"Load Bank", 100}, {34910, u"Save Bank", 100},
      {34911, u"Load Inst", 100},    {34912, u"Save Inst", 100}, {34926, u"Automation...", 100}};
  EXPECT_EQ(menu.items, expected);
}

TEST(CtlVstPlugin, ProbeAndAnswersWithoutAnAudioObject) {
  DataFolder data;
  auto module = loaded_module();
  bool leaves = true, known = true;
  ASSERT_TRUE(module->TestPlugin(leaves, known));
  EXPECT_FALSE(leaves);
  EXPECT_FALSE(known);
  module->Plugin().vendorSpecific(fake_hosted::kSetUntouched, 1, nullptr, 0);
  ASSERT_TRUE(module->TestPlugin(leaves, known));
  EXPECT_TRUE(leaves);
  module->Plugin().vendorSpecific(fake_hosted::kSetUntouched, 0, nullptr, 0);
  EXPECT_EQ(
      hosted_record(module->Plugin()).frames[hosted_record(module->Plugin()).processCalls - 1], 7);

  // Before there is an audio graph: tempo 120 at 44100, block size 96.
  const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
      tw_test::ask_host(module->Plugin(), vst::audioMasterGetTime));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->tempo, 120.0);
  EXPECT_EQ(time->sampleRate, 44100.0);
  EXPECT_EQ(time->samplePos, 0.0);
  EXPECT_EQ(tw_test::ask_host(module->Plugin(), vst::audioMasterGetBlockSize), 96);

  auto empty = new_module();
  EXPECT_FALSE(empty->TestPlugin(leaves, known));
}

}  // namespace
