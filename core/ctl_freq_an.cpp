/*
 * Fills the shared level arrays at construction and keeps a panel rectangle beside the structure
 * rectangle held by CUG.
 */
#include "core/ctl_freq_an.h"

#include "core/document_version.h"
#include "core/module_info.h"

TW_IMPLEMENT_SERIAL(Ctl_FreqAn, CUG, 1)

CDocOb* create_Ctl_FreqAn(Module_Info* type) { return new Ctl_FreqAn(type); }

Ctl_FreqAn::Ctl_FreqAn() { initLevels(); }

Ctl_FreqAn::Ctl_FreqAn(IModuleType* type) : CUG(type) { initLevels(); }

void Ctl_FreqAn::initLevels() {
  // Relaxed order is enough: only the constructors call this, before another thread can reach the
  // object.
  for (auto& v : linear_) v.store(-100.0f, std::memory_order_relaxed);
  for (auto& v : bands_) v.store(0.0f, std::memory_order_relaxed);
}

void Ctl_FreqAn::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  if (get_document_version() >= 111000) {
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  }
}

DocRect Ctl_FreqAn::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_FreqAn::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  // Setting the same rectangle again stops here and sends no placement notification.
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}
