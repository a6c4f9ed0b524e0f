// A VST 2.x plug-in hosted inside a patch: loading through its exported entry, the host's
// answers to its calls (inside the entry too), its programs, parameter texts and editor.

#include "hosting/vst_hosted_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The kernel lists mapped files by their resolved paths, so the path is resolved the same way
  // first; a symlink or ".." left in it would never match and the library would pass for unmapped.
  std::ifstream maps("/proc/self/maps");
  std::string line;
  const std::string canonical = std::filesystem::weakly_canonical(path).string();
  while (std::getline(maps, line))
    if (line.find(canonical) != std::string::npos) return true;
  return false;
}

// Each case gets a host, a plug-in object and a message capture of its own, so the single message
// counted belongs to that load. The cases fail at different stages: the system refuses the file,
// the entry can't be called, or what comes back is not accepted as a plug-in.
TEST(VstHostedPlugin, LoadFailuresTellTheUserAndFreeTheLibrary) {
  TempFolder folder("tw_vst_load");
  const std::string notLibrary = folder.file("text.so");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before anything tries to load it.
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
    // Stops the test before the subtraction below: with a message shorter than the expected end
    // the unsigned difference would wrap and substr would throw.
    ASSERT_GE(message.size(), c.expectedEnd.size());
    EXPECT_EQ(message.substr(message.size() - c.expectedEnd.size()), c.expectedEnd);
    if (c.path == notLibrary) {
      // rfind with position 0 can match at the very start alone, so this is a "starts with" check.
      EXPECT_EQ(message.rfind("Can't load VST Plugin(", 0), 0u) << message;
      EXPECT_NE(message.find("text.so"), std::string::npos);  // the system's text names the file
    }
    // The plug-in object is still alive here, so the failed load itself must have let the library
    // go; waiting for the destructor would not pass.
    EXPECT_FALSE(is_mapped(c.path));
  }
}

// Two instances of one library with hosts at different rates: an answer of 48000 or 96000 tells
// which host was asked. Inside the entry the plug-in has not yet returned its effect, so the call
// must find its module without it.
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
  // Longer than the reply may be: 80 characters come back as 63 and a terminating zero, 64 bytes
  // in all.
  settings.hosted_vendor = std::string(80, 'v');
  ScopedUserSettingsForTest scoped(settings);
  char text[128];
  // Filled with a visible character so that a missing terminator shows: the string would then run
  // on into the x's and differ.
  std::memset(text, 'x', sizeof text);
  ask_host(a, vst::audioMasterGetVendorString, 0, 0, text);
  EXPECT_EQ(std::string(text), std::string(63, 'v'));
  std::memset(text, 'x', sizeof text);
  ask_host(a, vst::audioMasterGetProductString, 0, 0, text);
  EXPECT_EQ(std::string(text), "Tonweaver");
  EXPECT_EQ(reinterpret_cast<const char*>(ask_host(a, vst::audioMasterGetDirectory)),
            std::string(TW_VST_PLUGINS_DIR));

  // Answers that don't depend on the arguments sent here. The tempo is in units of 1/10000 beat
  // per minute, so 1200000 is 120 bpm; the block size of 64 comes from RecordingHostApp.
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
  // ask_host presets its answer to -12345, so an expected 0 can't be mistaken for a call that
  // wrote nothing.
  for (const auto& f : fixed) EXPECT_EQ(ask_host(a, f.opcode), f.answer) << f.opcode;
  // The plug-in gets the address of the host's own time structure, not of a copy.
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

// Goes through one loaded plug-in in order: later steps rely on the program chosen and the
// switches set by earlier ones, and the unload at the end is explicit so that its effect on the
// host can be counted while everything still lives.
TEST(VstHostedPlugin, ProgramsParameterTextsAndEditor) {
  RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  ASSERT_TRUE(plugin.loadPlugin(hosted_plugin_path()));
  ASSERT_EQ(plugin.programNames().size(), 8u);
  EXPECT_EQ(plugin.getProgramNameAt(0), u"Program 1");
  EXPECT_EQ(plugin.getProgramNameAt(7), u"Program 8");
  // The index just past the last of the 8 programs gives an empty name.
  EXPECT_EQ(plugin.getProgramNameAt(8), u"");
  EXPECT_EQ(plugin.getProgram(), 0);

  plugin.setProgram(3);
  plugin.setProgramName(CString(60, u'n'));               // the plug-in gets 49 characters
  EXPECT_EQ(plugin.getProgramName(), CString(23, u'n'));  // and keeps 23
  // The full 60 characters can't have come from the plug-in, which kept 23: this name is the one
  // held on the host's side, whereas getProgramName above gives the plug-in's.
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
  // With no rectangle from the plug-in the editor falls back to 20 by 20 at the origin, so the
  // four values are defined even then.
  plugin.vendorSpecific(fake_hosted::kSetNoRect, 1, nullptr, 0);
  plugin.getEditorRect(l, t, r, b);
  EXPECT_EQ((std::array<int32_t, 4>{l, t, r, b}), (std::array<int32_t, 4>{0, 0, 20, 20}));

  plugin.openEditor(nullptr);
  EXPECT_TRUE(plugin.editorOpen());
  EXPECT_EQ(app.idleStarts, 1);
  plugin.closeEditor();
  EXPECT_FALSE(plugin.editorOpen());
  EXPECT_EQ(app.idleStops, 0) << "idle time goes on while the plug-in is loaded";
  plugin.unloadPlugin();
  EXPECT_EQ(app.idleStops, 1);
  EXPECT_FALSE(plugin.isLoaded());
  // With no plug-in loaded the getters still answer, with zero or an empty text.
  EXPECT_EQ(plugin.getParameterCount(), 0);
  EXPECT_EQ(plugin.getProgramName(), u"");
}

// The library is copied under another name so that the fallback can be told from the usual file
// name. The folder is declared before the plug-in, so it outlives it.
TEST(VstHostedPlugin, AnEmptyEffectNameIsTheFileName) {
  TempFolder folder("tw_vst_name");
  const std::string echo = folder.file("Echo.so");
  std::filesystem::copy_file(hosted_plugin_path(), echo);
  RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  ASSERT_TRUE(plugin.loadPlugin(echo));
  // Switched on after loading, so the name can't be one fixed at load time.
  plugin.vendorSpecific(fake_hosted::kSetNoName, 1, nullptr, 0);
  EXPECT_EQ(plugin.getEffectName(), u"Echo");
  EXPECT_EQ(reinterpret_cast<const char*>(ask_host(plugin, vst::audioMasterGetDirectory)),
            folder.path().string());
}

}  // namespace

namespace {

// Reads a big-endian number: bytes 00 00 00 9C give 156. The casts come before the shifts because
// a byte widens to a signed int, which 0x80 or more shifted by 24 would overflow. Nothing checks
// the range; at + 3 must lie inside the vector.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Every parameter value and name of every program.
std::vector<std::pair<CString, std::vector<float>>> state_of(VstHostedPlugin& plugin) {
  std::vector<std::pair<CString, std::vector<float>>> state;
  // Names and values are read from the current program, so each program is selected in turn and
  // the first selection is put back at the end. Callers that check getProgram afterwards depend on
  // that.
  const int32_t current = plugin.getProgram();
  for (int32_t p = 0; p < plugin.getNumPrograms(); ++p) {
    plugin.setProgram(p);
    std::vector<float> values;
    for (int32_t i = 0; i < plugin.getParameterCount(); ++i) values.push_back(plugin.parameter(i));
    state.push_back({plugin.getProgramName(), values});
  }
  plugin.setProgram(current);
  return state;
}

// Checks the bytes at fixed offsets as well as the round trip, since a reader and writer wrong in
// the same way would still agree with each other.
TEST(VstHostedPlugin, ParameterFilesHaveTheirLayoutAndComeBack) {
  RecordingHostApp app;
  VstHostedPlugin a(&app), b(&app);
  ASSERT_TRUE(a.loadPlugin(hosted_plugin_path()));
  ASSERT_TRUE(b.loadPlugin(hosted_plugin_path()));
  a.setProgram(2);
  a.setProgramName(u"Bright");
  a.setParameter(7, 0.875f);
  a.setProgram(5);
  const std::vector<uint8_t> bank = a.saveParameterFile(true);
  // A 156-byte bank header, then 8 program records of 56 bytes plus 40 four-byte values: 156 + 8 *
  // 216 = 1884.
  ASSERT_EQ(bank.size(), 156u + 8 * (56 + 40 * 4));
  EXPECT_EQ(std::string(bank.begin(), bank.begin() + 4), "CcnK");
  EXPECT_EQ(be32(bank, 4), 0u);
  EXPECT_EQ(std::string(bank.begin() + 8, bank.begin() + 12), "FxBk");
  EXPECT_EQ(be32(bank, 12), 1u);
  EXPECT_EQ(be32(bank, 16), static_cast<uint32_t>(vst::fourcc("TwHo")));
  EXPECT_EQ(be32(bank, 20), 5u);
  EXPECT_EQ(be32(bank, 24), 8u);
  EXPECT_TRUE(std::all_of(bank.begin() + 28, bank.begin() + 156, [](uint8_t x) { return !x; }));
  // Program 2, the one renamed above, starts at 156 + 2 * 216 = 588. Within a record the value
  // count is at 24, the name at 28 and the values from 56.
  const size_t third = 156 + 2 * (56 + 160);
  EXPECT_EQ(std::string(bank.begin() + third, bank.begin() + third + 4), "CcnK");
  EXPECT_EQ(std::string(bank.begin() + third + 8, bank.begin() + third + 12), "FxCk");
  EXPECT_EQ(be32(bank, third + 24), 40u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bank[third + 28])), "Bright");
  const float seventh = 0.875f;
  uint32_t bits;
  // The file holds the float's bit pattern in big-endian order: 0.875 is 0x3F600000, expected at
  // 588 + 56 + 28 = 672.
  std::memcpy(&bits, &seventh, 4);
  EXPECT_EQ(be32(bank, third + 56 + 7 * 4), bits);
  EXPECT_EQ(a.getProgram(), 5);  // the current program is selected again

  std::string error;
  ASSERT_TRUE(b.loadParameterFile(bank, true, error)) << error;
  EXPECT_EQ(state_of(b), state_of(a));
  // The host's own list of names must follow the load too, not just the plug-in's programs.
  EXPECT_EQ(b.getProgramNameAt(2), u"Bright");

  // A program file: the current program only.
  a.setProgram(2);
  const std::vector<uint8_t> program = a.saveParameterFile(false);
  ASSERT_EQ(program.size(), 56u + 160u);
  EXPECT_EQ(std::string(program.begin() + 8, program.begin() + 12), "FxCk");
  VstHostedPlugin c(&app);
  ASSERT_TRUE(c.loadPlugin(hosted_plugin_path()));
  // A different program from the one saved: the record lands in whichever program is current, here
  // 4 and not 2.
  c.setProgram(4);
  ASSERT_TRUE(c.loadParameterFile(program, false, error)) << error;
  EXPECT_EQ(c.getProgramName(), u"Bright");
  EXPECT_EQ(c.parameter(7), 0.875f);
}

// A file must be checked to its end before any of it is applied. The bank whose last record alone
// is foreign shows this: seven good programs come before it.
TEST(VstHostedPlugin, ForeignAndBrokenParameterFilesChangeNothing) {
  RecordingHostApp app;
  VstHostedPlugin other(&app), plugin(&app);
  ASSERT_TRUE(other.loadPlugin(hosted_plugin_path("fake_hosted_other")));
  ASSERT_TRUE(plugin.loadPlugin(hosted_plugin_path()));
  const std::vector<uint8_t> foreign = other.saveParameterFile(true);
  std::vector<uint8_t> good = plugin.saveParameterFile(true);
  // Done after the good bank was saved, so a load that applied even part of it, or moved the
  // selection, would be noticed.
  plugin.setProgram(1);
  plugin.setParameter(0, 0.125f);  // differs from the file
  std::vector<uint8_t> badMagic = good, badKind = good, hugeCount = good, hugeValues = good,
                       lastForeign = good;
  badMagic[0] = 'X';
  std::memcpy(&badKind[8], "FBCh", 4);
  // The count's highest byte: 8 becomes 0x7F000008.
  hugeCount[24] = 0x7F;                           // programs counted past the end
  // 40 becomes 0x40000028. Times 4 bytes that wraps in 32 bits to 160, exactly the size of the
  // real values, so a size check done in 32 bits would let it through.
  hugeValues[156 + 24] = 0x40;                    // the first program counts 2^30 values
  // The last record starts 216 bytes before the end; its id is at 16 to 19, and one flipped bit in
  // the lowest byte makes it another plug-in's.
  lastForeign[good.size() - 160 - 56 + 19] ^= 1;  // the last program's plug-in id
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool bank;
    std::string error;
  } cases[] = {
      {"another plug-in's bank", foreign, true, "This file not compatible\n"},
      {"another plug-in's last program", lastForeign, true, "This file not compatible\n"},
      {"empty", {}, true, "the bank header is cut short"},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), true,
       "the program record holds fewer values than it counts"},
      {"no chunk magic", badMagic, true, "not a bank of parameter values"},
      {"a chunk bank", badKind, true, "not a bank of parameter values"},
      {"a bank read as a program", good, false, "not a program record of parameter values"},
      {"too many programs", hugeCount, true, "the bank holds fewer programs than it counts"},
      {"too many values", hugeValues, true, "the program record holds fewer values than it counts"},
  };
  // Taken once, after the changes above, so every case is held against the same state and damage
  // from one case would show in the following ones too.
  const auto before = state_of(plugin);
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(plugin.loadParameterFile(c.bytes, c.bank, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(state_of(plugin), before) << c.what;
    EXPECT_EQ(plugin.getProgram(), 1) << c.what;
  }
}

}  // namespace
