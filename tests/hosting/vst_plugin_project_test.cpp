// A project holding a "VST Plugin" module: written with the plug-in library it carries and its
// state, read back into a document, and played through our own plug-in's exported entry by the
// host program in a process of its own.

#include <gtest/gtest.h>

#include "hosting/ctl_vst_plugin.h"
#include "platform/files.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;

namespace {

// A synth whose voice is the hosted test plug-in, both its outputs to the host, program 2
// current and renamed, one of its values moved.
void build_synth(projectkit::ProjectBuilder& b) {
  b.header().flags = 1;  // a synth
  b.header().uniqueId = u"TWvh";
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* hosted = synth.vstPlugin(tw_test::hosted_plugin_path(), u"Hosted");
  synth.input(hosted, u"MIDI In");
  synth.output(hosted, u"Signal Out#1");
  synth.output(hosted, u"Signal Out#2");
  hosted->SetCurrentProgram(2);
  hosted->SetCurrentProgramName(u"Stored");
  hosted->Plugin().setParameter(3, 0.875f);
  hosted->Assignment(4)->controller = 0x02000010;
  hosted->SetPlacement(kPanelView, {8, 16, 208, 116});
}

// Writes the project, packs it into a copy of our plug-in with twpack and renders `notes` through
// that plug-in with twhost at `rate`, each in a process of its own; the audio it wrote.
twhost::Audio pack_and_render(const TempDir& dir, projectkit::ProjectBuilder& b,
                              const std::string& name, const char* rate, const char* notes) {
  b.write(dir.file(name + ".tw1"));
  const std::string plugin = dir.file(name + ".so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file(name + ".tw1"), "-o", plugin}, dir.path());
  EXPECT_EQ(packed.status, 0) << packed;
  EXPECT_EQ(packed.err, "") << packed;  // the plug-in it carries loads: nothing to warn of
  const std::string out = dir.file(name + ".wav");
  const Outcome r = run_program(
      TW_TWHOST,
      {plugin, "--render", out, "--rate", rate, "--notes", notes, "--tail", "0.1", "--no-progress"},
      dir.path());
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r;
  twhost::Audio audio;
  std::string error;
  EXPECT_TRUE(twhost::read_wav(out, audio, error)) << error;
  return audio;
}

Ctl_VST_Plugin* find_hosted(CContainer* root) {
  for (CDocOb* child : root->Children())
    if (auto* c = dynamic_cast<CContainer*>(child))
      for (CDocOb* m : c->Children())
        if (auto* hosted = dynamic_cast<Ctl_VST_Plugin*>(m)) return hosted;
  return nullptr;
}

TEST(VstPluginProject, WrittenWithItsLibraryAndStateAndReadBack) {
  tw_test::DataFolder data;  // where a loaded project leaves the library it carries
  projectkit::ProjectBuilder b;
  build_synth(b);
  const std::vector<uint8_t> bytes = b.bytes();

  projectkit::TestDocument doc;
  projectkit::LoadedProject project = projectkit::load_project(bytes, doc);
  // The library travels in the project under its file name, byte for byte.
  ASSERT_EQ(project.embedded.size(), 1u);
  EXPECT_EQ(project.embedded[0]->GetFileName(), u"fake_hosted.so");
  EXPECT_EQ(project.embedded[0]->GetBytes(), files::read_file(tw_test::hosted_plugin_path()));

  Ctl_VST_Plugin* hosted = find_hosted(project.root());
  ASSERT_NE(hosted, nullptr);
  VstHostedPlugin& p = hosted->Plugin();
  ASSERT_TRUE(p.isLoaded());
  EXPECT_EQ(hosted->GetTitle(), u"Hosted");
  EXPECT_EQ(p.getProgram(), 2);
  EXPECT_EQ(p.getProgramNameAt(2), u"Stored");
  EXPECT_FLOAT_EQ(p.parameter(3), 0.875f);
  EXPECT_EQ(hosted->GetPlacement(kPanelView), (DocRect{8, 16, 208, 116}));
  // Both outputs are still wired to the container's pins.
  int wired = 0;
  for (IPlug* plug : hosted->Plugs())
    if (plug->getPlugId() == ug_vst_plugin::PN_SIGNAL_OUT) wired += plug->getConnectionCount();
  EXPECT_EQ(wired, 2);
  EXPECT_NE(hosted->GetPlugByName(u"MIDI In")->getConnectionCount(), 0);
}

TEST(VstPluginProject, PlaysThroughOurOwnPlugin) {
  TempDir dir;
  projectkit::ProjectBuilder b;
  build_synth(b);
  const twhost::Audio audio =
      pack_and_render(dir, b, "hosted", "44100", "0:69:100:1,0.5:76:100:0.5");
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_GE(audio.frames(), 44100u);
  for (const std::vector<float>& channel : audio.channels) {
    const std::span<const float> first(channel.data() + 4410, 13230);  // 0.1 s to 0.4 s: A4
    EXPECT_NEAR(tw_test::estimate_frequency(first, 44100.0), 440.0, 0.5);
    EXPECT_NEAR(tw_test::peak(first), 0.5 * 100 / 127, 0.02);
    const std::span<const float> both(channel.data() + 26460, 13230);  // with E5
    EXPECT_GT(tw_test::dft_magnitude(both, 44100.0, 659.255), 0.3);
  }
}

// Noise through the hosted test plug-in (its first output is its input) with "Data Alignment
// Fix" on, rendered through our own plug-in by the host program at host blocks that are and are
// not multiples of 32: the output is the input at one lag, the same at every block and rate.
TEST(VstPluginProject, TheAlignmentFixDelaysByOneLagAtEveryHostBlock) {
  TempDir dir;
  projectkit::ProjectBuilder b;
  b.header().uniqueId = u"TWva";
  auto& fx = b.container(u"Aligned");
  Ctl_VST_Plugin* hosted = fx.vstPlugin(tw_test::hosted_plugin_path(), u"Hosted");
  fx.input(hosted, u"Signal in#1");
  fx.output(hosted, u"Signal Out#1");
  fx.set(hosted, u"Data Alignment Fix", u"1");
  b.write(dir.file("aligned.tw1"));
  const std::string plugin = dir.file("aligned.so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("aligned.tw1"), "-o", plugin}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;

  twhost::Audio noise;
  noise.channels.assign(1, std::vector<float>(20000));
  uint32_t x = 12345;
  for (float& v : noise.channels[0]) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<float>(x >> 8) / 8388608.0f - 1.0f;
  }
  std::string error;
  const std::vector<float>& in = noise.channels[0];

  struct Case {
    const char* block;
    const char* rate;
  };
  for (const Case c :
       {Case{"37", "44100"}, Case{"100", "48000"}, Case{"512", "44100"}, Case{"1000", "96000"}}) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " rate " << c.rate);
    const std::string out = dir.file(std::string("aligned_") + c.block + ".wav");
    const std::string input = dir.file(std::string("noise_") + c.rate + ".wav");
    noise.sample_rate = std::stod(c.rate);
    ASSERT_TRUE(twhost::write_wav(input, noise, twhost::WavFormat::float32, error)) << error;
    const Outcome r = run_program(TW_TWHOST,
                                  {plugin, "--render", out, "--input", input, "--block", c.block,
                                   "--tail", "0", "--no-progress"},
                                  dir.path());
    ASSERT_EQ(r.status, 0) << r;
    twhost::Audio audio;
    ASSERT_TRUE(twhost::read_wav(out, audio, error)) << error;
    ASSERT_EQ(audio.channels.size(), 1u);
    const std::vector<float>& y = audio.channels[0];
    ASSERT_EQ(y.size(), in.size());
    // The lag at which the output is the input, sample for sample, from the first one on.
    int32_t lag = -1;
    for (int32_t l = 0; l < 200 && lag < 0; ++l) {
      bool all = true;
      for (size_t t = 0; t < y.size() && all; ++t)
        all = y[t] == (t < static_cast<size_t>(l) ? 0.0f : in[t - static_cast<size_t>(l)]);
      if (all) lag = l;
    }
    EXPECT_EQ(lag, 32);
  }
}

// Our own demo plug-in hosted inside a patch of another of our plug-ins (the library a copy of
// the same code, loaded from the outer one's data folder) plays the demo's notes at their pitch.
TEST(VstPluginProject, OurDemoHostedInsideOurOwnPlugin) {
  TempDir dir;
  projectkit::ProjectBuilder b;
  b.header().flags = 1;
  b.header().uniqueId = u"TWvd";
  auto& synth = b.container(u"Synth");
  // Not loaded here: the demo's classes are this process's own.
  Ctl_VST_Plugin* demo = synth.vstPlugin(TW_PLUGIN_DEMO, u"Demo", 0, 2);
  synth.input(demo, u"MIDI In");
  synth.output(demo, u"Signal Out#1");
  synth.output(demo, u"Signal Out#2");
  const twhost::Audio audio =
      pack_and_render(dir, b, "outer", "48000", "0:69:127:0.5,0.5:57:127:0.5");
  ASSERT_EQ(audio.channels.size(), 2u);
  const std::vector<float>& left = audio.channels[0];
  ASSERT_GE(left.size(), 48000u);
  EXPECT_GT(tw_test::rms(std::span<const float>(left.data() + 4800, 9600)), 0.01);
  EXPECT_NEAR(fundamental(left, 4800, 8192, 48000), 440.0, 1.0);
  EXPECT_NEAR(fundamental(left, 24000 + 4800, 8192, 48000), 220.0, 0.5);
}

}  // namespace
