#pragma once
// CDrumSeq: the document of "Drum Sequencer". Each step of a pattern is a mask of drum rows:
// bit 0 the accent, bits 1 to 16 the drums of the drum table (a fixed MIDI note each). A bar
// plays every set drum of a step at its time, velocity 110 when accented else 90, each note-off
// one clock later. Bits 17 to 31 have no drum and play nothing. See patt_seq.h for threads.

#include <array>
#include <cstdint>

#include "gui_modules/patt_seq.h"
#include "gui_modules/pattern_snapshots.h"

struct DrumRow {
  int32_t note;
  const char16_t* name;
  const char16_t* shortName;
};

class CDrumSeq : public CPattSeq {
  TW_DECLARE_SERIAL(CDrumSeq)

 public:
  // Rows 0 (accent) to 16.
  static constexpr int32_t kRows = 17;
  static const DrumRow kDrumTable[kRows];

  // For the archive: no module type.
  CDrumSeq();
  // Every pattern holds the default beat in 16 steps; pattern 1 is current.
  explicit CDrumSeq(IModuleType* type);

  void onPatternSelected() override;
  void copyPattern(int32_t source, int32_t first, int32_t last) override;
  void clearPatternDefault(bool refresh) override;

  // The row that row operations address.
  void selectRow(int32_t row);
  int32_t currentRow() const { return row_; }
  // The current row's bit of a step of the current pattern.
  void setStep(int32_t step, bool on);
  bool getStep(int32_t step) const;
  uint32_t stepMask(int32_t pattern, int32_t step) const;
  // Any step mask (for callers that edit whole steps); then patternChanged.
  void setStepMask(int32_t pattern, int32_t step, uint32_t mask);

  // ---- PatternDocument (audio thread) ----
  void fillBar(int32_t pattern, MidiBar& bar) override;

 protected:
  void serializePatterns(CArchive& ar) override;
  void publishPatterns() override;

 private:
  struct Data {
    std::array<int32_t, kPatterns> lengths{};
    std::array<std::array<uint32_t, kSteps>, kPatterns> steps{};
  };
  void init();

  int32_t row_ = 1;
  std::array<std::array<uint32_t, kSteps>, kPatterns> steps_{};
  PatternSnapshots<Data> snapshots_;
};

// The bar of one pattern's steps (shared with benchmarks): `length` steps of masks.
void build_drum_bar(const uint32_t* steps, int32_t length, MidiBar& bar);

CDocOb* create_CDrumSeq(Module_Info* type);
