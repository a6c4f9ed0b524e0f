// twpack's check of a project, which loads the module libraries and plug-ins the project carries
// and plays the project in a process of its own: one that ends, crashes or hangs that process is
// named with what it did and when, one that writes into or closes the check's descriptors
// damages its report, which is said and refused; nothing is packed then and the check's
// temporary folder goes; nothing the check starts runs on after it, and it touches no file in
// the user's folder. A version-3 library the project does not carry is named with where the
// plug-in will look for it (and the plug-in, finding it there, plays it); a project written
// without the values of a version-3 module's parameter loads with the parameter's name, and
// says so.

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "hosting/ctl_vst_plugin.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wave_files.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;

namespace {

using tw_test::read_bytes;
using tw_test::write_bytes;

// The names in `folder`.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// A project whose synth plays the library that misbehaves (tests/hosting/modules/
// ending_library.cpp): a hosted plug-in of it, or a version-3 module of it that the project
// carries.
std::vector<uint8_t> ending_project(bool plugin) {
  projectkit::ProjectBuilder b;
  b.header().uniqueId = u"TWen";
  auto& synth = b.container(u"Synth");
  if (plugin) {
    // Given its channels, the writer does not load it.
    Ctl_VST_Plugin* hosted =
        synth.vstPlugin(std::string(TW_VST_PLUGINS_DIR) + "/tw_ending.so", u"Ending", 1, 2);
    synth.output(hosted, u"Signal Out#1");
  } else {
    b.embed(u"tw_ending.twm", read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_ending.twm"));
    b.describeXml(u"tw_ending", sdk3test::echo_like_xml(u"TW Ending"));
    synth.output(synth.module(u"TW Ending", u"Ending"), u"Audio Out");
  }
  return b.bytes();
}

// The library as the check names it, with the path where the plug-in writes it.
std::string ending_library(const TempDir& dir, bool plugin) {
  return (plugin ? "the hosted plug-in " : "the module library ") +
         (dir.path() / ".local/share/ending/tw_ending").string() + (plugin ? ".so" : ".twm");
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

TEST(TwpackCheck, ForeignCodeThatEndsHangsOrDamagesTheCheckIsNamedAndNothingIsPacked) {
  struct Case {
    bool plugin;         // the library is a hosted plug-in (else a version-3 module library)
    const char* ending;  // TW_ENDING
    std::string said;    // what twpack says after "not packed: " ("{lib}": the library)
    bool whole = true;   // `said` is all it says (else it begins so)
  };
  const std::string loading = " (a host loading the plug-in would meet the same)";
  const std::string playing =
      " as the project played (a host playing the plug-in would meet the same)";
  const std::string damaged =
      "the check's report was damaged (bytes that are not the check's came into it) while the "
      "check was in {lib} ";
  const std::string cut =
      "the check's report was cut off (the check could not write to it: Bad file descriptor) "
      "while the check was in {lib} ";
  const Case cases[] = {
      {false, "load:exit0", "{lib} ended the process with status 0 as it was loaded" + loading},
      {false, "load:exit7", "{lib} ended the process with status 7 as it was loaded" + loading},
      {false, "load:abort", "{lib} crashed with signal 6 (Aborted) as it was loaded" + loading},
      {false, "load:loop", "{lib} did not answer within 5 s as it was loaded" + loading},
      {false, "entry:exit0", "{lib} ended the process with status 0 in MP_GetFactory()" + loading},
      {true, "load:exit0", "{lib} ended the process with status 0 as it was loaded" + loading},
      {true, "entry:exit0",
       "{lib} ended the process with status 0 in its entry VSTPluginMain()" + loading},
      {true, "entry:exit7",
       "{lib} ended the process with status 7 in its entry VSTPluginMain()" + loading},
      {true, "entry:abort",
       "{lib} crashed with signal 6 (Aborted) in its entry VSTPluginMain()" + loading},
      {true, "entry:loop",
       "{lib} did not answer within 5 s in its entry VSTPluginMain()" + loading},
      // The check's report is the check's own: bytes written into its descriptors, or its pipe
      // closed, are said as such (never as the process ending), and so are records made up by
      // the checked code.
      {false, "load:scribble", damaged + "as it was loaded; the check ran on to its end"},
      {true, "load:scribble", damaged + "as it was loaded; the check ran on to its end"},
      {false, "load:close", cut + "as it was loaded; the check ran on to its end"},
      {true, "entry:close", cut + "in its entry VSTPluginMain(); the check ran on to its end"},
      {false, "load:forge",
       damaged + "as it was loaded; the process then ended with status 0 before the check's end"},
      {true, "entry:forge",
       damaged + "in its entry VSTPluginMain(); the process then ended with status 0 before the "
                 "check's end"},
      // What happens as the project plays.
      {false, "play:abort", "{lib} crashed with signal 6 (Aborted) in process()" + playing},
      {false, "play:loop", "{lib} did not answer within 5 s in process()" + playing},
      {true, "play:abort",
       "{lib} crashed with signal 6 (Aborted) in its processReplacing()" + playing},
      {true, "play:exit7",
       "{lib} ended the process with status 7 in its processReplacing()" + playing},
      // A thread of the library crashes a moment after the load, wherever the check is then.
      {false, "load:thread",
       "the check of the project crashed with signal 6 (Aborted) on a thread other than the one "
       "that ran the check",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin ? "plug-in " : "module library ") + c.ending);
    TempDir dir;
    write_bytes(dir.file("ending.tw1"), ending_project(c.plugin));
    fs::create_directories(dir.path() / "tmp");

    const std::string output = dir.file("ending.so");
    std::vector<std::string> args{TW_PLUGIN_BARE, dir.file("ending.tw1"), "-o", output};
    // The time limit: where the library loops, the time the check waits, long enough that the
    // steps before the loop never meet it on a busy machine; elsewhere far above what a step that
    // ends takes (an exit in a sanitizer build checks for leaks first), since a damaged report
    // leaves the check the time limit to end and the check must not be stopped then.
    const bool loops = std::string(c.ending).ends_with(":loop");
    args.insert(args.end(), {"--time-limit", loops ? "5" : "120"});
    Outcome packed;
    {
      const tw_test::ScopedEnv ending("TW_ENDING", c.ending);
      const tw_test::ScopedEnv temporary("TMPDIR", (dir.path() / "tmp").string());
      packed = run_program(TW_TWPACK, args, dir.path());
    }
    EXPECT_EQ(packed.status, 1) << packed;
    std::string said = c.said;
    replace_all(said, "{lib}", ending_library(dir, c.plugin));
    const std::string expected = "twpack: " + dir.file("ending.tw1") + ": not packed: " + said;
    if (c.whole) {
      EXPECT_EQ(packed.err, expected + "\n") << packed;
    } else {
      EXPECT_EQ(packed.err.rfind(expected, 0), 0u) << packed;
    }
    EXPECT_FALSE(fs::exists(output));
    // The check's folder, with the library in it, is gone.
    EXPECT_EQ(listing(dir.path() / "tmp"), std::vector<std::string>{});
  }
}

// Whether the process `pid` runs on as a copy of twpack (the check's process, or one it
// started); a process that has ended, or an unrelated one that took the id since, does not.
bool twpack_runs_as(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string program;
  std::getline(in, program, '\0');
  return program == TW_TWPACK;
}

// A library that starts a process in a session of its own, or deletes the files of its working
// folder, as it loads: the project packs, no process of the check's runs on after twpack, and the
// user's folder keeps its files.
TEST(TwpackCheck, NothingTheCheckStartsRunsOnAndTheUsersFilesAreLeftAlone) {
  struct Case {
    bool plugin;
    const char* ending;
  };
  for (const Case& c : {Case{false, "load:setsid"}, Case{true, "load:setsid"},
                        Case{false, "load:wipe"}, Case{true, "load:wipe"}}) {
    SCOPED_TRACE(std::string(c.plugin ? "plug-in " : "module library ") + c.ending);
    TempDir dir;
    const fs::path user = dir.path() / "work";
    fs::create_directories(user);
    write_bytes((user / "ending.tw1").string(), ending_project(c.plugin));
    write_bytes((user / "notes.txt").string(), {'k', 'e', 'e', 'p'});
    const std::string pidFile = dir.file("started.pid");
    Outcome packed;
    {
      const tw_test::ScopedEnv ending("TW_ENDING", c.ending);
      const tw_test::ScopedEnv told("TW_ENDING_PID_FILE", pidFile);
      packed = run_program(TW_TWPACK, {TW_PLUGIN_BARE, "ending.tw1", "-o", "ending.so"}, dir.path(),
                           false, user);
    }
    EXPECT_EQ(packed.status, 0) << packed;
    EXPECT_EQ(packed.err, "") << packed;
    std::vector<std::string> files = listing(user);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"ending.so", "ending.tw1", "notes.txt"}));
    if (std::string(c.ending) == "load:setsid") {
      std::ifstream in(pidFile);
      pid_t pid = 0;
      ASSERT_TRUE(in >> pid) << "the library started no process";
      EXPECT_FALSE(twpack_runs_as(pid)) << "the process the check started runs on";
      if (twpack_runs_as(pid)) ::kill(pid, SIGKILL);
    }
  }
}

// A version-3 library the project does not carry, which the plug-in's data folder holds: the
// packer says so and where the plug-in will look (it reads nothing of the user's), and the
// plug-in loads it from there and plays.
TEST(TwpackCheck, AVersion3LibraryTheProjectDoesNotCarryIsNamedWithWhereThePluginLooks) {
  static constexpr char16_t kGainToneXml[] =
      uR"(<Plugin id="TW SDK3 Gain Tone" name="Gain Tone" category="Tests">
  <Parameters><Parameter id="0" name="Gain" datatype="float" default="0.5"/></Parameters>
  <Audio>
    <Pin id="0" name="Gain" datatype="float" parameterId="0" private="true"/>
    <Pin id="1" name="Audio Out" datatype="float" rate="audio" direction="out"/>
  </Audio>
</Plugin>)";
  TempDir dir;
  projectkit::ProjectBuilder b;
  b.header().uniqueId = u"TWnc";
  b.describeXml(sdk3test::kLibrary, kGainToneXml);
  auto& synth = b.container(u"Synth");
  CUG* tone = synth.module(u"TW SDK3 Gain Tone", u"Tone");
  synth.output(tone, u"Audio Out");
  write_bytes(dir.file("uncarried.tw1"), b.bytes());
  const fs::path dataFolder = dir.path() / ".local/share/uncarried";
  fs::create_directories(dataFolder);
  fs::copy_file(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_test.twm",
                dataFolder / "tw_sdk3_test.twm");

  const std::string plugin = dir.file("uncarried.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("uncarried.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  EXPECT_EQ(packed.err,
            "twpack: the project does not carry the module library tw_sdk3_test.twm of the module "
            "\"TW SDK3 Gain Tone\": the plug-in will look for it at " +
                (dataFolder / "tw_sdk3_test.twm").string() + "\n")
      << packed;

  const std::string out = dir.file("uncarried.wav");
  const Outcome r = run_program(
      TW_TWHOST, {plugin, "--render", out, "--rate", "44100", "--duration", "0.5", "--no-progress"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.err.find("Can't load"), std::string::npos) << r;
  twhost::Audio audio;
  std::string error;
  ASSERT_TRUE(twhost::read_wav(out, audio, error)) << error;
  ASSERT_GE(audio.frames(), 13230u);
  const std::span<const float> tail(audio.channels[0].data() + 4410, 8820);
  EXPECT_NEAR(tw_test::estimate_frequency(tail, 44100.0), 440.0, 0.5);
}

// A project written before the writer stored the values of the parameters a version-3 module's
// description declares (a user's file, as it is): its description gives the parameter's id and
// datatype, the pin bound to it its name, and nothing its value. The host sees the parameter by
// that name; the plug-in says that the project stores no value, and the packer says it first.
TEST(TwpackCheck, AVersion3ParameterWithoutAStoredValueLoadsWithItsNameAndIsSaid) {
  TempDir dir;
  const std::string plugin = dir.file("gain3.so");
  const Outcome packed = run_program(
      TW_TWPACK,
      {TW_PLUGIN_BARE, TW_SOURCE_DIR "/tests/golden/hosting/v3-gain-without-stored-values.tw1",
       "-o", plugin},
      dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  const std::string said =
      "The project stores no value of the parameter \"Gain\" of the module \"Gain\"; it starts "
      "at 0.";
  EXPECT_EQ(packed.err, "twpack: the plug-in will say: " + said + "\n") << packed;
  const Outcome info = run_program(TW_TWHOST, {plugin, "--info"}, dir.path());
  ASSERT_EQ(info.status, 0) << info;
  EXPECT_NE(info.out.find("parameter 0: name \"Gain\" display \"0.0\""), std::string::npos) << info;
  EXPECT_NE(info.err.find("message: " + said + "\n"), std::string::npos) << info;
}

}  // namespace
