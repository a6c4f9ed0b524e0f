// The file modules with their file worker as a host runs them: the worker not waited for, in real
// time on a slow file system; a stream that falls behind, a writer's ring that fills, names that
// change a hundred times a second among missing and replaced files; and files as users have them
// (a WAV file cut in the middle of its data, a RIFF size never written back).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "modules/midi_files/ug_midi_player.h"
#include "modules/midi_files/ug_wave_in.h"
#include "modules/midi_files/ug_wave_player.h"
#include "modules/midi_files/ug_wave_recorder.h"
#include "platform/byte_file.h"
#include "tests/support/midi_files.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_files.h"

namespace {

using tw_test::Bytes;
using tw_test::ModuleTestBench;
using P = ug_wave_in::Pin;

// A slow file system for the scope: every read and write waits this long.
struct SlowFiles {
  explicit SlowFiles(int ms) { file_io_delay::set_ms(ms); }
  ~SlowFiles() { file_io_delay::set_ms(0); }
};

std::vector<int16_t> noise16(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (auto& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int16_t>(seed >> 16);
  }
  return v;
}

Bytes stereo_file(size_t frames, uint32_t seed, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
  tw_test::WaveFormat s;
  s.channels = 2;
  s.data = tw_test::pcm16_bytes(noise16(frames * 2, seed));
  s.loop = loopEnd > loopStart;
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  return tw_test::wave_file(s);
}

// Small limits, so that files of a few hundred kilobytes stream.
FileLimits streaming_limits() {
  FileLimits l;
  l.residentBytes = 192 << 10;
  l.headBytes = 128 << 10;
  l.streamBytes = 512 << 10;
  l.streamReadBytes = 32 << 10;
  return l;
}

// A "Wave Player" on a bench of its own with the file "f.wav"; both outputs captured.
struct Player {
  Player(const Bytes& file, const FileLimits& limits) {
    tw_test::write_bytes(bench.host().dataFile("f.wav"), file);
    bench.master().fileWorker().setLimits(limits);
    m = bench.add(new ug_wave_player);
    bench.setText(0, m, P::PN_FILE_NAME, u"f");
    bench.capture(m, P::PN_LEFT);
    bench.capture(m, P::PN_RIGHT);
  }
  const std::vector<float>& left() const { return bench.samples(m, P::PN_LEFT); }
  const std::vector<float>& right() const { return bench.samples(m, P::PN_RIGHT); }
  ModuleTestBench bench;
  ug_wave_player* m = nullptr;
};

size_t first_difference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return i;
  return a.size() == b.size() ? SIZE_MAX : n;
}

TEST(FileWorkerInRealTime, AStreamedFileOnASlowFileSystemPlaysWithoutAGapAcrossItsLoops) {
  // Four seconds of stereo (705 KB; 192 KB held), looping over 1.5 s from 1 s while the gate is
  // high (3 s), then on to its end: every read of the disk takes 50 ms.
  const Bytes file = stereo_file(176400, 3, 44100, 110250);
  auto gate = [](uint32_t t) { return t < 132300 ? 1.0f : 0.0f; };
  constexpr int32_t kSamples = 220500, kBlock = 512;

  Player resident(file, FileLimits{});
  resident.bench.setStream(0, resident.m, P::PN_GATE, gate);
  resident.bench.start();
  resident.bench.run(kSamples, kBlock);

  const SlowFiles slow(50);
  Player streamed(file, streaming_limits());
  streamed.bench.setStream(0, streamed.m, P::PN_GATE, gate);
  streamed.bench.waitForFilesEachBlock = false;  // as beside a host: nobody waits for the worker
  streamed.bench.start();
  // Block by block at the pace of the audio, timing each call as a host would.
  const auto blockTime = std::chrono::microseconds(kBlock * 1000000LL / 44100);
  auto due = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration longest{};
  for (int32_t done = 0; done < kSamples; done += kBlock) {
    const auto before = std::chrono::steady_clock::now();
    streamed.bench.run(std::min(kBlock, kSamples - done), kBlock);
    longest = std::max(longest, std::chrono::steady_clock::now() - before);
    due += blockTime;
    std::this_thread::sleep_until(due);
  }
  ASSERT_TRUE(streamed.m->reader().isLoaded());
  EXPECT_TRUE(streamed.m->reader().data()->streamed());
  const double longestMs = std::chrono::duration<double, std::milli>(longest).count();
  std::printf("longest audio call: %.3f ms (each read of the disk: 50 ms)\n", longestMs);
  RecordProperty("longest_audio_call_ms", std::to_string(longestMs));
  EXPECT_EQ(first_difference(streamed.left(), resident.left()), SIZE_MAX);
  EXPECT_EQ(first_difference(streamed.right(), resident.right()), SIZE_MAX);
  EXPECT_TRUE(streamed.bench.host().messages.empty());
}

TEST(WavePlayer, AStreamThatFallsBehindPlaysSilenceAndSaysSoOnce) {
  const Bytes file = stereo_file(176400, 4);
  Player p(file, streaming_limits());
  p.bench.waitForFilesEachBlock = false;
  p.bench.start();
  // The head (128 KB: 32768 frames) is held; the worker stalls before it streams the rest.
  p.bench.master().fileWorker().hold(true);
  p.bench.run(60000);
  p.bench.master().fileWorker().hold(false);
  p.bench.run(1000);
  p.bench.master().waitForFiles();
  const auto& l = p.left();
  const std::vector<int16_t> values = noise16(176400 * 2, 4);
  for (size_t i = 0; i < 30000; ++i) ASSERT_EQ(l[i], values[2 * i] / 32768.0f * 0.5f) << i;
  for (size_t i = 33000; i < 60000; ++i) ASSERT_EQ(l[i], 0.0f) << i;
  ASSERT_EQ(p.bench.host().messages.size(), 1u);
  EXPECT_NE(p.bench.host().messages[0].find(u"could not be read in time"), CString::npos);
}

TEST(WaveRecorder, AFullRingDropsFramesAndSaysSoOnce) {
  ModuleTestBench bench;
  auto* m = bench.add(new ug_wave_recorder);
  bench.setText(0, m, ug_wave_recorder::PN_FILE_NAME, u"take");
  bench.setDouble(0, m, ug_wave_recorder::PN_TIME_LIMIT, 100.0);
  bench.setStream(0, m, ug_wave_recorder::PN_LEFT,
                  [](uint32_t t) { return std::sin(0.01f * static_cast<float>(t)) * 0.5f; });
  bench.waitForFilesEachBlock = false;
  bench.start();
  bench.run(64);
  bench.master().waitForFiles();  // the take exists
  // The disk stalls for three seconds; the ring holds two seconds of stereo float, so all of
  // this mono 16-bit take up to eight seconds fits: past that, frames are dropped.
  bench.master().fileWorker().hold(true);
  bench.run(44100 * 10);
  bench.master().fileWorker().hold(false);
  bench.stop();
  const uint64_t kept = m->framesWritten();
  EXPECT_LT(kept, 44100u * 10);
  EXPECT_GT(kept, 44100u * 7);
  const Bytes f = tw_test::read_bytes(bench.host().dataFile("take.wav"));
  EXPECT_EQ(f.size(), 44 + 2 * kept);
  ASSERT_EQ(bench.host().messages.size(), 1u);
  EXPECT_NE(bench.host().messages[0].find(u"could not be written in time"), CString::npos);
  EXPECT_EQ(bench.master().disturbed.load(), 1);
}

TEST(FileModules, NamesChangingAHundredTimesASecondLeaveTheLastNameToWin) {
  // Among a file that plays, a missing one and one replaced on disk while the names change.
  tw_test::TempFolder dir("tw_names");
  ModuleTestBench bench;
  const auto a = stereo_file(3000, 5), b1 = stereo_file(2000, 6), b2 = stereo_file(2500, 7);
  tw_test::write_bytes(bench.host().dataFile("a.wav"), a);
  tw_test::write_bytes(bench.host().dataFile("b.wav"), b1);
  tw_test::write_bytes(bench.host().dataFile("song.mid"),
                       tw_test::smf_file(96, {tw_test::SmfTrack().add(0, {0x90, 60, 100}).end()}));
  auto* wave = bench.add(new ug_wave_player);
  auto* midi = bench.add(new ug_midi_player);
  const char16_t* names[] = {u"a", u"missing", u"b", u"a", u"b"};
  const char16_t* midiNames[] = {u"song", u"missing", u"song"};
  constexpr uint32_t kEvery = 441, kChanges = 200;
  for (uint32_t i = 0; i < kChanges; ++i) {
    bench.setText(i * kEvery, wave, P::PN_FILE_NAME, names[i % 5]);
    bench.setText(i * kEvery, midi, ug_midi_player::PN_FILE_NAME, midiNames[i % 3]);
  }
  const uint32_t last = kChanges * kEvery;
  bench.setText(last, wave, P::PN_FILE_NAME, u"b");
  bench.setText(last, midi, ug_midi_player::PN_FILE_NAME, u"song");
  // The gate rises again after the last name: the file of that name as the disk has it then.
  bench.setStream(0, wave, P::PN_GATE, [&](uint32_t t) { return t < last + 2000 ? 0.0f : 1.0f; });
  bench.capture(wave, P::PN_LEFT);
  bench.capture(midi, ug_midi_player::PN_MIDI_OUT);
  bench.waitForFilesEachBlock = false;  // the worker runs free: names overtake each other
  bench.start();
  for (uint32_t t = 0; t < last; t += 4410) {
    if (t == 10 * 4410) tw_test::write_bytes(bench.host().dataFile("b.wav"), b2);
    bench.run(4410);
  }
  bench.run(64);
  bench.master().waitForFiles();
  bench.run(6000);
  const auto& l = bench.samples(wave, P::PN_LEFT);
  const std::vector<int16_t> values = noise16(2500 * 2, 7);
  for (size_t i = 0; i < 2500; ++i)
    ASSERT_EQ(l[last + 2000 + i], values[2 * i] / 32768.0f * 0.5f) << i;
  // The MIDI player started "song" again after the last name.
  bool started = false;
  for (const auto& e : bench.events(midi, ug_midi_player::PN_MIDI_OUT))
    started |= e.time >= last && e.bytes == Bytes{0xFA};
  EXPECT_TRUE(started);
}

// A WAV file as sox writes it, cut or with its RIFF size stopping short: it plays what it holds.
TEST(WavePlayer, FilesAWriterDidNotFinishPlayTheFramesTheyHold) {
  if (!tw_test::have_program("sox")) GTEST_SKIP() << "sox is not installed (scripts/deps.sh)";
  tw_test::TempFolder dir("tw_cut");
  const std::string path = dir.file("s.wav");
  bool ok = false;
  tw_test::run_command("sox -n -r 44100 -c 2 -b 16 " + path + " synth 0.5 sine 440 sine 660 2>&1",
                       ok);
  ASSERT_TRUE(ok);
  const Bytes whole = tw_test::read_bytes(path);
  ASSERT_EQ(std::string(whole.begin() + 36, whole.begin() + 40), "data");
  // sox's own reading of the frames.
  const Bytes raw = tw_test::run_command("sox " + path + " -t raw -e signed -b 16 -", ok);
  ASSERT_TRUE(ok);
  struct Case {
    const char* what;
    size_t keep;        // bytes of the file kept
    uint32_t riffSize;  // 0: as sox wrote it
    size_t frames;      // frames that play
  };
  const size_t cut = 44 + 4 * 10000 + 2;  // in the middle of a frame: its left value plays
  const Case cases[] = {
      {"the data cut in the middle", cut, 0, 10000},
      {"a RIFF size of the header only", whole.size(), 36, 22050},
      {"cut, and a RIFF size of 0", cut, 4, 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes f(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.keep));
    if (c.riffSize) {
      for (int i = 0; i < 4; ++i) f[4 + i] = static_cast<uint8_t>(c.riffSize >> (8 * i));
    }
    Player p(f, FileLimits{});
    p.bench.start();
    p.bench.run(25000);
    EXPECT_TRUE(p.bench.host().messages.empty());
    for (size_t i = 0; i < c.frames; ++i) {
      const auto lv = static_cast<int16_t>(raw[4 * i] | raw[4 * i + 1] << 8);
      const auto rv = static_cast<int16_t>(raw[4 * i + 2] | raw[4 * i + 3] << 8);
      ASSERT_EQ(p.left()[i], lv / 32768.0f * 0.5f) << i;
      ASSERT_EQ(p.right()[i], rv / 32768.0f * 0.5f) << i;
    }
    if (c.keep == cut) {  // the half frame: its left value, silence right
      const auto lv = static_cast<int16_t>(raw[4 * c.frames] | raw[4 * c.frames + 1] << 8);
      EXPECT_EQ(p.left()[c.frames], lv / 32768.0f * 0.5f);
      EXPECT_EQ(p.right()[c.frames], 0.0f);
    }
    for (size_t i = c.frames + 1; i < 25000; ++i) ASSERT_EQ(p.right()[i], 0.0f) << i;
  }
}

}  // namespace
