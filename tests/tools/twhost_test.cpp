// The host program against our own test plug-ins (deterministic: exact pitch, sample-accurate
// note starts, known chunks) and the packer; the plug-ins are built from our interface header.

#include "platform/resources.h"
#include "platform/vst/vst_abi.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twdemo/demo_project.h"
#include "tools/twhost/analysis.h"
#include "tools/twhost/plugin.h"
#include "tools/twhost/wav_file.h"

#include <dlfcn.h>

#include <map>
#include <set>

using namespace tooltest;
using twhost::Audio;

namespace {

const std::string kHost = TW_TWHOST;
const std::string kPack = TW_TWPACK;
const std::string kSynth = TW_FAKE_SYNTH;
const std::string kGain = TW_FAKE_GAIN;

Audio read_audio(const std::string& path) {
  Audio audio;
  std::string error;
  EXPECT_TRUE(twhost::read_wav(path, audio, error)) << error;
  return audio;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Twhost : public ::testing::Test {
 protected:
  Outcome host(const std::vector<std::string>& args) {
    return run_program(kHost, args, dir.path());
  }
  Outcome pack(const std::vector<std::string>& args) {
    return run_program(kPack, args, dir.path());
  }
  TempDir dir;
};

// A Standard MIDI File: format 1, 96 ticks per quarter note; track 1 holds the tempo map
// (120 bpm, then 240 bpm from tick 192 = 1 s), track 2 two notes: A4 at tick 0 for a quarter,
// A5 at tick 288 (1 s + 96 ticks at 0.25 s per quarter = 1.25 s) for a quarter.
std::vector<uint8_t> two_tempo_midi_file() {
  auto be32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
  };
  std::vector<uint8_t> f = {'M', 'T', 'h', 'd'};
  be32(f, 6);
  f.insert(f.end(), {0, 1, 0, 2, 0, 96});
  const std::vector<uint8_t> tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us
                                      0x81, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0,
                                      0x90,  // +192: 250000 us
                                      0x00, 0xFF, 0x2F, 0x00};
  const std::vector<uint8_t> notes = {
      0x00, 0x90, 69,   100, 0x60, 69,   0,  // running status, velocity 0
      0x81, 0x40, 0x80, 81,  0x40,           // +192 (tick 288): note-off of nothing
      0x00, 0x90, 81,   100, 0x60, 0x80, 81, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  for (const auto* track : {&tempo, &notes}) {
    f.insert(f.end(), {'M', 'T', 'r', 'k'});
    be32(f, static_cast<uint32_t>(track->size()));
    f.insert(f.end(), track->begin(), track->end());
  }
  return f;
}

}  // namespace

TEST_F(Twhost, HelpAndUsageErrors) {
  for (const std::string& tool : {kHost, kPack}) {
    const Outcome help = run_program(tool, {"--help"}, dir.path());
    EXPECT_EQ(help.status, 0) << help;
    EXPECT_TRUE(contains(help.out, "usage:")) << help;
  }
  EXPECT_TRUE(contains(host({"--help"}).out, "--notes <list>"));
  EXPECT_TRUE(contains(pack({"--help"}).out, "--extract"));

  const std::pair<std::vector<std::string>, const char*> host_errors[] = {
      {{}, "no plug-in given"},
      {{kSynth, "--bogus"}, "unknown option --bogus"},
      {{kSynth, "--param", "1"}, "--param needs <index>=<value>"},
      {{kSynth, "--param", "0=1.5"}, "--param needs <index>=<value>"},
      {{kSynth, "--rate", "44,1"}, "--rate needs a rate"},
      {{kSynth, "--block", "0"}, "--block needs a size"},
      {{kSynth, "--notes", "0:60:100:1"}, "need --render"},
      {{kSynth, "--render", "x.wav", "--notes", "0:128:100:1"},
       "--notes: note 1 (\"0:128:100:1\"): key must be 0 to 127"},
      {{kSynth, "--render", "x.wav", "--notes", "0:60:100:1", "--midi", "a.mid"}, "not both"},
      {{kSynth, kGain}, "more than one plug-in"},
      {{kSynth, "--render", "x.wav", "--measure", "times"}, "--measure needs <from>:<to>"},
      {{kSynth, "--render", "x.wav", "--measure", "1:0.5"}, "--measure needs <from>:<to>"},
      {{kSynth, "--measure", "time"}, "--measure needs --render"},
      {{kSynth, "--screenshot"}, "--screenshot needs a file"},
      {{kSynth, "--wait", "100"}, "--wait, --click and --right-click need --screenshot"},
      {{kSynth, "--click", "1,2"}, "need --screenshot"},
      {{kSynth, "--screenshot", "x.png", "--wait", "1.5"}, "--wait needs milliseconds"},
      {{kSynth, "--screenshot", "x.png", "--wait", "-1"}, "--wait needs milliseconds"},
      {{kSynth, "--screenshot", "x.png", "--click", "10"}, "--click needs <x>,<y>"},
      {{kSynth, "--screenshot", "x.png", "--click", "10,y"}, "--click needs <x>,<y>"},
      {{kSynth, "--screenshot", "x.png", "--right-click", "-1,5"}, "--right-click needs <x>,<y>"},
      {{kSynth, "--screenshot", "x.png", "--right-click", "5,40000"}, "--right-click needs"},
  };
  for (const auto& [args, message] : host_errors) {
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_TRUE(contains(r.err, message)) << r;
  }
  const std::pair<std::vector<std::string>, const char*> pack_errors[] = {
      {{kSynth, "p.tw"}, "no output file"},
      {{kSynth, "-o", "x.so"}, "give a plug-in library and a project file"},
      {{"--extract", "-o", "x"}, "give one plug-in library"},
  };
  for (const auto& [args, message] : pack_errors) {
    const Outcome r = pack(args);
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_TRUE(contains(r.err, message)) << r;
  }

  // Failures of the plug-in or of files exit with 1 and say what failed.
  const std::pair<std::vector<std::string>, const char*> failures[] = {
      {{dir.file("missing.so")}, "cannot load"},
      {{"/usr/lib/x86_64-linux-gnu/libm.so.6"}, "no VST entry point (VSTPluginMain or main)"},
      {{kSynth, "--program", "4"}, "program 4 does not exist (the plug-in has 4)"},
      {{kSynth, "--param", "2=0.5"}, "parameter 2 does not exist (the plug-in has 2)"},
      {{kSynth, "--render", dir.file("o.wav"), "--midi", dir.file("none.mid")},
       "none.mid: cannot open"},
      {{kGain, "--save-chunk", dir.file("g.bin")}, "does not keep its state in chunks"},
      {{kSynth, "--render", dir.file("long.wav"), "--rate", "768000", "--duration", "86400"},
       "long.wav: too long for a WAV file (more than 4 GiB of samples)"},
  };
  for (const auto& [args, message] : failures) {
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(contains(r.err, message)) << r;
  }
  EXPECT_FALSE(fs::exists(dir.file("long.wav")));
}

// A plug-in named without a slash is the file in the current folder, not a library to look for
// on the library path.
TEST_F(Twhost, PluginByBareFileName) {
  fs::copy_file(kSynth, dir.file("my.so"));
  const Outcome r = run_program(kHost, {"my.so"}, dir.path(), false, dir.path());
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "path: my.so\nentry: VSTPluginMain\neffect name: Fake Synth\n")) << r;
  const Outcome missing = run_program(kHost, {"none.so"}, dir.path(), false, dir.path());
  EXPECT_EQ(missing.status, 1) << missing;
  EXPECT_TRUE(contains(missing.err, "cannot load none.so: ./none.so: cannot open")) << missing;
}

TEST_F(Twhost, PrintsEverythingThePluginTells) {
  const Outcome r = host({kSynth, "--info"});
  ASSERT_EQ(r.status, 0) << r;
  for (const char* line :
       {"entry: VSTPluginMain\n",
        "effect name: Fake Synth\n",
        "vendor: Tonweaver Tests\n",
        "product: no project\n",
        "vendor version: 1234\n",
        "vst version: 2400\n",
        "plug-in version: 3\n",
        "unique id: 'TwSn' (1417106286)\n",
        "category: 2 (synth)\n",
        "inputs: 0\n",
        "outputs: 2\n",
        "synth: yes\n",
        "flags: 0x130 (replacing, chunks, synth)\n",
        "editor: none\n",
        "can do receiveVstEvents: 1\n",
        "can do bypass: -1\n",  // -1 comes back sign-extended
        "parameters: 2\n",
        "parameter 0: name \"Gain\" display \"0.500\" label \"\" value 0.500000\n",
        "parameter 1: name \"Detune\" display \"+0\" label \"cents\" value 0.500000\n",
        "programs: 4 (current 0)\n",
        "program 0: \"Init\"\n",
        "program 3: \"Detuned\"\n"})
    EXPECT_TRUE(contains(r.out, line)) << line << "\n" << r;

  // Program and parameters are applied before the information is printed.
  const Outcome set = host({kSynth, "--program", "3", "--param", "0=0.25", "--param", "1=1"});
  ASSERT_EQ(set.status, 0) << set;
  EXPECT_TRUE(contains(set.out, "programs: 4 (current 3)\n")) << set;
  EXPECT_TRUE(contains(set.out, "parameter 0: name \"Gain\" display \"0.250\"")) << set;
  EXPECT_TRUE(contains(set.out, "parameter 1: name \"Detune\" display \"+100\"")) << set;

  const Outcome gain = host({kGain});  // information is the default action
  ASSERT_EQ(gain.status, 0) << gain;
  EXPECT_TRUE(contains(gain.out, "entry: VSTPluginMain\n")) << gain;
  EXPECT_TRUE(contains(gain.out, "synth: no\ninputs") || contains(gain.out, "synth: no\n")) << gain;
  EXPECT_TRUE(contains(gain.out, "inputs: 2\noutputs: 2\n")) << gain;
  EXPECT_TRUE(contains(gain.out, "program 0: \"Default\""))
      << gain;  // named through effGetProgramName
}

// Notes land on their exact frames at any block size, at their pitch and level; the host's time
// info follows the render (the plug-in complains on stderr otherwise), and MIDI sent back to the
// host is counted.
TEST_F(Twhost, RendersNotesAtTheirFramePitchAndLevel) {
  const std::string out = dir.file("notes.wav");
  const Outcome r = host({kSynth, "--render", out, "--rate", "48000", "--block", "100", "--notes",
                          "0.25:69:127:0.5, 1.0:81:127:0.25, 1.0:57:127:0.25:2", "--tail", "0.5"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(
      contains(r.out, "rendered 1.750 s (84000 frames, 840 blocks of 100 at 48000 Hz, 6 events)"))
      << r;
  EXPECT_FALSE(contains(r.out, "processing:")) << r;  // only with --measure
  EXPECT_TRUE(contains(r.out, "the plug-in sent 3 MIDI events")) << r;
  EXPECT_EQ(r.err, "") << r;

  const Audio audio = read_audio(out);
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_EQ(audio.frames(), 84000u);
  EXPECT_EQ(audio.sample_rate, 48000);
  const std::vector<float>& left = audio.channels[0];
  EXPECT_EQ(left, audio.channels[1]);
  EXPECT_EQ(first_above(left, 0), 12000u);  // 0.25 s
  EXPECT_NEAR(fundamental(left, 14000, 8192, 48000), 440.0, 0.2);
  EXPECT_NEAR(peak(left, 12000, 24000), 0.5f, 0.01f);  // velocity 127 at the program's gain 0.5
  EXPECT_EQ(peak(left, 36000 + 256, 48000 - 36256), 0.0f);  // released after 256 samples
  // Two notes an octave and a half apart together: A5 and A3 sum to a period of A3.
  EXPECT_EQ(first_above(std::vector<float>(left.begin() + 40000, left.end()), 0) + 40000, 48000u);
  EXPECT_NEAR(fundamental(left, 48500, 8192, 48000, 100), 220.0, 0.2);

  // 16-bit output is the float render rounded. --measure time adds the time inside the
  // plug-in and the real-time factor (the values depend on the machine).
  const std::string out16 = dir.file("notes16.wav");
  const Outcome timed =
      host({kSynth, "--render", out16, "--rate", "48000", "--block", "100", "--format", "pcm16",
            "--notes", "0.25:69:127:0.5, 1.0:81:127:0.25, 1.0:57:127:0.25:2", "--tail", "0.5",
            "--measure", "time"});
  ASSERT_EQ(timed.status, 0) << timed;
  EXPECT_TRUE(contains(timed.out, "s in the plug-in for 1.750 s of audio, real-time factor "))
      << timed;
  EXPECT_TRUE(contains(timed.out, "; the render took ")) << timed;
  EXPECT_FALSE(contains(timed.out, "measured ")) << timed;  // no stretch to measure
  const Audio pcm = read_audio(out16);
  ASSERT_EQ(pcm.frames(), audio.frames());
  for (size_t i = 0; i < pcm.frames(); i += 7)
    ASSERT_NEAR(pcm.channels[0][i], std::lround(left[i] * 32767.0) / 32768.0, 1e-6) << i;
}

TEST_F(Twhost, MidiFileFollowsItsTempoMap) {
  const std::string midi = dir.file("tempo.mid");
  write_bytes(midi, two_tempo_midi_file());
  const std::string out = dir.file("midi.wav");
  const Outcome r =
      host({kSynth, "--render", out, "--midi", midi, "--block", "64", "--tail", "0.25"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "rendered 1.750 s")) << r;  // the last event at 1.5 s, plus the tail
  EXPECT_EQ(r.err, "") << r;
  const Audio audio = read_audio(out);
  const std::vector<float>& x = audio.channels[0];
  EXPECT_EQ(first_above(x, 0), 0u);
  EXPECT_NEAR(fundamental(x, 1000, 8192, 44100), 440.0, 0.2);
  EXPECT_EQ(peak(x, 22050 + 256, 55125 - 22050 - 256),
            0.0f);  // quarter note at 120 bpm, then silence
  EXPECT_EQ(first_above(std::vector<float>(x.begin() + 30000, x.end()), 0) + 30000,
            55125u);  // 1.25 s
  EXPECT_NEAR(fundamental(x, 56000, 4096, 44100), 880.0, 0.5);

  // A damaged file is refused with a clear error.
  std::vector<uint8_t> cut = two_tempo_midi_file();
  cut.resize(cut.size() - 10);
  write_bytes(midi, cut);
  const Outcome bad = host({kSynth, "--render", out, "--midi", midi});
  EXPECT_EQ(bad.status, 1) << bad;
  EXPECT_TRUE(contains(bad.err, "tempo.mid: track 2 is truncated")) << bad;
}

// Input is fed to an effect as it is: with gain 0.5 the output is exactly half of it. A mono
// input feeds both inputs. A plug-in without a replacing process is run through its
// accumulating one into cleared buffers.
TEST_F(Twhost, EffectProcessesItsInputExactly) {
  Audio input;
  input.sample_rate = 32000;
  input.channels.assign(2, std::vector<float>(16000));
  for (size_t i = 0; i < 16000; ++i) {
    input.channels[0][i] = static_cast<float>(0.8 * std::sin(i * 0.05));
    input.channels[1][i] = static_cast<float>(0.3 * std::cos(i * 0.011));
  }
  std::string error;
  const std::string in = dir.file("in.wav");
  ASSERT_TRUE(twhost::write_wav(in, input, twhost::WavFormat::float32, error)) << error;
  const std::string out = dir.file("out.wav");
  const Outcome r = host({kGain, "--input", in, "--render", out, "--param", "0=0.25", "--block",
                          "333", "--tail", "0"});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "at 32000 Hz")) << r;  // the input's rate is the default
  const Audio audio = read_audio(out);
  ASSERT_EQ(audio.channels.size(), 2u);
  ASSERT_EQ(audio.frames(), 16000u);
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < 16000; ++i)
      ASSERT_EQ(audio.channels[c][i], input.channels[c][i] * 0.5f) << c << " " << i;

  Audio mono = input;
  mono.channels.resize(1);
  ASSERT_TRUE(twhost::write_wav(in, mono, twhost::WavFormat::pcm16, error)) << error;
  ASSERT_EQ(host({kGain, "--input", in, "--render", out, "--tail", "0.1"}).status, 0);
  const Audio both = read_audio(out);
  ASSERT_EQ(both.frames(), 16000u + 3200u);
  EXPECT_EQ(both.channels[0], both.channels[1]);
  EXPECT_NEAR(both.channels[0][100], mono.channels[0][100], 1.0 / 32768);
  EXPECT_EQ(peak(both.channels[0], 16000), 0.0f);

  const Outcome rate = host({kGain, "--input", in, "--render", out, "--rate", "44100"});
  EXPECT_EQ(rate.status, 1) << rate;
  EXPECT_TRUE(contains(rate.err, "the input is at 32000 Hz, the render at 44100 Hz")) << rate;
}

// A 16-bit render that goes above full scale says how many samples it clipped; a float file
// keeps them, and a render within full scale says nothing.
TEST_F(Twhost, ASixteenBitRenderThatClipsSaysSo) {
  Audio input;
  input.sample_rate = 44100;
  input.channels.assign(1, std::vector<float>(4410));
  for (size_t i = 0; i < 4410; ++i)
    input.channels[0][i] = static_cast<float>(0.8 * std::sin(i * 0.05));
  std::string error;
  const std::string in = dir.file("in.wav");
  ASSERT_TRUE(twhost::write_wav(in, input, twhost::WavFormat::float32, error)) << error;
  const std::string out = dir.file("out.wav");
  const auto render = [&](const char* gain, const char* format) {
    return host({kGain, "--input", in, "--render", out, "--param", std::string("0=") + gain,
                 "--format", format, "--tail", "0"});
  };
  const Outcome loud = render("1", "pcm16");  // gain 2: peaks at 1.6
  ASSERT_EQ(loud.status, 0) << loud;
  EXPECT_TRUE(
      contains(loud.out, "above full scale were clipped in the 16-bit file (peak +4.1 dBFS)"))
      << loud;
  const Audio clipped = read_audio(out);
  EXPECT_NEAR(peak(clipped.channels[0]), 1.0f, 1e-4f);
  for (const auto& [gain, format] : {std::pair{"1", "float"}, std::pair{"0.5", "pcm16"}}) {
    const Outcome quiet = render(gain, format);
    ASSERT_EQ(quiet.status, 0) << quiet;
    EXPECT_FALSE(contains(quiet.out, "clipped")) << quiet;
  }
}

// Long renders draw a progress bar on stderr, but only when stderr is a terminal (here one made
// by script(1)) and not when told not to.
TEST_F(Twhost, ProgressBarOnlyOnATerminal) {
  const std::string out = dir.file("long.wav");
  const std::vector<std::string> args = {kSynth,        "--render", out, "--notes",
                                         "0:60:100:12", "--tail",   "0"};
  const Outcome plain = host(args);
  ASSERT_EQ(plain.status, 0) << plain;
  EXPECT_FALSE(contains(plain.err, "rendering [")) << plain;

  std::string command = kHost;
  for (const std::string& a : args) command += " '" + a + "'";
  if (!fs::exists("/usr/bin/script"))
    GTEST_SKIP() << "script(1) (package bsdutils) is not installed";
  const Outcome tty = run_program("/usr/bin/script", {"-qec", command, "/dev/null"}, dir.path());
  ASSERT_EQ(tty.status, 0) << tty;
  EXPECT_TRUE(
      contains(tty.out, "rendering [........................................]   0%  0.0 / 12.0 s"))
      << tty;
  EXPECT_TRUE(contains(
      tty.out, "rendering [########################################] 100%  12.0 / 12.0 s\r\n"))
      << tty;
  EXPECT_TRUE(contains(tty.out, "rendered 12.000 s")) << tty;

  const Outcome quiet =
      run_program("/usr/bin/script", {"-qec", command + " --no-progress", "/dev/null"}, dir.path());
  ASSERT_EQ(quiet.status, 0) << quiet;
  EXPECT_FALSE(contains(quiet.out, "rendering [")) << quiet;
  EXPECT_TRUE(contains(quiet.out, "rendered 12.000 s")) << quiet;
}

// Chunks of a bank and of a program, raw and in program and bank files, restore the state in a
// new process; the round-trip check passes for chunk and for parameter-form plug-ins.
TEST_F(Twhost, StateRoundTrips) {
  for (const char* kind : {"bank", "program"}) {
    const Outcome r = host({kSynth, "--verify-chunk", "--chunk-kind", kind, "--program", "1"});
    ASSERT_EQ(r.status, 0) << r;
    EXPECT_TRUE(contains(r.out, std::string("state round trip (") + kind + ", chunk): ")) << r;
    EXPECT_TRUE(contains(r.out, "saved again identical, 2 of 2 parameters moved, 2 restored: ok"))
        << r;
  }
  const Outcome params = host({kGain, "--verify-chunk", "--param", "0=0.9"});
  ASSERT_EQ(params.status, 0) << params;
  EXPECT_TRUE(contains(params.out,
                       "state round trip (bank, parameters): 216 bytes, saved again identical, "
                       "1 of 1 parameters moved, 1 restored: ok"))
      << params;

  struct Case {
    const char* file;
    const char* kind;
    const char* expect;  // after loading into a fresh instance
  };
  const Case cases[] = {
      {"state.fxb", "bank", "programs: 4 (current 2)"},
      {"state.bin", "bank", "programs: 4 (current 2)"},
      {"state.fxp", "program", "programs: 4 (current 0)"},
      {"state.chunk", "program", "programs: 4 (current 0)"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.file(c.file);
    const Outcome save = host({kSynth, "--program", "2", "--param", "0=0.3", "--save-chunk", file,
                               "--chunk-kind", c.kind});
    ASSERT_EQ(save.status, 0) << save;
    EXPECT_TRUE(contains(save.out, "saved state to " + file)) << save;
    const Outcome load = host({kSynth, "--load-chunk", file, "--chunk-kind", c.kind, "--info"});
    ASSERT_EQ(load.status, 0) << c.file << load;
    EXPECT_TRUE(contains(load.out, c.expect)) << c.file << load;
    EXPECT_TRUE(contains(load.out, "parameter 0: name \"Gain\" display \"0.300\""))
        << c.file << load;
    EXPECT_TRUE(contains(load.out, "program 2: \"Loud\"")) << c.file << load;
  }
  // The program file carries its name; the bank file is a chunk bank file.
  const std::string fxp = read_text(dir.file("state.fxp"));
  EXPECT_EQ(fxp.substr(0, 4), "CcnK");
  EXPECT_EQ(fxp.substr(8, 4), "FPCh");
  EXPECT_EQ(fxp.substr(28, 5), std::string("Loud\0", 5));
  EXPECT_EQ(read_text(dir.file("state.fxb")).substr(8, 4), "FBCh");

  // A parameter-form program file of the effect.
  const std::string gain_fxp = dir.file("gain.fxp");
  ASSERT_EQ(host({kGain, "--param", "0=0.125", "--save-chunk", gain_fxp}).status, 0);
  EXPECT_EQ(read_text(gain_fxp).substr(8, 4), "FxCk");
  const Outcome gain = host({kGain, "--load-chunk", gain_fxp, "--info"});
  ASSERT_EQ(gain.status, 0) << gain;
  EXPECT_TRUE(contains(gain.out, "parameter 0: name \"Gain\" display \"0.25\"")) << gain;

  // Files that do not fit are refused.
  std::string fxb = read_text(dir.file("state.fxb"));
  write_bytes(dir.file("cut.fxb"), std::vector<uint8_t>(fxb.begin(), fxb.end() - 20));
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{kSynth, "--load-chunk", dir.file("cut.fxb")}, "cut.fxb: truncated chunk"},
      {{kGain, "--load-chunk", dir.file("state.fxb")},
       "the file is for the plug-in 'TwSn', this one is 'TwGn'"},
      {{kSynth, "--load-chunk", gain_fxp},
       "the file is for the plug-in 'TwGn', this one is 'TwSn'"},
      {{kSynth, "--load-chunk", dir.file("notes.txt")}, "notes.txt: cannot open"},
  };
  for (const auto& [args, message] : refused) {
    const Outcome r = host(args);
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_TRUE(contains(r.err, message)) << r;
  }
}

// A state the plug-in does not take fails the run with the plug-in's refusal, raw or inside a
// program file; the plug-in keeps the state it had. An empty file is refused before the plug-in
// sees it.
TEST_F(Twhost, StateThePluginDoesNotTakeIsRefused) {
  std::vector<uint8_t> noise(300);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  write_bytes(dir.file("random.bin"), noise);
  write_bytes(dir.file("empty.bin"), {});
  // A program file in chunk form around the noise, for the fake synth.
  const std::string fxp = dir.file("synth.fxp");
  ASSERT_EQ(host({kSynth, "--save-chunk", fxp}).status, 0);
  std::string file = read_text(fxp);
  std::vector<uint8_t> wrapped(file.begin(), file.begin() + 60);
  wrapped.insert(wrapped.end(), noise.begin(), noise.end());
  for (int i = 0; i < 4; ++i) wrapped[56 + i] = static_cast<uint8_t>(noise.size() >> (24 - 8 * i));
  write_bytes(dir.file("random.fxp"), wrapped);

  const std::string plugin = TW_PLUGIN;
  struct Case {
    std::string plugin;
    std::string file;
    const char* kind;
    std::string message;
  };
  const std::string refused = "the plug-in did not take the state (it answered ";
  const Case cases[] = {
      {kSynth, dir.file("random.bin"), "bank", "random.bin: " + refused + "0"},
      {kSynth, dir.file("random.bin"), "program", "random.bin: " + refused + "0"},
      {kSynth, dir.file("random.fxp"), "program", "random.fxp: " + refused + "0"},
      {kSynth, dir.file("empty.bin"), "bank", "empty.bin: the file is empty"},
      {plugin, dir.file("random.bin"), "bank", "random.bin: " + refused + "0"},
      {plugin, dir.file("random.bin"), "program", "random.bin: " + refused + "0"},
      {plugin, dir.file("empty.bin"), "program", "empty.bin: the file is empty"},
  };
  for (const Case& c : cases) {
    const Outcome r = host({c.plugin, "--load-chunk", c.file, "--chunk-kind", c.kind});
    EXPECT_EQ(r.status, 1) << c.file << " " << c.kind << "\n" << r;
    EXPECT_TRUE(contains(r.err, c.message)) << c.message << "\n" << r;
    EXPECT_FALSE(contains(r.out, "loaded state")) << r;
  }
  // The plug-in's own state loads, also where it equals the state the plug-in already has.
  const std::string own = dir.file("own.bin");
  ASSERT_EQ(host({plugin, "--save-chunk", own}).status, 0);
  const Outcome same = host({plugin, "--load-chunk", own});
  EXPECT_EQ(same.status, 0) << same;
  EXPECT_TRUE(contains(same.out, "loaded state from " + own)) << same;
}

// --measure finds the pitch from C1 to C8 (20 Hz up to 0.45 of the rate), at the common rate and
// at the highest one.
TEST_F(Twhost, MeasuresPitchAcrossTheKeyboard) {
  for (const char* rate : {"44100", "768000"}) {
    const Outcome r =
        host({kSynth, "--render", dir.file("keys.wav"), "--rate", rate, "--notes",
              "0:24:100:0.5,0.5:108:100:0.5,1.0:69:100:0.5", "--tail", "0", "--measure", "0.1:0.45",
              "--measure", "0.6:0.95", "--measure", "1.1:1.45", "--measure", "1.6:2.0"});
    ASSERT_EQ(r.status, 0) << r;
    for (const char* pitch : {"pitch 32.70 Hz (C1 +0 cents)", "Hz (C8 ", "pitch 440.00 Hz (A4 +0"})
      EXPECT_TRUE(contains(r.out, pitch)) << rate << " " << pitch << "\n" << r;
    EXPECT_TRUE(contains(r.out, "2.000 s: rms -inf dBFS, peak -inf dBFS, pitch none")) << r;
    EXPECT_TRUE(contains(r.out, ": 2 channels, peak")) << r;
    EXPECT_TRUE(contains(r.out, "processing: ")) << r;  // measuring also times the plug-in
  }
}

// The pitch measure on its own: sines across the search range at several rates, a rich tone
// without octave errors, and no pitch where two periods do not fit.
TEST(Fundamental, SearchesFrom20HzToNearHalfTheRate) {
  struct Case {
    double rate;
    double frequency;
    bool saw;
    double seconds;
    double tolerance;  // relative
  };
  const Case cases[] = {
      {44100, 20.6, false, 0.5, 0.002},    {44100, 32.703, false, 0.3, 0.001},
      {44100, 4186.0, false, 0.2, 0.002},  {44100, 15000.0, false, 0.2, 0.01},
      {48000, 110.0, true, 0.2, 0.001},    {768000, 32.703, false, 0.5, 0.001},
      {768000, 4186.0, false, 0.2, 0.001}, {1000, 25.0, false, 2.0, 0.002},
  };
  for (const Case& c : cases) {
    std::vector<float> x(static_cast<size_t>(c.seconds * c.rate));
    for (size_t i = 0; i < x.size(); ++i) {
      const double phase = std::fmod(c.frequency * static_cast<double>(i) / c.rate, 1.0);
      x[i] = static_cast<float>(c.saw ? 0.5 - phase : 0.5 * std::sin(2 * M_PI * phase));
    }
    EXPECT_NEAR(fundamental(x, 0, x.size(), c.rate), c.frequency, c.frequency * c.tolerance)
        << c.rate << " Hz, " << c.frequency << " Hz";
  }
  // 25 Hz for 70 ms: fewer than two periods.
  std::vector<float> short_tone(3087);
  for (size_t i = 0; i < short_tone.size(); ++i)
    short_tone[i] = static_cast<float>(std::sin(2 * M_PI * 25.0 * static_cast<double>(i) / 44100));
  EXPECT_EQ(fundamental(short_tone, 0, short_tone.size(), 44100), 0.0);
  EXPECT_EQ(fundamental(std::vector<float>(4410, 0.25f), 0, 4410, 44100), 0.0);  // no period
}

// The packer reads a project the way the plug-in will and packs only what the plug-in takes,
// and only into the plug-in library; the packed library is a plug-in that plays its project.
TEST_F(Twhost, PacksOnlyWhatThePluginTakesIntoThePluginLibrary) {
  const std::string bare = TW_PLUGIN_BARE;
  const std::string demo = TW_DEMO_PROJECT;
  const std::string packed = dir.file("my-synth.so");
  const Outcome r = pack({bare, demo, "-o", packed});
  ASSERT_EQ(r.status, 0) << r;
  EXPECT_TRUE(contains(r.out, "packed " + demo + " (")) << r;
  EXPECT_TRUE(fs::status(packed).permissions() == fs::status(bare).permissions());
  const Outcome info = host({packed, "--info", "--render", dir.file("a.wav"), "--notes",
                             "0:69:100:0.5", "--measure", "0.1:0.4"});
  ASSERT_EQ(info.status, 0) << info;
  EXPECT_TRUE(contains(info.out, "programs: 8 (current 0)")) << info;
  EXPECT_TRUE(contains(info.out, "(A4 ")) << info;

  // Stored scrambled; read back plain.
  std::vector<uint8_t> raw;
  ASSERT_EQ(resources::read_resource(packed, "TW1", 165, raw), resources::Status::ok);
  EXPECT_NE(std::string(raw.begin(), raw.end()), read_text(demo));
  const std::string extracted = dir.file("extracted.tw1");
  const Outcome ex = pack({"--extract", packed, "-o", extracted});
  ASSERT_EQ(ex.status, 0) << ex;
  EXPECT_EQ(read_text(extracted), read_text(demo));

  // Packing again replaces the project, in place: a plug-in of its own name and id.
  const std::string own = dir.file("own.tw1");
  const Outcome demo_run = run_program(
      TW_TWDEMO, {"--no-programs", "--name", "My Synth", "--id", "MySy", "-o", own}, dir.path());
  ASSERT_EQ(demo_run.status, 0) << demo_run;
  ASSERT_EQ(pack({packed, own, "-o", packed}).status, 0);
  const Outcome mine = host({packed});
  for (const char* line :
       {"effect name: My Synth\n", "unique id: 'MySy' (", "programs: 1 (current 0)\n"})
    EXPECT_TRUE(contains(mine.out, line)) << line << "\n" << mine;

  // What the plug-in would refuse is refused with the plug-in's own message, and foreign
  // libraries take no project; nothing is written then.
  std::vector<uint8_t> noise(2000);
  uint32_t seed = 99;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  write_bytes(dir.file("random.tw1"), noise);
  const std::string text = "Just a text file.\n";
  write_bytes(dir.file("text.tw1"), std::vector<uint8_t>(text.begin(), text.end()));
  const std::string whole = read_text(demo);
  write_bytes(dir.file("cut.tw1"), std::vector<uint8_t>(whole.begin(), whole.begin() + 300));
  // Versions 120000, 999999 and 1000000.
  write_bytes(dir.file("newer.tw1"), {0xC0, 0xD4, 0x01, 0x00});
  write_bytes(dir.file("largest.tw1"), {0x3F, 0x42, 0x0F, 0x00});
  write_bytes(dir.file("huge.tw1"), {0x40, 0x42, 0x0F, 0x00, 0, 0, 0, 0});
  write_bytes(dir.file("negative.tw1"), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
  write_bytes(dir.file("short.tw1"), {0xC0, 0xD4, 0x01});
  write_bytes(dir.file("empty.tw1"), {});
  write_bytes(dir.file("no-container.tw1"), projectkit::ProjectBuilder().bytes());
  const std::string out = dir.file("out.so");
  const std::string refused = ": the plug-in would refuse this project: out: ";
  const std::pair<std::vector<std::string>, std::string> failures[] = {
      // Files that do not begin with a version number are no projects, not newer ones.
      {{bare, dir.file("random.tw1"), "-o", out},
       "twpack: " + dir.file("random.tw1") +
           ": not a Tonweaver project (it does not begin with a version number)\n"},
      {{bare, dir.file("text.tw1"), "-o", out}, "text.tw1: not a Tonweaver project ("},
      {{bare, dir.file("huge.tw1"), "-o", out}, "huge.tw1: not a Tonweaver project ("},
      {{bare, dir.file("negative.tw1"), "-o", out}, "negative.tw1: not a Tonweaver project ("},
      {{bare, dir.file("short.tw1"), "-o", out}, "short.tw1: not a Tonweaver project ("},
      {{bare, dir.file("cut.tw1"), "-o", out},
       "cut.tw1" + refused + "The embedded project cannot be read ("},
      {{bare, dir.file("newer.tw1"), "-o", out},
       "newer.tw1: the plug-in would refuse this project: Load Cancelled.  File created by a newer "
       "version of Tonweaver (V1200.00)."},
      {{bare, dir.file("largest.tw1"), "-o", out},
       "File created by a newer version of Tonweaver (V9999.99)."},
      {{bare, dir.file("empty.tw1"), "-o", out}, "empty.tw1: the project file is empty"},
      {{bare, dir.file("no-container.tw1"), "-o", out},
       "no-container.tw1: the plug-in would refuse this project: the project has no container for "
       "the host to play"},
      {{bare, dir.file("missing.tw1"), "-o", out}, "missing.tw1: cannot open"},
      {{kSynth, demo, "-o", out}, kSynth + ": not the plug-in library"},
      {{"/usr/lib/x86_64-linux-gnu/libm.so.6", demo, "-o", out}, "not the plug-in library"},
      {{dir.file("text.tw1"), demo, "-o", out}, "not an ELF file"},
      {{"--extract", kSynth, "-o", extracted}, kSynth + ": the library carries no project"},
      {{"--extract", bare, "-o", extracted}, bare + ": the library carries no project"},
  };
  for (const auto& [args, message] : failures) {
    const Outcome f = pack(args);
    EXPECT_EQ(f.status, 1) << f;
    EXPECT_TRUE(contains(f.err, message)) << message << "\n" << f;
    EXPECT_FALSE(fs::exists(out));
  }
}

// A WAV file embedded in the project plays through the packed plug-in when the data folder has
// no file of that name: "Wave Player" at 5 V plays it sample by sample at half its level.
TEST_F(Twhost, AWaveFileEmbeddedInTheProjectPlays) {
  Audio sound;
  sound.sample_rate = 44100;
  sound.channels.assign(2, std::vector<float>(20000));
  for (size_t i = 0; i < 20000; ++i) {
    sound.channels[0][i] = std::round(20000 * std::sin(i * 0.03)) / 32768.0f;
    sound.channels[1][i] = std::round(9000 * std::cos(i * 0.007)) / 32768.0f;
  }
  projectkit::ProjectBuilder b;
  auto& c = b.container(u"Player");
  CUG* player = c.module(u"Wave Player");
  c.set(player, u"File Name", u"drums\\Embedded.WAV");
  c.output(player, u"Left Out");
  c.output(player, u"Right Out");
  b.embed(u"embedded.wav", twhost::encode_wav(sound, twhost::WavFormat::float32));
  write_bytes(dir.file("player.tw1"), b.bytes());
  const std::string plugin = dir.file("player.so");
  ASSERT_EQ(pack({TW_PLUGIN_BARE, dir.file("player.tw1"), "-o", plugin}).status, 0);
  const std::string out = dir.file("played.wav");
  const Outcome r = host({plugin, "--render", out, "--rate", "44100", "--duration", "0.6"});
  ASSERT_EQ(r.status, 0) << r;
  const Audio played = read_audio(out);
  ASSERT_EQ(played.channels.size(), 2u);
  ASSERT_GE(played.frames(), 20000u);
  for (size_t ch = 0; ch < 2; ++ch)
    for (size_t i = 0; i < 20000; ++i)
      ASSERT_EQ(played.channels[ch][i], sound.channels[ch][i] * 0.5f) << ch << " " << i;
  EXPECT_EQ(peak(played.channels[0], 24096), 0.0f);  // silent once the data has ended
}

// A Standard MIDI File embedded in the project drives the demo synthesizer through "MIDI
// Player" in the packed plug-in, with no MIDI from the host: its notes sound at their pitches.
TEST_F(Twhost, AnEmbeddedMidiFilePlaysTheDemoSynthesizer) {
  // 120 bpm, 96 ticks per quarter: a note every half second, each held for 0.4 s.
  const int keys[] = {69, 76, 81, 72};
  std::vector<uint8_t> track;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t key = static_cast<uint8_t>(keys[i]);
    track.insert(track.end(), {static_cast<uint8_t>(i == 0 ? 0x00 : 0x13), 0x90, key, 100, 0x4D,
                               0x80, key, 0x40});  // on at i * 96 ticks, off 77 ticks later
  }
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {
      'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(track.size())};
  file.insert(file.end(), track.begin(), track.end());

  projectkit::ProjectBuilder b;
  demo::DemoOptions options;
  options.programs = false;
  options.midiFile = u"tune.mid";
  demo::build_demo_project(b, options);
  b.embed(u"tune.mid", file);
  write_bytes(dir.file("tune.tw1"), b.bytes());
  const std::string plugin = dir.file("tune.so");
  ASSERT_EQ(pack({TW_PLUGIN_BARE, dir.file("tune.tw1"), "-o", plugin}).status, 0);
  const std::string out = dir.file("tune.wav");
  const Outcome r = host({plugin, "--render", out, "--rate", "44100", "--duration", "2.2"});
  ASSERT_EQ(r.status, 0) << r;
  const Audio played = read_audio(out);
  ASSERT_FALSE(played.channels.empty());
  const auto& x = played.channels[0];
  for (size_t i = 0; i < 4; ++i) {
    const double expected = 440.0 * std::pow(2.0, (keys[i] - 69) / 12.0);
    const size_t from = static_cast<size_t>((0.5 * static_cast<double>(i) + 0.1) * 44100);
    const double f = twhost::fundamental(x, from, 8820, 44100);
    EXPECT_NEAR(f, expected, expected * 0.003) << "note " << i;
  }
}

// The demo packed by the tools with sixteen voices, written plain and with its mix at 2.5 V
// ("--mix"): the same chord renders a quarter as loud, sample for sample (a power of two). (Over
// the reference workload's minute the plain demo peaks near 2.0, the mixed one near 0.54.) A
// level out of range is refused.
TEST_F(Twhost, TheDemosMixLevelScalesSixteenVoicesBelowFullScale) {
  std::string notes;
  for (int k = 48; k < 64; ++k)
    notes += (notes.empty() ? "0:" : ",0:") + std::to_string(k) + ":100:0.5";
  std::vector<float> rendered[2];
  for (int mixed = 0; mixed < 2; ++mixed) {
    const std::string name = mixed ? "mixed" : "plain";
    std::vector<std::string> args = {"--polyphony", "16", "--no-programs", "-o",
                                     dir.file(name + ".tw1")};
    if (mixed) args.insert(args.end(), {"--mix", "2.5"});
    const Outcome d = run_program(TW_TWDEMO, args, dir.path());
    ASSERT_EQ(d.status, 0) << d;
    const std::string plugin = dir.file(name + ".so");
    ASSERT_EQ(pack({TW_PLUGIN_BARE, dir.file(name + ".tw1"), "-o", plugin}).status, 0);
    const Outcome r =
        host({plugin, "--render", dir.file(name + ".wav"), "--notes", notes, "--duration", "0.6"});
    ASSERT_EQ(r.status, 0) << r;
    rendered[mixed] = read_audio(dir.file(name + ".wav")).channels.at(0);
  }
  const std::vector<float>& plain = rendered[0];
  const std::vector<float>& mixed = rendered[1];
  ASSERT_EQ(plain.size(), mixed.size());
  EXPECT_GT(peak(plain), 0.9f);
  for (size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(mixed[i], plain[i] * 0.25f) << i;

  for (const char* bad : {"11", "-1", "loud", ""}) {
    const Outcome d = run_program(TW_TWDEMO, {"-o", dir.file("bad.tw1"), "--mix", bad}, dir.path());
    EXPECT_EQ(d.status, 2) << bad;
    EXPECT_TRUE(contains(d.err, "--mix takes a level from 0 to 10 volts")) << d;
  }
}

// Several plug-ins loaded at once in one process (the same library twice, and another): each
// one's calls reach its own host object, also after another is unloaded.
TEST(PluginLoader, EachPluginReachesItsOwnHost) {
  twhost::Plugin a, b, c;
  std::string error;
  ASSERT_TRUE(a.load(kSynth, 44100, 512, error)) << error;
  ASSERT_TRUE(b.load(kSynth, 48000, 256, error)) << error;
  ASSERT_TRUE(c.load(kGain, 44100, 512, error)) << error;
  ASSERT_NE(a.effect(), b.effect());
  a.dispatch(vst::effMainsChanged, 0, 1);  // the synth asks its host for MIDI on resume
  EXPECT_TRUE(a.wants_midi());
  EXPECT_FALSE(b.wants_midi());
  a.unload();
  c.unload();
  b.dispatch(vst::effMainsChanged, 0, 1);
  EXPECT_TRUE(b.wants_midi());
  EXPECT_EQ(b.entryName(), std::string("VSTPluginMain"));
}

// A plug-in library built with our entry macro and export map exports its two entries and
// nothing else, and both entries work; a host that answers version 0 gets nothing.
TEST(PluginExports, OnlyTheTwoEntryPoints) {
  for (const std::string& path : {kSynth, kGain, std::string(TW_PLUGIN)}) {
    std::vector<uint8_t> symbols, names;
    ASSERT_EQ(resources::read_section(path, ".dynsym", symbols), resources::Status::ok);
    ASSERT_EQ(resources::read_section(path, ".dynstr", names), resources::Status::ok);
    std::set<std::string> exported;
    for (size_t at = 24; at + 24 <= symbols.size(); at += 24) {  // entry 0 is the null symbol
      uint32_t name = 0;
      uint16_t section = 0;
      std::memcpy(&name, &symbols[at], 4);
      std::memcpy(&section, &symbols[at + 6], 2);
      const uint8_t binding = symbols[at + 4] >> 4;
      if (section == 0 || (binding != 1 && binding != 2) || name >= names.size())
        continue;  // undefined or local
      exported.insert(reinterpret_cast<const char*>(&names[name]));
    }
    EXPECT_EQ(exported, (std::set<std::string>{"VSTPluginMain", "main"})) << path;

    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const char* entry_name : {"VSTPluginMain", "main"}) {
      auto entry = reinterpret_cast<vst::PluginEntryProc>(::dlsym(library, entry_name));
      ASSERT_NE(entry, nullptr) << entry_name;
      static int32_t version = 0;
      const vst::HostCallback host = [](vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*,
                                        float) -> intptr_t {
        return opcode == vst::audioMasterVersion ? version : 0;
      };
      version = 0;
      EXPECT_EQ(entry(host), nullptr);
      version = 2400;
      vst::AEffect* effect = entry(host);
      ASSERT_NE(effect, nullptr);
      EXPECT_EQ(effect->magic, vst::kEffectMagic);
      EXPECT_TRUE(effect->uniqueID == vst::fourcc("TwSn") ||
                  effect->uniqueID == vst::fourcc("TwGn") ||
                  effect->uniqueID == vst::fourcc("TWdm"));
      effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0);
    }
    ::dlclose(library);
  }
}

namespace {

// A render of a project whose "Wave Player" names a file that is not there: twhost idles the
// plug-in after the render, so the plug-in's message about the file is printed.
TEST_F(Twhost, ARenderThatCouldNotOpenItsFileSaysSo) {
  projectkit::ProjectBuilder b;
  auto& c = b.container(u"Player");
  CUG* player = c.module(u"Wave Player", u"Player");
  c.set(player, u"File Name", u"missing");
  c.output(player, u"Left Out");
  std::vector<uint8_t> project = b.bytes();
  resources::scramble_project(project);
  std::string error;
  const std::string plugin = dir.file("player.so");
  ASSERT_TRUE(resources::stamp_resource(TW_PLUGIN_BARE, plugin, resources::kProjectType,
                                        resources::kProjectId, project, &error))
      << error;
  const Outcome r = host({plugin, "--render", dir.file("out.wav"), "--duration", "0.5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("/Player/Player : Can't open: missing. Check: filename is correct, check "
                       "it's a WAVE file"),
            std::string::npos)
      << r.err;
}

}  // namespace
