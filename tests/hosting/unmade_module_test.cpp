// A module that makes no audio object, alone between its container's input and output, in a
// packed plug-in rendered by the host program through the exported entry: a version-2 library
// the project does not carry, one giving a descriptor with a wrong magic or none, a version-3
// library the project does not carry, one without its factory export or one whose factory does
// not make the module, a hosted plug-in the project does not carry (a file of its name in the
// data folder is not taken for it), whose entry answers null, or which reports more parameters
// than any real one. The user reads what really failed (no feedback path: there is none), and the
// rest of the patch plays. The packer, which reads the project as the plug-in will, says the same
// beforehand, word for word, and nothing where the plug-in says nothing; of a library the project
// does not carry it says so, and where the plug-in will look for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/module_registry.h"
#include "hosting/ctl_vst_plugin.h"
#include "tests/hosting/sdk2_fixture.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

enum class Kind {
  libraryMissing,
  wrongMagic,
  nullDescriptor,
  version3Missing,
  version3NoExport,
  version3Unmade,
  pluginMissing,
  nullEntry,
  refused
};

struct Case {
  Kind kind;
  const char* name;
  const char* variable;  // the environment the run gets ("NAME=value"), or null
  // How the message the user reads begins (its end is the library's path, as the plug-in wrote
  // it); null: none.
  const char* message;
  const char* holds = nullptr;  // a text the message also holds, or null
  // Where the packer says something of its own in place of the message: how it begins (its end
  // is the path where the plug-in will look).
  const char* note = nullptr;
};

// The lines of `err` that begin with one of `prefixes`, without it.
std::vector<std::string> lines_after(const std::string& err,
                                     std::initializer_list<std::string> prefixes) {
  std::vector<std::string> found;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    for (const std::string& p : prefixes)
      if (line.rfind(p, 0) == 0) found.push_back(line.substr(p.size()));
  return found;
}

// What the plug-in told the user (written to stderr as "<kind>: <text>"), and what the packer
// said it will.
std::vector<std::string> plugin_said(const std::string& err) {
  return lines_after(err, {"message: ", "info: ", "warning: ", "error: "});
}
std::vector<std::string> packer_said(const std::string& err) {
  return lines_after(err, {"twpack: the plug-in will say: "});
}

// "Synth" (the container the host sees): an oscillator to output 0, and through the container
// "Box", which holds only the module under test between its input and output, to output 1.
std::vector<uint8_t> project(const Case& c) {
  projectkit::ProjectBuilder b;
  b.header().uniqueId = u"TWum";
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  synth.output(osc, u"Audio Out");
  auto& box = synth.container(u"Box");
  CUG* m = nullptr;
  CStringView in = u"In", out = u"Out";
  const std::string breakable = sdk2test::library_path("tw_sdk2_breakable");
  switch (c.kind) {
    case Kind::libraryMissing: m = box.module(u"TW Breakable", u"Module"); break;
    case Kind::wrongMagic:
    case Kind::nullDescriptor:
      b.embed(u"tw_sdk2_breakable.twm", read_bytes(breakable));
      m = box.module(u"TW Breakable", u"Module");
      break;
    case Kind::version3Missing:
      b.describeXml(sdk3test::kLibrary, sdk3test::kEchoXml);
      m = box.module(u"TW SDK3 Echo", u"Module");
      in = u"Pitch";
      out = u"Audio Out";
      break;
    case Kind::version3NoExport:
      b.embed(u"tw_sdk3_no_export.twm",
              read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_no_export.twm"));
      b.describeXml(u"tw_sdk3_no_export", sdk3test::echo_like_xml(u"TW SDK3 No Export"));
      m = box.module(u"TW SDK3 No Export", u"Module");
      in = u"Pitch";
      out = u"Audio Out";
      break;
    case Kind::version3Unmade:
      // The library's factory makes no module of this id.
      b.embed(u"tw_sdk3_test.twm",
              read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_test.twm"));
      b.describeXml(sdk3test::kLibrary, sdk3test::echo_like_xml(u"TW SDK3 Failing"));
      m = box.module(u"TW SDK3 Failing", u"Module");
      in = u"Pitch";
      out = u"Audio Out";
      break;
    case Kind::pluginMissing:
    case Kind::nullEntry:
    case Kind::refused: {
      const char* plugin = c.kind == Kind::nullEntry ? "fake_hosted_null"
                           : c.kind == Kind::refused ? "fake_hosted_counts"
                                                     : "fake_hosted";
      Ctl_VST_Plugin* vst = box.vstPlugin(tw_test::hosted_plugin_path(plugin), u"Module", 1, 2);
      // Missing: the module names a plug-in the project does not carry.
      if (c.kind == Kind::pluginMissing) vst->SetDllName(u"fake_hosted_gone.so");
      m = vst;
      in = u"Signal in";
      out = u"Signal Out";
      break;
    }
  }
  IPlug* boxIn = box.input(m, in);
  IPlug* boxOut = box.output(m, out);
  synth.self().Connect(osc->GetPlugByName(u"Audio Out"), boxIn);
  synth.output(&box.self(), boxOut->getName());
  return b.bytes();
}

TEST(UnmadeModule, TheUserReadsWhatFailedAndTheRestOfThePatchPlays) {
  sdk2test::registered();
  ModuleRegistry::instance().scan_module_file(
      u"Tests", u"tw_sdk2_breakable.twm",
      text::from_utf8(sdk2test::library_path("tw_sdk2_breakable")));
  const Case cases[] = {
      {Kind::libraryMissing, "library missing", nullptr,
       "Can't load TW Plugin. (no module library of this project gives the module \"TW "
       "Breakable\")."},
      {Kind::wrongMagic, "wrong magic", "TW_SDK2_BREAK=magic",
       "Can't load TW Plugin. (the module \"TW Breakable\" was not made: makeModule() gave a "
       "module without the magic 'TWP{'). ("},
      {Kind::nullDescriptor, "null descriptor", "TW_SDK2_BREAK=null",
       "Can't load TW Plugin. (the module \"TW Breakable\" was not made: makeModule() gave no "
       "module). ("},
      {Kind::version3Missing, "version-3 library missing", nullptr, "Can't load TW Plugin(",
       "cannot open shared object file",
       "the project does not carry the module library tw_sdk3_test.twm of the module \"TW SDK3 "
       "Echo\": the plug-in will look for it at "},
      {Kind::version3NoExport, "version-3 library without its factory", nullptr,
       "Can't load TW Plugin(", "MP_GetFactory"},
      {Kind::version3Unmade, "version-3 module not made", nullptr,
       "Fail to instansiate module audio class (TW SDK3 Failing). check RegisterPlugin() "
       "matches XML file module id"},
      {Kind::pluginMissing, "plug-in not carried", nullptr,
       "Can't load VST Plugin. (the project does not carry the plug-in "
       "\"fake_hosted_gone.so\")."},
      {Kind::nullEntry, "entry answers null", nullptr,
       "Can't open VST Plugin. (not a vst plugin). ("},
      {Kind::refused, "too many parameters", "TW_FAKE_HOSTED_COUNTS=100000000,8,1,2",
       "Can't open VST Plugin. (reports 100000000 parameters, more than 65536). ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_bytes(dir.file("unmade.tw1"), project(c));
    const std::string plugin = dir.file("unmade.so");
    // The plug-in's data folder holds a plug-in under the name the project names and does not
    // carry: nothing takes it for the project's.
    const fs::path dataFolder = dir.path() / ".local/share/unmade";
    if (c.kind == Kind::pluginMissing) {
      fs::create_directories(dataFolder);
      fs::copy_file(tw_test::hosted_plugin_path("fake_hosted"), dataFolder / "fake_hosted_gone.so");
    }
    std::string name, value;
    if (c.variable) {
      const std::string v = c.variable;
      name = v.substr(0, v.find('='));
      value = v.substr(v.find('=') + 1);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
    const Outcome packed =
        run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("unmade.tw1"), "-o", plugin}, dir.path());
    const std::string wav = dir.file("unmade.wav");
    const Outcome r = run_program(
        TW_TWHOST,
        {plugin, "--render", wav, "--rate", "44100", "--duration", "0.5", "--no-progress"},
        dir.path());
    if (c.variable) ::unsetenv(name.c_str());
    ASSERT_EQ(packed.status, 0) << packed;
    ASSERT_EQ(r.status, 0) << r;

    EXPECT_EQ(r.err.find("FEEDBACK"), std::string::npos) << r.err;
    // Word for word what the plug-in said, paths included, the packer said beforehand; or, of a
    // library the project does not carry, where the plug-in looks for it.
    const std::vector<std::string> said = plugin_said(r.err);
    if (c.note) {
      EXPECT_EQ(packer_said(packed.err), std::vector<std::string>{}) << packed.err;
      EXPECT_EQ(lines_after(packed.err, {"twpack: "}),
                std::vector<std::string>{c.note + (dataFolder / "tw_sdk3_test.twm").string()})
          << packed.err;
    } else {
      EXPECT_EQ(packer_said(packed.err), said) << packed.err;
    }
    if (c.message) {
      ASSERT_FALSE(said.empty()) << r.err;
      EXPECT_EQ(said.back().rfind(c.message, 0), 0u) << r.err;
      if (c.holds) {
        EXPECT_NE(said.back().find(c.holds), std::string::npos) << r.err;
      }
    } else {
      EXPECT_EQ(said, std::vector<std::string>{}) << r.err;
      EXPECT_EQ(packed.err, "") << packed;
    }

    twhost::Audio audio;
    std::string error;
    ASSERT_TRUE(twhost::read_wav(wav, audio, error)) << error;
    ASSERT_EQ(audio.channels.size(), 2u);
    ASSERT_GE(audio.frames(), 22050u);
    // The oscillator beside the box plays; nothing comes through the box.
    const std::span<const float> rest(audio.channels[0].data() + 4410, 13230);
    EXPECT_GT(tw_test::rms(rest), 0.1);
    EXPECT_NEAR(tw_test::estimate_frequency(rest, 44100.0), 440.0, 1.0);
    const std::span<const float> boxed(audio.channels[1].data(), audio.frames());
    EXPECT_EQ(tw_test::peak(boxed), 0.0);
  }
}

// Two modules of each of two version-3 types that make no audio object (a factory that makes
// none, a library without its factory export), in a packed plug-in rendered by the host program:
// the user reads each failure once, as for the older interface versions, and the packer says the
// same beforehand.
TEST(UnmadeModule, AVersion3TypeThatFailsIsShownOncePerType) {
  projectkit::ProjectBuilder b;
  b.header().uniqueId = u"TWu3";
  b.embed(u"tw_sdk3_test.twm", read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_test.twm"));
  b.embed(u"tw_sdk3_no_export.twm",
          read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_no_export.twm"));
  b.describeXml(sdk3test::kLibrary, sdk3test::echo_like_xml(u"TW SDK3 Failing"));
  b.describeXml(u"tw_sdk3_no_export", sdk3test::echo_like_xml(u"TW SDK3 No Export"));
  auto& synth = b.container(u"Synth");
  for (const char16_t* type : {u"TW SDK3 Failing", u"TW SDK3 No Export"})
    for (const char16_t* name : {u"First", u"Second"})
      synth.output(synth.module(type, CString(type) + u" " + name), u"Audio Out");
  TempDir dir;
  write_bytes(dir.file("failing.tw1"), b.bytes());
  const std::string plugin = dir.file("failing.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("failing.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  const Outcome r = run_program(
      TW_TWHOST,
      {plugin, "--render", dir.file("failing.wav"), "--duration", "0.2", "--no-progress"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r;
  // (The registry's scan of the data folder also says once that the library without the
  // factory export is no library of the older versions either.)
  const std::vector<std::string> said = plugin_said(r.err);
  for (const std::string& s : said)
    EXPECT_EQ(std::count(said.begin(), said.end(), s), 1) << "said more than once: " << s;
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string& s) {
                            return s ==
                                   "Fail to instansiate module audio class (TW SDK3 Failing). "
                                   "check RegisterPlugin() matches XML file module id";
                          }),
            1)
      << r.err;
  EXPECT_EQ(std::count_if(said.begin(), said.end(),
                          [](const std::string& s) {
                            return s.rfind("Can't load TW Plugin(", 0) == 0 &&
                                   s.find("MP_GetFactory") != std::string::npos &&
                                   s.find("tw_sdk3_no_export.twm).") != std::string::npos;
                          }),
            1)
      << r.err;
  EXPECT_EQ(packer_said(packed.err), said) << packed.err;
}

}  // namespace
