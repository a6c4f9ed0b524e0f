/*
 * Keeps drum patterns as one bit mask per step, where bit n stands for row n of the drum table,
 * and turns them into MIDI bars. Edits change steps_ and then call patternChanged. Playback
 * doesn't read steps_: publishPatterns copies lengths and masks into a snapshot, from which
 * fillBar has build_drum_bar make the events.
 */
#include "gui_modules/drum_seq.h"

#include "core/module_info.h"
#include "core/module_registry.h"

TW_IMPLEMENT_SERIAL(CDrumSeq, CPattSeq, 1)

CDocOb* create_CDrumSeq(Module_Info* type) { return new CDrumSeq(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Drum Sequencer", create_CDrumSeq);

// The index is the bit number in the step masks, so reordering rows would change what saved
// patterns play. Row 0 sounds no note; it raises the velocity of its step.
const DrumRow CDrumSeq::kDrumTable[CDrumSeq::kRows] = {
    {0, u"Accent", u"AC"},    {35, u"Kick", u"BD"},       {38, u"Elec Snare", u"SD"},
    {45, u"Low tom", u"LT"},  {47, u"Mid tom", u"MT"},    {50, u"Hi tom", u"HT"},
    {37, u"Rim shot", u"RS"}, {39, u"Clap", u"CP"},       {56, u"Cow Bell", u"CB"},
    {49, u"Crash", u"CR"},    {51, u"Ride", u"RD"},       {42, u"Closed HH", u"CH"},
    {46, u"Open HH", u"OH"},  {62, u"High Conga", u"HC"}, {64, u"Low Conga", u"LC"},
    {54, u"Tamb", u"TB"},     {75, u"Claves", u"CL"},
};

namespace {

constexpr uint32_t kAccent = 0x1;
constexpr uint32_t kKick = 0x2;
constexpr uint32_t kKickSnare = 0x6;
constexpr uint32_t kOpenHat = 0x1000;
constexpr std::array<uint32_t, 16> kDefaultBeat = {kKick,      0, kOpenHat, 0, kKickSnare, 0,
                                                   kOpenHat,   0, kKick,    0, kOpenHat,   0,
                                                   kKickSnare, 0, kOpenHat, 0};

}  // namespace

// Appends to the bar without clearing it, and counts times from 0. A kick on step 0 gives a
// note-on at delta 0, 0x5A2390 (velocity 90, note 35, status 0x90), and its note-off one clock
// later, 0x5A2380. Notes sharing a step follow at delta 0, and silent steps add to the next delta.
void build_drum_bar(const uint32_t* steps, int32_t length, MidiBar& bar) {
  length = clamp_length(length);
  int32_t last = 0;  // time of the previous event
  for (int32_t i = 0; i < length; ++i) {
    const uint32_t mask = steps[i];
    const int32_t t = CPattSeq::kStepClocks * i;
    const int32_t velocity = (mask & kAccent) ? 110 : 90;
    // Rows beyond the table have no drum: only rows 1..16 play.
    for (int32_t pass = 0; pass < 2; ++pass) {
      const int32_t at = t + pass;
      const int32_t status = pass == 0 ? 0x90 : 0x80;
      for (int32_t k = 1; k < CDrumSeq::kRows; ++k) {
        if (!(mask & (1u << k))) continue;
        const int32_t note = CDrumSeq::kDrumTable[k].note & 0x7F;
        bar.append(at - last, status | note << 8 | velocity << 16);
        last = at;
      }
    }
  }
  bar.length = length > 0 ? CPattSeq::kStepClocks * length : CPattSeq::kStepClocks;
}

CDrumSeq::CDrumSeq() { init(); }

CDrumSeq::CDrumSeq(IModuleType* type) : CPattSeq(type) { init(); }

void CDrumSeq::init() {
  drum_ = true;
  for (int32_t p = 0; p < kPatterns; ++p) {
    steps_[p] = {};
    std::copy(kDefaultBeat.begin(), kDefaultBeat.end(), steps_[p].begin());
    lengths_[p] = 16;
  }
  setCurrent(1);
  // Published here so that fillBar finds the default beat before the first edit.
  publishPatterns();
}

void CDrumSeq::publishPatterns() {
  Data data;
  data.lengths = lengths_;
  data.steps = steps_;
  snapshots_.publish(data);
}

void CDrumSeq::fillBar(int32_t pattern, MidiBar& bar) {
  PatternSnapshots<Data>::Reader reader(snapshots_);
  // The data belongs to the snapshot that the reader holds, so the bar is built while the reader
  // is in scope. A bad pattern number or no snapshot gives one silent step.
  const Data* data = reader.get();
  if (pattern < 0 || pattern >= kPatterns || !data) {
    bar.length = kStepClocks;
    return;
  }
  build_drum_bar(data->steps[pattern].data(), data->lengths[pattern], bar);
}

void CDrumSeq::serializePatterns(CArchive& ar) {
  for (int32_t p = 0; p < kPatterns; ++p) {
    int32_t length = 0;
    ar >> length;
    lengths_[p] = clamp_length(length);
    steps_[p] = {};
    // Runs over the stored length, not the clamped one: masks beyond kSteps are still read and
    // dropped, or the next pattern would start in the wrong place.
    for (int32_t i = 0; i < length; ++i) {
      uint32_t mask = 0;
      ar >> mask;
      if (i < kSteps) steps_[p][i] = mask;
    }
  }
}

void CDrumSeq::onPatternSelected() { selectRow(row_); }

void CDrumSeq::selectRow(int32_t row) {
  row_ = row;
  SetModified();
  CDocOb::notify(DN_REDRAW);
  patternChanged();
}

void CDrumSeq::setStep(int32_t step, bool on) {
  const int32_t p = currentPattern();
  // The row limit of 32 keeps the shift within the mask's width. With row 3 selected the bit is 8,
  // so a step of 0x2 becomes 0xA when switched on.
  if (p < 0 || p >= kPatterns || step < 0 || step >= kSteps || row_ < 0 || row_ >= 32) return;
  const uint32_t bit = 1u << row_;
  steps_[p][step] = on ? steps_[p][step] | bit : steps_[p][step] & ~bit;
  patternChanged();
  SetModified();
}

bool CDrumSeq::getStep(int32_t step) const {
  const int32_t p = currentPattern();
  if (p < 0 || p >= kPatterns || step < 0 || step >= kSteps || row_ < 0 || row_ >= 32) return false;
  return (steps_[p][step] >> row_) & 1u;
}

uint32_t CDrumSeq::stepMask(int32_t pattern, int32_t step) const {
  if (pattern < 0 || pattern >= kPatterns || step < 0 || step >= kSteps) return 0;
  return steps_[pattern][step];
}

void CDrumSeq::setStepMask(int32_t pattern, int32_t step, uint32_t mask) {
  if (pattern < 0 || pattern >= kPatterns || step < 0 || step >= kSteps) return;
  steps_[pattern][step] = mask;
  patternChanged();
}

void CDrumSeq::copyPattern(int32_t source, int32_t first, int32_t last) {
  if (last < first || source < 0 || source >= kPatterns) return;
  CPattSeq::copyPattern(source, first, last);
  // Limited to existing patterns; a source inside the range is just copied onto itself.
  for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
    steps_[p] = steps_[source];
  patternChanged();
}

void CDrumSeq::clearPatternDefault(bool refresh) {
  const int32_t p = currentPattern();
  if (p < 0 || p >= kPatterns) return;
  CPattSeq::clearPatternDefault(refresh);
  steps_[p] = {};
  if (refresh) CDocOb::notify(DN_REDRAW);
  patternChanged();
}
