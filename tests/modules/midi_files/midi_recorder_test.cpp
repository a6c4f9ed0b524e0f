// "MIDI Recorder": the file a take leaves, byte by byte (deltas in milliseconds, channels kept,
// what is not recorded, End of Track), read back by midicsv; the channel filter; takes and
// their names; the player's output recorded gives the source file's notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/midi_files/midi_file_writer.h"
#include "modules/midi_files/ug_midi_player.h"
#include "modules/midi_files/ug_midi_recorder.h"
#include "tests/support/midi_files.h"
#include "tests/support/module_test_bench.h"

namespace {

namespace fs = std::filesystem;
using tw_test::Bytes;
using tw_test::ModuleTestBench;
using R = ug_midi_recorder::Pin;

// A recorder on the bench writing "take.mid" in the bench's data folder.
struct Recorder {
  // The name goes in without an extension, while path() looks for "take.mid": the recorder adds
  // ".mid" itself. It is set at time 0, before the tests call bench.start().
  explicit Recorder(CStringView name = u"take", int32_t subBlock = 64) : bench(44100, subBlock) {
    m = bench.add(new ug_midi_recorder);
    bench.setText(0, m, R::PN_FILE_NAME, name);
  }
  std::string path() { return bench.host().dataFile("take.mid"); }
  // Stops audio the way the application does.
  void stop() { bench.stop(); }
  // Cuts each host message after its first " : " and keeps the rest, so a later " : " inside the
  // text survives, as in "File open error : /etc/tw_take.mid". A message without the separator is
  // kept whole.
  std::vector<CString> messages() {
    std::vector<CString> out;
    for (const CString& t : bench.host().messages) {
      const size_t at = t.find(u" : ");
      out.push_back(at == CString::npos ? t : t.substr(at + 3));
    }
    return out;
  }
  ModuleTestBench bench;
  ug_midi_recorder* m = nullptr;
};

// A whole file: the header chunk, the track chunk of `events` and End of Track.
Bytes take_file(const Bytes& events) {
  // The caller passes only the recorded events; End of Track is added here with a delta of 0, so
  // expected data must not contain it.
  Bytes track = events;
  track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
  // Format 0, one track, and a division in SMPTE form: 0xE7 is -25 as a signed byte, 25 frames a
  // second, and 0x28 is 40 ticks a frame. 25 * 40 = 1000 ticks a second, so one tick is one
  // millisecond and no tempo event is needed.
  Bytes f = tw_test::smf_chunk("MThd", {0x00, 0x00, 0x00, 0x01, 0xE7, 0x28});
  const Bytes t = tw_test::smf_chunk("MTrk", track);
  f.insert(f.end(), t.begin(), t.end());
  return f;
}

// The last row must be End_of_file, so a listing that midicsv breaks off halfway counts as a
// failure even when rows came out.
bool midicsv_reads(const std::string& path) {
  bool ok = false;
  const auto rows = tw_test::midicsv_rows(path, ok);
  return ok && !rows.empty() && rows.back().type == "End_of_file";
}

TEST(MidiRecorder, ATakeByteByByte) {
  Recorder r;
  const uint32_t ms200 = 8820;                                      // 200 ms at 44.1 kHz
  // Expected in the file as 0x83 0x3C 0x00: a note-on of velocity 0 is stored as a note-off on the
  // same channel.
  r.bench.sendMidi(ms200, r.m, R::PN_MIDI_IN, {0x93, 0x3C, 0x00});  // note-on of velocity 0
  r.bench.sendMidi(ms200, r.m, R::PN_MIDI_IN, {0xC5, 0x07});        // same time: delta 0
  // Clock, start, stop and the system exclusive message have no counterpart in the expected
  // events. They must not disturb the next delta either, which is still counted from the program
  // change at 200 ms.
  r.bench.sendMidi(ms200, r.m, R::PN_MIDI_IN, {0xF8});
  r.bench.sendMidi(ms200, r.m, R::PN_MIDI_IN, {0xFA});
  r.bench.sendMidi(ms200, r.m, R::PN_MIDI_IN, {0xFC});
  r.bench.sendMidi(ms200, r.m, R::PN_MIDI_IN, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  r.bench.sendMidi(ms200 + 441, r.m, R::PN_MIDI_IN, {0xDE, 0x40});
  r.bench.sendMidi(ms200 + 441, r.m, R::PN_MIDI_IN, {0xE1, 0x00, 0x40});
  r.bench.sendMidi(ms200 + 460, r.m, R::PN_MIDI_IN, {0xB0, 0x07, 0x64});  // 10.43 ms: the same ms
  // Tells rounding of absolute times from rounding of gaps. The gap to the event before is 26
  // samples, 0.59 ms, which alone would round down to 0; the absolute times are 210.43 and 211.02
  // ms, so the delta is 211 - 210 = 1. Fractions therefore never add up over a take.
  r.bench.sendMidi(ms200 + 486, r.m, R::PN_MIDI_IN, {0xA2, 0x3C, 0x20});  // 11 ms
  r.bench.sendMidi(ms200 + 486, r.m, R::PN_MIDI_IN, {0x9F, 0x3C, 0x20});
  r.bench.sendMidi(70000, r.m, R::PN_MIDI_IN, {0x8F, 0x3C, 0x40});  // 1587 ms
  r.bench.start();
  r.bench.run(80000);
  EXPECT_FALSE(fs::exists(r.path()));  // the take goes in place at the stop
  r.stop();
  // A delta is written in 7-bit groups, highest first, with the top bit set on the bytes that have
  // a successor: 200 = 1 * 128 + 72 gives 0x81 0x48. Each event repeats its status byte; running
  // status is not used.
  const Bytes events = {0x81, 0x48, 0x83, 0x3C, 0x00,   // 200 ms: 0x81 0x48; channel kept
                        0x00, 0xC5, 0x07,               // one data byte
                        0x0A, 0xDE, 0x40,               // 10 ms later, one data byte
                        0x00, 0xE1, 0x00, 0x40,         //
                        0x00, 0xB0, 0x07, 0x64,         //
                        0x01, 0xA2, 0x3C, 0x20,         //
                        0x00, 0x9F, 0x3C, 0x20,         //
                        0x8A, 0x60, 0x8F, 0x3C, 0x40};  // 1587 - 211 = 1376 = 10 * 128 + 96
  EXPECT_EQ(tw_test::read_bytes(r.path()), take_file(events));
  EXPECT_TRUE(r.messages().empty());
  // The byte comparison has already run here, so a machine without midicsv loses only the second
  // opinion of an independent reader.
  if (!tw_test::have_program("midicsv"))
    GTEST_SKIP() << "midicsv is not installed (scripts/deps.sh installs it)";
  EXPECT_TRUE(midicsv_reads(r.path()));
}

TEST(MidiRecorder, ChannelRecordsOneChannelOrAll) {
  // The setting counts channels from 0, with -1 for all of them: 9 matches the status byte 0x99.
  for (int16_t channel : {int16_t{-1}, int16_t{0}, int16_t{9}}) {
    SCOPED_TRACE(channel);
    Recorder r;
    r.bench.setEnum(0, r.m, R::PN_CHANNEL, channel);
    // One note-on for each channel at samples 100 to 115. These times are 2.27 to 2.61 ms and
    // share millisecond 2, so each delta fits in one byte and each event takes four bytes, which
    // the loop over the file relies on.
    for (uint8_t c = 0; c < 16; ++c)
      r.bench.sendMidi(100u + c, r.m, R::PN_MIDI_IN, {static_cast<uint8_t>(0x90 | c), 60, 100});
    r.bench.start();
    r.bench.run(200);
    r.stop();
    const Bytes file = tw_test::read_bytes(r.path());
    std::vector<int> channels;
    // Events begin at byte 22, after the 14-byte header chunk and the 8-byte track chunk header.
    // The status follows the delta, at i + 1. The strict comparison leaves out the last four
    // bytes, End of Track: with 16 events the file has 90 bytes and the loop ends at i = 86.
    for (size_t i = 22; i + 4 < file.size(); i += 4) channels.push_back(file[i + 1] & 0x0F);
    if (channel < 0) {
      EXPECT_EQ(channels.size(), 16u);
    } else {
      EXPECT_EQ(channels, std::vector<int>{channel});
    }
  }
}

TEST(MidiRecorder, AnEmptyTakeIsAHeaderAndEndOfTrackAndLeavesAnExistingFileAlone) {
  {
    // With no file in place, a take without events is still written: 14 bytes of header chunk, 8
    // of track chunk header and 4 of End of Track make 26.
    Recorder r;
    r.bench.start();
    r.bench.run(1000);
    r.stop();
    const Bytes file = tw_test::read_bytes(r.path());
    EXPECT_EQ(file.size(), 26u);
    EXPECT_EQ(file, take_file({}));
    if (tw_test::have_program("midicsv")) {
      EXPECT_TRUE(midicsv_reads(r.path()));
    }
  }
  {
    Recorder r;
    tw_test::write_bytes(r.path(), {'o', 'l', 'd'});
    // A clock message is not recorded, so receiving something does not make the take count as
    // non-empty, and the existing file must survive the stop without a message.
    r.bench.sendMidi(10, r.m, R::PN_MIDI_IN, {0xF8});
    r.bench.start();
    r.bench.run(1000);
    r.stop();
    EXPECT_EQ(tw_test::read_bytes(r.path()), (Bytes{'o', 'l', 'd'}));
    EXPECT_TRUE(r.messages().empty());
  }
}

TEST(MidiRecorder, DeltasOfLongTakes) {
  // Numbers of one to four 7-bit groups; longer deltas are clamped to four.
  struct Number {
    uint32_t value;
    Bytes bytes;
  };
  const Number numbers[] = {
      {0, {0x00}},
      {127, {0x7F}},
      {128, {0x81, 0x00}},
      {200, {0x81, 0x48}},
      {0x3FFF, {0xFF, 0x7F}},
      {0x4000, {0x81, 0x80, 0x00}},
      {0x0FFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
      {0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0x7F}},
  };
  for (const Number& n : numbers) {
    // Four bytes are the most a number may take, which is why larger values are clamped to
    // 0x0FFFFFFF; a fifth group would not fit here.
    uint8_t out[4] = {};
    const int32_t length = MidiFileWriter::put_number(n.value, out);
    EXPECT_EQ(Bytes(out, out + length), n.bytes) << n.value;
  }
  // Milliseconds of sample counts whose product with 1000 passes 32 bits (97 s at 44.1 kHz) and
  // 64 bits.
  EXPECT_EQ(ug_midi_recorder::milliseconds(44100u * 100, 44100), 100000u);
  // Three days and 44 samples. The 44 extra samples are 0.998 ms and must be dropped, not rounded
  // up, so the result is exactly 259200000.
  EXPECT_EQ(ug_midi_recorder::milliseconds(uint64_t{44100} * 86400 * 3 + 44, 44100),
            uint64_t{86400} * 3000 + 0);
  // The product 2^62 * 1000 does not fit in 64 bits. The expected value is built from whole
  // seconds and the remaining samples apart, so no step of it overflows.
  EXPECT_EQ(ug_midi_recorder::milliseconds(uint64_t{1} << 62, 48000),
            (uint64_t{1} << 62) / 48000 * 1000 + ((uint64_t{1} << 62) % 48000) * 1000 / 48000);

  // A take longer than 97 s, where sample time x 1000 passes 32 bits: 98 s, then 1 s later.
  Recorder r(u"take", 2048);
  // 98 * 44100 * 1000 = 4321800000, just above the 32-bit limit of 4294967295.
  r.bench.sendMidi(98 * 44100, r.m, R::PN_MIDI_IN, {0x90, 60, 100});
  r.bench.sendMidi(99 * 44100, r.m, R::PN_MIDI_IN, {0x80, 60, 0});
  r.bench.start();
  r.bench.run(100 * 44100);
  r.stop();
  // 98000 = 5 * 16384 + 125 * 128 + 80; 1000 = 7 * 128 + 104.
  EXPECT_EQ(tw_test::read_bytes(r.path()),
            take_file({0x85, 0xFD, 0x50, 0x90, 60, 100, 0x87, 0x68, 0x80, 60, 0}));
}

TEST(MidiRecorder, NamesThatCannotBeCreatedAndTakesThatReplaceTheLast) {
  {
    // An absolute name is taken as it stands, with only the extension added, and not placed in the
    // data folder. The case needs a process that may not create files in /etc.
    Recorder r(u"/etc/tw_take");
    r.bench.sendMidi(10, r.m, R::PN_MIDI_IN, {0x90, 60, 100});
    r.bench.start();
    r.bench.run(100);
    r.stop();
    EXPECT_EQ(r.messages(), std::vector<CString>{u"File open error : /etc/tw_take.mid"});
    // The failure has to disturb the master exactly once, matching the single message.
    EXPECT_EQ(r.bench.master().disturbed.load(), 1);
    EXPECT_FALSE(fs::exists("/etc/tw_take.mid"));
  }
  {
    Recorder r;
    tw_test::write_bytes(r.path(), {'o', 'l', 'd'});
    r.bench.sendMidi(10, r.m, R::PN_MIDI_IN, {0x90, 60, 100});
    r.bench.start();
    r.bench.run(100);
    // While audio runs, the previous file keeps its content; the new take replaces it only at the
    // stop.
    EXPECT_EQ(tw_test::read_bytes(r.path()), (Bytes{'o', 'l', 'd'}));
    r.stop();
    // Ten samples are 0.23 ms, which rounds down to a first delta of 0.
    EXPECT_EQ(tw_test::read_bytes(r.path()), take_file({0x00, 0x90, 60, 100}));
    // No file with ".tmp-" in its name may remain beside the finished take.
    for (const auto& e : fs::directory_iterator(r.bench.host().dataFolder()))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);
  }
}

TEST(MidiRecorder, ThePlayersOutputRecordedGivesTheSourceFilesNotes) {
  if (!tw_test::have_program("midicsv"))
    GTEST_SKIP() << "midicsv is not installed (scripts/deps.sh installs it)";
  const std::string source = std::string(tw_test::kOpenMsxFolder) + "chemistry_lab.mid";
  if (!fs::exists(source))
    GTEST_SKIP() << source << " is missing (scripts/deps.sh installs openttd-openmsx)";
  bool ok = false;
  const auto rows = tw_test::midicsv_rows(source, ok);
  ASSERT_TRUE(ok);
  // The source's notes in milliseconds (division 480 and one tempo event at tick 0).
  int64_t division = 0, tempo = 0;
  uint64_t endTick = 0;
  struct Note {
    int64_t ms;
    Bytes bytes;
  };
  std::vector<std::pair<uint64_t, Note>> notes;  // sorted by tick, then track
  // Note rows are converted as they are met, so the header row and the tempo row have to come
  // before the first note; until then division and tempo are 0 and the conversion would divide by
  // zero.
  for (const auto& r : rows) {
    if (r.type == "Header") division = r.numbers[2];
    if (r.type == "Tempo") {
      ASSERT_EQ(r.tick, 0u);
      // Microseconds per quarter note become whole beats per minute: 500000 gives 120. The integer
      // division drops any fraction.
      tempo = 60000000 / r.numbers[0];
    }
    if (r.type == "End_track") endTick = std::max(endTick, r.tick);
    if (r.type == "Note_on_c" || r.type == "Note_off_c") {
      // division * tempo / 60 is the number of ticks in a second. With division 480 and tempo 120
      // that is 960, so tick 480 falls on sample 22050, or 500 ms.
      const double samples = r.tick * 44100.0 / (division * tempo / 60.0);
      notes.push_back(
          {r.tick, {static_cast<int64_t>(samples * 1000 / 44100), tw_test::csv_row_bytes(r)}});
    }
  }
  // midicsv lists one track after another, so the rows have to be merged by tick. The sort must be
  // stable: notes on the same tick keep their track order, and the comparison below goes by index.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });

  ModuleTestBench bench(44100, 512);
  tw_test::write_bytes(bench.host().dataFile("song.mid"), tw_test::read_bytes(source));
  auto* player = bench.add(new ug_midi_player);
  auto* recorder = bench.add(new ug_midi_recorder);
  bench.setText(0, player, ug_midi_player::PN_FILE_NAME, u"song.mid");
  bench.setText(0, recorder, R::PN_FILE_NAME, u"take");
  bench.connect(player, ug_midi_player::PN_MIDI_OUT, recorder, R::PN_MIDI_IN);
  bench.start();
  // Runs 1000 samples, about 23 ms, past the last End of Track so that the final events still
  // reach the recorder.
  bench.run(static_cast<int32_t>(endTick * 44100.0 / (division * tempo / 60.0)) + 1000);
  bench.stop();

  // Readable only after the stop, which puts the file in place. Its ticks are already
  // milliseconds, so they are used without conversion.
  const auto take = tw_test::midicsv_rows(bench.host().dataFile("take.mid"), ok);
  ASSERT_TRUE(ok);
  std::vector<Note> recorded;
  for (const auto& r : take)
    if (r.type == "Note_on_c" || r.type == "Note_off_c")
      recorded.push_back({static_cast<int64_t>(r.tick), tw_test::csv_row_bytes(r)});
  // Has to be fatal: the loop below uses one index for both lists.
  ASSERT_EQ(recorded.size(), notes.size());
  size_t wrong = 0;
  for (size_t i = 0; i < notes.size(); ++i) {
    const Note& want = notes[i].second;
    Bytes bytes = want.bytes;
    // The source may end notes with a note-on of velocity 0, which comes back as a note-off, so
    // the wanted status is changed the same way: 0x93 becomes 0x83. Channel and data bytes stay.
    if ((bytes[0] & 0xF0) == 0x90 && bytes[2] == 0)
      bytes[0] = static_cast<uint8_t>(0x80 | (bytes[0] & 0x0F));
    // One millisecond of difference is allowed because both times are rounded down on their way
    // here. ++wrong runs for each mismatch but not for matches, so the count is complete while
    // only the first four are reported in detail.
    if ((std::abs(recorded[i].ms - want.ms) > 1 || recorded[i].bytes != bytes) && ++wrong < 5)
      ADD_FAILURE() << "note " << i << " at " << recorded[i].ms << " ms instead of " << want.ms;
  }
  EXPECT_EQ(wrong, 0u);
}

}  // namespace
