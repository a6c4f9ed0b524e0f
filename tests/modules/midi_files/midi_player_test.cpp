// "MIDI Player": real files leave at the sample times their ticks and tempo map give, in track
// order, framed by clocks, Start and Stop; small made files pin down tempo, divisions, system
// exclusive, loops and the end; damaged files are refused or end their tracks with the messages
// the user sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/tw_event.h"
#include "modules/midi_files/midi_file_sequence.h"
#include "modules/midi_files/ug_midi_player.h"
#include "tests/support/midi_files.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::Bytes;
using tw_test::ModuleTestBench;
using tw_test::SmfTrack;
using P = ug_midi_player::Pin;

constexpr double kRate = 44100.0;

struct Msg {
  uint32_t time;
  Bytes bytes;
  bool operator==(const Msg&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Msg& m) {
  os << m.time << ":";
  for (uint8_t b : m.bytes) os << " " << std::hex << int{b} << std::dec;
  return os;
}

Bytes note_on(int key, int velocity = 100, int channel = 0) {
  return {static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key),
          static_cast<uint8_t>(velocity)};
}

// A player on the bench with its file "song.mid" in the bench's data folder; "MIDI Out" captured.
struct Player {
  explicit Player(const Bytes& file, int32_t subBlock = 64) : bench(kRate, subBlock) {
    if (!file.empty()) tw_test::write_bytes(bench.host().dataFile("song.mid"), file);
    m = bench.add(new ug_midi_player);
    bench.setText(0, m, P::PN_FILE_NAME, u"song.mid");
    bench.capture(m, P::PN_MIDI_OUT);
  }
  std::vector<Msg> midi() const {
    std::vector<Msg> out;
    for (const auto& e : bench.events(m, P::PN_MIDI_OUT))
      if (e.type == UET_EVENT_MIDI) out.push_back({e.time, e.bytes});
    return out;
  }
  // The messages without the clock.
  std::vector<Msg> midiWithoutClock() const {
    std::vector<Msg> out = midi();
    std::erase_if(out, [](const Msg& x) { return x.bytes == Bytes{0xF8}; });
    return out;
  }
  // The times of messages whose first byte is `status`.
  std::vector<uint32_t> timesOf(uint8_t status) const {
    std::vector<uint32_t> out;
    for (const Msg& x : midi())
      if (!x.bytes.empty() && x.bytes[0] == status) out.push_back(x.time);
    return out;
  }
  std::vector<CString> messages() {
    std::vector<CString> out;
    for (const CString& t : bench.host().messages) {
      const size_t at = t.find(u" : ");
      out.push_back(at == CString::npos ? t : t.substr(at + 3));
    }
    return out;
  }
  ModuleTestBench bench;
  ug_midi_player* m = nullptr;
};

// Samples in one quarter note at `bpm`.
double quarter(double bpm) { return kRate * 60.0 / bpm; }

// ---------------------------------------------------------------------------- real files

// What midicsv reads in a file, as the player should send it: the sample time of each tick from
// the tempo map (set-tempo events exactly as the file gives them, 60000000 / t bpm kept to 10 to
// 300, from 120 bpm), a clock every division / 24 ticks, and within a tick the clock, then track
// 1's events in file order, track 2's, ...; Stop at the last track's end.
struct Expected {
  std::vector<Msg> messages;  // up to Stop
  std::vector<double> exactTimes;
  int32_t division = 0;
};

Expected expected_from_midicsv(const std::vector<tw_test::CsvRow>& rows) {
  Expected e;
  struct Item {
    uint64_t tick;
    int32_t group;  // -1 clock, else the track
    size_t order;
    Bytes bytes;
  };
  std::vector<Item> items;
  std::vector<std::pair<uint64_t, double>> tempos;  // (tick, bpm)
  uint64_t endTick = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (r.type == "Header") e.division = static_cast<int32_t>(r.numbers[2]);
    if (r.type == "End_track") endTick = std::max(endTick, r.tick);
    if (r.type == "Tempo") {
      const double bpm = 60000000.0 / static_cast<double>(r.numbers[0]);
      tempos.emplace_back(r.tick, std::clamp(bpm, 10.0, 300.0));
    }
    Bytes b = tw_test::csv_row_bytes(r);
    if (!b.empty()) items.push_back({r.tick, r.track, i, b});
  }
  const uint64_t perClock = std::max(1, e.division / 24);
  for (uint64_t t = 0; t <= endTick; t += perClock) items.push_back({t, -1, 0, {0xF8}});
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return std::tie(a.tick, a.group, a.order) < std::tie(b.tick, b.group, b.order);
  });
  std::stable_sort(tempos.begin(), tempos.end());
  auto exact_time = [&](uint64_t tick) {
    double s = 0, bpm = 120.0;
    uint64_t from = 0;
    for (const auto& [at, to] : tempos) {
      if (at >= tick) break;
      s += static_cast<double>(at - from) * kRate / (e.division * bpm / 60.0);
      from = at;
      bpm = to;
    }
    return s + static_cast<double>(tick - from) * kRate / (e.division * bpm / 60.0);
  };
  for (const Item& it : items) {
    const double t = exact_time(it.tick);
    e.exactTimes.push_back(t);
    e.messages.push_back({static_cast<uint32_t>(std::floor(t)), it.bytes});
  }
  const double end = exact_time(endTick);
  e.exactTimes.push_back(end);
  e.messages.push_back({static_cast<uint32_t>(std::floor(end)), {0xFC}});
  return e;
}

TEST(MidiPlayer, RealFilesLeaveAtTheirTicksTimesInTrackOrderWithClocks) {
  if (!tw_test::have_program("midicsv"))
    GTEST_SKIP() << "midicsv is not installed (scripts/deps.sh installs it)";
  // The last one slows down and speeds up by 65 tempo events, few of them whole beats per minute.
  for (const char* name : {"busy_schedule.mid", "chemistry_lab.mid", "midnight_snow_run.mid"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(tw_test::kOpenMsxFolder) + name;
    if (!std::filesystem::exists(path))
      GTEST_SKIP() << path << " is missing (scripts/deps.sh installs openttd-openmsx)";
    bool ok = false;
    const auto rows = tw_test::midicsv_rows(path, ok);
    ASSERT_TRUE(ok);
    const Expected e = expected_from_midicsv(rows);
    Player p(tw_test::read_bytes(path), 512);
    p.bench.start();
    p.bench.run(static_cast<int32_t>(e.messages.back().time) + 1000);
    std::vector<Msg> got = p.midi();
    // Start follows the first step's messages at time 0.
    const auto start = std::find(got.begin(), got.end(), Msg{0, {0xFA}});
    ASSERT_NE(start, got.end());
    ASSERT_TRUE(std::all_of(got.begin(), start, [](const Msg& x) { return x.time == 0; }));
    got.erase(start);
    ASSERT_GE(got.size(), e.messages.size());
    size_t wrong = 0;
    for (size_t i = 0; i < e.messages.size(); ++i) {
      const Msg& want = e.messages[i];
      const bool timeOk = std::abs(static_cast<double>(got[i].time) - e.exactTimes[i]) <= 1.0;
      if ((!timeOk || got[i].bytes != want.bytes) && ++wrong < 5)
        ADD_FAILURE() << "message " << i << ": " << got[i] << " instead of " << want;
    }
    EXPECT_EQ(wrong, 0u) << "of " << e.messages.size();
    EXPECT_GT(e.messages.size(), 3000u);
  }
}

// ---------------------------------------------------------------------------- made files

TEST(MidiPlayer, TempoFromTheInputAndFromTheFile) {
  struct Case {
    const char* what;
    std::vector<SmfTrack> tracks;
    float tempoVolts;  // "Tempo"; 12 V is its default
    bool ignore;
    double bpm;  // of the quarter note between the notes at ticks 0 and 96
  };
  auto notes = [](SmfTrack t) { return t.add(0, note_on(60)).add(96, note_on(62)).end(); };
  const Case cases[] = {
      {"12 V and no tempo event", {notes({})}, 12.0f, false, 120.0},
      {"10 V is 100 bpm", {notes({})}, 10.0f, false, 100.0},
      {"500000 us per quarter", {notes(SmfTrack().tempo(0, 500000))}, 5.0f, false, 120.0},
      {"8000000 gives 7.5, raised to 10",
       {notes(SmfTrack().tempo(0, 8000000))},
       12.0f,
       false,
       10.0},
      {"700000 us keeps its exact tempo",
       {notes(SmfTrack().tempo(0, 700000))},
       12.0f,
       false,
       60.0 / 0.7},
      {"a tempo above 300 is 300", {notes(SmfTrack().tempo(0, 100000))}, 12.0f, false, 300.0},
      {"a tempo of 0 is ignored", {notes(SmfTrack().tempo(0, 0))}, 9.0f, false, 90.0},
      {"ignored tempo changes", {notes(SmfTrack().tempo(0, 500000))}, 8.0f, true, 80.0},
      {"the tempo map of a tempo track",
       {SmfTrack().tempo(0, 1000000).end(), notes({})},
       12.0f,
       false,
       60.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p(tw_test::smf_file(96, c.tracks));
    p.bench.setStatic(0, p.m, P::PN_TEMPO, c.tempoVolts * 0.1f);
    p.bench.setBool(0, p.m, P::PN_IGNORE_TEMPO, c.ignore);
    p.bench.start();
    p.bench.run(static_cast<int32_t>(quarter(c.bpm)) + 100);
    const auto on = p.timesOf(0x90);
    ASSERT_EQ(on.size(), 2u);
    EXPECT_EQ(on[0], 0u);
    EXPECT_NEAR(on[1], quarter(c.bpm), 1.0);
  }
}

TEST(MidiPlayer, ATempoEventInMidFileChangesTheStepsAfterIt) {
  SmfTrack t;
  t.add(0, note_on(60)).add(96, note_on(61)).tempo(0, 1000000).add(96, note_on(62));
  t.add(48, note_on(63)).end();
  Player p(tw_test::smf_file(96, {t}));
  p.bench.start();
  p.bench.run(100000);
  const auto on = p.timesOf(0x90);
  ASSERT_EQ(on.size(), 4u);
  EXPECT_EQ(on[1], static_cast<uint32_t>(quarter(120)));
  EXPECT_EQ(on[2], static_cast<uint32_t>(quarter(120) + quarter(60)));
  EXPECT_EQ(on[3], static_cast<uint32_t>(quarter(120) + quarter(60) * 1.5));
}

TEST(MidiPlayer, TheTempoInputAppliesAtOnceAfterTheFirstTenSamples) {
  // Notes every quarter; "Tempo" changes to 6 V (60 bpm) at `at`. Steps come every clock (4
  // ticks): the step scheduled before the change keeps its time, the ones after it run at 60.
  SmfTrack t;
  for (int i = 0; i < 4; ++i) t.add(i == 0 ? 0 : 96, note_on(60 + i));
  t.end();
  const double tick120 = quarter(120) / 96, tick60 = quarter(60) / 96;
  for (uint32_t at : {5u, 10u, 11u, 30000u}) {
    SCOPED_TRACE(at);
    Player p(tw_test::smf_file(96, {t}));
    p.bench.setStatic(0, p.m, P::PN_TEMPO, 1.2f);
    p.bench.setStatic(at, p.m, P::PN_TEMPO, 0.6f);
    p.bench.start();
    p.bench.run(200000);
    const auto on = p.timesOf(0x90);
    ASSERT_EQ(on.size(), 4u);
    // The tick of the first step after the change (none for a change that is ignored).
    const double firstAt60 = at <= 10 ? 1e9 : (std::floor(at / (4 * tick120)) + 1) * 4;
    for (int i = 0; i < 4; ++i) {
      const double tick = 96.0 * i;
      const double expected =
          tick < firstAt60 ? tick * tick120 : firstAt60 * tick120 + (tick - firstAt60) * tick60;
      EXPECT_NEAR(on[i], expected, 1.0) << i;
    }
  }
}

TEST(MidiPlayer, ClocksEveryDivisionOver24TicksAtLeastEveryTick) {
  struct Case {
    uint16_t division;
    uint32_t ticksPerClock;
  };
  for (const Case& c : {Case{96, 4}, Case{100, 4}, Case{480, 20}, Case{24, 1}, Case{12, 1}}) {
    SCOPED_TRACE(c.division);
    SmfTrack t;
    t.add(0, note_on(60)).add(c.division * 2, note_on(61)).end();
    Player p(tw_test::smf_file(c.division, {t}));
    p.bench.start();
    p.bench.run(static_cast<int32_t>(2 * quarter(120)) + 10);
    const auto clocks = p.timesOf(0xF8);
    const double spacing = c.ticksPerClock * quarter(120) / c.division;
    ASSERT_GT(clocks.size(), 10u);
    for (size_t i = 0; i < clocks.size(); ++i) ASSERT_NEAR(clocks[i], i * spacing, 1.0) << i;
  }
}

TEST(MidiPlayer, StepTimesDoNotDriftOverLongFiles) {
  // 20000 notes at 7 ticks apart, division 1000 at about 117 bpm: samples per step are far from
  // whole.
  SmfTrack t;
  const uint32_t microseconds = 60000000 / 117;
  t.tempo(0, microseconds);
  for (int i = 0; i < 20000; ++i) t.add(i == 0 ? 0 : 7, note_on(60));
  t.end();
  Player p(tw_test::smf_file(1000, {t}), 1024);
  p.bench.start();
  const double perTick = kRate * microseconds / 1e6 / 1000;
  p.bench.run(static_cast<int32_t>(20000 * 7 * perTick) + 100);
  const auto on = p.timesOf(0x90);
  ASSERT_EQ(on.size(), 20000u);
  for (size_t i = 0; i < on.size(); ++i) ASSERT_NEAR(on[i], i * 7 * perTick, 1.0) << i;
}

TEST(MidiPlayer, WhatLeavesAndInWhichOrder) {
  struct Case {
    const char* what;
    std::vector<SmfTrack> tracks;
    std::vector<Msg> expected;  // without clocks, Start and what follows Stop
  };
  const uint32_t q = static_cast<uint32_t>(quarter(120));
  const Case cases[] = {
      {"system exclusive stored with 0xF7 goes out with 0xF0",
       {SmfTrack().add(0, {0xF7, 0x03, 0x7E, 0x7F, 0xF7}).add(0, {0xF0, 0x02, 0x43, 0xF7}).end()},
       {{0, {0xF0, 0x7E, 0x7F, 0xF7}}, {0, {0xF0, 0x43, 0xF7}}, {0, {0xFC}}}},
      {"two events of one tick in two tracks, in track order",
       {SmfTrack().add(96, note_on(70, 1, 1)).end(), SmfTrack().add(96, note_on(50, 2, 2)).end()},
       {{q, note_on(70, 1, 1)}, {q, note_on(50, 2, 2)}, {q, {0xFC}}}},
      {"running status, one data byte for program change and channel pressure",
       {SmfTrack()
            .add(0, {0xC3, 0x05})
            .add(0, {0x06})
            .add(0, {0xD3, 0x40})
            .add(0, {0xE3, 0x00, 0x40})
            .add(0, {0x01, 0x41})
            .end()},
       {{0, {0xC3, 0x05}},
        {0, {0xC3, 0x06}},
        {0, {0xD3, 0x40}},
        {0, {0xE3, 0x00, 0x40}},
        {0, {0xE3, 0x01, 0x41}},
        {0, {0xFC}}}},
      {"a data byte without running status is skipped",
       {SmfTrack().add(0, {0x3C}).add(0, note_on(61)).end()},
       {{0, note_on(61)}, {0, {0xFC}}}},
      {"meta events end running status",
       {SmfTrack()
            .add(0, note_on(61))
            .add(0, {0xFF, 0x01, 0x01, 'x'})
            .add(0, {0x3C})
            .add(0, note_on(62))
            .end()},
       {{0, note_on(61)}, {0, note_on(62)}, {0, {0xFC}}}},
      {"a number running past the track's end ends the track",
       {SmfTrack().add(0, note_on(61)).add(0, {0x81})},
       {{0, note_on(61)}, {0, {0xFC}}}},
      {"an event running past the track's end ends the track",
       {SmfTrack().add(0, note_on(61)).add(0, {0x90, 0x3C}), SmfTrack().add(96, note_on(62)).end()},
       {{0, note_on(61)}, {q, note_on(62)}, {q, {0xFC}}}},
      {"a system exclusive longer than its track ends the track",
       {SmfTrack().add(0, {0xF0, 0x10, 0x01})},
       {{0, {0xFC}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p(tw_test::smf_file(96, c.tracks));
    p.bench.start();
    p.bench.run(static_cast<int32_t>(q) + 100);
    std::vector<Msg> got = p.midiWithoutClock();
    std::erase_if(got, [](const Msg& x) { return x.bytes == Bytes{0xFA}; });
    const auto stop =
        std::find_if(got.begin(), got.end(), [](const Msg& x) { return x.bytes == Bytes{0xFC}; });
    if (stop != got.end()) got.erase(stop + 1, got.end());
    EXPECT_EQ(got, c.expected);
  }
}

TEST(MidiPlayer, StartFollowsTheFirstStepAndTheEndStopsAndSignals) {
  SmfTrack t;
  t.add(0, note_on(60)).add(96, note_on(60, 0)).end();
  Player p(tw_test::smf_file(96, {t}));
  p.bench.start();
  const uint32_t q = static_cast<uint32_t>(quarter(120));
  const uint32_t half = static_cast<uint32_t>(kRate / 2);
  p.bench.run(static_cast<int32_t>(q + half) - 1);
  EXPECT_EQ(p.bench.master().disturbed.load(), 0);
  p.bench.run(2);
  EXPECT_EQ(p.bench.master().disturbed.load(), 1);
  p.bench.run(static_cast<int32_t>(q));
  const std::vector<Msg> got = p.midi();
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], (Msg{0, {0xF8}}));
  EXPECT_EQ(got[1], (Msg{0, note_on(60)}));
  EXPECT_EQ(got[2], (Msg{0, {0xFA}}));
  // After the end, each clock tick sends the clock and Stop again.
  const double clock = quarter(120) / 24;
  size_t stops = 0;
  for (const Msg& m : got) {
    if (m.bytes != Bytes{0xFC}) continue;
    EXPECT_NEAR(m.time, q + stops * clock, 1.0);
    ++stops;
  }
  EXPECT_GE(stops, 30u);
}

TEST(MidiPlayer, LoopModeJoinsTheLastAndFirstEventsAtOneSampleTime) {
  SmfTrack t;
  t.add(0, note_on(60)).add(96, note_on(61)).end(96);
  Player p(tw_test::smf_file(96, {t}));
  p.bench.setBool(0, p.m, P::PN_LOOP, true);
  p.bench.start();
  const double q = quarter(120);
  p.bench.run(static_cast<int32_t>(5 * q) + 10);
  const auto on = p.timesOf(0x90);
  ASSERT_EQ(on.size(), 6u);  // 60 at 0, 2q, 4q; 61 at q, 3q, 5q
  for (size_t i = 0; i < on.size(); ++i) EXPECT_NEAR(on[i], i * q, 1.0);
  EXPECT_TRUE(p.timesOf(0xFC).empty());
  EXPECT_EQ(p.bench.master().disturbed.load(), 0);

  // The last event and the first of the next pass at one sample time.
  SmfTrack u;
  u.add(0, note_on(60)).add(96, note_on(61)).end();
  Player joined(tw_test::smf_file(96, {u}));
  joined.bench.setBool(0, joined.m, P::PN_LOOP, true);
  joined.bench.start();
  joined.bench.run(static_cast<int32_t>(q) + 10);
  std::vector<Msg> got = joined.midiWithoutClock();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[2], (Msg{static_cast<uint32_t>(q), note_on(61)}));
  EXPECT_EQ(got[3], (Msg{static_cast<uint32_t>(q), note_on(60)}));
}

TEST(MidiPlayer, ALoopThatTakesNoTimeStops) {
  // Every event at tick 0: looping would repeat at one sample time for ever.
  for (bool events : {false, true}) {
    SmfTrack t;
    if (events) t.add(0, note_on(60));
    t.end();
    Player p(tw_test::smf_file(96, {t}));
    p.bench.setBool(0, p.m, P::PN_LOOP, true);
    p.bench.start();
    p.bench.run(30000);
    const auto stops = p.timesOf(0xFC);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops[0], 0u);
  }
}

TEST(MidiPlayer, ANewFileStartsAgainAndTheOldChainStops) {
  SmfTrack a, b;
  for (int i = 0; i < 8; ++i) a.add(96, note_on(40 + i));
  a.end();
  b.add(48, note_on(80)).add(48, note_on(81)).end();
  Player p(tw_test::smf_file(96, {a}));
  tw_test::write_bytes(p.bench.host().dataFile("other.mid"), tw_test::smf_file(96, {b}));
  const uint32_t change = 30000;
  p.bench.setText(change, p.m, P::PN_FILE_NAME, u"other.mid");
  p.bench.start();
  p.bench.run(static_cast<int32_t>(change + 2 * quarter(120)));
  const std::vector<Msg> got = p.midiWithoutClock();
  std::vector<Msg> after;
  for (const Msg& m : got)
    if (m.time >= change) after.push_back(m);
  // The worker reads the new file while the block of the change ends: it starts at the first
  // sub-block after the change, and nothing of the old file is sent meanwhile.
  ASSERT_FALSE(after.empty());
  const uint32_t start = after.front().time;
  EXPECT_GE(start, change);
  EXPECT_LE(start, change + 64);
  const uint32_t half = static_cast<uint32_t>(quarter(120) / 2);
  const std::vector<Msg> expected = {{start, {0xFA}},
                                     {start + half, note_on(80)},
                                     {start + 2 * half, note_on(81)},
                                     {start + 2 * half, {0xFC}}};
  ASSERT_GE(after.size(), expected.size());
  after.resize(expected.size());
  EXPECT_EQ(after, expected);
  // Before the change: the first file, one note per quarter.
  EXPECT_EQ(got.front(), (Msg{0, {0xFA}}));
  EXPECT_EQ(p.timesOf(0x90).front(), static_cast<uint32_t>(quarter(120)));
}

TEST(MidiPlayer, FilesThatAreRefusedAndTheirMessages) {
  const CString cannot = CString(ug_midi_player::kCannotLoadMessage) + u"song.mid";
  const CString notSmf = kNotStandardMessage;
  const CString unknown = kUnknownChunkMessage;
  const Bytes good = tw_test::smf_file(96, {SmfTrack().add(0, note_on(60)).end()});
  Bytes shortHeader(good.begin(), good.begin() + 13);
  Bytes pastEnd = good;
  pastEnd[21] += 1;  // the track's length one byte past the file
  Bytes manyTracks;
  {
    std::vector<SmfTrack> tracks(51, SmfTrack().add(0, note_on(60)).end());
    manyTracks = tw_test::smf_file(96, tracks);
  }
  Bytes withUnknown = tw_test::smf_file(96, {SmfTrack().add(0, note_on(60)).end()}, 1);
  {
    const Bytes junk = tw_test::smf_chunk("XYZW", {1, 2, 3});
    withUnknown.insert(withUnknown.begin() + 14, junk.begin(), junk.end());
    withUnknown.insert(withUnknown.begin() + 14, junk.begin(), junk.end());
  }
  struct Case {
    const char* what;
    Bytes file;  // empty: no file
    std::vector<CString> messages;
    bool plays;
  };
  const Case cases[] = {
      {"no file", {}, {cannot}, false},
      {"not a Standard MIDI File", tw_test::riff_chunk("RIFF", {1, 2, 3, 4}), {notSmf}, false},
      {"shorter than its header", shortHeader, {notSmf}, false},
      {"a chunk running past the end", pastEnd, {notSmf}, false},
      {"fewer track chunks than announced",
       tw_test::smf_file(96, {SmfTrack().add(0, note_on(60)).end()}, 2),
       {notSmf},
       false},
      {"more than 50 tracks", manyTracks, {notSmf}, false},
      {"a division of 0",
       tw_test::smf_file(0, {SmfTrack().add(0, note_on(60)).end()}),
       {notSmf},
       false},
      {"two unknown chunks", withUnknown, {unknown, unknown}, true},
      {"50 tracks", tw_test::smf_file(96, std::vector<SmfTrack>(50, SmfTrack().end())), {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Player p(c.file);
    p.bench.start();
    p.bench.run(1000);  // well before the end's signal, half a second after Stop
    EXPECT_EQ(p.messages(), c.messages);
    // A file that is not a Standard MIDI File signals the engine; a missing one does not.
    EXPECT_EQ(p.bench.master().disturbed.load(),
              c.messages == std::vector<CString>{notSmf} ? 1 : 0);
    // A refused file sends nothing at all, not even Start.
    EXPECT_EQ(!p.midi().empty(), c.plays);
  }
}

TEST(MidiPlayer, TheEmbeddedCopyIsPlayedWhenTheDataFolderHasNone) {
  Player p({});
  p.bench.host().embedded["song.mid"] =
      tw_test::smf_file(96, {SmfTrack().add(0, note_on(60)).end()});
  p.bench.start();
  p.bench.run(100);
  EXPECT_TRUE(p.messages().empty());
  EXPECT_EQ(p.timesOf(0x90), std::vector<uint32_t>{0});
}

}  // namespace
