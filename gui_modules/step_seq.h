#pragma once
// CStepSeq: the step sequencer document of old projects, read so that they load. It keeps its
// patterns (steps without tie flags), list and tempo; nothing plays them. Panel thread.

#include <array>
#include <cstdint>

#include "core/cug.h"
#include "gui_modules/step_seq2.h"

class CStepSeq : public CUG {
  TW_DECLARE_SERIAL(CStepSeq)

 public:
  // For the archive: no module type.
  CStepSeq();
  explicit CStepSeq(IModuleType* type);

  // Load only (storing raises the archive's write-only error): the module, the panel rectangle,
  // int32 pattern count, float32 tempo, each pattern's length and steps (the first 32 patterns
  // and steps kept), int32 list mode, an int32 count and that many list entries (100 kept).
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;

  bool listMode() const { return listMode_; }
  float tempo() const { return tempo_; }
  int32_t currentPattern() const { return current_; }
  int32_t patternLength(int32_t pattern) const;
  int32_t listEntry(int32_t position) const;
  const SeqStep& step(int32_t pattern, int32_t index) const;

 private:
  void init();

  bool listMode_ = false;
  float tempo_ = 120.0f;
  int32_t current_ = 0;
  DocRect panelRect_{10, 10, 100, 100};
  std::array<int32_t, CPattSeq::kPatterns> lengths_{};
  std::array<int32_t, CPattSeq::kListSize> list_{};
  std::array<std::array<SeqStep, CPattSeq::kSteps>, CPattSeq::kPatterns> steps_{};
};

CDocOb* create_CStepSeq(Module_Info* type);
