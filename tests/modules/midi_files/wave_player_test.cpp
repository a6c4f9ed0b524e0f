// "Wave Player" and "Audio In": test-made files of every accepted format play sample-exact, pitch
// and loops behave, real files from sox and alsa-utils play or are refused with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "modules/midi_files/ug_wave_in.h"
#include "modules/midi_files/ug_wave_player.h"
#include "modules/midi_files/wave_reader.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wave_files.h"

namespace {

using tw_test::Bytes;
using tw_test::ModuleTestBench;
using tw_test::wave_file;
using tw_test::WaveFormat;
using tw_test::write_bytes;
using P = ug_wave_in::Pin;

// A deterministic sequence covering the whole range.
std::vector<int32_t> noise(size_t n, int32_t lo, int32_t hi, uint32_t seed) {
  // The same seed gives the same values on each run, so a failure repeats. The shift drops the
  // eight low bits, which have short periods in a generator that wraps at 2^32, and leaves at most
  // 16777215, so the cast to int32_t stays in range. With lo = 0 and hi = 255 the divisor is 256
  // and the results run from 0 to 255.
  std::vector<int32_t> v(n);
  for (auto& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
  return v;
}

// A test-made file: its bytes and the values each channel should play (before halving).
struct TestFile {
  Bytes bytes;
  // For a mono file both hold the same values.
  std::vector<float> left, right;
};

// Builds the file's data and the expected values from one noise sequence, so the two cannot drift
// apart. Without isFloat, a width other than 16 is filled as 8-bit data; callers therefore pass 8
// or 16, or 32 together with isFloat.
TestFile make_file(int bits, bool isFloat, int channels, size_t frames, uint32_t rate = 44100) {
  TestFile f;
  WaveFormat s;
  s.tag = isFloat ? 3 : 1;
  s.bits = static_cast<uint16_t>(bits);
  s.channels = static_cast<uint16_t>(channels);
  s.rate = rate;
  const size_t n = frames * static_cast<size_t>(channels);
  std::vector<float> values(n);
  if (isFloat) {
    // Dividing by 100000 gives values from -1.5 to 1.5. Float files thus go beyond full scale, and
    // a player that clipped them would fail the comparison.
    const auto raw = noise(n, -150000, 150000, 7);
    std::vector<float> fl(n);
    for (size_t i = 0; i < n; ++i) fl[i] = values[i] = static_cast<float>(raw[i]) / 100000.0f;
    s.data = tw_test::float_bytes(fl);
  } else if (bits == 16) {
    const auto raw = noise(n, -32768, 32767, 11);
    std::vector<int16_t> pcm(n);
    for (size_t i = 0; i < n; ++i) {
      pcm[i] = static_cast<int16_t>(raw[i]);
      // Division by a power of two is exact in a float, and so is the later halving, which is why
      // the tests can compare with ==. A raw -32768 becomes -1 here and is expected at the output
      // as -0.5.
      values[i] = static_cast<float>(raw[i]) / 32768.0f;
    }
    s.data = tw_test::pcm16_bytes(pcm);
  } else {
    const auto raw = noise(n, 0, 255, 13);
    for (size_t i = 0; i < n; ++i) {
      s.data.push_back(static_cast<uint8_t>(raw[i]));
      // 8-bit samples are unsigned with silence at 128. The divisor 256 puts raw 0 at -0.5, raw
      // 128 at 0 and raw 255 at 127/256, so the expected range is half that of a 16-bit file.
      values[i] = static_cast<float>(raw[i] - 128) / 256.0f;
    }
  }
  for (size_t i = 0; i < frames; ++i) {
    f.left.push_back(values[i * channels]);
    // Frames are interleaved, so frame 3 of a stereo file is values[6] and values[7]. With one
    // channel the added offset is 0 and the right side repeats the left.
    f.right.push_back(values[i * channels + (channels - 1)]);
  }
  f.bytes = wave_file(s);
  return f;
}

// A player on the bench with its file in the bench's data folder; both outputs captured.
struct Player {
  explicit Player(const Bytes& file, double rate = 44100, bool audioIn = false,
                  const char* name = "take.wav")
      : bench(rate, 64) {
    // An empty `file` leaves the data folder without one. The tests for missing, embedded and
    // absolute names start that way.
    if (!file.empty()) write_bytes(bench.host().dataFile(name), file);
    m = audioIn ? bench.add(new ug_wave_in) : bench.add(new ug_wave_player);
    // Mode 0 is the file mode. With the mode left at its default, "Audio In" stays silent even if
    // its file exists, as SoundcardInIsSilent expects.
    if (audioIn) bench.setEnum(0, m, P::PN_MODE, 0);
    bench.setText(0, m, P::PN_FILE_NAME, text::from_utf8(name));
    bench.capture(m, P::PN_LEFT);
    bench.capture(m, P::PN_RIGHT);
  }
  const std::vector<float>& left() const { return bench.samples(m, P::PN_LEFT); }
  const std::vector<float>& right() const { return bench.samples(m, P::PN_RIGHT); }
  // The message texts after the module's path.
  std::vector<CString> messages() {
    std::vector<CString> out;
    for (const CString& t : bench.host().messages) {
      // The three characters of the separator are skipped. A text without it is kept whole, so an
      // unexpected message still shows up in a comparison.
      const size_t at = t.find(u" : ");
      out.push_back(at == CString::npos ? t : t.substr(at + 3));
    }
    return out;
  }
  ModuleTestBench bench;
  ug_wave_in* m = nullptr;
};

// Every played frame is half the file's value, from the gate on; silence after the data, and
// the outputs stop at the refill that finds the end.
void expect_plays_exactly(const Player& p, const TestFile& f, size_t from = 0) {
  const auto& l = p.left();
  const auto& r = p.right();
  // The loop below indexes up to from + the file's length, so a run that was too short has to stop
  // here. A failed ASSERT leaves this helper but not the test that called it.
  ASSERT_GE(l.size(), from + f.left.size());
  size_t wrong = 0;
  for (size_t i = 0; i < f.left.size(); ++i) {
    if (l[from + i] != f.left[i] * 0.5f || r[from + i] != f.right[i] * 0.5f) {
      // The first four wrong frames are printed. The count goes on without output, so a completely
      // wrong file does not flood the log.
      if (++wrong < 5)
        ADD_FAILURE() << "frame " << i << ": " << l[from + i] << ", " << r[from + i]
                      << " instead of " << f.left[i] * 0.5f << ", " << f.right[i] * 0.5f;
    }
  }
  EXPECT_EQ(wrong, 0u);
  // Silence is checked to the end of the run. A caller has to run longer than from + the file's
  // length, or this loop tests nothing.
  for (size_t i = from + f.left.size(); i < l.size(); ++i) {
    ASSERT_EQ(l[i], 0.0f) << i;
    ASSERT_EQ(r[i], 0.0f) << i;
  }
}

// The bench and the files both run at 44100 Hz and the pitch is left at its default, so one file
// frame goes out per sample and no value is interpolated. That makes an exact comparison possible
// for each format.
TEST(WavePlayer, EveryFormatPlaysSampleExactAtFiveVolts) {
  struct Format {
    const char* what;
    int bits;
    bool isFloat;
    int channels;
  };
  const Format formats[] = {
      {"8-bit mono", 8, false, 1},     {"8-bit stereo", 8, false, 2}, {"16-bit mono", 16, false, 1},
      {"16-bit stereo", 16, false, 2}, {"float mono", 32, true, 1},   {"float stereo", 32, true, 2},
  };
  for (const Format& fm : formats) {
    SCOPED_TRACE(fm.what);
    // Several buffer refills, and a last one that is only partly filled.
    const TestFile f = make_file(fm.bits, fm.isFloat, fm.channels, 10000);
    Player p(f.bytes);
    p.bench.start();
    p.bench.run(14000);
    // The increment counts file frames per output sample with 24 fraction bits, so 1 << 24 is
    // exactly one frame.
    EXPECT_EQ(p.m->phaseIncrement(), 1u << 24);
    expect_plays_exactly(p, f);
    const auto states = p.bench.states(p.m, P::PN_LEFT);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], std::make_pair(uint32_t{0}, int32_t{ST_RUN}));
    // The end is found at the refill mark after the data, within one buffer.
    EXPECT_GT(states[1].first, 10000u);
    // The buffer size counts values, not frames. A stereo file therefore gets half the frames per
    // refill and must be found finished sooner.
    EXPECT_LT(states[1].first, 10000u + WaveReader::kBufferValues / fm.channels);
    EXPECT_EQ(states[1].second, ST_STATIC);
  }
}

// The gate is high from the start, falls at 5000 and rises at 5100, after the 3000 frames have
// been played. The second pass has to begin on the very sample of the rise, and the run of 9000
// leaves room for its end at 8100.
TEST(WavePlayer, ARisingGateRestartsFromTheBeginning) {
  const TestFile f = make_file(16, false, 1, 3000);
  Player p(f.bytes);
  p.bench.setStream(0, p.m, P::PN_GATE,
                    [](uint32_t t) { return t < 5000 || t >= 5100 ? 1.0f : 0.0f; });
  p.bench.start();
  p.bench.run(9000);
  for (size_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(p.left()[i], f.left[i] * 0.5f) << i;
    ASSERT_EQ(p.left()[5100 + i], f.left[i] * 0.5f) << i;
  }
}

TEST(WavePlayer, SixVoltsPlaysAnOctaveUp) {
  const uint32_t rate = 44100;
  std::vector<int16_t> sine(rate);
  // At 44100 Hz, 441 Hz is a period of exactly 100 samples. One second of it holds whole periods.
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<int16_t>(std::lround(20000 * std::sin(2 * M_PI * 441.0 * i / rate)));
  WaveFormat s;
  s.data = tw_test::pcm16_bytes(sine);
  Player p(wave_file(s));
  // Pin values are volts divided by ten: 0.6 is 6 V, one octave above the 5 V at which a file
  // plays at its own speed.
  p.bench.setStatic(0, p.m, P::PN_PITCH, 0.6f);
  p.bench.start();
  p.bench.run(rate);
  // At double speed the 44100 frames last about 22050 samples, so samples 100 to 20099 lie wholly
  // inside the sound.
  const std::span<const float> played(p.left().data() + 100, 20000);
  EXPECT_NEAR(tw_test::estimate_frequency(played, rate), 882.0, 0.1);
  EXPECT_NEAR(tw_test::peak(played), 20000.0 / 32768 / 2, 0.01);
  // Half the time: the data ends a little after 0.5 s.
  const auto states = p.bench.states(p.m, P::PN_LEFT);
  ASSERT_EQ(states.size(), 2u);
  // The lower bound allows a slightly early end, since 0.6f is a little above 0.6 and the file
  // runs a little faster than double. The upper one allows for the stop being noticed at a refill.
  EXPECT_GT(states[1].first, rate / 2 - 10);
  EXPECT_LT(states[1].first, rate / 2 + 4096);
}

TEST(WavePlayer, AStreamingPitchFollowsEverySample) {
  const TestFile f = make_file(16, false, 1, 20000);
  Player p(f.bytes);
  // 5 V for 1000 samples, then 6 V: from then on every second frame.
  p.bench.setStream(0, p.m, P::PN_PITCH, [](uint32_t t) { return t < 1000 ? 0.5f : 0.6f; });
  p.bench.start();
  p.bench.run(3000);
  // As long as the stream stays at 5 V, the values must be as exact as with an unchanging pitch.
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(p.left()[i], f.left[i] * 0.5f) << i;
  // The increment at 6 V is 2^25 and a few: the frames advance by two, the phase creeps.
  EXPECT_GT(p.m->phaseIncrement(), 1u << 25);
  // 0.6f exceeds 0.6 by about 2.4e-8, which is 2.4e-7 octaves. On an increment of 2^25 that adds
  // between 5 and 6 units, well inside the 64 allowed.
  EXPECT_LT(p.m->phaseIncrement(), (1u << 25) + 64);
  // Sample 1000 still plays frame 1000, and the new increment then moves two frames on, so sample
  // 1001 plays frame 1002. The tolerance is needed because the extra units leave the phase
  // slightly past the frame.
  EXPECT_NEAR(p.left()[1001], f.left[1002] * 0.5f, 1e-4);
}

// The expected values follow 2^24 * fileRate / outRate * 2^(10 * pitch - 5). For pitch 0.4 at
// equal rates that is 2^24 * 2^-1 = 2^23. NaN must give 0 and large pitches the maximum, because
// converting either unchecked to uint32_t is undefined.
TEST(WavePlayer, IncrementFromPitchShift) {
  struct Case {
    float pitch;
    float outRate;
    uint32_t fileRate;
    uint32_t expected;
  };
  const Case cases[] = {
      {0.5f, 44100, 44100, 1u << 24},
      {0.5f, 48000, 48000, 1u << 24},
      {0.5f, 44100, 22050, 1u << 23},
      {0.4f, 44100, 44100, 1u << 23},  // an octave down
      {-10.0f, 44100, 44100, 0},       // 2^-105: nothing moves
      {-INFINITY, 44100, 44100, 0},
      {NAN, 44100, 44100, 0},
      {1.0f, 44100, 44100, 1u << 29},                     // 10 V: five octaves up
      {100.0f, 44100, 44100, ug_wave_in::kMaxIncrement},  // clamped, not overflowed
      {INFINITY, 8000, 192000, ug_wave_in::kMaxIncrement},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ug_wave_in::compute_increment(c.pitch, c.outRate, c.fileRate), c.expected)
        << c.pitch << " " << c.outRate << " " << c.fileRate;
}

TEST(WavePlayer, AHugePitchStaysInsideTheBuffer) {
  const TestFile f = make_file(16, false, 2, 50000);
  Player p(f.bytes);
  // Switching between one frame and the largest step on alternate samples lets the big jumps start
  // from many places in the buffer, including close to a refill.
  p.bench.setStream(0, p.m, P::PN_PITCH, [](uint32_t t) { return t % 2 ? 100.0f : 0.5f; });
  p.bench.start();
  p.bench.run(4000);
  const auto states = p.bench.states(p.m, P::PN_LEFT);
  ASSERT_EQ(states.size(), 2u);  // ran through the file (64 frames every other sample) and ended
  // Two samples advance 64 + 1 = 65 frames, so 50000 frames take about 770 pairs, or 1540 samples.
  // The rest of the 2000 is room for the refill that finds the end.
  EXPECT_LT(states[1].first, 2000u);
}

// The position does not move, so the run may be longer than the file and the end is still not
// reached. The output holds the first frame's value instead of falling silent.
TEST(WavePlayer, AnIncrementOfZeroHoldsTheFirstFrame) {
  const TestFile f = make_file(16, false, 1, 1000);
  Player p(f.bytes);
  p.bench.setStatic(0, p.m, P::PN_PITCH, -10.0f);
  p.bench.start();
  p.bench.run(3000);
  EXPECT_EQ(p.m->phaseIncrement(), 0u);
  for (float v : p.left()) ASSERT_EQ(v, f.left[0] * 0.5f);
}

// A 10000-frame mono file with a loop from frame 1000 to 3000.
TestFile looped_file(uint32_t loopStart, uint32_t loopEnd) {
  // The expected values stay those of the file played straight through. The loop bounds, in
  // frames, come from the caller and may be invalid, and tests that expect repeats work out the
  // order themselves.
  TestFile f = make_file(16, false, 1, 10000);
  WaveFormat s;
  // The plain file has a 44-byte header: 12 bytes of RIFF form, 24 of "fmt " and 8 of the "data"
  // head. What follows is the bare sample data, which is wrapped again with the loop added.
  s.data.assign(f.bytes.begin() + 44, f.bytes.end());
  s.loop = true;
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  f.bytes = wave_file(s);
  return f;
}

TEST(WavePlayer, ALoopRepeatsWhileTheGateStaysHighAndPlaysOnAfterItFalls) {
  const TestFile f = looped_file(1000, 3000);
  Player p(f.bytes);
  const uint32_t fall = 20000;
  p.bench.setStream(0, p.m, P::PN_GATE, [&](uint32_t t) { return t < fall ? 1.0f : 0.0f; });
  p.bench.start();
  p.bench.run(40000);
  // The file's frames as the refills read them while the gate is high.
  auto looped = [&](size_t n) { return n < 3000 ? n : 1000 + (n - 3000) % 2000; };
  // Refills happen every 4088 frames, the first after 4084; the one after the fall reads on
  // from where the loop stood, to the end of the file.
  size_t refill = 4084;
  while (refill < fall) refill += 4088;
  const size_t lastLooped = refill + 4;  // the buffer read before the fall holds 4 frames more
  const auto& l = p.left();
  for (size_t n = 0; n < lastLooped; ++n) ASSERT_EQ(l[n], f.left[looped(n)] * 0.5f) << n;
  // The frame after the last looped one is taken by adding 1 outside looped(). Had the buffer
  // ended on frame 2999, this gives 3000, where looped(lastLooped) would wrap to 1000. Here output
  // frame 20439 is file frame 2439, so reading resumes at 2440 and 7560 frames remain.
  const size_t resume = looped(lastLooped - 1) + 1;
  const size_t rest = 10000 - resume;
  for (size_t k = 0; k < rest; ++k) ASSERT_EQ(l[lastLooped + k], f.left[resume + k] * 0.5f) << k;
  for (size_t n = lastLooped + rest; n < l.size(); ++n) ASSERT_EQ(l[n], 0.0f) << n;
  // One start and one stop: neither the jumps back nor the fall of the gate may show as a change
  // of state.
  EXPECT_EQ(p.bench.states(p.m, P::PN_LEFT).size(), 2u);
}

// Loop bounds that do not fit the data must not make the file unusable. It still loads as ok and
// is treated as having no loop.
TEST(WavePlayer, LoopsThatAreNoLoops) {
  struct Case {
    const char* what;
    bool loop;
    uint32_t start, end;
    bool expected;
  };
  const Case cases[] = {
      {"a loop inside the data", true, 1000, 3000, true},
      {"a loop ending beyond the data", true, 1000, 10001, false},
      {"a loop starting beyond the data", true, 20000, 30000, false},
      {"a loop of no length", true, 2000, 2000, false},
      {"a loop ending before its start", true, 3000, 1000, false},
      {"no smpl chunk", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestFile f = c.loop ? looped_file(c.start, c.end) : make_file(16, false, 1, 10000);
    MemoryFile file(f.bytes.data(), f.bytes.size());
    WaveFileData data;
    ASSERT_EQ(load_wave_file(file, FileLimits{}, data), WaveLoadResult::ok);
    EXPECT_EQ(data.hasLoop(), c.expected);
    if (c.expected) {
      // The file gives the bounds in frames and the reader keeps them in bytes, two per frame for
      // 16-bit mono: 1000 becomes 2000 and 3000 becomes 6000.
      EXPECT_EQ(data.loopStart, 2 * int64_t{c.start});
      EXPECT_EQ(data.loopEnd, 2 * int64_t{c.end});
    } else {
      EXPECT_EQ(data.loopStart, 0);
      EXPECT_EQ(data.loopEnd, 20000 + 20);
    }
  }
  // With the gate high throughout, a file whose loop ends beyond the data plays straight through.
  const TestFile f = looped_file(1000, 10001);
  Player p(f.bytes);
  p.bench.start();
  p.bench.run(12000);
  expect_plays_exactly(p, f);
}

TEST(WavePlayer, ASmplChunkWithoutALoopRecordIsNoLoop) {
  // A smpl chunk has 36 fixed bytes and 24 more for a loop record, so 60 is the smallest size that
  // holds one and 59 is one byte short. The 0xFF filling makes the chunk's loop count claim many
  // loops, so the size has to decide.
  for (size_t size : {0u, 36u, 59u}) {
    WaveFormat s;
    s.data = Bytes(400, 0);
    s.extraBefore = tw_test::riff_chunk("smpl", Bytes(size, 0xFF));
    const Bytes bytes = wave_file(s);
    MemoryFile file(bytes.data(), bytes.size());
    WaveFileData data;
    ASSERT_EQ(load_wave_file(file, FileLimits{}, data), WaveLoadResult::ok) << size;
    EXPECT_FALSE(data.hasLoop()) << size;
  }
}

TEST(WavePlayer, AFileEmbeddedInTheProjectPlaysWhenTheDiskHasNone) {
  const TestFile f = make_file(16, false, 2, 3000);
  Player p({}, 44100, false, "embedded.wav");
  // The entry's key is the full name with its extension. It has to be in place before the run,
  // when the module looks for its file.
  p.bench.host().embedded["embedded.wav"] = f.bytes;
  p.bench.start();
  p.bench.run(4000);
  expect_plays_exactly(p, f);
}

struct Refusal {
  const char* what;
  Bytes file;
  const char16_t* message;
};

// A refusal means exactly one message, silence for the whole run and a reader that holds no file.
void expect_refused(const Refusal& r) {
  SCOPED_TRACE(r.what);
  Player p(r.file);
  p.bench.start();
  p.bench.run(500);
  EXPECT_EQ(p.messages(), std::vector<CString>{r.message});
  for (float v : p.left()) ASSERT_EQ(v, 0.0f);
  EXPECT_FALSE(p.m->reader().isLoaded());
}

TEST(WavePlayer, TestMadeFilesThatAreRefused) {
  auto format = [](uint16_t tag, uint16_t channels, uint16_t bits) {
    WaveFormat s;
    s.tag = tag;
    s.channels = channels;
    s.bits = bits;
    // 600 bytes are a whole number of frames in the formats below, for instance 50 frames of six
    // 16-bit channels. The refusal therefore comes from the format and not from a broken length.
    s.data = Bytes(600, 1);
    return s;
  };
  WaveFormat avi = format(1, 1, 16);
  avi.form = "AVI ";
  Bytes noData = wave_file(format(1, 1, 16));
  noData.resize(12 + 24);  // "fmt " only
  // The cut file is 36 bytes long and the RIFF size leaves out its own first 8, so 28 is stored,
  // low byte first. With the old size the file would look truncated rather than without data.
  noData[4] = 28;
  noData[5] = noData[6] = noData[7] = 0;
  // The 8 bytes hold the tag, one channel and the rate 0x0000AC44 = 44100, and end before the
  // sample width. The "data" chunk is present, so the short "fmt " is the one thing wrong.
  Bytes shortFmt = tw_test::riff_chunk("RIFF", [] {
    Bytes b = {'W', 'A', 'V', 'E'};
    for (const Bytes& c : {tw_test::riff_chunk("fmt ", Bytes{1, 0, 1, 0, 0x44, 0xAC, 0, 0}),
                           tw_test::riff_chunk("data", Bytes(100, 0))})
      b.insert(b.end(), c.begin(), c.end());
    return b;
  }());
  const Refusal refusals[] = {
      {"another RIFF form", wave_file(avi), u"This is not a valid WAVE file format"},
      {"no data chunk", noData, u"This is not a valid WAVE file format"},
      {"a fmt chunk shorter than 16 bytes", shortFmt, u"This is not a valid WAVE file format"},
      {"no channels", wave_file(format(1, 0, 16)), u"This is not a valid WAVE file format"},
      {"six channels", wave_file(format(1, 6, 16)),
       u"Multichannel WAVE file format is not supported"},
      {"24-bit PCM", wave_file(format(1, 2, 24)),
       u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or "
       u"stereo."},
      {"64-bit float", wave_file(format(3, 1, 64)),
       u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or "
       u"stereo."},
      {"a-law", wave_file(format(6, 1, 8)),
       u"This WAVE file format is not supported.  Convert it to PCM or Float."},
  };
  for (const Refusal& r : refusals) expect_refused(r);
}

TEST(WavePlayer, SoxFilesThatAreRefused) {
  if (!tw_test::have_program("sox")) GTEST_SKIP() << "sox is not installed (scripts/deps.sh)";
  struct SoxCase {
    const char* options;
    const char16_t* message;
  };
  // Plain "-b 24" makes sox write the extensible format tag, and "-t wavpcm" forces the ordinary
  // PCM tag. The same 24-bit sound is therefore refused once for its tag and once for its width.
  const SoxCase cases[] = {
      {"-b 24 -t wavpcm",
       u"This WAVE file format is not supported.  Convert it to 16 bit uncompressed mono or "
       u"stereo."},
      {"-b 24", u"This WAVE file format is not supported.  Convert it to PCM or Float."},
      {"-e ima-adpcm", u"This WAVE file format is not supported.  Convert it to PCM or Float."},
      {"-c 3", u"Multichannel WAVE file format is not supported"},
  };
  for (const SoxCase& c : cases) {
    const tw_test::TempFolder dir("tw_sox");
    const std::string path = dir.file("s.wav");
    bool ok = false;
    // The path goes into the shell command unquoted, so the temporary folder's name must not
    // contain spaces.
    tw_test::run_command(
        "sox -n -r 44100 " + std::string(c.options) + " " + path + " synth 0.1 sine 440 2>&1", ok);
    ASSERT_TRUE(ok) << c.options;
    expect_refused({c.options, tw_test::read_bytes(path), c.message});
  }
}

// The repeated name at 1000 and its return at 2100 add no second message. Two names were not
// found, so two messages are expected, in the order of the changes.
TEST(WavePlayer, AMissingFileIsReportedOncePerName) {
  Player p({}, 44100, false, "missing");
  p.bench.setText(1000, p.m, P::PN_FILE_NAME, u"missing");
  p.bench.setText(2000, p.m, P::PN_FILE_NAME, u"");
  p.bench.setText(2100, p.m, P::PN_FILE_NAME, u"missing");
  p.bench.setText(3000, p.m, P::PN_FILE_NAME, u"other");
  p.bench.start();
  p.bench.run(4000);
  const CString tail = u". Check: filename is correct, check it's a WAVE file";
  EXPECT_EQ(p.messages(),
            (std::vector<CString>{u"Can't open: missing" + tail, u"Can't open: other" + tail}));
  for (float v : p.left()) ASSERT_EQ(v, 0.0f);
}

// With no file to play, the gate's rise at 2000 starts nothing, and the module must not be left
// awake waiting for data.
TEST(WavePlayer, WithoutAFileAGateThatChangedOnceLetsItSleep) {
  Player p({}, 44100, false, "missing");
  p.bench.setStatic(1000, p.m, P::PN_GATE, 0.0f);
  p.bench.setStatic(2000, p.m, P::PN_GATE, 1.0f);
  p.bench.start();
  p.bench.run(3000);
  EXPECT_TRUE(p.bench.isSleeping(p.m));
  for (float v : p.left()) ASSERT_EQ(v, 0.0f);
}

TEST(WavePlayer, ANewNameLoadsTheOtherFileAtOnce) {
  const TestFile a = make_file(16, false, 1, 8000);  // still playing at 5000
  const TestFile b = make_file(8, false, 2, 2000);
  Player p(a.bytes, 44100, false, "a.wav");
  write_bytes(p.bench.host().dataFile("b.wav"), b.bytes);
  p.bench.setText(5000, p.m, P::PN_FILE_NAME, u"b");
  // The gate is low for the single sample 6000. From 5000 to 5999 it is high while the new file is
  // already named, which shows that a high level is not enough and a rise is needed.
  p.bench.setStream(0, p.m, P::PN_GATE, [](uint32_t t) {
    return t < 6000 ? 1.0f : t < 6001 ? 0.0f : 1.0f;
  });
  p.bench.start();
  p.bench.run(9000);
  EXPECT_EQ(p.left()[10], a.left[10] * 0.5f);
  EXPECT_EQ(p.m->reader().channels(), 2);
  // The right side is compared because `b` is stereo and its channels differ, so a player still
  // set up for the mono file would fail.
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(p.right()[6001 + i], b.right[i] * 0.5f) << i;
  // What played stops with the new name; the new file waits for the gate.
  for (size_t i = 5000; i < 6001; ++i) ASSERT_EQ(p.left()[i], 0.0f) << i;
  const auto states = p.bench.states(p.m, P::PN_LEFT);
  // At least three, because the end of the second file may add another entry before the run is
  // over.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[1], std::make_pair(uint32_t{5000}, int32_t{ST_STATIC}));
  EXPECT_EQ(states[2], std::make_pair(uint32_t{6001}, int32_t{ST_RUN}));
}

TEST(AudioIn, PlaysItsFileInFileMode) {
  const TestFile f = make_file(16, false, 2, 5000);
  Player p(f.bytes, 44100, true);
  p.bench.start();
  p.bench.run(6000);
  expect_plays_exactly(p, f);
}

// The mode changes while 2000 of the 3000 frames are still to come. The rest must play unchanged,
// and the one effect is the message.
TEST(AudioIn, AModeChangeWhileRunningOnlyAsksForARestart) {
  const TestFile f = make_file(16, false, 1, 3000);
  Player p(f.bytes, 44100, true);
  p.bench.setEnum(1000, p.m, P::PN_MODE, 1);
  p.bench.start();
  p.bench.run(4000);
  EXPECT_EQ(p.messages(), std::vector<CString>{u"For change to take effect, Restart sound"});
  expect_plays_exactly(p, f);
}

TEST(AudioIn, SoundcardInIsSilent) {
  const TestFile f = make_file(16, false, 1, 3000);
  ModuleTestBench bench;
  // The file is there under the name the module uses by default, so the silence and the zero count
  // of opened files come from the mode and not from a missing file.
  write_bytes(bench.host().dataFile("Wavefile.wav"), f.bytes);  // the default name
  auto* m = bench.add(new ug_wave_in);
  bench.capture(m, P::PN_LEFT);
  bench.capture(m, P::PN_RIGHT);
  bench.start();
  bench.run(2000);
  for (int plug : {P::PN_LEFT, P::PN_RIGHT}) {
    for (float v : bench.samples(m, plug)) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(bench.states(m, plug), (std::vector<std::pair<uint32_t, int32_t>>{{0, ST_STATIC}}));
  }
  EXPECT_TRUE(bench.isSleeping(m));
  EXPECT_TRUE(bench.host().messages.empty());
  EXPECT_EQ(bench.host().dataFileOpens, 0);
}

TEST(WavePlayer, AnAlsaSoundPlaysSampleExactAt48kHz) {
  const std::string path = "/usr/share/sounds/alsa/Front_Center.wav";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing: install alsa-utils";
  if (!tw_test::have_program("sox")) GTEST_SKIP() << "sox is not installed (scripts/deps.sh)";
  bool ok = false;
  const Bytes raw = tw_test::run_command("sox " + path + " -t raw -e signed -b 16 -", ok);
  ASSERT_TRUE(ok);
  TestFile f;
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    // The two bytes are joined low byte first as an int and the cast restores the sign: FF FF is
    // 65535 and becomes -1.
    const float v = static_cast<float>(static_cast<int16_t>(raw[i] | raw[i + 1] << 8)) / 32768.0f;
    f.left.push_back(v);
    f.right.push_back(v);
  }
  ASSERT_GT(f.left.size(), 48000u);
  // The bench runs at the file's own 48000 Hz, so the increment is one frame and the comparison
  // can be exact.
  Player p(tw_test::read_bytes(path), 48000);
  p.bench.start();
  // The extra 5000 samples are more than the 4088 frames between refills of a mono file, so the
  // end is found within the run.
  p.bench.run(static_cast<int32_t>(f.left.size()) + 5000);
  EXPECT_EQ(p.m->reader().sampleRate(), 48000u);
  expect_plays_exactly(p, f);
}

TEST(WavePlayer, AbsoluteNamesOpenAsTheyAre) {
  const TestFile f = make_file(16, false, 1, 1000);
  const tw_test::TempFolder dir("tw_abs");
  write_bytes(dir.file("abs.wav"), f.bytes);
  Player p({}, 44100, false, "x");
  // This second text for time 0 replaces the "x" from the constructor. The extension is left out
  // here as well and has to be added to an absolute name too.
  p.bench.setText(0, p.m, P::PN_FILE_NAME, text::from_utf8(dir.file("abs")));
  p.bench.start();
  p.bench.run(2000);
  expect_plays_exactly(p, f);
}

}  // namespace
