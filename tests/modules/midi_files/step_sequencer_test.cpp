// The step and drum sequencer engine, playing hand-made bars from a fixture document: the clock
// chain (fraction carried, no drift), MIDI clock sync, transposition, channels, chains, bars
// that reach past their end, reload and tempo.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "modules/midi_files/ug_step_sequencer.h"
#include "tests/support/module_test_bench.h"

namespace {

using S = ug_step_sequencer;
using tw_test::CapturedEvent;
using tw_test::ModuleTestBench;
using Bytes = std::vector<uint8_t>;

constexpr int32_t on(int32_t note, int32_t velocity = 100) {
  return 0x90 | note << 8 | velocity << 16;
}
constexpr int32_t off(int32_t note, int32_t velocity = 64) {
  return 0x80 | note << 8 | velocity << 16;
}

// A pattern document made by hand: bars by pattern number.
class FixtureDocument : public PatternDocument {
 public:
  struct Bar {
    int32_t length;
    std::vector<MidiEvent> events;
  };
  int32_t currentPattern() const override { return current; }
  bool chainMode() const override { return chain; }
  int32_t chainEntry(int32_t position) const override {
    EXPECT_TRUE(position >= 0 && position < 100) << position;
    return entries.at(static_cast<size_t>(position));
  }
  void fillBar(int32_t pattern, MidiBar& bar) override {
    ++fills;
    EXPECT_EQ(bar.size(), 0);
    auto it = bars.find(pattern);
    if (pattern < 0 || it == bars.end()) {
      bar.length = 6;
      return;
    }
    for (const MidiEvent& e : it->second.events) bar.append(e.wait, e.message);
    bar.length = it->second.length;
  }

  int32_t current = 0;
  bool chain = false;
  std::vector<int32_t> entries = std::vector<int32_t>(100, 0);
  std::map<int32_t, Bar> bars;
  int32_t fills = 0;
};

struct SeqRig {
  explicit SeqRig(double rate = 48000, int32_t subBlock = 64) : bench(rate, subBlock) {
    seq = dynamic_cast<S*>(bench.addById(u"Step Sequencer"));
    seq->setPatternDocument(&doc);
    bench.capture(seq, S::PN_MIDI_OUT);
  }
  // What went out, clocks left out unless asked for.
  std::vector<std::pair<uint32_t, Bytes>> sent(bool withClocks = false) {
    std::vector<std::pair<uint32_t, Bytes>> out;
    for (const CapturedEvent& e : bench.events(seq, S::PN_MIDI_OUT)) {
      if (!withClocks && e.bytes == Bytes{0xF8}) continue;
      out.emplace_back(e.time, e.bytes);
    }
    return out;
  }
  std::vector<uint32_t> clockTimes() {
    std::vector<uint32_t> out;
    for (const CapturedEvent& e : bench.events(seq, S::PN_MIDI_OUT)) {
      if (e.bytes == Bytes{0xF8}) out.push_back(e.time);
    }
    return out;
  }

  ModuleTestBench bench;
  FixtureDocument doc;
  S* seq = nullptr;
};

using Sent = std::vector<std::pair<uint32_t, Bytes>>;

TEST(StepSequencer, InternalClockHasNoDrift) {
  {
    SeqRig rig(48000);
    rig.bench.run(10500);
    const auto clocks = rig.clockTimes();
    ASSERT_EQ(clocks.size(), 11u);
    for (size_t i = 0; i < clocks.size(); ++i) EXPECT_EQ(clocks[i], 1000 * i);
    EXPECT_EQ(rig.sent(true).front(), std::make_pair(0u, Bytes{0xFA}));  // Start first
  }
  {
    SeqRig rig(44100, 1024);
    const uint32_t n = 100000;
    rig.bench.run(static_cast<int32_t>(918.75 * (n - 1)) + 1, 4096);
    const auto clocks = rig.clockTimes();
    ASSERT_EQ(clocks.size(), n);
    for (size_t i = 1; i < n; ++i) {
      const uint32_t d = clocks[i] - clocks[i - 1];
      ASSERT_TRUE(d == 918 || d == 919) << i;
    }
    // Clock k falls at floor(k × 918.75): the fraction is carried, nothing drifts.
    EXPECT_EQ(clocks[n - 1], static_cast<uint32_t>(918.75 * (n - 1)));
  }
}

TEST(StepSequencer, ATempoSetBeforeOpenIsKept) {
  SeqRig rig(48000);
  rig.seq->setTempo(60.0f);
  EXPECT_EQ(rig.seq->tempo(), 60.0f);
  rig.bench.run(4100);
  EXPECT_EQ(rig.clockTimes(), std::vector<uint32_t>({0, 2000, 4000}));
  for (auto [given, kept] : {std::pair{0.5f, 1.0f}, {400.0f, 300.0f}, {-3.0f, 1.0f}}) {
    rig.seq->setTempo(given);
    EXPECT_EQ(rig.seq->tempo(), kept);
  }
}

TEST(StepSequencer, PlaysBarsWithEventsReachingPastTheirEnd) {
  SeqRig rig(48000);
  // A 6-clock bar whose note-off comes 8 clocks after its note-on.
  rig.doc.bars[0] = {6, {{0, 0, on(60)}, {8, 0, off(60)}}};
  rig.bench.run(21500);
  const Sent expected = {
      {0, {0xFA}},
      {0, {0x90, 60, 100}},      // bar 1
      {6000, {0x90, 60, 100}},   // bar 2, while bar 1's cursor waits
      {8000, {0x80, 60, 64}},    // bar 1's note-off
      {12000, {0x90, 60, 100}},  // bar 3
      {14000, {0x80, 60, 64}},   // bar 2's note-off
      {18000, {0x90, 60, 100}},
      {20000, {0x80, 60, 64}},
  };
  EXPECT_EQ(rig.sent(), expected);
  EXPECT_EQ(rig.doc.fills, 1);  // the same pattern is not fetched again
}

TEST(StepSequencer, TransposesByTheLastNoteReceived) {
  SeqRig rig(48000);
  rig.doc.bars[0] = {6, {{0, 0, on(60)}, {3, 0, off(60)}, {1, 0, on(100)}, {1, 0, off(100)}}};
  rig.bench.sendMidi(1500, rig.seq, S::PN_MIDI_IN, {0x95, 62, 0});  // any channel, velocity
  rig.bench.sendMidi(4500, rig.seq, S::PN_MIDI_IN, {0x90, 127, 1});
  rig.bench.run(11500);
  const Sent expected = {
      {0, {0xFA}},
      {0, {0x90, 60, 100}},
      {3000, {0x80, 60, 64}},    // its own transposition (none)
      {4000, {0x90, 102, 100}},  // +2
      {5000, {0x80, 102, 64}},   // +2 kept for its note-off although +67 is now current
      {6000, {0x90, 127, 100}},  // 60 + 67 limited to 127
      {9000, {0x80, 127, 64}},
      {10000, {0x90, 127, 100}},
      {11000, {0x80, 127, 64}},
  };
  EXPECT_EQ(rig.sent(), expected);
}

TEST(StepSequencer, ChannelGoesOnChannelMessagesOnly) {
  SeqRig rig(48000);
  rig.bench.setEnum(0, rig.seq, S::PN_CHANNEL, 9);  // "10"
  rig.doc.bars[0] = {6, {{0, 0, on(60)}, {0, 0, 0xB0 | 1 << 8 | 5 << 16}, {1, 0, 0xFE}}};
  rig.bench.run(1500);
  const Sent expected = {{0, {0xFA}}, {0, {0x99, 60, 100}}, {0, {0xB9, 1, 5}}, {1000, {0xFE}}};
  EXPECT_EQ(rig.sent(), expected);
}

TEST(StepSequencer, FollowsMidiClockBetweenStartAndStop) {
  SeqRig rig(48000);
  rig.bench.setEnum(0, rig.seq, S::PN_CLOCK_SYNC, 1);
  rig.doc.bars[0] = {6, {{0, 0, on(60)}, {2, 0, off(60)}, {1, 0, on(64)}}};
  const auto midi = [&](uint32_t t, uint8_t b) {
    rig.bench.sendMidi(t, rig.seq, S::PN_MIDI_IN, {b});
  };
  midi(10, 0xF8);  // not running yet: nothing
  midi(100, 0xFA);
  for (uint32_t t : {200u, 300u, 400u, 500u}) midi(t, 0xF8);
  midi(600, 0xFC);  // the note 64 still sounds: its note-off, velocity 0
  midi(700, 0xF8);
  midi(800, 0xFB);
  midi(900, 0xF8);
  rig.bench.run(1024);
  const Sent expected = {
      {100, {0xFA}}, {200, {0xF8}},         {200, {0x90, 60, 100}}, {300, {0xF8}},
      {400, {0xF8}}, {400, {0x80, 60, 64}}, {500, {0xF8}},          {500, {0x90, 64, 100}},
      {600, {0xFC}}, {600, {0x80, 64, 0}},  {800, {0xFB}},          {900, {0xF8}},
  };
  EXPECT_EQ(rig.sent(true), expected);
}

TEST(StepSequencer, StartRestartsTheBar) {
  SeqRig rig(48000);
  rig.bench.setEnum(0, rig.seq, S::PN_CLOCK_SYNC, 1);
  rig.bench.setEnum(0, rig.seq, S::PN_CHANNEL, 2);
  rig.doc.bars[0] = {6, {{0, 0, on(60)}, {5, 0, off(60)}}};
  for (auto [t, b] : std::vector<std::pair<uint32_t, uint8_t>>{
           {100, 0xFA}, {200, 0xF8}, {300, 0xF8}, {400, 0xFA}, {500, 0xF8}}) {
    rig.bench.sendMidi(t, rig.seq, S::PN_MIDI_IN, {b});
  }
  rig.bench.run(600);
  const Sent expected = {
      {100, {0xFA}}, {200, {0x92, 60, 100}}, {400, {0x82, 60, 0}},  // all notes off
      {400, {0xFA}}, {500, {0x92, 60, 100}},
  };
  EXPECT_EQ(rig.sent(), expected);
}

TEST(StepSequencer, ChainsEndAtANegativeEntryOrAtTheirLastEntry) {
  struct Case {
    const char* what;
    std::vector<int32_t> entries;  // entries from 1 on; the rest 0
    std::vector<uint32_t> noteClocks;
  };
  // Pattern 1 plays note 61 at its first clock, 2 note 62, the current pattern (3) note 63; every
  // bar is 6 clocks.
  const Case cases[] = {
      {"entry 1 negative: one silent bar, then the current pattern", {-1}, {6, 12, 18, 24}},
      {"two entries, then the end", {1, 2, -5}, {0, 6, 18, 24}},
  };
  for (const Case& c : cases) {
    SeqRig rig(48000);
    rig.doc.chain = true;
    rig.doc.current = 3;
    for (size_t i = 0; i < c.entries.size(); ++i) rig.doc.entries[i + 1] = c.entries[i];
    for (int32_t p = 1; p <= 3; ++p) rig.doc.bars[p] = {6, {{0, 0, on(60 + p)}}};
    rig.bench.run(24500);
    std::vector<uint32_t> clocks;
    for (const auto& [t, b] : rig.sent()) {
      if (b[0] == 0x90) clocks.push_back(t / 1000);
    }
    EXPECT_EQ(clocks, c.noteClocks) << c.what;
  }
  // A chain without a negative entry ends after its last entry; the position never leaves it.
  SeqRig rig(48000);
  rig.doc.chain = true;
  rig.doc.current = 3;
  rig.doc.entries.assign(100, 1);
  rig.doc.bars[1] = {1, {{0, 0, on(61)}}};
  rig.doc.bars[3] = {1, {{0, 0, on(63)}}};
  rig.bench.run(106 * 1000);
  EXPECT_EQ(rig.seq->chainPosition(), 99);
  std::vector<int32_t> notes;
  for (const auto& [t, b] : rig.sent()) {
    if (b[0] == 0x90) notes.push_back(b[1]);
  }
  ASSERT_GE(notes.size(), 100u);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), 61), 99);  // entries 1 to 99
  EXPECT_EQ(notes.back(), 63);
}

TEST(StepSequencer, ABarWithoutLengthPlaysAsSixSilentClocks) {
  SeqRig rig(48000);
  rig.doc.bars[0] = {0, {{0, 0, on(60)}}};
  rig.doc.bars[1] = {6, {{0, 0, on(61)}}};
  rig.bench.run(10000);
  EXPECT_EQ(rig.sent(), Sent({{0, {0xFA}}}));
  rig.doc.current = 1;
  rig.bench.run(10000);
  // Bars of the empty pattern end every 6 clocks, so the new pattern starts at the next one.
  EXPECT_EQ(rig.sent(), Sent({{0, {0xFA}}, {12000, {0x90, 61, 100}}, {18000, {0x90, 61, 100}}}));
}

TEST(StepSequencer, ReloadFetchesTheSamePatternAnew) {
  SeqRig rig(48000);
  rig.doc.bars[0] = {6, {{0, 0, on(60)}}};
  rig.bench.run(6500);
  rig.doc.bars[0] = {6, {{0, 0, on(70)}}};
  rig.bench.run(6000);  // the bar is kept: an edit needs a reload
  std::thread panel([&] { rig.seq->requestReload(); });
  panel.join();
  rig.bench.run(6000);
  EXPECT_EQ(rig.sent(), Sent({{0, {0xFA}},
                              {0, {0x90, 60, 100}},
                              {6000, {0x90, 60, 100}},
                              {12000, {0x90, 60, 100}},
                              {18000, {0x90, 70, 100}}}));
}

TEST(StepSequencer, BeatLevelAndSilenceWithoutADocument) {
  SeqRig rig(48000);
  rig.doc.bars[0] = {96, {}};
  rig.bench.run(500);
  EXPECT_EQ(rig.seq->beatLevel(), 100);
  rig.bench.run(12000);
  EXPECT_EQ(rig.seq->beatLevel(), 0);
  rig.bench.run(36000);
  EXPECT_EQ(rig.seq->beatLevel(), 100);
  // Without a document every bar is 6 silent clocks: only Start and clocks go out.
  SeqRig bare(48000);
  bare.seq->setPatternDocument(nullptr);
  bare.bench.run(20000);
  EXPECT_EQ(bare.sent(), Sent({{0, {0xFA}}}));
}

}  // namespace
