// The host program against Linux VST 2.x plug-ins that we did not write, from Debian packages
// (scripts/deps.sh installs them): information, rendering measured for pitch and level, effects
// on a sox-made input, and state round trips. Each runs in its own process with HOME set to a
// fresh folder. A test whose package is not installed is skipped and says which package.

#include "tests/tools/tool_runner.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;
using twhost::Audio;

namespace {

const std::string kHost = TW_TWHOST;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DebianPlugin : public ::testing::Test {
 protected:
  Outcome host(const std::vector<std::string>& args) {
    return run_program(kHost, args, dir.path(), true);
  }

  Audio render(const std::string& plugin, std::vector<std::string> args) {
    const std::string out = dir.file("render.wav");
    args.insert(args.begin(), {plugin, "--render", out});
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 0) << r;
    Audio audio;
    std::string error;
    EXPECT_TRUE(twhost::read_wav(out, audio, error)) << error << "\n" << r;
    return audio;
  }

  TempDir dir;
};

#define REQUIRE_PLUGIN(path, package)                                                  \
  if ((path).empty() || !fs::is_regular_file(path))                                    \
  GTEST_SKIP() << "the package " package                                               \
                  " is not installed (scripts/deps.sh installs it); its plug-ins are " \
                  "not tested"

const std::string kKars = package_file("dpf-plugins-vst", "/Kars", ".so");
const std::string kFreeverb = package_file("dpf-plugins-vst", "/MaFreeverb", ".so");
const std::string kAmsynth = package_file("amsynth", "/vst/", ".so");
const std::string kDragonfly = package_file("dragonfly-reverb-vst", "DragonflyRoomReverb", ".so");

}  // namespace

// Kars, a plucked-string synthesizer with an exported "main" only.
TEST_F(DebianPlugin, KarsSynth) {
  REQUIRE_PLUGIN(kKars, "dpf-plugins-vst");
  const Outcome info = host({kKars});
  ASSERT_EQ(info.status, 0) << info;
  for (const char* line : {"entry: main\n", "effect name: Kars\n", "synth: yes\n", "inputs: 0\n",
                           "can do receiveVstMidiEvent: 1\n", "parameters: 3\n", "programs: 1"})
    EXPECT_TRUE(contains(info.out, line)) << line << "\n" << info;

  // A4 and, later, A3 (a plucked string decays, so each is measured soon after its start). The
  // string's delay line is a whole number of samples long, so its tuning is only near: within
  // 2.5% (less than half a semitone).
  const Audio audio = render(kKars, {"--notes", "0:69:100:0.8,1.0:57:100:0.8", "--tail", "0.2"});
  ASSERT_GE(audio.channels.size(), 1u);
  const std::vector<float>& x = audio.channels[0];
  ASSERT_EQ(audio.frames(), 88200u);
  EXPECT_GT(rms(x, 0, 8820), 0.01);
  EXPECT_NEAR(fundamental(x, 2205, 8192, 44100), 440.0, 11.0);
  EXPECT_NEAR(fundamental(x, 44100 + 2205, 8192, 44100), 220.0, 5.5);
  EXPECT_LT(peak(x), 1.0f);

  // No chunks: the round trip goes through parameter values.
  const Outcome trip = host({kKars, "--verify-chunk"});
  EXPECT_EQ(trip.status, 0) << trip;
  EXPECT_TRUE(contains(trip.out, "(bank, parameters)") && contains(trip.out, "restored: ok"))
      << trip;
}

// amsynth: a subtractive synthesizer that keeps its state in chunks.
TEST_F(DebianPlugin, AmsynthSynthAndChunks) {
  REQUIRE_PLUGIN(kAmsynth, "amsynth");
  const Outcome info = host({kAmsynth});
  ASSERT_EQ(info.status, 0) << info;
  for (const char* line : {"entry: VSTPluginMain\n", "effect name: amsynth\n", "synth: yes\n",
                           "outputs: 2\n", "chunks"})
    EXPECT_TRUE(contains(info.out, line)) << line << "\n" << info;

  const Audio audio =
      render(kAmsynth, {"--notes", "0:69:100:1.0", "--rate", "48000", "--block", "256"});
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_EQ(audio.frames(), 96000u);
  const std::vector<float>& x = audio.channels[0];
  EXPECT_GT(rms(x, 4800, 24000), 0.02);
  EXPECT_NEAR(fundamental(x, 9600, 16384, 48000), 440.0, 2.0);
  EXPECT_LT(rms(x, 96000 - 4800, 4800),
            rms(x, 4800, 24000) / 10);  // released by the end of the tail

  // Its start-up state is no preset of its own: it holds values below some parameters' ranges,
  // which it does not take back from a chunk. The round trip starts from its first program.
  for (const char* kind : {"bank", "program"}) {
    const Outcome trip = host({kAmsynth, "--program", "0", "--verify-chunk", "--chunk-kind", kind});
    EXPECT_EQ(trip.status, 0) << trip;
    EXPECT_TRUE(contains(trip.out, "chunk)") && contains(trip.out, "restored: ok")) << trip;
  }
  // A state saved by one process restores in another: a changed parameter comes back.
  const std::string file = dir.file("amsynth.fxp");
  ASSERT_EQ(host({kAmsynth, "--param", "2=0.25", "--save-chunk", file}).status, 0);
  const Outcome load = host({kAmsynth, "--load-chunk", file, "--info"});
  ASSERT_EQ(load.status, 0) << load;
  EXPECT_TRUE(contains(load.out, "parameter 2: name \"amp_sustain\"") &&
              contains(load.out, "value 0.250000"))
      << load;
}

// MaFreeverb, a reverb: a sine in, the same pitch out, with a tail after the input ends.
TEST_F(DebianPlugin, FreeverbEffect) {
  REQUIRE_PLUGIN(kFreeverb, "dpf-plugins-vst");
  const std::string in = dir.file("sine.wav");
  const Outcome sox =
      run_program("/usr/bin/sox", {"-n", "-r", "44100", "-c", "2", in, "synth", "1", "sine", "440"},
                  dir.path(), true);
  ASSERT_EQ(sox.status, 0) << sox;

  const Outcome info = host({kFreeverb});
  ASSERT_EQ(info.status, 0) << info;
  EXPECT_TRUE(contains(info.out, "effect name: MaFreeverb\n") && contains(info.out, "synth: no\n"))
      << info;

  const Audio audio = render(kFreeverb, {"--input", in, "--tail", "1.0"});
  ASSERT_GE(audio.channels.size(), 1u);
  ASSERT_EQ(audio.frames(), 88200u);
  const std::vector<float>& x = audio.channels[0];
  EXPECT_GT(rms(x, 22050, 8192), 0.05);
  EXPECT_NEAR(fundamental(x, 22050, 8192, 44100), 440.0, 3.0);
  EXPECT_GT(rms(x, 44100 + 2205, 4410), 1e-4);  // the reverb rings on after the input
  EXPECT_LT(peak(x), 1.5f);
}

// A Dragonfly reverb, where the package is available.
TEST_F(DebianPlugin, DragonflyReverbEffect) {
  REQUIRE_PLUGIN(kDragonfly, "dragonfly-reverb-vst");
  const std::string in = dir.file("sine.wav");
  ASSERT_EQ(run_program("/usr/bin/sox",
                        {"-n", "-r", "48000", "-c", "2", in, "synth", "0.5", "sine", "330"},
                        dir.path(), true)
                .status,
            0);
  const Outcome info = host({kDragonfly});
  ASSERT_EQ(info.status, 0) << info;
  EXPECT_TRUE(contains(info.out, "inputs: 2\noutputs: 2\n")) << info;
  const Audio audio = render(kDragonfly, {"--input", in, "--tail", "1.0", "--block", "480"});
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_EQ(audio.frames(), 72000u);
  EXPECT_GT(rms(audio.channels[0], 12000, 12000), 0.01);
  EXPECT_GT(rms(audio.channels[0], 24000 + 4800, 9600), 1e-5);  // reverb after the input ends
  const Outcome trip = host({kDragonfly, "--verify-chunk"});
  EXPECT_EQ(trip.status, 0) << trip;
  EXPECT_TRUE(contains(trip.out, "restored: ok")) << trip;
}
