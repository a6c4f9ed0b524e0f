// A General MIDI SoundFont (TimGM6mb.sf2) through the packed plug-in and the host program: a
// project of "MIDI In" into "Soundfont Player" into the outputs, the SoundFont embedded in it.
// What is heard is measured against the zones the bank gives: the pitch of a note, and the
// waveform of each channel's notes against its own preset's zone (a note on channel 10 against
// the drum kit of bank 128), for made-up notes and for the notes of a real MIDI file.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/cug.h"
#include "modules/midi_files/soundfont_bank.h"
#include "platform/byte_file.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/midi_files.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"
#include "tools/twhost/wav_file.h"

using namespace tooltest;

namespace {

constexpr const char* kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr double kRate = 44100;

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The bank as the plug-in loads it, to look its zones up.
struct Bank {
  Bank() {
    bytes = read_file(kTimGM);
    MemoryFile file(bytes.data(), bytes.size());
    bank.reset(new SoundfontBank);
    loaded = load_soundfont(*bank, file) == 0;
  }
  // The zone a key and velocity find in a preset (selected on channel 0 of this copy).
  const Jzone* zone(int32_t bankNumber, int32_t program, int32_t key, int32_t velocity) {
    bank->selectPreset(0, program, bankNumber);
    return bank->findZone(0, key, velocity);
  }
  std::vector<uint8_t> bytes;
  SoundfontBankPtr bank;
  bool loaded = false;
};

// The zone's sample (the right one of a pair) played from its start at the rate its tuning
// gives for `key`, looping as its mode says, by Lanczos interpolation over 16 words (when
// stepping faster than the sample's rate, no band limit: the player has none either), without
// envelope.
std::vector<float> zone_waveform(const SoundfontBank& bank, const Jzone& z, int32_t key, size_t n) {
  SoundfontSample s;
  bank.getSampleHeader(static_cast<uint16_t>(z.gen(Jzone::kSampleId)), s);
  if (!s.isMono() && s.isLeft()) bank.getSampleHeader(s.link, s);
  auto at = [&](uint32_t header, int fine, int coarse) {
    return static_cast<double>(header) + z.gen(fine) + 32768.0 * z.gen(coarse);
  };
  const double start = at(s.start, 0, 4), end = at(s.end, 1, 12);
  const double loopStart = at(s.loopStart, 2, 45), loopEnd = at(s.loopEnd, 3, 50);
  const int mode = z.gen(Jzone::kSampleModes) & 3;
  const int root =
      z.gen(Jzone::kOverridingRootKey) >= 0 ? z.gen(Jzone::kOverridingRootKey) : s.rootKey;
  const double semitones = z.gen(Jzone::kCoarseTune) +
                           (z.gen(Jzone::kFineTune) + s.pitchCorrection) / 100.0 +
                           (key - root) * z.gen(Jzone::kScaleTuning) / 100.0;
  const double step = std::exp2(semitones / 12) * s.sampleRate / kRate;
  const int16_t* data = bank.sampleData();
  std::vector<float> out(n, 0.0f);
  double p = start;
  for (size_t i = 0; i < n; ++i) {
    if (mode != 0 && loopEnd > loopStart && p >= loopEnd) p -= loopEnd - loopStart;
    if (p >= end) break;
    const auto k = static_cast<int64_t>(p);
    const double f = p - static_cast<double>(k);
    double sum = 0;
    for (int64_t j = -7; j <= 8; ++j) {
      const int64_t at = k + j;
      if (at < 0 || at >= static_cast<int64_t>(bank.sampleCount())) continue;
      const double x = static_cast<double>(j) - f;
      const double w =
          x == 0 ? 1.0 : 8 * std::sin(M_PI * x) * std::sin(M_PI * x / 8) / (M_PI * M_PI * x * x);
      sum += data[at] * w;
    }
    out[i] = static_cast<float>(sum / 131072.0);
    p += step;
  }
  return out;
}

// The best normalised correlation of `heard` from `from` (moved by up to `lag` samples either
// way) with the first `length` samples of `expected` from `skip` on.
double best_correlation(const std::vector<float>& heard, size_t from,
                        const std::vector<float>& expected, size_t skip, size_t length,
                        int lag = 64) {
  return tw_test::best_correlation(heard, from + skip, expected, skip, length, lag);
}

// A project: "MIDI In" into "Soundfont Player", each side through a "Voice Combiner" to the
// outputs, the file embedded and named by the player's value (the default channel states:
// program 0 everywhere, channel 10 on bank 128).
// Without bytes, the value names the file on disk instead of an embedded copy.
std::vector<uint8_t> player_project(const std::vector<uint8_t>& soundfont,
                                    const char16_t* fileName = u"TimGM6mb.sf2") {
  projectkit::ProjectBuilder b;
  b.header().flags = 1 | 2;  // a synthesizer with a stereo output pair
  auto& c = b.container(u"Synth");
  CUG* player = c.module(u"Soundfont Player", u"Player");
  CUG* left = c.module(u"Voice Combiner", u"Left");
  CUG* right = c.module(u"Voice Combiner", u"Right");
  c.textParameter(player, 0, u"File Name", fileName, u"sf2");
  c.input(player, u"MIDI In");
  c.connect(player, u"Left Out", left, u"In");
  c.connect(player, u"Right Out", right, u"In");
  c.output(left, u"Out");
  c.output(right, u"Out");
  if (!soundfont.empty()) b.embed(fileName, soundfont);
  return b.bytes();
}

class SoundfontPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTimGM))
      GTEST_SKIP() << kTimGM << " is missing (Debian package timgm6mb-soundfont)";
    ASSERT_TRUE(bank.loaded) << bank.bank->loadError();
    write_file(dir.file("gm.tw1"), player_project(bank.bytes));
    plugin = dir.file("gm.so");
    const Outcome packed =
        run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("gm.tw1"), "-o", plugin}, dir.path());
    ASSERT_EQ(packed.status, 0) << packed;
    // twpack reads the embedded SoundFont as the plug-in opens it: nothing to warn of.
    EXPECT_EQ(packed.err.find("will say"), std::string::npos) << packed;
  }
  // Renders notes ("--notes" text) or a MIDI file; the right output.
  std::vector<float> render(const std::vector<std::string>& input, const std::string& name) {
    const std::string out = dir.file(name + ".wav");
    std::vector<std::string> args = {plugin,  "--render", out,   "--rate",
                                     "44100", "--tail",   "0.2", "--no-progress"};
    args.insert(args.end(), input.begin(), input.end());
    const Outcome r = run_program(TW_TWHOST, args, dir.path());
    EXPECT_EQ(r.status, 0) << r;
    twhost::Audio audio;
    std::string error;
    EXPECT_TRUE(twhost::read_wav(out, audio, error)) << error;
    if (audio.channels.size() < 2) return {};
    return audio.channels[1];
  }
  // How well the note at `time` matches its zone, and the zone another preset would give.
  struct Match {
    double own = -1, other = -1;
    bool sameSample = false;
  };
  Match match(const std::vector<float>& heard, double time, int32_t bankNumber, int32_t program,
              int32_t otherBank, int32_t otherProgram, int32_t key, int32_t velocity) {
    Match m;
    const Jzone* own = bank.zone(bankNumber, program, key, velocity);
    if (!own) return m;
    const Jzone ownZone = *own;
    const Jzone* other = bank.zone(otherBank, otherProgram, key, velocity);
    const size_t from = static_cast<size_t>(std::lround(time * kRate));
    // Past the attack (with a margin), 30 ms of sound.
    const auto attack =
        static_cast<size_t>(std::exp2(ownZone.gen(Jzone::kAttackVolEnv) / 1200.0) * kRate);
    const size_t skip = std::min<size_t>(attack, 4000) + 200;
    const std::vector<float> expected = zone_waveform(*bank.bank, ownZone, key, skip + 1400);
    m.own = best_correlation(heard, from, expected, skip, 1323);
    if (other) {
      m.sameSample = other->gen(Jzone::kSampleId) == ownZone.gen(Jzone::kSampleId);
      m.other = best_correlation(heard, from, zone_waveform(*bank.bank, *other, key, skip + 1400),
                                 skip, 1323);
    }
    return m;
  }

  TempDir dir;
  Bank bank;
  std::string plugin;
};

// The fundamental by normalised autocorrelation: the first peak near the highest one.
double autocorrelation_pitch(std::span<const float> x, double minHz, double maxHz) {
  const auto lo = static_cast<size_t>(kRate / maxHz), hi = static_cast<size_t>(kRate / minHz);
  std::vector<double> r(hi + 2, 0.0);
  const size_t n = x.size() - hi - 2;
  for (size_t lag = lo; lag <= hi + 1; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
      xy += x[i] * x[i + lag];
      xx += x[i] * x[i];
      yy += x[i + lag] * x[i + lag];
    }
    r[lag] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
  }
  double top = 0;
  for (size_t lag = lo + 1; lag <= hi; ++lag) top = std::max(top, r[lag]);
  for (size_t lag = lo + 1; lag <= hi; ++lag) {
    if (r[lag] >= 0.9 * top && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double shift = (a - c) / (2 * (a - 2 * b + c));
      return kRate / (static_cast<double>(lag) + (std::isfinite(shift) ? shift : 0));
    }
  }
  return 0;
}

TEST_F(SoundfontPlugin, ANoteSoundsAtThePitchItsZoneGivesAndChannelTenPlaysTheDrums) {
  // Program 0 (every channel starts on it; channel 10 on bank 128): middle C for a second,
  // then a bass drum on channel 10.
  const std::vector<float> heard = render({"--notes", "0:60:100:1,1.5:36:100:0.5:10"}, "notes");
  ASSERT_GE(heard.size(), 2 * kRate);

  // The pitch: the zone's sample measured at its own rate, moved by the zone's tuning.
  const Jzone* z = bank.zone(0, 0, 60, 100);
  ASSERT_NE(z, nullptr);
  SoundfontSample s;
  ASSERT_TRUE(bank.bank->getSampleHeader(z->gen(Jzone::kSampleId), s));
  const int root =
      z->gen(Jzone::kOverridingRootKey) >= 0 ? z->gen(Jzone::kOverridingRootKey) : s.rootKey;
  const double semitones = z->gen(Jzone::kCoarseTune) +
                           (z->gen(Jzone::kFineTune) + s.pitchCorrection) / 100.0 +
                           (60 - root) * z->gen(Jzone::kScaleTuning) / 100.0;
  std::vector<float> raw(8192);
  for (size_t i = 0; i < raw.size(); ++i)
    raw[i] = bank.bank->sampleData()[s.start + 2000 + i] / 32768.0f;
  const double rawHz = autocorrelation_pitch(raw, 60, 2000) * s.sampleRate / kRate;
  const double wantHz = rawHz * std::exp2(semitones / 12);
  const double heardHz = autocorrelation_pitch(
      std::span(heard).subspan(static_cast<size_t>(0.2 * kRate), 8192), 60, 2000);
  EXPECT_NEAR(heardHz, wantHz, wantHz * 0.003)
      << "root key " << root << ", tuning " << semitones - (60 - root) << " semitones";
  EXPECT_NEAR(heardHz, 261.63, 261.63 * 0.03) << "middle C, as the file is tuned";
  EXPECT_GT(best_correlation(heard, 0, zone_waveform(*bank.bank, *z, 60, 8000), 4000, 2000), 0.9);

  // The drum: the kit of bank 128, not program 0's zone for that key.
  const Match drum = match(heard, 1.5, 128, 0, 0, 0, 36, 100);
  EXPECT_GT(drum.own, 0.9);
  EXPECT_LT(drum.other, drum.own - 0.2);
}

TEST_F(SoundfontPlugin, AMidiFilesChannelsPlayTheirOwnPresets) {
  const std::string path = std::string(tw_test::kOpenMsxFolder) + "boogi_marabi_redfarn.mid";
  bool ok = false;
  const std::vector<tw_test::CsvRow> rows = tw_test::midicsv_rows(path, ok);
  if (!ok || rows.empty()) GTEST_SKIP() << "midicsv or " << path << " is missing";

  // The whole file plays (its first 20 seconds).
  const std::vector<float> whole = render({"--midi", path, "--duration", "20"}, "whole");
  ASSERT_GE(whole.size(), 19 * kRate);
  for (float v : whole) ASSERT_TRUE(std::isfinite(v));
  EXPECT_GT(tw_test::rms(whole), 1e-3);

  // Each channel's program and first note, on its own channel, one channel a second from half a
  // second on (at 0 the voices are still settling).
  struct Voice {
    int32_t program = 0, key = -1, velocity = 0;
  };
  std::map<int32_t, Voice> channels;
  for (const auto& r : rows) {
    if (r.type == "Program_c" && channels[r.numbers[0]].key < 0)
      channels[r.numbers[0]].program = static_cast<int32_t>(r.numbers[1]);
    if (r.type == "Note_on_c" && r.numbers[2] > 0 && channels[r.numbers[0]].key < 0) {
      channels[r.numbers[0]].key = static_cast<int32_t>(r.numbers[1]);
      channels[r.numbers[0]].velocity = static_cast<int32_t>(r.numbers[2]);
    }
  }
  tw_test::SmfTrack track;
  int32_t second = 0;
  std::vector<std::pair<int32_t, Voice>> played;
  for (const auto& [ch, v] : channels) {
    if (v.key < 0) continue;
    const auto c = static_cast<uint8_t>(ch);
    track.add(second == 0 ? 96 : 77,
              {static_cast<uint8_t>(0xC0 | c), static_cast<uint8_t>(v.program)});
    track.add(0, {static_cast<uint8_t>(0x90 | c), static_cast<uint8_t>(v.key),
                  static_cast<uint8_t>(v.velocity)});
    track.add(115, {static_cast<uint8_t>(0x80 | c), static_cast<uint8_t>(v.key), 64});
    played.emplace_back(ch, v);
    ++second;
  }
  track.end();
  ASSERT_GE(played.size(), 4u);
  // 96 ticks a quarter at 120 beats a minute: 192 ticks a second.
  write_file(dir.file("channels.mid"), tw_test::smf_file(96, {track}, -1, 0));
  const std::vector<float> heard = render({"--midi", dir.file("channels.mid")}, "channels");
  ASSERT_GE(heard.size(), (static_cast<double>(played.size()) + 0.1) * kRate);

  const Voice first = channels.begin()->second;
  for (size_t i = 0; i < played.size(); ++i) {
    const auto& [ch, v] = played[i];
    SCOPED_TRACE("channel " + std::to_string(ch + 1) + ", program " + std::to_string(v.program));
    const int32_t bankNumber = ch == 9 ? 128 : 0;
    const Match m = match(heard, static_cast<double>(i) + 0.5, bankNumber, v.program, 0,
                          first.program, v.key, v.velocity);
    EXPECT_GT(m.own, 0.9);
    if (!m.sameSample) {
      EXPECT_LT(m.other, m.own - 0.2) << "what channel 1's preset would play";
    }
  }
}

// FluidR3_GM (every stereo sample of it linked to sample 0, its left and right zones side by side)
// played by the plug-in and by fluidsynth, from one MIDI file: piano notes and drums at full
// velocity. Each note on each output sounds like fluidsynth's (chorus and reverb off), and so like
// no other instrument of the bank. The bank puts low-pass filters on its piano (about 12 kHz)
// and its cymbals (near 20 kHz) that the player does not apply: both renders are compared below
// 4 kHz.
TEST(GeneralMidiPeer, PianoAndDrumsOfFluidR3SoundAsFluidsynthPlaysThem) {
  if (!std::filesystem::exists(kFluid))
    GTEST_SKIP() << kFluid << " is missing (Debian package fluid-soundfont-gm)";
  if (!tw_test::have_program("fluidsynth"))
    GTEST_SKIP() << "fluidsynth is not installed (Debian package fluidsynth)";
  TempDir dir;
  // (seconds, channel, key): piano on channel 1, the drum kit on channel 10.
  struct Note {
    double time;
    int channel, key;
  };
  // The piano notes lie apart, so that none hears another's release (the two renderers shape it
  // differently).
  const Note notes[] = {{0.0, 0, 48}, {2.5, 0, 60}, {5.0, 0, 76}, {7.5, 9, 36},
                        {8.0, 9, 38}, {8.5, 9, 42}, {9.0, 9, 57}};
  // Division 480 at 120 bpm: 960 ticks a second; each note held 0.8 s.
  std::vector<std::pair<uint32_t, tw_test::Bytes>> events;
  for (const Note& n : notes) {
    const auto tick = static_cast<uint32_t>(n.time * 960);
    const auto ch = static_cast<uint8_t>(n.channel), key = static_cast<uint8_t>(n.key);
    events.push_back({tick, {static_cast<uint8_t>(0x90 | ch), key, 127}});
    events.push_back({tick + 768, {static_cast<uint8_t>(0x80 | ch), key, 0}});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  tw_test::SmfTrack track;
  track.tempo(0, 500000);
  uint32_t last = 0;
  for (const auto& [tick, bytes] : events) {
    track.add(tick - last, bytes);
    last = tick;
  }
  track.end();
  write_file(dir.file("notes.mid"), tw_test::smf_file(480, {track}, -1, 0));

  const std::string ours = dir.file("ours.wav"), theirs = dir.file("theirs.wav");
  write_file(dir.file("fluid.tw1"), player_project({}, u"/usr/share/sounds/sf2/FluidR3_GM.sf2"));
  const Outcome packed = run_program(
      TW_TWPACK, {TW_PLUGIN_BARE, dir.file("fluid.tw1"), "-o", dir.file("fluid.so")}, dir.path());
  ASSERT_EQ(packed.status, 0) << packed;
  EXPECT_EQ(packed.err.find("will say"), std::string::npos) << packed;
  const Outcome rendered = run_program(TW_TWHOST,
                                       {dir.file("fluid.so"), "--render", ours, "--midi",
                                        dir.file("notes.mid"), "--rate", "44100", "--no-progress"},
                                       dir.path());
  ASSERT_EQ(rendered.status, 0) << rendered;
  const Outcome peer =
      run_program("/usr/bin/fluidsynth",
                  {"-n", "-i", "-q", "-R", "0", "-C", "0", "-g", "1", "-r", "44100", "-T", "wav",
                   "-F", theirs, kFluid, dir.file("notes.mid")},
                  dir.path(), true);
  ASSERT_EQ(peer.status, 0) << peer;
  twhost::Audio a, b;
  std::string error;
  ASSERT_TRUE(twhost::read_wav(ours, a, error)) << error;
  ASSERT_TRUE(twhost::read_wav(theirs, b, error)) << error;
  ASSERT_EQ(a.channels.size(), 2u);
  ASSERT_EQ(b.channels.size(), 2u);
  std::vector<float> heard[2], expected[2];
  for (int side = 0; side < 2; ++side) {
    heard[side] = tw_test::low_passed(a.channels[side], 4000, kRate);
    expected[side] = tw_test::low_passed(b.channels[side], 4000, kRate);
  }
  for (const Note& n : notes) {
    SCOPED_TRACE(testing::Message() << "key " << n.key << " on channel " << n.channel + 1);
    // 100 ms from 10 ms after the note on, moved by up to 10 ms to meet fluidsynth's.
    const auto from = static_cast<size_t>((n.time + 0.01) * kRate);
    for (int side = 0; side < 2; ++side) {
      const double r =
          tw_test::best_correlation(heard[side], from, expected[side], from, 4410, 441);
      EXPECT_GT(r, 0.95) << (side == 0 ? "Left Out" : "Right Out");
    }
  }
}

}  // namespace
