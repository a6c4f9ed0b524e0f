/*
 * Loads an old step sequencer into fixed arrays and answers queries about it. Serialize must
 * consume the fields in their stored order, including those it drops, and the getters check their
 * indices and give a neutral value for one out of range.
 */
#include "gui_modules/step_seq.h"

#include "core/document_version.h"
#include "core/module_info.h"

TW_IMPLEMENT_SERIAL(CStepSeq, CUG, 1)

CDocOb* create_CStepSeq(Module_Info* type) { return new CStepSeq(type); }

CStepSeq::CStepSeq() { init(); }

CStepSeq::CStepSeq(IModuleType* type) : CUG(type) { init(); }

void CStepSeq::init() {
  lengths_[0] = 8;
  // The array starts zeroed and 0 is a valid pattern number, so the slots are set to -1
  // explicitly.
  list_.fill(-1);
}

void CStepSeq::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    throw CArchiveException(CArchiveException::writeOnly, {},
                            "the old step sequencer is load only");
  CUG::Serialize(ar);
  ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  const int32_t version = get_document_version();
  int32_t patterns = 0;
  ar >> patterns >> tempo_;
  std::array<SeqStep, CPattSeq::kSteps> steps;
  for (int32_t p = 0; p < patterns; ++p) {
    const int32_t length = read_step_pattern(ar, version, false, steps);
    // Skipped only after reading, so that the list mode and entries behind it are found: of 40
    // patterns, the last 8 are read and dropped.
    if (p >= CPattSeq::kPatterns) continue;
    lengths_[p] = length;
    steps_[p] = steps;
  }
  int32_t mode = 0, count = 0;
  ar >> mode >> count;
  listMode_ = mode != 0;
  for (int32_t i = 0; i < count; ++i) {
    int32_t entry = 0;
    ar >> entry;
    if (i < CPattSeq::kListSize) list_[i] = clamp_pattern(entry);
  }
}

DocRect CStepSeq::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

int32_t CStepSeq::patternLength(int32_t pattern) const {
  return pattern >= 0 && pattern < CPattSeq::kPatterns ? lengths_[pattern] : 0;
}

int32_t CStepSeq::listEntry(int32_t position) const {
  return position >= 0 && position < CPattSeq::kListSize ? list_[position] : -1;
}

const SeqStep& CStepSeq::step(int32_t pattern, int32_t index) const {
  // A reference is returned, so the step for a bad index has to outlive the call.
  static const SeqStep none;
  if (pattern < 0 || pattern >= CPattSeq::kPatterns || index < 0 || index >= CPattSeq::kSteps)
    return none;
  return steps_[pattern][index];
}
