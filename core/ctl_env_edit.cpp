/*
 * Keeps an envelope shape on the document side and gives the audio side a newly built segment
 * table when the shape is set or the audio module is made.
 */
#include "core/ctl_env_edit.h"

#include <utility>

#include "core/document_version.h"
#include "core/module_info.h"

TW_IMPLEMENT_SERIAL(Ctl_Env_Edit, CUG, 1)

CDocOb* create_Ctl_Env_Edit(Module_Info* type) { return new Ctl_Env_Edit(type); }

Ctl_Env_Edit::Ctl_Env_Edit() : points_{{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}}, sustain_(1) {}

Ctl_Env_Edit::Ctl_Env_Edit(IModuleType* type)
    : CUG(type), points_{{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}}, sustain_(1) {}

void Ctl_Env_Edit::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  if (get_document_version() >= 111000) {
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  }
}

DocRect Ctl_Env_Edit::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_Env_Edit::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

ug_base* Ctl_Env_Edit::CreateDspUnit() {
  ug_base* twin = CUG::CreateDspUnit();
  // Needs the base call first: sendSegmentsToDsp does nothing until that call has set the audio
  // module.
  if (twin) sendSegmentsToDsp();
  return twin;
}

void Ctl_Env_Edit::SetShape(std::vector<env_point> points, int32_t sustain) {
  points_ = std::move(points);
  // Checked after the move, so the size is that of the new list: with 3 points, 2 stays and 3
  // becomes -1.
  sustain_ = sustain >= 0 && sustain < static_cast<int32_t>(points_.size()) ? sustain : -1;
  sendSegmentsToDsp();
}

void Ctl_Env_Edit::sendSegmentsToDsp() {
  if (!GetDspUnit()) return;
  // Published before the notification, so that a receiver of it already finds this table.
  tables_.publish(build_env_segment_table(points_, sustain_));
  SendUiNotify(kSegmentsChanged, 0);
}
