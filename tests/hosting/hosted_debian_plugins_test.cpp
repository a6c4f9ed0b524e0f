// Linux VST 2.x plug-ins that we did not write (Debian packages, scripts/deps.sh installs them)
// hosted inside a patch: each is carried by a project's "VST Plugin" module, the project packed
// into our own plug-in, and that plug-in run by the host program in a process of its own with
// HOME set to a fresh folder. The peer is never loaded into the test's own process: the project
// is built for its channel counts, and the peer starts from its own state where it plays.
// A test whose package is not installed is skipped and says which package.
// Programs, program and bank files and the archived state, a controller assigned to a
// parameter, and the settings carried through the host's chunk are driven by probe programs of
// our own (tests/hosting/probe) that load the peer into "VST Plugin" modules in processes of
// their own.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "hosting/ctl_vst_plugin.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;
using twhost::Audio;

namespace {

struct Peer {
  const char* package;
  const char* part;  // of the library's path
  int32_t inputs;
  int32_t outputs;
};

class HostedDebianPlugin : public ::testing::Test {
 protected:
  // Our plug-in carrying a project in which the peer's module is wired to the host: a synth
  // takes the host's MIDI, an effect its audio; every output goes to the host.
  std::string pack(const std::string& library, const Peer& peer) {
    projectkit::ProjectBuilder b;
    b.header().flags = peer.inputs == 0 ? 1 : 0;
    b.header().uniqueId = u"TWdp";
    auto& c = b.container(u"Peer");
    Ctl_VST_Plugin* hosted = c.vstPlugin(library, u"Hosted", peer.inputs, peer.outputs);
    if (peer.inputs == 0) c.input(hosted, u"MIDI In");
    for (int32_t i = 1; i <= peer.inputs; ++i) c.input(hosted, text::wformat("Signal in#%d", i));
    for (int32_t i = 1; i <= peer.outputs; ++i) c.output(hosted, text::wformat("Signal Out#%d", i));
    b.write(dir.file("peer.tw1"));
    const std::string plugin = dir.file("peer.so");
    // The packer loads the peer as the plug-in will (a plug-in we did not write: no leak check).
    const Outcome packed = run_program(
        TW_TWPACK, {TW_PLUGIN_BARE, dir.file("peer.tw1"), "-o", plugin}, dir.path(), true);
    EXPECT_EQ(packed.status, 0) << packed;
    return plugin;
  }

  Audio render(const std::string& plugin, std::vector<std::string> args) {
    const std::string out = dir.file("render.wav");
    args.insert(args.begin(), {plugin, "--render", out, "--no-progress"});
    const Outcome r = run_program(TW_TWHOST, args, dir.path(), true);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err.find("Can't"), std::string::npos) << r;
    Audio audio;
    std::string error;
    EXPECT_TRUE(twhost::read_wav(out, audio, error)) << error << "\n" << r;
    return audio;
  }

  TempDir dir;
};

#define REQUIRE_PEER(path, peer)                                                                \
  if ((path).empty())                                                                           \
  GTEST_SKIP() << "the package " << (peer).package                                              \
               << " is not installed (scripts/deps.sh installs it); its plug-in is not tested " \
                  "inside a patch"

}  // namespace

// Synthesizers play A4 at its pitch, without running away. Kars's string is a delay line a whole
// number of samples long: within 2.5%. amsynth starts on its first program, whose second
// oscillator sounds an octave below the note.
TEST_F(HostedDebianPlugin, SynthsPlayAtTheirPitch) {
  struct Case {
    Peer peer;
    double pitch;      // Hz
    double tolerance;  // Hz
  };
  const Case cases[] = {
      {{"dpf-plugins-vst", "/Kars", 0, 1}, 440.0, 11.0},
      {{"dpf-plugins-vst", "/Nekobi", 0, 1}, 440.0, 4.0},
      {{"amsynth", "/vst/", 0, 2}, 220.0, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer.part);
    const std::string library = package_file(c.peer.package, c.peer.part, ".so");
    REQUIRE_PEER(library, c.peer);
    const Audio audio = render(pack(library, c.peer), {"--notes", "0:69:100:0.8", "--tail", "0.2"});
    ASSERT_EQ(audio.channels.size(), static_cast<size_t>(c.peer.outputs));
    ASSERT_EQ(audio.frames(), 44100u);
    for (const std::vector<float>& x : audio.channels) {
      EXPECT_GT(rms(x, 2205, 8820), 0.005);
      EXPECT_NEAR(fundamental(x, 2205, 8192, 44100), c.pitch, c.tolerance);
      EXPECT_LT(peak(x), 1.5f);  // Kars's plucked noise burst may just pass full scale
    }
  }
}

// Reverbs process the host's input and ring on after it ends, fading.
TEST_F(HostedDebianPlugin, ReverbsProcessTheirInput) {
  const Peer peers[] = {
      {"dpf-plugins-vst", "/MaFreeverb", 1, 1},
      {"dragonfly-reverb-vst", "DragonflyRoomReverb", 2, 2},
  };
  const std::string in = dir.file("in.wav");
  const Outcome sox =
      run_program("/usr/bin/sox",
                  {"-n", "-r", "44100", "-c", "2", in, "synth", "0.5", "sine", "440"}, dir.path());
  if (sox.status != 0) GTEST_SKIP() << "sox (scripts/deps.sh installs it) made no input: " << sox;
  for (const Peer& peer : peers) {
    SCOPED_TRACE(peer.part);
    const std::string library = package_file(peer.package, peer.part, ".so");
    REQUIRE_PEER(library, peer);
    const Audio audio = render(pack(library, peer), {"--input", in, "--tail", "1.5"});
    ASSERT_EQ(audio.channels.size(), static_cast<size_t>(peer.outputs));
    ASSERT_EQ(audio.frames(), 88200u);
    const std::vector<float>& x = audio.channels[0];
    const double during = rms(x, 4410, 13230);
    const double after = rms(x, 22050 + 2205, 4410);  // 50 ms after the input ended
    const double late = rms(x, 88200 - 8820, 8820);
    EXPECT_GT(during, 0.01);
    EXPECT_GT(after, 1e-5);  // the reverb rings on
    EXPECT_LT(late, after);  // and fades
  }
}

// Inside a module, a peer's programs switch, and its changed parameters come back from a program
// file and a bank file loaded into a fresh module (by chunk where the peer keeps chunks) and from
// the module's archived state read into a fresh module; writing that state leaves the peer as it
// was. The probe exits non-zero naming any mismatch; its report is checked here too.
TEST_F(HostedDebianPlugin, ProgramsFilesAndStateComeBack) {
  struct Case {
    Peer peer;
    bool chunks;
    bool programs;  // more than one program, each its own name and values
  };
  const Case cases[] = {
      {{"dpf-plugins-vst", "/Kars", 0, 1}, false, false},
      {{"dpf-plugins-vst", "/Nekobi", 0, 1}, false, false},
      {{"amsynth", "/vst/", 0, 2}, true, true},
      {{"dpf-plugins-vst", "/MaFreeverb", 1, 1}, false, false},
      {{"dragonfly-reverb-vst", "DragonflyRoomReverb", 2, 2}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer.part);
    const std::string library = package_file(c.peer.package, c.peer.part, ".so");
    REQUIRE_PEER(library, c.peer);
    TempDir home;
    const Outcome r =
        run_program(TW_STATE_PROBE, {library, home.path().string()}, home.path(), true);
    ASSERT_EQ(r.status, 0) << r;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("parameters (\\d+)\nchunks (\\d)"))) << r;
    const std::string n = m[1];
    EXPECT_GT(std::stoi(n), 0) << r;
    EXPECT_EQ(m[2] == "1", c.chunks) << r;
    for (const char* step : {"fxp", "fxb", "written", "state"})
      EXPECT_NE(r.out.find(std::string(step) + " restored " + n + " of " + n + "\n"),
                std::string::npos)
          << step << "\n"
          << r;
    EXPECT_EQ(r.out.find("switch 1 ") != std::string::npos, c.programs) << r;
    if (c.programs) {
      EXPECT_NE(r.out.find("name changed, values changed"), std::string::npos) << r;
    }
    EXPECT_TRUE(r.out.ends_with("ok\n")) << r;
  }
}

// A controller assigned to a peer's volume through "Assign Controller" moves the parameter from
// the host's MIDI while a note plays: the value follows the controller (value / 127), the panel
// hears it, and the sound's level follows it.
TEST_F(HostedDebianPlugin, AnAssignedControllerMovesAParameterWhileItPlays) {
  struct Case {
    Peer peer;
    const char* parameter;
  };
  const Case cases[] = {
      {{"dpf-plugins-vst", "/Kars", 0, 1}, "Volume"},
      {{"amsynth", "/vst/", 0, 2}, "master_vol"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.peer.part);
    const std::string library = package_file(c.peer.package, c.peer.part, ".so");
    REQUIRE_PEER(library, c.peer);
    TempDir home;
    const Outcome r =
        run_program(TW_AUTOMATION_PROBE, {library, c.parameter, "7"}, home.path(), true);
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_NE(r.out.find("assigned 0x02000007\n"), std::string::npos) << r;
    std::map<int, double> level;
    const std::regex line("cc (\\d+) parameter ([0-9.]+) rms ([0-9.]+) heard ([0-9.-]+)");
    for (std::sregex_iterator m(r.out.begin(), r.out.end(), line), end; m != end; ++m) {
      const int value = std::stoi((*m)[1]);
      const double parameter = std::stod((*m)[2]);
      EXPECT_NEAR(parameter, value / 127.0, 1e-4) << value << "\n" << r;
      EXPECT_EQ(std::stod((*m)[4]), parameter) << "the panel heard the value\n" << r;
      level[value] = std::stod((*m)[3]);
    }
    ASSERT_EQ(level.size(), 3u) << r;
    EXPECT_GT(level[127], 0.05) << r;
    EXPECT_GT(level[127], level[64]) << r;
    EXPECT_GT(level[64], level[0]) << r;
    EXPECT_LT(level[0], 0.2 * level[127]) << r;
  }
}

// What the user sets in a hosted peer survives the host's session: a parameter moved on the
// module's panel and a controller assigned to it travel in the container's chunk (bank or
// program) into a fresh copy of the document, which then plays the same input exactly as the
// first, where a copy without the chunk plays it differently. 3 Band EQ keeps parameter values,
// Dragonfly Plate a chunk of its own.
TEST_F(HostedDebianPlugin, SettingsInAPeerSurviveTheHostsSession) {
  struct Case {
    Peer peer;
    const char* parameter;
    const char* value;
  };
  const Case cases[] = {
      {{"dpf-plugins-vst", "/3BandEQ", 2, 2}, "Master", "0.2"},
      {{"dragonfly-reverb-vst", "DragonflyPlate", 2, 2}, "Dry Level", "0.3"},
  };
  for (const Case& c : cases) {
    const std::string library = package_file(c.peer.package, c.peer.part, ".so");
    REQUIRE_PEER(library, c.peer);
    for (const char* kind : {"bank", "program"}) {
      SCOPED_TRACE(testing::Message() << c.peer.part << " " << kind);
      TempDir home;
      const Outcome r =
          run_program(TW_SESSION_PROBE, {library, c.parameter, c.value, kind}, home.path(), true);
      ASSERT_EQ(r.status, 0) << r;
      EXPECT_NE(r.out.find("differs yes\n"), std::string::npos) << r;
      std::smatch m;
      ASSERT_TRUE(std::regex_search(r.out, m, std::regex("restored ([0-9.]+) set ([0-9.]+)\n")))
          << r;
      EXPECT_EQ(m[1], m[2]) << r;
      EXPECT_NEAR(std::stod(m[1]), std::stod(c.value), 1e-4) << r;
      EXPECT_NE(r.out.find("assignment 0x02000007\n"), std::string::npos) << r;
      ASSERT_TRUE(std::regex_search(
          r.out, m, std::regex("rms set ([0-9.]+) restored ([0-9.]+) default ([0-9.]+)\n")))
          << r;
      EXPECT_GT(std::stod(m[1]), 0.01) << r;
      EXPECT_EQ(m[1], m[2]) << r;
      EXPECT_GT(std::fabs(std::stod(m[3]) - std::stod(m[1])), 0.1 * std::stod(m[1])) << r;
      EXPECT_NE(r.out.find("difference 0.000000000\n"), std::string::npos) << r;
      EXPECT_TRUE(r.out.ends_with("ok\n")) << r;
    }
  }
}
