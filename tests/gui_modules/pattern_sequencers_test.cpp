// The pattern sequencer documents: the bars they build for the audio side (the default drum
// beat, accents, rows without a drum, the default step pattern, ties), pattern and list
// selection held to their ranges, the archive forms at every version gate (and truncated or
// hostile ones refused or held), and a running sequencer in a loaded project playing its bars at
// its tempo (the notes the host receives, timed).

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/container.h"
#include "core/document_version.h"
#include "core/module_registry.h"
#include "gui_modules/drum_seq.h"
#include "gui_modules/step_seq.h"
#include "gui_modules/step_seq2.h"
#include "platform/archive.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

// One event of a bar at its time: (clock, status, data 1, data 2).
using Event = std::tuple<int32_t, int32_t, int32_t, int32_t>;

std::vector<Event> bar_events(PatternDocument& doc, int32_t pattern, int32_t* length = nullptr) {
  MidiBar bar;
  bar.reserve();
  bar.clear();
  doc.fillBar(pattern, bar);
  std::vector<Event> out;
  int32_t t = 0;
  for (int32_t i = 0; i < bar.size(); ++i) {
    t += bar[i].wait;
    const int32_t m = bar[i].message;
    out.emplace_back(t, m & 0xFF, (m >> 8) & 0xFF, (m >> 16) & 0xFF);
  }
  if (length) *length = bar.length;
  return out;
}

// The times of the events with that status and note.
std::vector<int32_t> times_of(const std::vector<Event>& events, int32_t status, int32_t note) {
  std::vector<int32_t> out;
  for (const auto& [t, s, n, v] : events)
    if (s == status && n == note) out.push_back(t);
  return out;
}

Module_Info* type_of(const char16_t* id) { return ModuleRegistry::instance().find(id); }

TEST(DrumSequencer, DefaultBeatAccentsAndRowsWithoutADrum) {
  CDrumSeq drums(type_of(u"Drum Sequencer"));
  EXPECT_EQ(drums.currentPattern(), 1);
  int32_t length = 0;
  const auto events = bar_events(drums, 1, &length);
  EXPECT_EQ(length, 96);
  using V = std::vector<int32_t>;
  EXPECT_EQ(times_of(events, 0x90, 35), (V{0, 24, 48, 72}));
  EXPECT_EQ(times_of(events, 0x80, 35), (V{1, 25, 49, 73}));
  EXPECT_EQ(times_of(events, 0x90, 38), (V{24, 72}));
  EXPECT_EQ(times_of(events, 0x80, 38), (V{25, 73}));
  EXPECT_EQ(times_of(events, 0x90, 46), (V{12, 36, 60, 84}));
  EXPECT_EQ(times_of(events, 0x80, 46), (V{13, 37, 61, 85}));
  EXPECT_EQ(events.size(), 20u);
  for (const auto& e : events) EXPECT_EQ(std::get<3>(e), 90);

  // Step 1 accented with a clap; step 3 with every row beyond the table (and one drum).
  drums.setStepMask(1, 1, 0x1 | 0x80);
  drums.setStepMask(1, 3, 0xFFFE0000u | 0x2);
  const auto changed = bar_events(drums, 1);
  EXPECT_EQ(changed.size(), 24u);
  EXPECT_EQ(times_of(changed, 0x90, 39), (V{6}));
  for (const auto& [t, s, n, v] : changed) {
    if (t == 6 || t == 7) {
      EXPECT_EQ(v, 110);
    }
    if (t == 18) {
      EXPECT_EQ(n, 35) << "rows 17 to 31 play nothing";
    }
  }
  // No pattern, and a pattern without steps: 6 silent clocks.
  EXPECT_TRUE(bar_events(drums, -1, &length).empty());
  EXPECT_EQ(length, 6);
  drums.selectPattern(2);
  drums.setPatternLength(0);
  EXPECT_TRUE(bar_events(drums, 2, &length).empty());
  EXPECT_EQ(length, 6);
}

TEST(StepSequencer2, DefaultPattern) {
  CStepSeq2 seq(type_of(u"Step Sequencer"));
  EXPECT_EQ(seq.currentPattern(), 1);
  int32_t length = 0;
  const auto events = bar_events(seq, 1, &length);
  EXPECT_EQ(length, 96);
  ASSERT_EQ(events.size(), 33u);
  EXPECT_EQ(events[0], (Event{0, 0xB0, 1, 0}));
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(events[1 + 2 * i], (Event{6 * i, 0x90, 48, 100})) << i;
    EXPECT_EQ(events[2 + 2 * i], (Event{6 * i + 5, 0x80, 48, 100})) << i;
  }
}

TEST(StepSequencer2, TiesRestsAndModulation) {
  SeqStep plain;
  SeqStep tied;
  tied.tie = true;
  SeqStep rest;
  rest.note = -1;
  SeqStep other;
  other.note = 50;
  SeqStep otherTied = other;
  otherTied.tie = true;
  SeqStep wheel;
  wheel.modulation = 64;
  const struct {
    const char* name;
    std::vector<SeqStep> steps;
    std::vector<Event> events;
    int32_t length;
  } cases[] = {
      {"two tied steps of one note",
       {tied, plain},
       {{0, 0xB0, 1, 0}, {0, 0x90, 48, 100}, {11, 0x80, 48, 100}},
       12},
      {"a tie into another note",
       {tied, other},
       {{0, 0xB0, 1, 0},
        {0, 0x90, 48, 100},
        {6, 0x90, 50, 100},
        {6, 0x80, 48, 100},
        {11, 0x80, 50, 100}},
       12},
      {"a tie into a rest",
       {tied, rest},
       {{0, 0xB0, 1, 0}, {0, 0x90, 48, 100}, {6, 0x80, 48, 100}},
       12},
      {"a tie held past the bar's end",
       {plain, otherTied},
       {{0, 0xB0, 1, 0},
        {0, 0x90, 48, 100},
        {5, 0x80, 48, 100},
        {6, 0x90, 50, 100},
        {13, 0x80, 50, 100}},
       13},
      {"controller 1 only where it changes",
       {plain, wheel, wheel},
       {{0, 0xB0, 1, 0},
        {0, 0x90, 48, 100},
        {5, 0x80, 48, 100},
        {6, 0xB0, 1, 64},
        {6, 0x90, 48, 100},
        {11, 0x80, 48, 100},
        {12, 0x90, 48, 100},
        {17, 0x80, 48, 100}},
       18},
  };
  for (const auto& c : cases) {
    CStepSeq2 seq(type_of(u"Step Sequencer"));
    seq.selectPattern(3);
    seq.setPatternLength(static_cast<int32_t>(c.steps.size()));
    for (size_t i = 0; i < c.steps.size(); ++i) seq.setStep(3, static_cast<int32_t>(i), c.steps[i]);
    int32_t length = 0;
    EXPECT_EQ(bar_events(seq, 3, &length), c.events) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
  }
  CStepSeq2 seq(type_of(u"Step Sequencer"));
  int32_t length = -1;
  seq.setPatternLength(0);
  EXPECT_TRUE(bar_events(seq, 1, &length).empty());
  EXPECT_EQ(length, 0);
}

TEST(PatternSequencer, SelectionAndCopyAreHeldToTheirRanges) {
  CStepSeq2 seq(type_of(u"Step Sequencer"));
  seq.selectPattern(40);
  EXPECT_EQ(seq.currentPattern(), 31);
  seq.selectPattern(-7);
  EXPECT_EQ(seq.currentPattern(), -1);
  seq.setListMode(true);
  seq.setListPosition(150);
  EXPECT_EQ(seq.listPosition(), 99);
  EXPECT_EQ(seq.currentPattern(), -1) << "slot 99 is empty";
  seq.selectPattern(5);
  EXPECT_EQ(seq.chainEntry(99), 5) << "list mode writes the pattern at the list position";
  seq.setListPosition(0);
  EXPECT_EQ(seq.currentPattern(), 1);

  SeqStep step;
  step.note = 60;
  seq.setStep(2, 0, step);
  seq.selectPattern(2);
  seq.setPatternLength(40);
  EXPECT_EQ(seq.patternLength(2), 32);
  seq.copyPattern(2, 6, 4);
  EXPECT_EQ(seq.patternLength(4), 16);
  EXPECT_EQ(seq.step(5, 0).note, 48);
  seq.copyPattern(2, 4, 5);
  EXPECT_EQ(seq.patternLength(5), 32);
  EXPECT_EQ(seq.step(5, 0).note, 60);
  EXPECT_EQ(seq.step(6, 0).note, 48);
}

// ---------------------------------------------------------------- archive forms

// A project holding both sequencers with edited patterns (and the old step sequencer), each
// followed by a module whose title shows that the reader stayed in step.
std::vector<uint8_t> sequencer_project(int32_t version) {
  tw_test::ProjectBuilder b(version);
  auto& synth = b.container(u"Synth");
  auto* drums = dynamic_cast<CDrumSeq*>(synth.module(u"Drum Sequencer", u"Drums"));
  drums->setStepMask(7, 3, 0x11);
  drums->selectPattern(7);
  drums->setTempo(90.0f);
  drums->SetPlacement(kPanelView, {5, 6, 305, 206});
  synth.module(u"VCA", u"After drums");
  auto* steps = dynamic_cast<CStepSeq2*>(synth.module(u"Step Sequencer", u"Steps"));
  SeqStep s;
  s.note = 61;
  s.velocity = 70;
  s.modulation = 9;
  s.stepValue = 2;
  s.tie = true;
  steps->setStep(4, 2, s);
  steps->setListMode(true);
  steps->setListPosition(3);
  steps->selectPattern(4);
  synth.module(u"VCA", u"After steps");
  synth.moduleOfClass(u"Step Sequencer", create_CStepSeq, u"Old");
  synth.module(u"VCA", u"After old");
  return b.bytes();
}

CDocOb* child_titled(CContainer* c, CStringView title) {
  for (CDocOb* child : c->Children())
    if (child->GetTitle() == title) return child;
  return nullptr;
}

TEST(PatternSequencerArchive, EveryVersionGateLoads) {
  for (int32_t version : {14, 18, 23, 25, 111000, kNewestDocumentVersion}) {
    SCOPED_TRACE(version);
    tw_test::TestDocument doc;
    tw_test::LoadedProject loaded = tw_test::load_project(sequencer_project(version), doc);
    auto* synth = dynamic_cast<CContainer*>(child_titled(loaded.root(), u"Synth"));
    ASSERT_NE(synth, nullptr);
    for (const char16_t* after : {u"After drums", u"After steps", u"After old"})
      EXPECT_NE(child_titled(synth, after), nullptr) << text::to_utf8(after);

    auto* drums = dynamic_cast<CDrumSeq*>(child_titled(synth, u"Drums"));
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(drums->stepMask(7, 3), 0x11u);
    EXPECT_EQ(drums->patternLength(7), 16);
    EXPECT_EQ(drums->tempo(), 90.0f);
    EXPECT_EQ(drums->currentPattern(), version >= 25 ? 7 : 1);
    const bool rectStored = version < 18 || version >= 111000;
    EXPECT_EQ(drums->GetPlacement(kPanelView) == (DocRect{5, 6, 305, 206}), rectStored);
    // The loaded steps reach the bars.
    EXPECT_EQ(times_of(bar_events(*drums, 7), 0x90, 47), (std::vector<int32_t>{18}));

    auto* steps = dynamic_cast<CStepSeq2*>(child_titled(synth, u"Steps"));
    ASSERT_NE(steps, nullptr);
    const SeqStep& s = steps->step(4, 2);
    EXPECT_EQ(s.note, 61);
    EXPECT_EQ(s.velocity, 70);
    EXPECT_EQ(s.modulation, 9);
    EXPECT_EQ(s.stepValue, 2);
    EXPECT_EQ(s.tie, version >= 23);
    EXPECT_TRUE(steps->listMode());
    EXPECT_EQ(steps->chainEntry(3), 4);
    EXPECT_EQ(steps->chainEntry(0), 1);
    EXPECT_EQ(steps->currentPattern(), version >= 25 ? 4 : 1);

    auto* old = dynamic_cast<CStepSeq*>(child_titled(synth, u"Old"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->patternLength(0), 8);
    EXPECT_EQ(old->step(0, 7).note, 48);
    EXPECT_EQ(old->listEntry(0), -1);
    EXPECT_EQ(old->GetPlacement(kPanelView), (DocRect{10, 10, 100, 100}));
  }
}

// Every cut of a stored project is refused with the archive's error, never a crash.
TEST(PatternSequencerArchive, TruncatedDocumentsAreRefused) {
  const std::vector<uint8_t> whole = sequencer_project(kNewestDocumentVersion);
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    tw_test::TestDocument doc;
    EXPECT_THROW(tw_test::load_project(part, doc), ArchiveFileError) << cut;
  }
}

// A drum sequencer whose stored counts and numbers lie beyond the arrays: the list keeps 100
// entries, a pattern 32 steps, the numbers -1..31.
TEST(PatternSequencerArchive, HostileCountsAreHeldToTheArrays) {
  const int32_t version = kNewestDocumentVersion;
  tw_test::ProjectBuilder b(version);
  auto& synth = b.container(u"Synth");
  CUG* drums = synth.module(u"Drum Sequencer", u"Drums");
  std::vector<uint8_t> bytes = b.bytes();
  // The drum sequencer's fields follow its module part: find the tempo 120.0 after the title and
  // rewrite what follows by hand.
  const float tempo = 120.0f;
  const auto* tb = reinterpret_cast<const uint8_t*>(&tempo);
  size_t at = 0;
  for (size_t i = 4; i + 4 <= bytes.size(); ++i)
    if (std::equal(tb, tb + 4, bytes.begin() + static_cast<std::ptrdiff_t>(i))) {
      at = i;
      break;
    }
  ASSERT_GT(at, 0u);
  (void)drums;
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4));
  std::vector<uint8_t> tail;
  auto put = [&](int32_t v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    tail.insert(tail.end(), p, p + 4);
  };
  put(0);    // list mode
  put(150);  // list entries: 150 of them
  for (int32_t i = 0; i < 150; ++i) put(i == 0 ? 77 : -5);
  put(900);                                // current pattern
  for (int32_t i = 0; i < 4; ++i) put(0);  // panel rectangle
  put(40);                                 // pattern 0: 40 steps
  for (int32_t i = 0; i < 40; ++i) put(0x2);
  for (int32_t p = 1; p < 32; ++p) put(0);
  // The rest of the original document after the drum sequencer's own fields: the default
  // object wrote 100 entries, current, rectangle and 32 patterns of 16 masks.
  const size_t original = 4 + 4 + 100 * 4 + 4 + 16 + 32 * (4 + 16 * 4);
  head.insert(head.end(), tail.begin(), tail.end());
  head.insert(head.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + original),
              bytes.end());
  tw_test::TestDocument doc;
  tw_test::LoadedProject loaded = tw_test::load_project(head, doc);
  auto* synthC = dynamic_cast<CContainer*>(child_titled(loaded.root(), u"Synth"));
  ASSERT_NE(synthC, nullptr);
  auto* loadedDrums = dynamic_cast<CDrumSeq*>(child_titled(synthC, u"Drums"));
  ASSERT_NE(loadedDrums, nullptr);
  EXPECT_EQ(loadedDrums->chainEntry(0), 31);
  EXPECT_EQ(loadedDrums->chainEntry(1), -1);
  EXPECT_EQ(loadedDrums->currentPattern(), 31);
  EXPECT_EQ(loadedDrums->patternLength(0), 32);
  int32_t length = 0;
  EXPECT_EQ(times_of(bar_events(*loadedDrums, 0), 0x90, 35).size(), 32u);
  bar_events(*loadedDrums, 0, &length);
  EXPECT_EQ(length, 192);
}

// ---------------------------------------------------------------- played

// A loaded project with one sequencer whose MIDI goes to the host: the note-ons the host gets in
// `seconds`, as (sample time, note, velocity).
std::vector<std::tuple<int64_t, int32_t, int32_t>> played_notes(const char16_t* id, float bpm,
                                                                double seconds) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  auto* seq = dynamic_cast<CPattSeq*>(synth.module(id, u"Seq"));
  seq->setTempo(bpm);
  synth.output(seq, u"MIDI Out");
  tw_test::TestAudioApp app(b.bytes());
  app.resume();
  app.run(static_cast<int32_t>(seconds * 44100.0));
  // The host's events carry the sample clock.
  std::vector<std::tuple<int64_t, int32_t, int32_t>> out;
  for (const auto& [time, bytes] : app.hostMidi)
    if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0x90 && bytes[2] > 0)
      out.emplace_back(time, bytes[1], bytes[2]);
  return out;
}

TEST(PatternSequencerPlayed, RunningSequencersPlayTheirBarsAtTheirTempo) {
  // 120 bpm: a quarter note (24 clocks) is 22050 samples; kicks on every quarter.
  const auto drums = played_notes(u"Drum Sequencer", 120.0f, 2.2);
  std::vector<int64_t> kicks;
  for (const auto& [t, note, velocity] : drums)
    if (note == 35) kicks.push_back(t);
  ASSERT_GE(kicks.size(), 4u);
  for (size_t i = 1; i < kicks.size(); ++i) EXPECT_NEAR(kicks[i] - kicks[i - 1], 22050, 2) << i;
  // 90 bpm: sixteen notes 48, a sixteenth (6 clocks) apart = 7350 samples.
  const auto steps = played_notes(u"Step Sequencer", 90.0f, 1.0);
  ASSERT_GE(steps.size(), 5u);
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_EQ(std::get<1>(steps[i]), 48);
    EXPECT_EQ(std::get<2>(steps[i]), 100);
    EXPECT_NEAR(std::get<0>(steps[i]) - std::get<0>(steps[i - 1]), 7350, 2) << i;
  }
}

}  // namespace
