#pragma once
// CStepSeq2: the document of "Step Sequencer". Each step of a pattern is a note (negative: a
// rest) with its velocity, the value of controller 1 at that step and a tie flag that holds the
// note into the next step. A bar sends controller 1 where the value changes, each note on at its
// step and off five clocks later, or, when tied, off where a rest or another note follows. See
// patt_seq.h for threads.

#include <array>
#include <cstdint>

#include "gui_modules/patt_seq.h"
#include "gui_modules/pattern_snapshots.h"

struct SeqStep {
  int32_t note = 48;
  int32_t velocity = 100;
  int32_t stepValue = 1;  // kept and stored, not played
  int32_t modulation = 0;
  bool tie = false;
  bool operator==(const SeqStep&) const = default;
};

class CStepSeq2 : public CPattSeq {
  TW_DECLARE_SERIAL(CStepSeq2)

 public:
  // For the archive: no module type.
  CStepSeq2();
  // Every pattern 16 steps of note 48 at velocity 100; pattern 1 is current.
  explicit CStepSeq2(IModuleType* type);

  void onPatternSelected() override { cursor_ = 0; }
  void copyPattern(int32_t source, int32_t first, int32_t last) override;
  void setPatternLength(int32_t steps) override;
  void clearPatternDefault(bool refresh) override;

  const SeqStep& step(int32_t pattern, int32_t index) const;
  // A step of a pattern, then patternChanged.
  void setStep(int32_t pattern, int32_t index, const SeqStep& step);
  int32_t cursor() const { return cursor_; }

  // ---- PatternDocument (audio thread) ----
  void fillBar(int32_t pattern, MidiBar& bar) override;

 protected:
  void serializePatterns(CArchive& ar) override;
  void publishPatterns() override;

 private:
  struct Data {
    std::array<int32_t, kPatterns> lengths{};
    std::array<std::array<SeqStep, kSteps>, kPatterns> steps{};
  };
  void init();

  std::array<std::array<SeqStep, kSteps>, kPatterns> steps_{};
  int32_t cursor_ = 0;
  PatternSnapshots<Data> snapshots_;
};

// The bar of one pattern's steps (shared with benchmarks).
void build_step_bar(const SeqStep* steps, int32_t length, MidiBar& bar);
// Reads the steps of one pattern in the archive form of `version` (note, velocity, modulation,
// step value, from 23 the tie flag, at 14 one more word), keeping the first 32; answers the
// length held to 0..32. `withTie` is false for the legacy class.
int32_t read_step_pattern(CArchive& ar, int32_t version, bool withTie,
                          std::array<SeqStep, CPattSeq::kSteps>& steps);

CDocOb* create_step_seq2_document(Module_Info* type);
