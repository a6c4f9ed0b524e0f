// The file modules' sound and files, pinned down by fingerprints of renders made when the modules
// still read and wrote their files on the audio thread: every player's output and every writer's
// file stays bit for bit what it was, with long files held or streamed, on a fast or a slow disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "modules/midi_files/ug_midi_player.h"
#include "modules/midi_files/ug_midi_recorder.h"
#include "modules/midi_files/ug_wave_in.h"
#include "modules/midi_files/ug_wave_out.h"
#include "modules/midi_files/ug_wave_player.h"
#include "modules/midi_files/ug_wave_recorder.h"
#include "platform/byte_file.h"
#include "tests/support/midi_files.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/wave_files.h"

namespace {

using tw_test::Bytes;
using tw_test::ModuleTestBench;
using tw_test::SmfTrack;
using tw_test::WaveFormat;

// FNV-1a over bytes.
uint64_t fingerprint(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull) {
  const auto* p = static_cast<const uint8_t*>(data);
  // The XOR comes before the multiplication, so swapping two unequal bytes changes the result.
  // Passing an earlier result as h goes on with that hash as if the two runs of bytes were joined.
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  return h;
}
// Hashes the bit patterns of the floats, not their values: 0.0f and -0.0f compare equal but give
// different fingerprints, so a changed sign of zero counts as a changed render.
uint64_t fingerprint(const std::vector<float>& v, uint64_t h = 0xcbf29ce484222325ull) {
  return fingerprint(v.data(), v.size() * sizeof(float), h);
}

// A deterministic sequence of 16-bit values.
std::vector<int16_t> noise16(size_t n, uint32_t seed) {
  std::vector<int16_t> v(n);
  for (auto& x : v) {
    // The arithmetic wraps modulo 2^32 by the rules of unsigned integers, so each platform gets
    // the same sequence. The upper half is taken because the low bits of such a generator repeat
    // after short periods. Any change here changes the files, and with them the expected
    // fingerprints.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int16_t>(seed >> 16);
  }
  return v;
}

// Loop points are in frames, not samples or bytes. The noise is one run of frames * channels
// values, so the two channels of a stereo file differ and swapping them shows in a fingerprint.
Bytes pcm16_file(uint16_t channels, size_t frames, uint32_t seed, bool loop = false,
                 uint32_t loopStart = 0, uint32_t loopEnd = 0) {
  WaveFormat s;
  s.channels = channels;
  s.data = tw_test::pcm16_bytes(noise16(frames * channels, seed));
  s.loop = loop;
  s.loopStart = loopStart;
  s.loopEnd = loopEnd;
  return tw_test::wave_file(s);
}

Bytes pcm8_file(size_t frames, uint32_t seed) {
  WaveFormat s;
  s.bits = 8;
  // Keeps the upper byte of each value and stores it unsigned: 0x1234 becomes 0x12 and -256
  // becomes 0xFF.
  for (int16_t x : noise16(frames, seed)) s.data.push_back(static_cast<uint8_t>(x >> 8));
  return tw_test::wave_file(s);
}

// Format tag 3 is IEEE float in a WAV header, and it has to go with 32 bits per sample.
Bytes float_file(uint16_t channels, size_t frames, uint32_t rate, uint32_t seed) {
  WaveFormat s;
  s.tag = 3;
  s.bits = 32;
  s.channels = channels;
  s.rate = rate;
  std::vector<float> v;
  // Dividing by 20000 instead of 32768 lets the values reach about 1.64, so the file also holds
  // samples beyond full scale.
  for (int16_t x : noise16(frames * channels, seed)) v.push_back(static_cast<float>(x) / 20000.0f);
  s.data = tw_test::float_bytes(v);
  return tw_test::wave_file(s);
}

using P = ug_wave_in::Pin;

// How the files are read and written while a render runs.
struct Conditions {
  FileLimits limits;  // what the worker keeps in memory
  int delayMs = 0;    // each read and write of the disk waits this long
  // Sets up a bench. The bench waits for the worker after each block, except for a writer on a
  // slow disk, which runs as beside a host (its worker writes behind; the stop waits for it).
  void prepare(ModuleTestBench& bench, bool writer) const {
    // Each render calls prepare before it adds its module, so the limits are in place before any
    // file is asked for.
    bench.master().fileWorker().setLimits(limits);
    bench.waitForFilesEachBlock = !(writer && delayMs > 0);
  }
};

// A player's two outputs over a run.
uint64_t play(ModuleTestBench& bench, ug_wave_in* m, int32_t samples) {
  // Both outputs are captured before the start, so the fingerprint covers the run from its first
  // sample.
  bench.capture(m, P::PN_LEFT);
  bench.capture(m, P::PN_RIGHT);
  bench.start();
  bench.run(samples);
  float peak = 0.0f;
  for (float v : bench.samples(m, P::PN_LEFT)) peak = std::max(peak, std::fabs(v));
  EXPECT_GT(peak, 0.05f);  // a render that plays nothing pins nothing down
  // The left channel's hash is the starting value for the right one, so one number covers both,
  // and their order matters.
  return fingerprint(bench.samples(m, P::PN_RIGHT), fingerprint(bench.samples(m, P::PN_LEFT)));
}

// A stereo file of 150000 frames with a loop, looping while the gate is high (until 300000) and
// then played to its end, at a pitch a little above its own.
uint64_t long_file_render(const Conditions& c, uint32_t loopStart, uint32_t loopEnd) {
  // The sample data are 150000 frames of 4 bytes, 600000 in all, the size the streaming check
  // below compares with.
  ModuleTestBench bench(44100, 64);
  c.prepare(bench, false);
  tw_test::write_bytes(bench.host().dataFile("long.wav"),
                       pcm16_file(2, 150000, 7, true, loopStart, loopEnd));
  auto* m = bench.add(new ug_wave_player);
  bench.setText(0, m, P::PN_FILE_NAME, u"long");
  // A tenth on the pitch pin is an octave, so 0.52 is a fifth of an octave above 0.5: about 1.149
  // file frames per output sample, which makes the player read between frames.
  bench.setStatic(0, m, P::PN_PITCH, 0.52f);
  bench.setStream(0, m, P::PN_GATE, [](uint32_t t) { return t < 300000 ? 1.0f : 0.0f; });
  // The gate falls at 300000. From a loop start of 40000 at most 110000 frames are left, about
  // 96000 samples at this speed, so the file's end and the silence after it are in the run.
  const uint64_t h = play(bench, m, 450000);
  // Makes sure the render took the road it was meant to test; a fingerprint that matches could not
  // tell a held file from a streamed one.
  EXPECT_EQ(m->reader().data()->streamed(), c.limits.residentBytes < 600000);
  return h;
}

struct Render {
  const char* what;
  // Builds its own bench, so the renders share no module state and don't depend on their order.
  std::function<uint64_t(const Conditions&)> run;
  // One value for every set of conditions: limits and disk speed may change how the data arrive,
  // never what comes out.
  uint64_t expected;
};

std::vector<Render> renders() {
  return {
      {"wave player: stereo 16-bit, the default gate",
       [](const Conditions& c) {
         ModuleTestBench bench;
         c.prepare(bench, false);
         tw_test::write_bytes(bench.host().dataFile("a.wav"), pcm16_file(2, 10000, 1));
         auto* m = bench.add(new ug_wave_player);
         bench.setText(0, m, P::PN_FILE_NAME, u"a");
         // The run is 4000 samples longer than the file has frames, so the stop at the file's end
         // is part of the fingerprint.
         return play(bench, m, 14000);
       },
       0x80077e8094d69c6dull},
      {"wave player: a loop while the gate is high, a streaming pitch",
       [](const Conditions& c) {
         ModuleTestBench bench;
         c.prepare(bench, false);
         tw_test::write_bytes(bench.host().dataFile("a.wav"),
                              pcm16_file(1, 10000, 2, true, 1000, 3000));
         auto* m = bench.add(new ug_wave_player);
         bench.setText(0, m, P::PN_FILE_NAME, u"a");
         // After the gate falls, at most 9000 frames are left from the loop start. Even at the
         // slowest pitch they take about 12700 samples, which fits in the remaining 20000.
         bench.setStream(0, m, P::PN_GATE, [](uint32_t t) { return t < 20000 ? 1.0f : 0.0f; });
         // The pitch swings half an octave either way, so the reading speed moves between about
         // 0.71 and 1.41 frames per sample.
         bench.setStream(0, m, P::PN_PITCH, [](uint32_t t) {
           return 0.5f + 0.05f * std::sin(static_cast<float>(t) * 0.001f);
         });
         return play(bench, m, 40000);
       },
       0xd770b10b51ede0a5ull},
      {"audio in: 8-bit mono an octave up, gate pulses",
       [](const Conditions& c) {
         ModuleTestBench bench(44100, 32);
         c.prepare(bench, false);
         tw_test::write_bytes(bench.host().dataFile("b.wav"), pcm8_file(30000, 3));
         auto* m = bench.add(new ug_wave_in);
         bench.setEnum(0, m, P::PN_MODE, 0);
         bench.setText(0, m, P::PN_FILE_NAME, u"b.wav");
         bench.setStatic(0, m, P::PN_PITCH, 0.6f);
         bench.setStream(0, m, P::PN_GATE,
                         [](uint32_t t) { return t % 9000 < 7000 ? 1.0f : 0.0f; });
         return play(bench, m, 30000);
       },
       0x66e827b54b74596dull},
      {"wave player: float stereo at 44.1 kHz played at 48 kHz",
       [](const Conditions& c) {
         // The bench runs at 48 kHz and the file at 44.1, a step of 0.91875 frames per sample: the
         // 12000 frames last about 13061 samples, within the 16000 of the run.
         ModuleTestBench bench(48000, 64);
         c.prepare(bench, false);
         tw_test::write_bytes(bench.host().dataFile("c.wav"), float_file(2, 12000, 44100, 4));
         auto* m = bench.add(new ug_wave_player);
         bench.setText(0, m, P::PN_FILE_NAME, u"c");
         return play(bench, m, 16000);
       },
       0x6ea80b5dc5ff0729ull},
      {"wave player: a new name, then a rising gate",
       [](const Conditions& c) {
         ModuleTestBench bench;
         c.prepare(bench, false);
         tw_test::write_bytes(bench.host().dataFile("a.wav"), pcm16_file(1, 8000, 5));
         tw_test::write_bytes(bench.host().dataFile("b.wav"), pcm16_file(2, 3000, 6));
         auto* m = bench.add(new ug_wave_player);
         bench.setText(0, m, P::PN_FILE_NAME, u"a");
         // The name changes while the gate is high, and sample 6000 alone is low, so the edge at
         // 6001 comes after the new name. The two files differ in length and channels, which makes
         // a mix-up visible.
         bench.setText(5000, m, P::PN_FILE_NAME, u"b");
         bench.setStream(0, m, P::PN_GATE, [](uint32_t t) {
           return t < 6000 ? 1.0f : t < 6001 ? 0.0f : 1.0f;
         });
         return play(bench, m, 10000);
       },
       0xb91008d9e1b83e18ull},
      {"wave player: a long file with a short loop, played a little fast",
       [](const Conditions& c) { return long_file_render(c, 60000, 80000); },
       0x5bd3356cad33ae16ull},
      {"wave player: a long file with a long loop, played a little fast",
       [](const Conditions& c) { return long_file_render(c, 40000, 120000); },
       0x0a895fe4319374afull},
      {"midi player: a tempo map, two tracks, system exclusive, looping",
       [](const Conditions& c) {
         ModuleTestBench bench(44100, 64);
         c.prepare(bench, false);
         SmfTrack tempo, a, b;
         // The times are ticks since the event before, 96 to a quarter note: tempos at 0, 192 and
         // 384. The last note, at tick 528, falls at 1.0 + 1.2 + 0.6 = 2.8 s, sample 123480, so
         // the run of 200000 reaches a second pass.
         tempo.tempo(0, 500000).tempo(192, 600000).tempo(192, 400000).end(96);
         for (int i = 0; i < 12; ++i) a.add(i == 0 ? 0 : 48, {0x90, uint8_t(60 + i), 100});
         a.end();
         // In a MIDI file a length follows 0xF0: the 0x02 counts the two bytes after it and is not
         // part of the message.
         b.add(24, {0xF0, 0x02, 0x43, 0xF7}).add(72, {0xB1, 7, 90}).add(30, {0xE1, 0, 0x50});
         b.add(10, {0xC1, 5}).end();
         tw_test::write_bytes(bench.host().dataFile("song.mid"),
                              tw_test::smf_file(96, {tempo, a, b}));
         auto* m = bench.add(new ug_midi_player);
         bench.setText(0, m, ug_midi_player::PN_FILE_NAME, u"song");
         bench.setBool(0, m, ug_midi_player::PN_LOOP, true);
         bench.capture(m, ug_midi_player::PN_MIDI_OUT);
         bench.start();
         bench.run(200000);
         // The tracks hold only 16 messages a pass, so a count above 200 also needs the messages
         // the player adds itself.
         EXPECT_GT(bench.events(m, ug_midi_player::PN_MIDI_OUT).size(), 200u);
         uint64_t h = 0xcbf29ce484222325ull;
         for (const auto& e : bench.events(m, ug_midi_player::PN_MIDI_OUT)) {
           // The time is hashed with the bytes, so a message that moves by one sample changes the
           // result.
           h = fingerprint(&e.time, sizeof e.time, h);
           h = fingerprint(e.bytes.data(), e.bytes.size(), h);
         }
         return h;
       },
       0xf18f438f81a133c3ull},
      {"wave recorder: 16-bit stereo",
       [](const Conditions& c) {
         ModuleTestBench bench;
         c.prepare(bench, true);
         auto* m = bench.add(new ug_wave_recorder);
         bench.setText(0, m, ug_wave_recorder::PN_FILE_NAME, u"rec");
         bench.setStream(0, m, ug_wave_recorder::PN_LEFT,
                         [](uint32_t t) { return 0.7f * std::sin(0.01f * static_cast<float>(t)); });
         bench.setStream(0, m, ug_wave_recorder::PN_RIGHT,
                         [](uint32_t t) { return (t % 200) / 100.0f - 1.0f; });
         bench.start();
         bench.run(66150);
         // The stop waits for the worker; read before it, the file could still lack its last
         // frames on a slow disk.
         bench.stop();
         const Bytes f = tw_test::read_bytes(bench.host().dataFile("rec.wav"));
         // A header of 44 bytes and 4 bytes per frame. The fingerprint below covers the header
         // too, so nothing in it may vary between runs.
         EXPECT_EQ(f.size(), 44u + 66150u * 4);
         return fingerprint(f.data(), f.size());
       },
       0x37d023e39f115a6bull},
      {"audio out: 32-bit float mono",
       [](const Conditions& c) {
         ModuleTestBench bench(48000, 48);
         c.prepare(bench, true);
         auto* m = bench.add(new ug_wave_out);
         bench.setText(0, m, ug_wave_out::PN_FILE_NAME, u"out");
         bench.setEnum(0, m, ug_wave_out::PN_MODE, 0);
         bench.setEnum(0, m, ug_wave_out::PN_FORMAT, 1);
         // The peaks of 1.5 lie beyond full scale, so the handling of such values is pinned down
         // as well.
         bench.setStream(0, m, ug_wave_out::PN_LEFT, [](uint32_t t) {
           return 1.5f * std::cos(0.003f * static_cast<float>(t));
         });
         bench.start();
         // Blocks of 480 leave a last one of 80 samples, which is no multiple of the bench's 48.
         bench.run(50000, 480);
         bench.stop();
         const Bytes f = tw_test::read_bytes(bench.host().dataFile("out.wav"));
         EXPECT_EQ(f.size(), 44u + 50000u * 4);
         return fingerprint(f.data(), f.size());
       },
       0x39c4194c325cde02ull},
      {"midi recorder",
       [](const Conditions& c) {
         ModuleTestBench bench;
         c.prepare(bench, true);
         auto* m = bench.add(new ug_midi_recorder);
         bench.setText(0, m, ug_midi_recorder::PN_FILE_NAME, u"take");
         for (uint32_t i = 0; i < 400; ++i) {
           const uint32_t t = i * 331;
           // Channels 1 to 3 in turn, keys 40 to 79, and velocity 0 for every fifth note. The last
           // message is at 399 * 331 = 132069, before the run ends.
           bench.sendMidi(t, m, ug_midi_recorder::PN_MIDI_IN,
                          {uint8_t(0x90 | (i % 3)), uint8_t(40 + i % 40), uint8_t(i % 5 ? 90 : 0)});
           // Shares its time with the note just sent, so the order of messages within one sample
           // is in the file too.
           if (i % 7 == 0)
             bench.sendMidi(t, m, ug_midi_recorder::PN_MIDI_IN, {0xC2, uint8_t(i % 128)});
         }
         bench.start();
         bench.run(140000);
         bench.stop();
         const Bytes f = tw_test::read_bytes(bench.host().dataFile("take.mid"));
         // The channel changes with every note, so running status can't shorten them: 400 notes of
         // at least 4 bytes, delta time included, already make 1600.
         EXPECT_GT(f.size(), 1500u);
         return fingerprint(f.data(), f.size());
       },
       0xce02aae3befb2acaull},
  };
}

// Checks with EXPECT, not ASSERT, so one changed render doesn't hide the others and the delay is
// reset at the end.
void expect_renders_as_before(const Conditions& c) {
  file_io_delay::set_ms(c.delayMs);
  for (const Render& r : renders()) {
    SCOPED_TRACE(r.what);
    const uint64_t got = r.run(c);
    // Shows the value in hex, the form the table uses.
    EXPECT_EQ(got, r.expected) << std::hex << "0x" << got;
  }
  // The delay is global; left set, it would slow the tests that run after this one.
  file_io_delay::set_ms(0);
}

TEST(FileModuleRenders, AreBitForBitTheRendersOfBefore) { expect_renders_as_before({}); }

TEST(FileModuleRenders, StayTheSameWhenLongFilesStream) {
  // The two long files (600 KB) stream: 64 KB held of each, and the rest of its loop read again.
  Conditions c;
  // 262144 bytes lie below the 600000 of the long files and above all the other files here, of
  // which the largest holds 96000 bytes of samples.
  c.limits.residentBytes = 256 << 10;
  c.limits.headBytes = 64 << 10;
  // 32768 frames of a long file: more than the short loop of 20000 frames and less than the long
  // one of 80000, so the two long renders cover both cases.
  c.limits.streamBytes = 128 << 10;
  c.limits.streamReadBytes = 16 << 10;
  expect_renders_as_before(c);
}

TEST(FileModuleRenders, StayTheSameOnASlowFileSystem) {
  Conditions c;
  // Sets the disk's delay and, through prepare, also lets the writers run without waiting for the
  // worker after each block.
  c.delayMs = 50;
  expect_renders_as_before(c);
}

}  // namespace
