// The host program's own WAV, MIDI file and note-list readers: round trips, and damaged input
// refused with a clear error.

#include "tools/twhost/midi_input.h"
#include "tools/twhost/wav_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace twhost;

namespace {

// Overwrites four bytes in place, in the machine's byte order, which matches WAV fields on a
// little-endian machine. The vector must already reach to at + 4.
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(&v[at], &x, 2); }

// Two unlike channels, so that swapped or badly interleaved samples show up: a sine, and a ramp
// from -1 at frame 0 to +1 at frame 100.
Audio test_audio() {
  Audio a;
  a.sample_rate = 22050;
  a.channels.assign(2, std::vector<float>(101));
  for (size_t i = 0; i < 101; ++i) {
    a.channels[0][i] = static_cast<float>(std::sin(i * 0.3));
    a.channels[1][i] = static_cast<float>(i) / 50.0f - 1.0f;
  }
  a.channels[1][3] = 2.5f;  // beyond full scale: kept in float, clipped in 16 bits
  return a;
}

// Puts the track header before the events. Only the lowest of the four big-endian length bytes is
// filled in, so the events must stay below 256 bytes.
std::vector<uint8_t> vlq_track(const std::vector<uint8_t>& events) {
  std::vector<uint8_t> t = {'M', 'T', 'r', 'k', 0, 0, 0, static_cast<uint8_t>(events.size())};
  t.insert(t.end(), events.begin(), events.end());
  return t;
}

// Builds a whole file: a header chunk with a 6-byte body, then one chunk for each track. Format
// and track count fill only their low bytes, while division is written in full, high byte first.
// The count comes from the list, so a test that needs a false one patches byte 11 afterwards.
std::vector<uint8_t> smf(uint16_t format, uint16_t division,
                         const std::vector<std::vector<uint8_t>>& tracks) {
  std::vector<uint8_t> f = {'M',
                            'T',
                            'h',
                            'd',
                            0,
                            0,
                            0,
                            6,
                            0,
                            static_cast<uint8_t>(format),
                            0,
                            static_cast<uint8_t>(tracks.size()),
                            static_cast<uint8_t>(division >> 8),
                            static_cast<uint8_t>(division)};
  for (const auto& t : tracks) {
    const auto chunk = vlq_track(t);
    f.insert(f.end(), chunk.begin(), chunk.end());
  }
  return f;
}

}  // namespace

TEST(WavFile, RoundTripsBothFormats) {
  const Audio a = test_audio();
  Audio b;
  std::string error;
  ASSERT_TRUE(decode_wav(encode_wav(a, WavFormat::float32), b, error)) << error;
  EXPECT_EQ(b.sample_rate, 22050);
  // Exact equality holds because float samples are stored unchanged, the 2.5 included.
  EXPECT_EQ(b.channels, a.channels);

  ASSERT_TRUE(decode_wav(encode_wav(a, WavFormat::pcm16), b, error)) << error;
  ASSERT_EQ(b.frames(), 101u);
  for (size_t c = 0; c < 2; ++c)
    for (size_t i = 0; i < 101; ++i) {
      const double clipped = std::fmin(1.0, std::fmax(-1.0, a.channels[c][i]));
      // The differing scales cost at most 1/32768, at full scale, and rounding to a whole step
      // costs less than another, hence the limit of two steps.
      ASSERT_NEAR(b.channels[c][i], clipped, 2.0 / 32768)
          << c << " " << i;  // written × 32767, read ÷ 32768
    }
  // The 2.5 must be clipped to the largest code, 32767, and not wrap round to a negative value.
  EXPECT_NEAR(b.channels[1][3], 32767.0 / 32768, 1e-7);
}

TEST(WavFile, ReadsOtherSampleFormats) {
  // 24-bit extensible, mono: one chunk before "fmt " to skip, an odd-sized one with its pad byte.
  std::vector<uint8_t> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k',
                            3,   0,   0,   0,   1, 2, 3, 0, 'f', 'm', 't', ' ', 40,  0,   0,   0};
  std::vector<uint8_t> fmt(40, 0);
  // 0xFFFE marks the extensible format, where the real coding is read from the sub-format at
  // offset 24 of this chunk.
  put16(fmt, 0, 0xFFFE);
  put16(fmt, 2, 1);
  put32(fmt, 4, 96000);
  put32(fmt, 8, 96000 * 3);
  put16(fmt, 12, 3);
  put16(fmt, 14, 24);
  put16(fmt, 24, 1);  // sub-format: integer PCM
  f.insert(f.end(), fmt.begin(), fmt.end());
  // Nine bytes make three little-endian 24-bit samples: 0x800000 is -1, 0x7FFFFF is just under 1
  // and 0x400000 is 0.5. The odd-sized chunk ends the file without a pad byte, and the RIFF size
  // above is 0; the reader must accept both.
  const std::vector<uint8_t> data = {'d', 'a',  't',  'a',  9,    0, 0, 0,   0,
                                     0,   0x80, 0xFF, 0xFF, 0x7F, 0, 0, 0x40};
  f.insert(f.end(), data.begin(), data.end());
  Audio a;
  std::string error;
  ASSERT_TRUE(decode_wav(f, a, error)) << error;
  EXPECT_EQ(a.sample_rate, 96000);
  ASSERT_EQ(a.channels.size(), 1u);
  ASSERT_EQ(a.frames(), 3u);
  EXPECT_EQ(a.channels[0][0], -1.0f);
  EXPECT_NEAR(a.channels[0][1], 1.0, 1e-6);
  EXPECT_EQ(a.channels[0][2], 0.5f);
}

TEST(WavFile, DamagedFilesGiveClearErrors) {
  // Two channels of 101 frames at 16 bits give 404 data bytes, the size the damaged lengths below
  // are measured against.
  const std::vector<uint8_t> good = encode_wav(test_audio(), WavFormat::pcm16);
  // Offsets in a plain 16-bit file: "fmt " at 12, its fields from 20, "data" at 36.
  struct Case {
    const char* what;
    void (*damage)(std::vector<uint8_t>&);
    const char* message;
  };
  // Each case changes one thing, so the message can be tied to it. For example, the alignment case
  // writes 3 where two 16-bit channels need 4, and the "no data" case cuts the file at 36, right
  // after the format chunk.
  const Case cases[] = {
      {"empty", [](auto& v) { v.clear(); }, "not a WAV file"},
      {"not RIFF", [](auto& v) { v[0] = 'X'; }, "not a WAV file"},
      {"chunk too long", [](auto& v) { put32(v, 16, 0x7FFFFFF0); }, "truncated chunk"},
      {"short format", [](auto& v) { put32(v, 16, 8); }, "format chunk is too short"},
      {"no data", [](auto& v) { v.resize(36); }, "no data chunk"},
      {"no format", [](auto& v) { v[12] = 'X'; }, "no format chunk"},
      {"compressed", [](auto& v) { put16(v, 20, 2); }, "unsupported sample format"},
      {"no channels", [](auto& v) { put16(v, 22, 0); }, "unsupported channel count"},
      {"zero rate", [](auto& v) { put32(v, 24, 0); }, "unsupported sample rate"},
      {"12 bits", [](auto& v) { put16(v, 34, 12); }, "unsupported sample size"},
      {"bad alignment", [](auto& v) { put16(v, 32, 3); }, "inconsistent block alignment"},
      {"data too long", [](auto& v) { put32(v, 40, 100000); }, "truncated chunk"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case, so that damage does not add up.
    std::vector<uint8_t> v = good;
    c.damage(v);
    Audio a;
    std::string error;
    EXPECT_FALSE(decode_wav(v, a, error)) << c.what;
    // rfind with position 0 tests for a prefix, so the reader may add details after the expected
    // words.
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.what << ": " << error;
  }
  // A data size left open by a writer that streamed to a pipe means "to the end".
  std::vector<uint8_t> open = good;
  // Unlike the 100000 above, which is refused as too long, this size is taken as open, and the
  // remaining 404 bytes give all 101 frames.
  put32(open, 40, 0xFFFFFFFF);
  Audio a;
  std::string error;
  ASSERT_TRUE(decode_wav(open, a, error)) << error;
  EXPECT_EQ(a.frames(), 101u);
  // Every truncation either reads a shorter file or fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(n));
    // The result is not checked, since either outcome is allowed; the loop fails only if a call
    // crashes or throws.
    decode_wav(cut, a, error);
  }
}

TEST(MidiFile, TimesFollowDivisionAndTempo) {
  // Format 0 at 480 ticks per quarter note: a note at 0, a tempo change to 60 bpm at tick 480
  // (0.5 s), a note at tick 960 (1.5 s), a system-exclusive message, running status.
  const std::vector<uint8_t> track = {0x00, 0x90, 60,   100,  0x83, 0x60, 0xFF, 0x51, 0x03, 0x0F,
                                      0x42, 0x40, 0x00, 0x80, 60,   0,    0x83, 0x60, 0x90, 62,
                                      90,   0x00, 64,   90,   0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7,
                                      0x00, 0xC0, 5,    0x00, 0xFF, 0x2F, 0x00};
  // The delta 0x83 0x60 is 3 × 128 + 96 = 480 ticks. The tempo bytes 0x0F4240 are 1,000,000
  // microseconds per quarter note, so the first 480 ticks last 0.5 s at the default tempo and the
  // next 480 last 1 s.
  MidiSequence s;
  std::string error;
  ASSERT_TRUE(decode_smf(smf(0, 480, {track}), s, error)) << error;
  // Tempo and end-of-track are meta events and are not listed, which leaves four note messages,
  // the system-exclusive message and the program change.
  ASSERT_EQ(s.events.size(), 6u);
  EXPECT_EQ(s.events[0].seconds, 0.0);
  EXPECT_EQ(s.events[0].bytes, (std::vector<uint8_t>{0x90, 60, 100}));
  EXPECT_DOUBLE_EQ(s.events[1].seconds, 0.5);
  EXPECT_DOUBLE_EQ(s.events[2].seconds, 1.5);
  // Running status: the track holds only 64 and 90 here, and the reader puts the earlier 0x90 back
  // in front.
  EXPECT_EQ(s.events[3].bytes, (std::vector<uint8_t>{0x90, 64, 90}));
  // The length byte 0x03 from the file is dropped, while the leading 0xF0 is kept.
  EXPECT_EQ(s.events[4].bytes, (std::vector<uint8_t>{0xF0, 0x7E, 0x01, 0xF7}));
  EXPECT_EQ(s.events[5].bytes, (std::vector<uint8_t>{0xC0, 5}));
  EXPECT_DOUBLE_EQ(s.end_seconds, 1.5);
  // The reported tempo is the one in force at the start, not the 60 bpm set later.
  EXPECT_EQ(s.tempo, 120);

  // Time-code division: 25 frames of 40 ticks, so a tick is a millisecond.
  const std::vector<uint8_t> timed = {0x87, 0x68, 0x90, 60,  100,
                                      0x00, 0xFF, 0x2F, 0x00};  // delta 1000
  // The high byte holds -25 in two's complement (231) and the low byte 40, so a second has 25 × 40
  // = 1000 ticks. The delta 0x87 0x68 is 7 × 128 + 104 = 1000 ticks, or 1 s.
  ASSERT_TRUE(decode_smf(smf(0, static_cast<uint16_t>((0x100 - 25) << 8 | 40), {timed}), s, error))
      << error;
  // One event, not seven: decoding into a used sequence replaces what it held.
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_DOUBLE_EQ(s.events[0].seconds, 1.0);
}

TEST(MidiFile, DamagedFilesGiveClearErrors) {
  const std::vector<uint8_t> note = {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x2F, 0x00};
  // Byte positions in the messages count from 0 at the first byte after a track's header, while
  // tracks count from 1. The delta-time case keeps the continuation bit set through four bytes,
  // the most a MIDI file allows, and the system-exclusive case claims over 33 million bytes with
  // none following.
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {{}, "not a Standard MIDI File"},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "not a Standard MIDI File"},
      {{'M', 'T', 'h', 'd', 0x7F, 0, 0, 6, 0, 0, 0, 1, 0, 96}, "damaged header"},
      {smf(3, 96, {note}), "unknown format 3"},
      {smf(0, 0, {note}), "division is 0"},
      {smf(0, 96, {{0x00, 0x90, 60}}), "track 1: truncated channel message at byte 2"},
      {smf(0, 96, {{0x00, 60, 100}}), "track 1: data byte without a status byte at byte 1"},
      {smf(0, 96, {{0x00, 0xF3, 1}}), "track 1: unexpected status byte 0xF3"},
      {smf(0, 96, {{0x00, 0x90, 0x90, 1}}), "track 1: status byte inside a channel message"},
      {smf(0, 96, {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}), "track 1: truncated delta time"},
      {smf(0, 96, {{0x00, 0xFF, 0x51, 0x7F, 0x00}}), "track 1: truncated meta event"},
      {smf(0, 96, {{0x00, 0xF0, 0x8F, 0xFF, 0xFF, 0x7F}}),
       "track 1: truncated system-exclusive event"},
      {smf(1, 96, {{0x00, 0xFF, 0x2F, 0x00}, {0x00, 0x90}}), "track 2: truncated channel message"},
  };
  for (const auto& [bytes, message] : cases) {
    MidiSequence s;
    std::string error;
    EXPECT_FALSE(decode_smf(bytes, s, error)) << message;
    EXPECT_EQ(error.rfind(message, 0), 0u) << error;
  }
  // The header may claim more tracks than the file holds.
  std::vector<uint8_t> claimed = smf(1, 96, {note});
  // Byte 11 is the low byte of the header's track count, so the file now claims two tracks and
  // holds one.
  claimed[11] = 2;
  MidiSequence s;
  std::string error;
  EXPECT_FALSE(decode_smf(claimed, s, error));
  EXPECT_EQ(error, "the file holds 1 of its 2 tracks");
  std::vector<uint8_t> cut = smf(0, 96, {note});
  // The track's length still says 8 bytes, but only 7 remain.
  cut.pop_back();
  EXPECT_FALSE(decode_smf(cut, s, error));
  EXPECT_EQ(error, "track 1 is truncated");
}

TEST(NoteList, ParsesAndOrdersNotes) {
  MidiSequence s;
  std::string error;
  // The notes are listed out of time order, with a space after the comma. The optional fifth field
  // is a channel from 1 to 16, so 10 becomes the low digit 9 in 0x99; without it the note goes to
  // channel 1.
  ASSERT_TRUE(parse_notes("0.5:64:90:0.5, 0:60:100:1.0:10", s, error)) << error;
  ASSERT_EQ(s.events.size(), 4u);
  EXPECT_EQ(s.events[0].bytes, (std::vector<uint8_t>{0x99, 60, 100}));
  EXPECT_EQ(s.events[1].bytes, (std::vector<uint8_t>{0x90, 64, 90}));
  // At 1.0 s both notes end: their note-offs keep the order of the list.
  EXPECT_EQ(s.events[2].bytes, (std::vector<uint8_t>{0x80, 64, 64}));
  EXPECT_EQ(s.events[3].bytes, (std::vector<uint8_t>{0x89, 60, 64}));
  EXPECT_EQ(s.end_seconds, 1.0);

  // A note struck again where the last one ends: its note-off comes first.
  ASSERT_TRUE(parse_notes("0:60:100:0.5,0.5:60:100:0.5", s, error)) << error;
  // Both events fall at 0.5 s on the same key; with the note-on first, the old note's end would
  // cut off the new note.
  EXPECT_EQ(s.events[1].bytes[0], 0x80);
  EXPECT_EQ(s.events[2].bytes[0], 0x90);

  // An empty item after a comma counts as a note, so the doubled comma is reported as note 2. The
  // nan case matters because range comparisons with NaN are false and could let it through.
  const std::pair<const char*, const char*> bad[] = {
      {"", "no notes"},
      {"0:60:100", "note 1 (\"0:60:100\"): expected time:key:velocity:duration[:channel]"},
      {"0:60:100:1,,", "note 2 (\"\"): expected"},
      {"0:60:100:1x", "note 1 (\"0:60:100:1x\"): not a number"},
      {"-1:60:100:1", "time must not be negative"},
      {"0:60.5:100:1", "key must be 0 to 127"},
      {"0:60:0:1", "velocity must be 1 to 127"},
      {"0:60:100:0", "duration must be positive"},
      {"0:60:100:1:17", "channel must be 1 to 16"},
      {"0:60:100:nan", "not a number"},
  };
  for (const auto& [text, message] : bad) {
    EXPECT_FALSE(parse_notes(text, s, error)) << text;
    // Searches the whole message, because several of the expected texts leave out the "note 1"
    // prefix that comes before them.
    EXPECT_NE(error.find(message), std::string::npos) << text << ": " << error;
  }
}
