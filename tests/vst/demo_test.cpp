// The built plug-in (the bare library with the demo project packed in) in the host program, in
// a process of its own: what it tells a host, the notes it plays measured for pitch and level,
// and its state saved and restored.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>

#include "gui/skin_bundle.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/scoped_env.h"
#include "tests/tools/tool_runner.h"
#include "tests/vst/vst_test_host.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;

namespace {

const std::string kHost = TW_TWHOST;
const std::string kPlugin = TW_PLUGIN;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DemoPlugin : public ::testing::Test {
 protected:
  Outcome host(std::vector<std::string> args) {
    args.insert(args.begin(), kPlugin);
    return run_program(kHost, args, dir.path());
  }
  TempDir dir;
};

}  // namespace

TEST_F(DemoPlugin, TellsTheHostWhatItIs) {
  const Outcome r = host({"--info"});
  ASSERT_EQ(r.status, 0) << r;
  for (const char* line :
       {"entry: VSTPluginMain\n", "effect name: Tonweaver Demo\n", "vendor: Tonweaver\n",
        "vst version: 2300\n", "unique id: 'TWdm'", "category: 2 (synth)\n", "inputs: 0\n",
        "outputs: 2\n", "synth: yes\n", "can do receiveVstEvents: 1\n",
        "can do receiveVstMidiEvent: 1\n", "can do sendVstMidiEvent: -1\n",
        "programs: 8 (current 0)\n", "  program 0: \"Saw Pad\"\n", "  program 7: \"Saw Bells\"\n"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r;
  EXPECT_EQ(r.err, "");
}

TEST_F(DemoPlugin, PlaysNotesAtTheirPitch) {
  const std::string wav = dir.file("phrase.wav");
  // A3 alone, then E5 alone, then the two together; at 48 kHz in blocks of 100 frames.
  const Outcome r = host({"--render", wav, "--rate", "48000", "--block", "100", "--notes",
                          "0:57:100:0.6,1.0:76:100:0.6,2.0:57:100:0.6,2.0:76:100:0.6", "--tail",
                          "1.0", "--measure", "0.2:0.5"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "pitch 220.0")) << r;
  twhost::Audio audio;
  std::string error;
  ASSERT_TRUE(twhost::read_wav(wav, audio, error)) << error;
  ASSERT_EQ(audio.channels.size(), 2u);
  const std::vector<float>& left = audio.channels[0];
  ASSERT_EQ(left.size(), 48000u * 36 / 10);
  EXPECT_EQ(left, audio.channels[1]);  // the stereo pair carries the same voices
  EXPECT_NEAR(fundamental(left, 9600, 12000, 48000), 220.0, 0.2);
  EXPECT_NEAR(fundamental(left, 48000 + 9600, 12000, 48000, 100), 659.26, 0.5);
  // Sounding, not clipping; the chord louder than one note; silence once released.
  const double one = rms(left, 9600, 12000);
  const double two = rms(left, 96000 + 9600, 12000);
  EXPECT_GT(one, 0.01);
  EXPECT_GT(two, one * 1.2);
  EXPECT_LT(peak(left), 1.0f);
  EXPECT_LT(peak(left, 48000 * 34 / 10), 1e-4f);
}

TEST_F(DemoPlugin, StateRoundTripsInEveryForm) {
  for (const char* kind : {"bank", "program"}) {
    const Outcome r = host({"--program", "3", "--chunk-kind", kind, "--verify-chunk"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(contains(r.out, "saved again identical")) << r;
  }
  // A bank file (chunk form) written by one process loads in another.
  const std::string fxb = dir.file("demo.fxb");
  Outcome r = host({"--program", "5", "--save-chunk", fxb});
  ASSERT_EQ(r.status, 0) << r;
  const std::string bytes = read_text(fxb);
  ASSERT_GT(bytes.size(), 160u);
  EXPECT_EQ(bytes.substr(0, 4), "CcnK");
  EXPECT_EQ(bytes.substr(8, 4), "FBCh");
  EXPECT_EQ(bytes.substr(16, 4), "TWdm");
  r = host({"--load-chunk", fxb, "--info"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "  program 5: \"Saw Keys\"")) << r;
}

TEST_F(DemoPlugin, WritesItsDefaultSkinIntoTheDataFolder) {
  const Outcome r = host({"--info"});
  ASSERT_EQ(r.status, 0) << r;
  const std::string folder = dir.path().string() + "/.local/share/tonweaver/skins/default/";
  for (const char* file : {"global.txt", "knob_med.png", "knob_med.txt", "vslider_med.png",
                           "led.png", "bar_graph1.txt", "joystick_knob.png"})
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + file)) << file;
  EXPECT_NE(read_text(folder + "global.txt").find("FONT_CATEGORY control_label"),
            std::string::npos);
}

// Each start installs the skin anew only where it must: a missing file or one older than the
// library is written again from the skin the library carries, a file the user changed since
// is kept, and every other file is left as it is.
TEST_F(DemoPlugin, DefaultSkinIsRestoredButUserChangesKept) {
  ASSERT_EQ(host({"--info"}).status, 0);
  const std::string folder = dir.path().string() + "/.local/share/tonweaver/skins/default/";
  std::vector<uint8_t> block;
  ASSERT_EQ(resources::read_resource(kPlugin, kSkinResourceType, kDefaultSkinResourceId, block),
            resources::Status::ok);
  std::vector<SkinFile> carried;
  ASSERT_TRUE(unpack_skin_files(block, carried));
  ASSERT_GT(carried.size(), 10u);
  for (const SkinFile& f : carried) ASSERT_EQ(files::read_file(folder + f.name), f.bytes) << f.name;

  const auto libraryTime = std::filesystem::last_write_time(kPlugin);
  const std::string missing = carried[0].name, stale = carried[1].name, edited = carried[2].name;
  std::filesystem::remove(folder + missing);
  files::write_file_atomic(folder + stale, std::vector<uint8_t>{'o', 'l', 'd'});
  std::filesystem::last_write_time(folder + stale, libraryTime - std::chrono::hours(1));
  files::write_file_atomic(folder + edited, std::vector<uint8_t>{'m', 'i', 'n', 'e'});
  ASSERT_EQ(host({"--info"}).status, 0);
  EXPECT_EQ(files::read_file(folder + missing), carried[0].bytes);
  EXPECT_EQ(files::read_file(folder + stale), carried[1].bytes);
  EXPECT_EQ(files::read_file(folder + edited), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
  for (size_t i = 3; i < carried.size(); ++i)
    EXPECT_EQ(files::read_file(folder + carried[i].name), carried[i].bytes) << carried[i].name;
}

// The host's parameters are the demo's five "Slider" modules, in name order; each program has
// values of its own, and the cutoff moves the spectrum of what the plug-in plays.
TEST_F(DemoPlugin, HostParametersAreItsSliders) {
  Outcome r = host({"--info"});
  ASSERT_EQ(r.status, 0) << r;
  for (const char* line : {"parameters: 5\n", "  parameter 0: name \"Attack\" display \"1.00\"",
                           "  parameter 1: name \"Cutoff\" display \"8.00\"",
                           "  parameter 2: name \"Release\" display \"3.00\"",
                           "  parameter 3: name \"Resonance\" display \"3.00\"",
                           "  parameter 4: name \"Volume\" display \"8.00\""})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r;
  r = host({"--program", "7", "--info"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "  parameter 1: name \"Cutoff\" display \"9.00\"")) << r;

  // A bank saved after the host moved the cutoff restores it in another process.
  const std::string fxb = dir.file("moved.fxb");
  r = host({"--param", "1=0.25", "--save-chunk", fxb});
  ASSERT_EQ(r.status, 0) << r;
  r = host({"--load-chunk", fxb, "--info"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "  parameter 1: name \"Cutoff\" display \"2.50\"")) << r;

  // A3 through the low-pass filter: the tenth harmonic against the fundamental, with the
  // cutoff at 5 V (440 Hz) and at 9.5 V (about 10 kHz).
  auto harmonics = [&](const char* cutoff) {
    const std::string wav = dir.file(std::string("cutoff") + cutoff + ".wav");
    const Outcome o = host({"--render", wav, "--notes", "0:57:100:1.0", "--tail", "0.1", "--param",
                            std::string("1=") + cutoff});
    EXPECT_EQ(o.status, 0) << o;
    twhost::Audio audio;
    std::string error;
    EXPECT_TRUE(twhost::read_wav(wav, audio, error)) << error;
    if (audio.channels.empty() || audio.channels[0].size() < 44100) return 1.0;
    const std::span<const float> held(audio.channels[0].data() + 11025, 22050);
    return tw_test::dft_magnitude(held, 44100, 2200.0) / tw_test::dft_magnitude(held, 44100, 220.0);
  };
  const double dark = harmonics("0.5");
  const double bright = harmonics("0.95");
  EXPECT_GT(bright, 0.03) << "a saw's tenth harmonic is a tenth of its fundamental, unfiltered";
  EXPECT_LT(dark, bright / 20) << "dark " << dark << ", bright " << bright;
}

// The demo's editor: its rectangle is the project's panel size (the host program asks for it
// when a display is named; the plug-in opens none for that); a picture of it needs an X
// display, and without one the host program says so.
TEST_F(DemoPlugin, TellsItsEditorRectangleAndNeedsADisplayForAPicture) {
  std::optional<tw_test::ScopedEnv> display;
  display.emplace("DISPLAY", ":tw-no-server");
  Outcome r = host({"--info"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "flags: 0x139 (editor, replacing, chunks, synth, mono)\n")) << r;
  EXPECT_TRUE(contains(r.out, "editor: 480 x 300 (top 0, left 0, bottom 300, right 480)\n")) << r;
  display.reset();
  display.emplace("DISPLAY", std::nullopt);
  r = host({"--screenshot", dir.file("demo.png")});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_TRUE(contains(r.err, "no X display for the screenshot: DISPLAY is not set")) << r;
  EXPECT_FALSE(std::filesystem::exists(dir.file("demo.png")));
}

// What a host keeps of the demo is its settings: its bank and program chunks come out byte for
// byte the same before and after it has played (notes, chords and silence between; the output
// meter reading all along), as a host that compares chunks for a modified project expects.
TEST(DemoPluginState, ChunksStayTheSameAfterAudioPlays) {
  vsttest::TestHost host;
  vsttest::LoadedLibrary library(kPlugin);
  ASSERT_NE(library.entry(), nullptr);
  vsttest::Effect e(library.entry()(&vsttest::TestHost::callback));
  ASSERT_TRUE(e);
  e.dispatch(vst::effOpen);
  e.dispatch(vst::effSetProgram, 0, 2);
  auto chunk = [&](bool program) {
    void* data = nullptr;
    const intptr_t size = e.dispatch(vst::effGetChunk, program ? 1 : 0, 0, &data);
    EXPECT_GT(size, 0);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  const std::vector<uint8_t> bank = chunk(false), program = chunk(true);

  constexpr int32_t kBlock = 256;
  e.resume(44100.0f, kBlock);
  std::vector<std::vector<float>> in, out(2, std::vector<float>(kBlock));
  double loudest = 0.0;
  for (int32_t b = 0; b < 2000; ++b) {
    // Every 100 blocks a note or a chord for 60 blocks, then 40 blocks of release and silence.
    // (The host's events live until the block has run.)
    vsttest::EventBlock notes;
    if (b % 100 == 0 || b % 100 == 60) {
      for (uint8_t key : {57, 64, 69})
        if (key == 57 || (b / 100) % 2 == 1) notes.addMidi(5, b % 100 ? 0x80 : 0x90, key, 100);
      e.dispatch(vst::effProcessEvents, 0, 0, notes.events());
    }
    e.run(in, out, kBlock);
    loudest = std::max(loudest, tw_test::peak(out[0]));
    if (b % 10 == 0) e.dispatch(vst::effIdle);
  }
  EXPECT_GT(loudest, 0.1) << "it played";
  EXPECT_EQ(chunk(false), bank);
  EXPECT_EQ(chunk(true), program);
  // And once everything has gone quiet.
  for (int32_t b = 0; b < 400; ++b) {
    e.run(in, out, kBlock);
    if (b % 10 == 0) e.dispatch(vst::effIdle);
  }
  EXPECT_EQ(chunk(false), bank);
  EXPECT_EQ(chunk(true), program);
  e.suspend();
}
