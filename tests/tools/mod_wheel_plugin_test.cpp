// MIDI modules through the packed plug-in and the host program: the demo synthesizer with
// "Controllers" on its filter's pitch, played from a MIDI file that sweeps the mod wheel.

#include "tests/support/audio_analysis.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twdemo/demo_project.h"
#include "tools/twhost/wav_file.h"

#include <span>
#include <vector>

using namespace tooltest;

namespace {

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Format 0, 96 ticks per quarter at the default 120 bpm (0.5 s = 96 ticks): A2 held for 2 s, the
// mod wheel at 40, 70, 100 and 127 for half a second each.
std::vector<uint8_t> mod_wheel_sweep() {
  const std::vector<uint8_t> track = {0x00, 0xB0, 1,    40,   0x00, 0x90, 45,   100,  0x60, 0xB0,
                                      1,    70,   0x60, 0xB0, 1,    100,  0x60, 0xB0, 1,    127,
                                      0x60, 0x80, 45,   64,   0x00, 0xFF, 0x2F, 0x00};
  std::vector<uint8_t> f = {
      'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size())};
  for (uint8_t b : track) f.push_back(b);
  return f;
}

}  // namespace

TEST(ModWheelPlugin, ControllersMoveTheDemoSynthsCutoff) {
  TempDir dir;
  demo::DemoOptions options;
  options.modWheelFilter = true;
  options.programs = false;
  options.skin = false;
  write_bytes(dir.file("wheel.tw1"), demo::demo_project_bytes(options));
  write_bytes(dir.file("sweep.mid"), mod_wheel_sweep());
  const std::string plugin = dir.file("wheel.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("wheel.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  const std::string out = dir.file("wheel.wav");
  const Outcome r = run_program(TW_TWHOST,
                                {plugin, "--render", out, "--rate", "44100", "--midi",
                                 dir.file("sweep.mid"), "--tail", "0.1", "--no-progress"},
                                dir.path());
  ASSERT_EQ(r.status, 0) << r;
  twhost::Audio audio;
  std::string error;
  ASSERT_TRUE(twhost::read_wav(out, audio, error)) << error;
  ASSERT_GE(audio.frames(), 88200u);
  const std::vector<float>& left = audio.channels[0];
  // In the last 0.2 s of each half second (22 periods of A2's 110 Hz; the ramp and the filter
  // long settled): the centre of gravity of the first 100 harmonics' amplitudes. The cutoff
  // moves up with the wheel (3.1 V, 5.5 V, 7.9 V, 10 V: about 120 Hz, 620 Hz, 3.2 kHz, 14 kHz).
  std::vector<double> centre;
  for (size_t segment = 0; segment < 4; ++segment) {
    const std::span<const float> window(left.data() + segment * 22050 + 13230, 8820);
    ASSERT_GT(tw_test::dft_magnitude(window, 44100, 110), 1e-4) << segment;  // the note sounds
    double sum = 0, weighted = 0;
    for (int h = 1; h <= 100; ++h) {
      const double a = tw_test::dft_magnitude(window, 44100, 110.0 * h);
      sum += a;
      weighted += a * 110.0 * h;
    }
    centre.push_back(weighted / sum);
  }
  for (size_t i = 1; i < centre.size(); ++i) EXPECT_GT(centre[i], 1.15 * centre[i - 1]) << i;
  EXPECT_LT(centre[0], 250.0);  // near the fundamental: the filter nearly closed
  EXPECT_GT(centre[3], 1200.0);
}
