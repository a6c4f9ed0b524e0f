// What a user sets in a plug-in hosted in a "VST Plugin" module survives the host's session: the
// plug-in's own state (its bank chunk, or its current program and values) and the controller
// assignments made through "Assign Controller" travel in the container's chunk after its patch
// memory and come back in a fresh copy of the document; a chunk without them loads as before; a
// damaged one is refused with a message. Through our own plug-in's exported entry (the host
// program, a process per run) a value the hosted plug-in took comes back in a fresh instance,
// and so does its sound.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/chunk_modules.h"
#include "core/module_registry.h"
#include "gui_modules/dlg_assign_controller.h"
#include "hosting/ctl_vst_plugin.h"
#include "patch/patch_manager.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/ui/list_box.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/midi_files.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/param_test_module.h"
#include "tests/support/test_audio_app.h"
#include "tests/support/x_server.h"
#include "tests/tools/tool_runner.h"
#include "tools/twhost/wav_file.h"

namespace {

using tw_test::DataFolder;

// A synth whose voice is the hosted plug-in `plugin` (a test plug-in in the data folder), with
// "MIDI Automation" on and programs of its own.
std::vector<uint8_t> project(const std::string& plugin) {
  tw_test::ProjectBuilder b;
  b.header().flags = 1;
  auto& synth = b.container(u"Synth");
  synth.programs(0, {{0, u"First"}});
  Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path(plugin), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#1");
  synth.set(hosted, u"MIDI Automation", u"1");
  return b.bytes();
}

// One copy of the document, as a host opens it.
struct Session {
  explicit Session(const std::vector<uint8_t>& bytes) : app(bytes) {
    module = dynamic_cast<Ctl_VST_Plugin*>(app.module(u"Hosted"));
    EXPECT_TRUE(module && module->Plugin().isLoaded());
  }
  std::vector<uint8_t> chunk(bool program) {
    const uint8_t* data = nullptr;
    const int32_t n = app.root().GetChunk(&data, program);
    return std::vector<uint8_t>(data, data + n);
  }
  // The chunk set as the host sets it; what the user was told.
  std::vector<CString> set(const std::vector<uint8_t>& chunk, bool program) {
    user_message::Capture capture;
    app.root().SetChunk(chunk.data(), static_cast<int32_t>(chunk.size()), program);
    return capture.texts();
  }
  // The patch memory alone, as an older writer made the chunk.
  std::vector<uint8_t> patchMemory(bool program) {
    MemoryFile file;
    {
      CArchive ar(file, CArchive::store);
      app.patchManager().SaveChunk(ar, program);
    }
    return file.Detach();
  }
  IGuiHostParameter* parameter(int32_t index) {
    IGuiHostParameter* p = nullptr;
    module->getParameter(index, &p);
    return p;
  }
  float value(int32_t index) { return module->Plugin().parameter(index); }
  int32_t controller(int32_t index) { return module->Assignment(index)->controller.load(); }

  tw_test::TestAudioApp app;
  Ctl_VST_Plugin* module = nullptr;
};

// "Edit..." of the parameter's menu, then in "Assign Controller" the type "CC", the controller
// and OK, as the user does.
void assign_controller(Session& s, int32_t index, int32_t controller) {
  use_test_fonts();
  PanelTestBench bench({0, 0, 480, 360});
  s.app.setDialogOwner(&bench.window());
  const int32_t edit = parameter_vst::kMenuEdit;
  s.parameter(index)->setField(FT_MENU_SELECTION, 0, &edit, 4);
  dlg_assign_controller* dialog = nullptr;
  for (ui::Dialog* d : ui::Dialog::openDialogs(bench.display()))
    if (auto* a = dynamic_cast<dlg_assign_controller*>(d)) dialog = a;
  ASSERT_TRUE(dialog);
  ui::ListBox* types = dialog->listBox(dlg_assign_controller::kTypeList);
  bench.screen().click(*types, types->itemCentre(1));  // "CC"
  ui::ListBox* controllers = dialog->listBox(dlg_assign_controller::kControllerList);
  bench.screen().click(*controllers, controllers->itemCentre(controller));
  bench.key(ui::VK_RETURN, u'\r');
  s.app.setDialogOwner(nullptr);
}

void set_value(Session& s, int32_t index, float value) {
  s.parameter(index)->setField(FT_NORMALIZED, 0, &value, 4);
}

// The user's changes in a session: the hosted plug-in on program 3 with parameter 4 moved and
// assigned controller 7 through "Assign Controller", and the container's program renamed.
void change(Session& s) {
  s.module->SetCurrentProgram(3);
  set_value(s, 4, 0.625f);
  assign_controller(s, 4, 7);
  ASSERT_EQ(s.controller(4), 0x02000007);
  s.app.patchManager().SetProgramName(u"Renamed", 0);
}

TEST(HostedSession, WhatTheUserSetComesBackInAFreshDocument) {
  DataFolder data;
  struct Case {
    const char* plugin;
    bool chunks;
    bool program;
  };
  for (const Case c : {Case{"fake_hosted", false, false}, Case{"fake_hosted", false, true},
                       Case{"fake_hosted_level_chunks", true, false},
                       Case{"fake_hosted_level_chunks", true, true}}) {
    SCOPED_TRACE(testing::Message() << c.plugin << (c.program ? " program" : " bank"));
    const std::vector<uint8_t> bytes = project(c.plugin);
    Session a(bytes);
    ASSERT_EQ(a.module->UsesChunks(), c.chunks);
    const std::vector<uint8_t> before = a.chunk(c.program);
    change(a);
    const std::vector<uint8_t> saved = a.chunk(c.program);
    EXPECT_NE(saved, before);

    Session b(bytes);
    EXPECT_EQ(b.set(saved, c.program), std::vector<CString>{});
    EXPECT_EQ(b.module->GetCurrentProgram(), 3);
    EXPECT_EQ(b.value(4), 0.625f);
    EXPECT_EQ(b.controller(4), 0x02000007);
    EXPECT_EQ(b.app.patchManager().GetProgramName(0), u"Renamed");
    // The restored document saves what was saved.
    EXPECT_EQ(b.chunk(c.program), saved);

    // The assignment reached the audio side: controller 7 moves the parameter.
    b.app.resume();
    b.app.queueMidi(0, {0xB0, 7, 64});
    b.app.run(128);
    EXPECT_EQ(b.value(4), 64.0f * 128.0f / 16256.0f);
    b.app.stop();
  }
}

// An entry whose handle the document does not have (an older document's modules draw theirs
// anew at each load) finds the hosted module by its place; a module that hosts another plug-in
// there keeps its own state, silently.
TEST(HostedSession, AModuleIsFoundByItsPlaceAndAnotherPluginKeepsItsState) {
  DataFolder data;
  const std::vector<uint8_t> bytes = project("fake_hosted");
  Session a(bytes);
  change(a);
  std::vector<uint8_t> saved = a.chunk(false);
  const size_t handle = a.patchMemory(false).size() + 16;  // the first entry's handle
  int32_t stored = 0;
  std::memcpy(&stored, &saved[handle], 4);
  ASSERT_EQ(stored, a.module->getHandle());
  stored += 100000;
  std::memcpy(&saved[handle], &stored, 4);

  Session b(bytes);
  EXPECT_EQ(b.set(saved, false), std::vector<CString>{});
  EXPECT_EQ(b.value(4), 0.625f);
  EXPECT_EQ(b.controller(4), 0x02000007);

  Session other(project("fake_hosted_other"));
  const float own = other.value(4);
  EXPECT_EQ(other.set(saved, false), std::vector<CString>{});
  EXPECT_EQ(other.value(4), own);
  EXPECT_EQ(other.controller(4), -1);
  EXPECT_EQ(other.app.patchManager().GetProgramName(0), u"Renamed");
}

// A module whose plug-in is missing in this session keeps the state the chunk brought and gives
// it back unchanged when the host saves again, so that nothing is lost until the plug-in is back.
TEST(HostedSession, WithoutItsPluginAModuleKeepsTheStateForTheNextSave) {
  DataFolder data;
  Session a(project("fake_hosted"));
  change(a);
  const auto entry_of = [](Ctl_VST_Plugin& m) {
    MemoryFile file;
    bool carried = false;
    {
      CArchive ar(file, CArchive::store);
      carried = m.SaveChunkState(ar);
    }
    EXPECT_TRUE(carried);
    return file.Detach();
  };
  const std::vector<uint8_t> entry = entry_of(*a.module);

  std::unique_ptr<CDocOb> ob(ModuleRegistry::instance().create_doc_ob(u"VST Plugin"));
  auto* missing = dynamic_cast<Ctl_VST_Plugin*>(ob.get());
  ASSERT_TRUE(missing);
  ASSERT_FALSE(missing->Plugin().isLoaded());
  {
    MemoryFile none;
    CArchive ar(none, CArchive::store);
    EXPECT_FALSE(missing->SaveChunkState(ar));
  }
  MemoryFile file(entry.data(), entry.size());
  CArchive ar(file, CArchive::load);
  missing->LoadChunkState(ar);
  EXPECT_EQ(entry_of(*missing), entry);
}

// A chunk of patch memory alone (an older writer's) loads as before and leaves the hosted
// plug-in as it is; a patch without hosted plug-ins writes nothing more than its patch memory.
TEST(HostedSession, ChunksWithoutHostedStateLoadAsBefore) {
  DataFolder data;
  const std::vector<uint8_t> bytes = project("fake_hosted");
  Session a(bytes);
  change(a);
  const std::vector<uint8_t> older = a.patchMemory(false);
  ASSERT_LT(older.size(), a.chunk(false).size());
  EXPECT_TRUE(std::equal(older.begin(), older.end(), a.chunk(false).begin()));

  Session b(bytes);
  set_value(b, 4, 0.25f);
  EXPECT_EQ(b.set(older, false), std::vector<CString>{});
  EXPECT_EQ(b.app.patchManager().GetProgramName(0), u"Renamed");
  EXPECT_EQ(b.value(4), 0.25f);
  EXPECT_EQ(b.module->GetCurrentProgram(), 0);
  EXPECT_EQ(b.controller(4), -1);

  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder plain;
  auto& synth = plain.container(u"Synth");
  synth.programs(0, {{0, u"First"}});
  synth.output(synth.module(tw_test::kParamModuleId, u"A"), u"Output");
  tw_test::TestAudioApp app(plain.bytes());
  const uint8_t* bytesOut = nullptr;
  const int32_t n = app.root().GetChunk(&bytesOut, false);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    app.patchManager().SaveChunk(ar, false);
  }
  EXPECT_EQ(std::vector<uint8_t>(bytesOut, bytesOut + n), file.Detach());
}

void put32(std::vector<uint8_t>& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }

// A damaged module section is refused as a whole with a message, a damaged entry or one without
// its module on its own; the patch memory before it loads either way.
TEST(HostedSession, ADamagedSectionIsRefusedWithAMessage) {
  DataFolder data;
  const std::vector<uint8_t> bytes = project("fake_hosted");
  Session a(bytes);
  change(a);
  const std::vector<uint8_t> saved = a.chunk(false);
  const size_t at = a.patchMemory(false).size();  // where the section begins
  int32_t tag = 0;
  std::memcpy(&tag, &saved[at], 4);
  ASSERT_EQ(tag, kChunkModulesTag);
  const size_t entry = at + 16;  // handle, position, size, then the module's own bytes

  const CString whole = u"The module settings in this chunk are damaged; they were not loaded.";
  const CString one = u"Some module settings could not be loaded. (1 of 1)";
  struct Case {
    std::string what;
    std::function<void(std::vector<uint8_t>&)> damage;
    CString message;
  };
  std::vector<Case> cases = {
      {"cut short", [](auto& b) { b.pop_back(); }, whole},
      {"a byte after it", [](auto& b) { b.push_back(0); }, whole},
      {"length too long", [&](auto& b) { put32(b, at + 4, static_cast<int32_t>(b.size())); },
       whole},
      {"another version", [&](auto& b) { put32(b, at + 8, 2); }, whole},
      {"count beyond its bytes", [&](auto& b) { put32(b, at + 12, 0x7FFFFFFF); }, whole},
      {"negative count", [&](auto& b) { put32(b, at + 12, -1); }, whole},
      {"entry beyond the end", [&](auto& b) { put32(b, entry + 8, 0x7FFFFFF0); }, whole},
      {"negative entry size", [&](auto& b) { put32(b, entry + 8, -5); }, whole},
      {"no such module",
       [&](auto& b) {
         put32(b, entry, 12345);
         put32(b, entry + 4, 9);
       },
       one},
      {"unknown state form", [&](auto& b) { put32(b, entry + 12 + 4, 7); }, one},
      {"value count beyond the entry",
       [&](auto& b) {
         // After the unique id, the form, the program and the program name ("Program 4").
         put32(b, entry + 12 + 12 + 4 + 2 * 9, 1000000);
       },
       one},
  };
  // Cut within its header: the tag and fewer than the 8 bytes of length and version after it.
  for (size_t n = 0; n < 8; ++n)
    cases.push_back({"cut " + std::to_string(n) + " bytes after the tag",
                     [&, n](auto& b) { b.resize(at + 4 + n); }, whole});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = saved;
    c.damage(damaged);
    Session b(bytes);
    EXPECT_EQ(b.set(damaged, false), std::vector<CString>{c.message});
    EXPECT_EQ(b.app.patchManager().GetProgramName(0), u"Renamed");
    EXPECT_EQ(b.module->GetCurrentProgram(), 0);
    EXPECT_EQ(b.value(4), 0.004f);
    EXPECT_EQ(b.controller(4), -1);
  }
}

// Through our own plug-in's exported entry, in the host program: the hosted plug-in takes a
// level from controller 21 (its own setting, which the patch does not know); the state saved
// after that and loaded into a fresh instance plays the same sound, sample for sample, where a
// fresh instance without it plays at the plug-in's first level.
TEST(HostedSession, ThroughOurPluginTheHostedSettingAndItsSoundComeBack) {
  using namespace tooltest;
  struct Case {
    const char* plugin;
    const char* kind;
  };
  for (const Case c :
       {Case{"fake_hosted_level", "bank"}, Case{"fake_hosted_level", "program"},
        Case{"fake_hosted_level_chunks", "bank"}, Case{"fake_hosted_level_chunks", "program"}}) {
    SCOPED_TRACE(testing::Message() << c.plugin << " " << c.kind);
    TempDir dir;
    tw_test::ProjectBuilder b;
    b.header().flags = 1;
    b.header().uniqueId = u"TWhs";
    auto& synth = b.container(u"Synth");
    Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path(c.plugin), u"Hosted");
    synth.input(hosted, u"MIDI In");
    synth.output(hosted, u"Signal Out#2");
    b.write(dir.file("outer.tw1"));
    const std::string plugin = dir.file("outer.so");
    const Outcome packed =
        run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("outer.tw1"), "-o", plugin}, dir.path());
    ASSERT_EQ(packed.status, 0) << packed;

    // Controller 21 at 51 (a level of 2 × 51 / 127) before a note, and the note alone.
    const auto midi = [&](const std::string& name, bool level) {
      tw_test::SmfTrack t;
      if (level) t.add(0, {0xB0, 21, 51});
      t.add(0, {0x90, 69, 100}).add(480, {0x80, 69, 0}).end();
      const tw_test::Bytes file = tw_test::smf_file(480, {t});
      std::string error;
      EXPECT_TRUE(twhost::write_file(dir.file(name), file, error)) << error;
    };
    midi("set.mid", true);
    midi("note.mid", false);
    const auto render = [&](const std::string& out, std::vector<std::string> args) {
      args.insert(args.begin(), {plugin, "--render", dir.file(out), "--tail", "0.1",
                                 "--no-progress", "--chunk-kind", c.kind});
      const Outcome r = run_program(TW_TWHOST, args, dir.path());
      EXPECT_EQ(r.status, 0) << r;
      twhost::Audio audio;
      std::string error;
      EXPECT_TRUE(twhost::read_wav(dir.file(out), audio, error)) << error;
      return audio.channels.empty() ? std::vector<float>{} : audio.channels[0];
    };
    const std::vector<float> set =
        render("set.wav", {"--midi", dir.file("set.mid"), "--save-chunk", dir.file("state")});
    const std::vector<float> restored =
        render("restored.wav", {"--midi", dir.file("note.mid"), "--load-chunk", dir.file("state")});
    const std::vector<float> first = render("first.wav", {"--midi", dir.file("note.mid")});
    ASSERT_GT(set.size(), 22050u);
    EXPECT_EQ(restored, set);
    const double level = tw_test::rms(std::span<const float>(set.data() + 4410, 13230));
    const double firstLevel = tw_test::rms(std::span<const float>(first.data() + 4410, 13230));
    EXPECT_GT(firstLevel, 0.1);
    EXPECT_NEAR(level / firstLevel, 2.0 * 51.0 / 127.0, 1e-3);
  }
}

// Through our own plug-in in the host program: a saved state whose module section is damaged
// loads into a fresh instance (the patch memory before the section is the state the instance
// already has). The plug-in says once that it left the module settings out; the host program
// reports the state loaded, with the parameter where the state has it.
TEST(HostedSession, ThroughOurPluginAStateWithADamagedSectionLoadsTheRest) {
  using namespace tooltest;
  TempDir dir;
  tw_test::ProjectBuilder b;
  b.header().flags = 1;
  b.header().uniqueId = u"TWds";
  auto& synth = b.container(u"Synth");
  synth.programs(0, {{0, u"First"}});
  Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path("fake_hosted"), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#1");
  CUG* volume = synth.module(u"Slider", u"Volume");
  synth.parameter(volume, 0, u"Volume", {2.5f});
  b.write(dir.file("outer.tw1"));
  const std::string plugin = dir.file("outer.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("outer.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  const std::string state = dir.file("state");
  const Outcome saved = run_program(TW_TWHOST, {plugin, "--save-chunk", state}, dir.path());
  ASSERT_EQ(saved.status, 0) << saved;
  std::vector<uint8_t> chunk;
  std::string error;
  ASSERT_TRUE(twhost::read_file(state, chunk, error)) << error;
  chunk.pop_back();  // the section is cut short
  ASSERT_TRUE(twhost::write_file(state, chunk, error)) << error;

  const Outcome loaded =
      run_program(TW_TWHOST, {plugin, "--load-chunk", state, "--info"}, dir.path());
  EXPECT_EQ(loaded.status, 0) << loaded;
  EXPECT_NE(loaded.out.find("loaded state from " + state), std::string::npos) << loaded;
  EXPECT_NE(loaded.out.find("parameter 0: name \"Volume\" display \"2.50\""), std::string::npos)
      << loaded;
  const std::string said =
      "message: The module settings in this chunk are damaged; they were not loaded.\n";
  const size_t first = loaded.err.find(said);
  EXPECT_NE(first, std::string::npos) << loaded;
  EXPECT_EQ(loaded.err.find(said, first + 1), std::string::npos) << loaded;
}

// The same through a plug-in whose project only hosts a plug-in: the host program cannot move a
// parameter of ours to see whether the state was taken, and goes by the plug-in's answer. With
// its module section cut at 0, 3, 7 or 40 bytes, bytes flipped or a huge length, the plug-in took
// the patch memory (and says once what it left out): the state is reported loaded. A chunk the
// plug-in refuses entirely (a tag it does not know) is reported not taken, its state unchanged.
TEST(HostedSession, ThroughOurPluginTheHostProgramSaysWhetherTheStateWasTaken) {
  using namespace tooltest;
  TempDir dir;
  tw_test::ProjectBuilder b;
  b.header().flags = 1;
  b.header().uniqueId = u"TWdh";
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path("fake_hosted"), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#1");
  b.write(dir.file("outer.tw1"));
  const std::string plugin = dir.file("outer.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("outer.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  const std::string state = dir.file("state");
  const Outcome saved = run_program(TW_TWHOST, {plugin, "--save-chunk", state}, dir.path());
  ASSERT_EQ(saved.status, 0) << saved;
  const Outcome info = run_program(TW_TWHOST, {plugin, "--info"}, dir.path());
  ASSERT_NE(info.out.find("parameters: 0"), std::string::npos) << info;
  std::vector<uint8_t> chunk;
  std::string error;
  ASSERT_TRUE(twhost::read_file(state, chunk, error)) << error;
  size_t at = 0;  // where the module section begins
  for (size_t k = 0; k + 4 <= chunk.size(); ++k) {
    int32_t tag = 0;
    std::memcpy(&tag, &chunk[k], 4);
    if (tag == kChunkModulesTag) at = k;
  }
  ASSERT_GT(at, 0u);

  const std::string damaged =
      "message: The module settings in this chunk are damaged; they were not loaded.\n";
  struct Case {
    std::string what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string said;  // once, or nothing
    bool taken;
  };
  auto cut = [&](size_t keep) { return [&, keep](auto& c) { c.resize(at + keep); }; };
  const Case cases[] = {
      {"section cut at 0 bytes", cut(0), "", true},
      {"section cut at 3 bytes", cut(3), "", true},
      {"section cut at 7 bytes", cut(7), damaged, true},
      {"section cut at 40 bytes", cut(40), damaged, true},
      {"section's version flipped", [&](auto& c) { c[at + 8] ^= 0x40; }, damaged, true},
      {"section's count flipped", [&](auto& c) { c[at + 13] ^= 0x10; }, damaged, true},
      {"huge section length", [&](auto& c) { put32(c, at + 4, 0x7FFFFFF0); }, damaged, true},
      {"a tag the plug-in does not know", [](auto& c) { put32(c, 0, 12345); }, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = chunk;
    c.damage(bytes);
    const std::string file = dir.file("damaged");
    ASSERT_TRUE(twhost::write_file(file, bytes, error)) << error;
    const Outcome loaded = run_program(TW_TWHOST, {plugin, "--load-chunk", file}, dir.path());
    EXPECT_EQ(loaded.status, c.taken ? 0 : 1) << loaded;
    EXPECT_EQ(loaded.out.find("loaded state from " + file) != std::string::npos, c.taken) << loaded;
    EXPECT_EQ(loaded.err.find("did not take the state (it answered 0 and its state is "
                              "unchanged)") != std::string::npos,
              !c.taken)
        << loaded;
    const size_t first = c.said.empty() ? std::string::npos : loaded.err.find(c.said);
    if (!c.said.empty()) {
      EXPECT_NE(first, std::string::npos) << loaded;
      EXPECT_EQ(loaded.err.find(c.said, first + 1), std::string::npos) << loaded;
    } else {
      EXPECT_EQ(loaded.err.find("message: "), std::string::npos) << loaded;
    }
  }
}

// The user moves the hosted plug-in's value in its editor, on our plug-in's panel, with a click
// (the host program's editor window under the tests' X server); the state the host saves then
// brings the value and its sound back in a fresh instance.
TEST(HostedSession, AValueMovedInTheHostedEditorComesBack) {
  if (!tw_test::private_x_server()) GTEST_SKIP() << tw_test::x_server_problem();
  using namespace tooltest;
  TempDir dir;
  tw_test::ProjectBuilder b;
  b.header().flags = 1;
  b.header().uniqueId = u"TWhe";
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* hosted =
      synth.vstPlugin(tw_test::hosted_plugin_path("fake_hosted_level"), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#2");
  synth.set(hosted, u"Controls On Panel", u"1");
  hosted->SetPlacement(kPanelView, {0, 0, 320, 200});
  b.write(dir.file("outer.tw1"));
  const std::string plugin = dir.file("outer.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("outer.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  tw_test::SmfTrack t;
  t.add(0, {0x90, 69, 100}).add(480, {0x80, 69, 0}).end();
  std::string error;
  ASSERT_TRUE(twhost::write_file(dir.file("note.mid"), tw_test::smf_file(480, {t}), error));

  const auto render = [&](const std::string& out, std::vector<std::string> args) {
    args.insert(args.begin(), {plugin, "--render", dir.file(out), "--midi", dir.file("note.mid"),
                               "--tail", "0.1", "--no-progress"});
    const Outcome r = run_program(TW_TWHOST, args, dir.path());
    EXPECT_EQ(r.status, 0) << r;
    twhost::Audio audio;
    EXPECT_TRUE(twhost::read_wav(dir.file(out), audio, error)) << error << r;
    return audio.channels.empty() ? std::vector<float>{} : audio.channels[0];
  };
  const std::vector<float> clicked =
      render("clicked.wav", {"--screenshot", dir.file("shot.png"), "--click", "80,80", "--wait",
                             "300", "--save-chunk", dir.file("state")});
  const std::vector<float> restored = render("restored.wav", {"--load-chunk", dir.file("state")});
  const std::vector<float> first = render("first.wav", {});
  ASSERT_GT(clicked.size(), 22050u);
  EXPECT_EQ(restored, clicked);
  const double level = tw_test::rms(std::span<const float>(clicked.data() + 4410, 13230));
  const double firstLevel = tw_test::rms(std::span<const float>(first.data() + 4410, 13230));
  EXPECT_GT(firstLevel, 0.1);
  // The editor sits in the panel's corner: the click at x = 80 set a quarter, half the level.
  EXPECT_NEAR(level / firstLevel, 0.5, 1e-3);
}

}  // namespace
