// A plug-in that carries a version-3 module library in its project, loaded through its exported
// entry by the host program in a process of its own: the library is written into the plug-in's
// data folder, described by the project, loaded from there and played per voice.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/hosting/sdk3_fixture.h"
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

TEST(Sdk3PackedPlugin, TheCarriedLibraryIsWrittenLoadedAndPlayed) {
  TempDir dir;
  projectkit::ProjectBuilder b;
  b.header().flags = 1;  // a synth
  b.header().uniqueId = u"TWe3";
  b.embed(u"tw_sdk3_test.twm", read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_test.twm"));
  b.describeXml(sdk3test::kLibrary, sdk3test::kEchoXml);
  auto& synth = b.container(u"Synth");
  CUG* keys = synth.module(u"Midi to CV", u"Keys");
  synth.input(keys, u"MIDI In");
  CUG* echo = synth.module(u"TW SDK3 Echo", u"Echo");
  CUG* mix = synth.module(u"Voice Combiner", u"Mix");
  synth.connect(keys, u"Pitch", echo, u"Pitch");
  synth.connect(keys, u"Gate", echo, u"Gate");
  synth.connect(echo, u"Audio Out", mix, u"In");
  synth.output(mix, u"Out");
  synth.output(mix, u"Out");
  write_bytes(dir.file("echo.tw1"), b.bytes());

  const std::string plugin = dir.file("echo.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("echo.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  EXPECT_EQ(packed.err, "") << packed;  // the library it carries loads: nothing to warn of
  const std::string out = dir.file("echo.wav");
  const Outcome r = run_program(TW_TWHOST,
                                {plugin, "--render", out, "--rate", "44100", "--notes",
                                 "0:69:100:1,0.5:76:100:0.5", "--tail", "0.1", "--no-progress"},
                                dir.path());
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.err.find("Can't load"), std::string::npos) << r;
  // The library went into the plug-in's data folder, under the run's own home (the host runs
  // without XDG_DATA_HOME, whatever this process has set).
  EXPECT_TRUE(fs::exists(dir.path() / ".local/share" / "echo" / "tw_sdk3_test.twm"));

  twhost::Audio audio;
  std::string error;
  ASSERT_TRUE(twhost::read_wav(out, audio, error)) << error;
  ASSERT_GE(audio.frames(), 44100u);
  const std::vector<float>& left = audio.channels[0];
  const std::span<const float> first(left.data() + 4410, 13230);  // 0.1 s to 0.4 s: A4 alone
  EXPECT_NEAR(tw_test::estimate_frequency(first, 44100.0), 440.0, 0.5);
  EXPECT_NEAR(tw_test::peak(first), 0.5, 0.02);
  const std::span<const float> both(left.data() + 26460, 13230);  // 0.6 s to 0.9 s: with E5
  EXPECT_GT(tw_test::dft_magnitude(both, 44100.0, 440.0), 0.4);
  EXPECT_GT(tw_test::dft_magnitude(both, 44100.0, 659.255), 0.4);
}

// A module whose description declares a patch parameter (its name and default in the XML) that
// the project gives no value of its own: the host sees the parameter by its name and the module
// plays at the default.
TEST(Sdk3PackedPlugin, AParameterTheDescriptionDeclaresReachesTheHostWithItsNameAndDefault) {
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
  b.header().uniqueId = u"TWg3";
  b.embed(u"tw_sdk3_test.twm", read_bytes(std::string(TW_SDK3_MODULES_DIR) + "/tw_sdk3_test.twm"));
  b.describeXml(sdk3test::kLibrary, kGainToneXml);
  auto& synth = b.container(u"Synth");
  CUG* tone = synth.module(u"TW SDK3 Gain Tone", u"Tone");
  synth.output(tone, u"Audio Out");
  write_bytes(dir.file("gain.tw1"), b.bytes());

  const std::string plugin = dir.file("gain.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("gain.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  const Outcome info = run_program(TW_TWHOST, {plugin, "--info"}, dir.path());
  ASSERT_EQ(info.status, 0) << info;
  // Its range is the pin's (0 to 10): the default 0.5 is 0.05 normalised.
  EXPECT_NE(info.out.find("parameter 0: name \"Gain\""), std::string::npos) << info;
  EXPECT_NE(info.out.find("value 0.050000"), std::string::npos) << info;
  const std::string out = dir.file("gain.wav");
  const Outcome r = run_program(
      TW_TWHOST, {plugin, "--render", out, "--rate", "44100", "--duration", "0.5", "--no-progress"},
      dir.path());
  ASSERT_EQ(r.status, 0) << r;

  twhost::Audio audio;
  std::string error;
  ASSERT_TRUE(twhost::read_wav(out, audio, error)) << error;
  ASSERT_GE(audio.frames(), 13230u);
  const std::span<const float> tail(audio.channels[0].data() + 4410, 8820);
  EXPECT_NEAR(tw_test::estimate_frequency(tail, 44100.0), 440.0, 0.5);
  EXPECT_NEAR(tw_test::peak(tail), 0.5, 0.01);
}

}  // namespace
