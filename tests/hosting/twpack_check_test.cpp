// twpack's check of a project, which loads the module libraries and plug-ins the project carries
// in a process of its own: one that ends, crashes or hangs that process is named with what it
// did, nothing is packed and the check's temporary folder goes; a version-3 library the project
// does not carry is named with where the plug-in will look for it (and the plug-in, finding it
// there, plays it); a project written without the values of a version-3 module's parameter
// loads with the parameter's name, and says so.

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(TwpackCheck, ForeignCodeThatEndsOrHangsTheCheckIsNamedAndNothingIsPacked) {
  struct Case {
    bool plugin;         // the library is a hosted plug-in (else a version-3 module library)
    const char* ending;  // TW_ENDING
    std::string said;    // what twpack says of it after the library's path
  };
  const std::string meets = " (a host loading the plug-in would meet the same)";
  // The time limit: for a step that ends, far above what it takes on a busy machine too (an exit
  // in a sanitizer build checks for leaks first), within the runner's own; for a step that loops,
  // the time the check waits, long enough that the steps before the loop never meet it.
  const auto limit = [](const char* ending) {
    return std::string(ending).ends_with(":loop") ? "5" : "120";
  };
  const Case cases[] = {
      {false, "load:exit0", " ended the process with status 0 as it was loaded"},
      {false, "load:exit7", " ended the process with status 7 as it was loaded"},
      {false, "load:abort", " crashed with signal 6 (Aborted) as it was loaded"},
      {false, "load:loop", " did not answer within 5 s as it was loaded"},
      {false, "entry:exit0", " ended the process with status 0 in MP_GetFactory()"},
      {true, "load:exit0", " ended the process with status 0 as it was loaded"},
      {true, "entry:exit0", " ended the process with status 0 in its entry VSTPluginMain()"},
      {true, "entry:exit7", " ended the process with status 7 in its entry VSTPluginMain()"},
      {true, "entry:abort", " crashed with signal 6 (Aborted) in its entry VSTPluginMain()"},
      {true, "entry:loop", " did not answer within 5 s in its entry VSTPluginMain()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plugin ? "plug-in " : "module library ") + c.ending);
    TempDir dir;
    projectkit::ProjectBuilder b;
    b.header().uniqueId = u"TWen";
    auto& synth = b.container(u"Synth");
    CUG* osc = synth.module(u"Oscillator", u"Osc");
    synth.output(osc, u"Audio Out");
    std::string library;
    if (c.plugin) {
      // Given its channels, the writer does not load it.
      synth.vstPlugin(std::string(TW_VST_PLUGINS_DIR) + "/tw_ending.so", u"Ending", 1, 2);
      library = "the hosted plug-in ";
    } else {
      b.embed(u"tw_ending.twm", read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_ending.twm"));
      b.describeXml(u"tw_ending", sdk3test::echo_like_xml(u"TW Ending"));
      synth.module(u"TW Ending", u"Ending");
      library = "the module library ";
    }
    write_bytes(dir.file("ending.tw1"), b.bytes());
    fs::create_directories(dir.path() / "tmp");

    const std::string output = dir.file("ending.so");
    Outcome packed;
    {
      const tw_test::ScopedEnv ending("TW_ENDING", c.ending);
      const tw_test::ScopedEnv temporary("TMPDIR", (dir.path() / "tmp").string());
      packed = run_program(
          TW_TWPACK,
          {TW_PLUGIN_BARE, dir.file("ending.tw1"), "-o", output, "--time-limit", limit(c.ending)},
          dir.path());
    }
    EXPECT_EQ(packed.status, 1) << packed;
    const std::string path =
        (dir.path() / ".local/share/ending/tw_ending").string() + (c.plugin ? ".so" : ".twm");
    EXPECT_EQ(packed.err, "twpack: " + dir.file("ending.tw1") + ": not packed: " + library + path +
                              c.said + meets + "\n")
        << packed;
    EXPECT_FALSE(fs::exists(output));
    // The check's folder, with the library in it, is gone.
    EXPECT_EQ(listing(dir.path() / "tmp"), std::vector<std::string>{});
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
