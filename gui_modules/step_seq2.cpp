/*
 * Turns the stored steps of a pattern into timed MIDI messages. Edits and loading work on steps_
 * and lengths_, while fillBar reads nothing but the last published snapshot, so a change is heard
 * only after a publish. For that reason the methods that edit steps change the array first and
 * call patternChanged last. Each bar is built on its own, with no held note carried in from the
 * bar before.
 */
#include "gui_modules/step_seq2.h"

#include <algorithm>

#include "core/document_version.h"
#include "core/module_info.h"
#include "core/module_registry.h"

TW_IMPLEMENT_SERIAL(CStepSeq2, CPattSeq, 1)

CDocOb* create_step_seq2_document(Module_Info* type) { return new CStepSeq2(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Step Sequencer", create_step_seq2_document);

namespace {

constexpr int32_t kNoteOn = 0x90;
constexpr int32_t kNoteOff = 0x80;
constexpr int32_t kController = 0xB0;
constexpr int32_t kModulationWheel = 1;

// Packs the status into the low byte and the data above it: note on 48 at velocity 100 gives
// 0x643090. The masks keep seven bits, so 200 would go out as 72.
int32_t message(int32_t status, int32_t data1, int32_t data2) {
  return status | (data1 & 0x7F) << 8 | (data2 & 0x7F) << 16;
}

// Appends events at absolute times, converting them to waits.
struct BarWriter {
  MidiBar& bar;
  int32_t last = 0;
  // Times must not run backwards, because the wait is the difference from the previous event; two
  // events at one time give a wait of 0.
  void at(int32_t time, int32_t msg) {
    bar.append(time - last, msg);
    last = time;
  }
};

}  // namespace

void build_step_bar(const SeqStep* steps, int32_t length, MidiBar& bar) {
  length = clamp_length(length);
  if (length < 1) {
    bar.length = 0;
    return;
  }
  BarWriter w{bar};
  const SeqStep* held = nullptr;  // a tied note still sounding
  for (int32_t i = 0; i < length; ++i) {
    const SeqStep& s = steps[i];
    const int32_t t = CPattSeq::kStepClocks * i;
    if (i == 0 || s.modulation != steps[i - 1].modulation)
      w.at(t, message(kController, kModulationWheel, s.modulation));
    if (s.note >= 0) {
      // A tie into the same note sends no second note on, so one long note sounds. With a
      // different note the new on precedes the old off at the same time, so the two overlap
      // without a gap.
      if (!held || held->note != s.note) {
        w.at(t, message(kNoteOn, s.note, s.velocity));
        if (held) w.at(t, message(kNoteOff, held->note, held->velocity));
      }
      // A step without a tie ends its note (also one a tie carried here), five clocks in.
      held = nullptr;
      if (s.tie) {
        held = &s;
      } else {
        w.at(t + 5, message(kNoteOff, s.note, s.velocity));
      }
    } else if (held) {
      w.at(t, message(kNoteOff, held->note, held->velocity));
      held = nullptr;
    }
  }
  const int32_t lastTime = CPattSeq::kStepClocks * (length - 1);
  if (held) {
    // A tie on the last step ends here, exactly at the bar's end, as nothing remembers the held
    // note afterwards.
    w.at(lastTime + 7, message(kNoteOff, held->note, held->velocity));
    bar.length = lastTime + 7;
  } else {
    bar.length = lastTime + CPattSeq::kStepClocks;
  }
}

int32_t read_step_pattern(CArchive& ar, int32_t version, bool withTie,
                          std::array<SeqStep, CPattSeq::kSteps>& steps) {
  int32_t length = 0;
  ar >> length;
  steps.fill(SeqStep{});
  // Reads every stored step, even those not kept, so that the archive stands at the next pattern:
  // a length of 40 reads 40 steps and keeps 32.
  for (int32_t i = 0; i < length; ++i) {
    SeqStep s;
    ar >> s.note >> s.velocity >> s.modulation >> s.stepValue;
    if (withTie && version >= 23) {
      int32_t tie = 0;
      ar >> tie;
      s.tie = tie != 0;
    }
    if (version == 14) {
      int32_t unused = 0;
      ar >> unused;
    }
    if (i < CPattSeq::kSteps) steps[i] = s;
  }
  return clamp_length(length);
}

CStepSeq2::CStepSeq2() { init(); }

CStepSeq2::CStepSeq2(IModuleType* type) : CPattSeq(type) { init(); }

void CStepSeq2::init() {
  for (int32_t p = 0; p < kPatterns; ++p) {
    steps_[p].fill(SeqStep{});
    lengths_[p] = 16;
  }
  setCurrent(1);
  publishPatterns();
}

void CStepSeq2::publishPatterns() {
  Data data;
  data.lengths = lengths_;
  data.steps = steps_;
  snapshots_.publish(data);
}

void CStepSeq2::fillBar(int32_t pattern, MidiBar& bar) {
  PatternSnapshots<Data>::Reader reader(snapshots_);
  const Data* data = reader.get();
  if (pattern < 0 || pattern >= kPatterns || !data) {
    // The empty bar still lasts one step, so it takes up time although it has no events.
    bar.length = kStepClocks;
    return;
  }
  build_step_bar(data->steps[pattern].data(), data->lengths[pattern], bar);
}

void CStepSeq2::serializePatterns(CArchive& ar) {
  const int32_t version = get_document_version();
  for (int32_t p = 0; p < kPatterns; ++p)
    lengths_[p] = read_step_pattern(ar, version, true, steps_[p]);
}

const SeqStep& CStepSeq2::step(int32_t pattern, int32_t index) const {
  // Out of range answers the default step, which is note 48 and not a rest.
  static const SeqStep none;
  if (pattern < 0 || pattern >= kPatterns || index < 0 || index >= kSteps) return none;
  return steps_[pattern][index];
}

void CStepSeq2::setStep(int32_t pattern, int32_t index, const SeqStep& step) {
  if (pattern < 0 || pattern >= kPatterns || index < 0 || index >= kSteps) return;
  steps_[pattern][index] = step;
  patternChanged();
}

void CStepSeq2::copyPattern(int32_t source, int32_t first, int32_t last) {
  if (last < first || source < 0 || source >= kPatterns) return;
  CPattSeq::copyPattern(source, first, last);
  for (int32_t p = std::max(first, 0); p <= std::min(last, kPatterns - 1); ++p)
    steps_[p] = steps_[source];
  patternChanged();
}

void CStepSeq2::setPatternLength(int32_t steps) {
  const int32_t length = clamp_length(steps);
  // Shortening to 8 steps moves a cursor at 12 to 7. The inner max keeps the upper bound at 0 for
  // an empty pattern, as std::clamp needs ordered bounds.
  cursor_ = std::clamp(cursor_, 0, std::max(length - 1, 0));
  CPattSeq::setPatternLength(length);
}

void CStepSeq2::clearPatternDefault(bool refresh) {
  const int32_t p = currentPattern();
  if (p < 0 || p >= kPatterns) return;
  CPattSeq::clearPatternDefault(refresh);
  steps_[p].fill(SeqStep{});
  if (refresh) CDocOb::notify(DN_REDRAW);
  patternChanged();
}
