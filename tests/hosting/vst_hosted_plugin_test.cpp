// A VST 2.x plug-in hosted inside a patch: loading through its exported entry, the host's
// answers to its calls (inside the entry too), its programs, parameter texts and editor.

#include "hosting/vst_hosted_plugin.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/user_settings.h"
#include "platform/user_message.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using tw_test::ask_host;
using tw_test::hosted_plugin_path;
using tw_test::hosted_record;
using tw_test::RecordingHostApp;
using tw_test::TempFolder;

// Whether a library of that path is mapped into the process.
bool is_mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string canonical = std::filesystem::weakly_canonical(path).string();
  while (std::getline(maps, line))
    if (line.find(canonical) != std::string::npos) return true;
  return false;
}

TEST(VstHostedPlugin, LoadFailuresTellTheUserAndFreeTheLibrary) {
  TempFolder folder("tw_vst_load");
  const std::string notLibrary = folder.file("text.so");
  std::ofstream(notLibrary) << "not a library\n";
  struct Case {
    std::string path;
    std::string expectedEnd;  // the message's end (the library case starts with the system text)
  };
  const Case cases[] = {
      {notLibrary, "). (" + notLibrary + ")."},
      {hosted_plugin_path("fake_hosted_no_entry"),
       "Can't open VST Plugin. (Plugin Entrypoint call failed). (" +
           hosted_plugin_path("fake_hosted_no_entry") + ")."},
      {hosted_plugin_path("fake_hosted_null"), "Can't open VST Plugin. (not a vst plugin). (" +
                                                   hosted_plugin_path("fake_hosted_null") + ")."},
      {hosted_plugin_path("fake_hosted_magic"), "Can't open VST Plugin. (not a vst plugin). (" +
                                                    hosted_plugin_path("fake_hosted_magic") + ")."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    RecordingHostApp app;
    VstHostedPlugin plugin(&app);
    user_message::Capture capture;
    EXPECT_FALSE(plugin.loadPlugin(c.path));
    EXPECT_FALSE(plugin.isLoaded());
    EXPECT_TRUE(plugin.pluginPath().empty());
    ASSERT_EQ(capture.texts().size(), 1u);
    const std::string message = text::to_utf8(capture.texts()[0]);
    ASSERT_GE(message.size(), c.expectedEnd.size());
    EXPECT_EQ(message.substr(message.size() - c.expectedEnd.size()), c.expectedEnd);
    if (c.path == notLibrary) {
      EXPECT_EQ(message.rfind("Can't load VST Plugin(", 0), 0u) << message;
      EXPECT_NE(message.find("text.so"), std::string::npos);  // the system's text names the file
    }
    EXPECT_FALSE(is_mapped(c.path));
  }
}

TEST(VstHostedPlugin, AnswersReachTheOwnModuleInsideTheEntryAndAfter) {
  RecordingHostApp first, second;
  first.sampleRate = 48000;
  second.sampleRate = 96000;
  VstHostedPlugin a(&first), b(&second);
  ASSERT_TRUE(a.loadPlugin(hosted_plugin_path()));
  ASSERT_TRUE(b.loadPlugin(hosted_plugin_path()));
  EXPECT_EQ(hosted_record(a).versionInEntry, 2200);
  EXPECT_EQ(hosted_record(a).sampleRateInEntry, 48000);
  EXPECT_EQ(hosted_record(b).sampleRateInEntry, 96000);
  EXPECT_EQ(ask_host(b, vst::audioMasterGetSampleRate), 96000);

  UserSettings settings;
  settings.hosted_vendor = std::string(80, 'v');
  ScopedUserSettingsForTest scoped(settings);
  char text[128];
  std::memset(text, 'x', sizeof text);
  ask_host(a, vst::audioMasterGetVendorString, 0, 0, text);
  EXPECT_EQ(std::string(text), std::string(63, 'v'));
  std::memset(text, 'x', sizeof text);
  ask_host(a, vst::audioMasterGetProductString, 0, 0, text);
  EXPECT_EQ(std::string(text), "Tonweaver");
  EXPECT_EQ(reinterpret_cast<const char*>(ask_host(a, vst::audioMasterGetDirectory)),
            std::string(TW_VST_PLUGINS_DIR));

  const struct {
    int32_t opcode;
    intptr_t answer;
  } fixed[] = {
      {vst::audioMasterVersion, 2200},
      {vst::audioMasterCanDo, 0},
      {vst::audioMasterTempoAt, 1200000},
      {vst::audioMasterWantMidi, 1},
      {vst::audioMasterGetParameterQuantization, 1},
      {vst::audioMasterGetVendorVersion, 1},
      {vst::audioMasterGetLanguage, 1},
      {vst::audioMasterGetBlockSize, 64},
      {vst::audioMasterCurrentId, 0},
      {vst::audioMasterOpenFileSelector, 0},
      {vst::audioMasterSetTime, 1},
      {vst::audioMasterSizeWindow, 0},
  };
  for (const auto& f : fixed) EXPECT_EQ(ask_host(a, f.opcode), f.answer) << f.opcode;
  EXPECT_EQ(ask_host(a, vst::audioMasterGetTime, 0, 3), reinterpret_cast<intptr_t>(&first.time));

  ask_host(a, vst::audioMasterAutomate, 7, 0, nullptr, 0.25f);
  ask_host(a, vst::audioMasterUpdateDisplay);
  ASSERT_EQ(first.automated.size(), 1u);
  EXPECT_EQ(first.automated[0], (std::pair<int32_t, float>{7, 0.25f}));
  EXPECT_EQ(first.displayUpdates, 1);
  EXPECT_TRUE(second.automated.empty());

  ask_host(a, vst::audioMasterNeedIdle);
  EXPECT_TRUE(a.needsIdle());
  EXPECT_EQ(first.idleStarts, 1);
  a.idle();  // effIdle answers 0: no more idle wanted
  EXPECT_FALSE(a.needsIdle());
}

TEST(VstHostedPlugin, ProgramsParameterTextsAndEditor) {
  RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  ASSERT_TRUE(plugin.loadPlugin(hosted_plugin_path()));
  ASSERT_EQ(plugin.programNames().size(), 8u);
  EXPECT_EQ(plugin.getProgramNameAt(0), u"Program 1");
  EXPECT_EQ(plugin.getProgramNameAt(7), u"Program 8");
  EXPECT_EQ(plugin.getProgramNameAt(8), u"");
  EXPECT_EQ(plugin.getProgram(), 0);

  plugin.setProgram(3);
  plugin.setProgramName(CString(60, u'n'));               // the plug-in gets 49 characters
  EXPECT_EQ(plugin.getProgramName(), CString(23, u'n'));  // and keeps 23
  EXPECT_EQ(plugin.getProgramNameAt(3), CString(60, u'n'));

  EXPECT_EQ(plugin.getParameterCount(), 40);
  EXPECT_EQ(plugin.getParameterName(0), u"Param 0");
  EXPECT_EQ(plugin.getParameterName(1), u"ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(plugin.getParameterName(2), u"Caf");
  EXPECT_EQ(plugin.getParameterName(5), u"invalid index");
  EXPECT_EQ(plugin.getParameterName(35), u"");
  EXPECT_EQ(plugin.getParameterLabel(0), u"u");
  EXPECT_TRUE(plugin.canBeAutomated(3));
  EXPECT_FALSE(plugin.canBeAutomated(40));
  EXPECT_TRUE(plugin.canDo("sendVstMidiEvent"));
  EXPECT_FALSE(plugin.canDo("offline"));
  EXPECT_EQ(plugin.getEffectName(), u"Fake Hosted");
  EXPECT_EQ(plugin.getNumInputs(), 1);
  EXPECT_EQ(plugin.getNumOutputs(), 2);
  EXPECT_TRUE(plugin.canReplacing());
  EXPECT_FALSE(plugin.programsAreChunks());

  int32_t l, t, r, b;
  plugin.getEditorRect(l, t, r, b);
  EXPECT_EQ(r - l, 300);
  EXPECT_EQ(b - t, 120);
  plugin.vendorSpecific(fake_hosted::kSetNoRect, 1, nullptr, 0);
  plugin.getEditorRect(l, t, r, b);
  EXPECT_EQ((std::array<int32_t, 4>{l, t, r, b}), (std::array<int32_t, 4>{0, 0, 20, 20}));

  plugin.openEditor(nullptr);
  EXPECT_TRUE(plugin.editorOpen());
  EXPECT_EQ(app.idleStarts, 1);
  plugin.closeEditor();
  EXPECT_FALSE(plugin.editorOpen());
  EXPECT_EQ(app.idleStops, 1);
  plugin.unloadPlugin();
  EXPECT_FALSE(plugin.isLoaded());
  EXPECT_EQ(plugin.getParameterCount(), 0);
  EXPECT_EQ(plugin.getProgramName(), u"");
}

TEST(VstHostedPlugin, AnEmptyEffectNameIsTheFileName) {
  TempFolder folder("tw_vst_name");
  const std::string echo = folder.file("Echo.so");
  std::filesystem::copy_file(hosted_plugin_path(), echo);
  RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  ASSERT_TRUE(plugin.loadPlugin(echo));
  plugin.vendorSpecific(fake_hosted::kSetNoName, 1, nullptr, 0);
  EXPECT_EQ(plugin.getEffectName(), u"Echo");
  EXPECT_EQ(reinterpret_cast<const char*>(ask_host(plugin, vst::audioMasterGetDirectory)),
            folder.path().string());
}

}  // namespace
