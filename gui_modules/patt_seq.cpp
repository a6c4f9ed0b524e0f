/*
 * Keeps the pattern lengths, the pattern list, the current pattern and the tempo, and hands
 * changes to the audio unit. patternChanged is the common way out: it publishes the data, then
 * tells the unit to reload. In list mode control also flows the other way, as Refresh reads the
 * unit's chain position and setListPosition turns it into a current pattern through selectPattern.
 * The step data belongs to derived classes, so the pattern operations here touch lengths only.
 */
#include "gui_modules/patt_seq.h"

#include <algorithm>

#include "core/document_version.h"
#include "core/panel_bridge.h"
#include "gui/visual_ob.h"
#include "gui_modules/ctl_step_seq.h"
#include "modules/midi_files/ug_step_sequencer.h"

TW_IMPLEMENT_SERIAL(CPattSeq, CControl, 1)

int32_t clamp_pattern(int32_t pattern) { return std::clamp(pattern, -1, CPattSeq::kPatterns - 1); }

int32_t clamp_length(int32_t steps) { return std::clamp(steps, 0, CPattSeq::kSteps); }

CPattSeq::CPattSeq() {
  SetValueCount(0);
  // Atomics cannot be copied, so each entry is stored on its own. The list starts as 1 followed by
  // -1 in the other 99 slots.
  for (auto& entry : list_) entry.store(-1, std::memory_order_relaxed);
  list_[0].store(1, std::memory_order_relaxed);
}

CPattSeq::CPattSeq(IModuleType* type) : CControl(type) {
  SetValueCount(0);
  for (auto& entry : list_) entry.store(-1, std::memory_order_relaxed);
  list_[0].store(1, std::memory_order_relaxed);
}

namespace {

DocRect read_rect(CArchive& ar) {
  DocRect r;
  ar >> r.left >> r.top >> r.right >> r.bottom;
  return r;
}

}  // namespace

void CPattSeq::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    throw CArchiveException(CArchiveException::writeOnly, {}, "pattern sequencers are load only");
  CUG::Serialize(ar);
  const int32_t version = get_document_version();
  // Documents from version 18 up to 110999 have no rectangle at either of the two places, and both
  // reads are skipped.
  if (version < 18) CControl::SetPlacement(kPanelView, read_rect(ar));
  int32_t unused = 0, mode = 0, count = 0;
  ar >> unused >> tempo_ >> mode >> count;
  setListMode(mode != 0);
  for (int32_t i = 0; i < count; ++i) {
    int32_t entry = 0;
    ar >> entry;
    // Entries beyond the list are still read, so that the fields after them stay in place: a count
    // of 120 reads 120 entries and keeps 100.
    if (i < kListSize) setListEntry(i, entry);
  }
  if (version >= 25) {
    int32_t current = 0;
    ar >> current;
    // setCurrent and not selectPattern, which could publish and call onPatternSelected before the
    // steps below are loaded.
    setCurrent(clamp_pattern(current));
  }
  if (version >= 111000) CControl::SetPlacement(kPanelView, read_rect(ar));
  serializePatterns(ar);
  publishPatterns();
}

void CPattSeq::setListEntry(int32_t position, int32_t pattern) {
  if (position < 0 || position >= kListSize) return;
  list_[position].store(clamp_pattern(pattern), std::memory_order_relaxed);
}

int32_t CPattSeq::chainEntry(int32_t position) const {
  if (position < 0 || position >= kListSize) return -1;
  // The audio thread calls this; a position outside the list gives -1, the same as an unset slot.
  return list_[position].load(std::memory_order_relaxed);
}

int32_t CPattSeq::patternLength(int32_t pattern) const {
  return pattern >= 0 && pattern < kPatterns ? lengths_[pattern] : 0;
}

void CPattSeq::setTempo(float bpm) {
  tempo_ = bpm;
  if (auto* unit = dynamic_cast<ug_step_sequencer*>(GetDspUnit())) unit->setTempo(tempo_);
}

ug_base* CPattSeq::CreateDspUnit() {
  ug_base* unit = CControl::CreateDspUnit();
  if (!unit) return nullptr;
  if (listMode()) {
    listPosition_ = -1;  // so that position 0 is a change
    setListPosition(0);
    audioStarted_ = true;
  }
  // Needed in list mode too, because selectPattern does not publish there.
  patternChanged();
  return unit;
}

void CPattSeq::Refresh() {
  auto* unit = dynamic_cast<ug_step_sequencer*>(GetDspUnit());
  if (!unit) return;
  beat_ = static_cast<float>(unit->beatLevel()) * 0.01f;
  if (listMode()) setListPosition(unit->chainPosition());
  CDocOb::notify(DN_REDRAW);
}

void CPattSeq::selectPattern(int32_t pattern) {
  if (pattern == currentPattern()) return;
  pattern = clamp_pattern(pattern);
  setCurrent(pattern);
  // When the call comes from setListPosition, this writes the slot's own pattern back and changes
  // nothing.
  if (listMode()) {
    setListEntry(listPosition_, pattern);
  } else {
    patternChanged();
  }
  onPatternSelected();
}

void CPattSeq::setListPosition(int32_t position) {
  if (position == listPosition_) return;
  // Must be stored before selectPattern, which writes the pattern into the slot named by
  // listPosition_; in the other order the previous slot would be overwritten.
  listPosition_ = std::clamp(position, 0, kListSize - 1);
  selectPattern(chainEntry(listPosition_));
  CDocOb::notify(DN_REDRAW);
}

void CPattSeq::copyPattern(int32_t source, int32_t first, int32_t last) {
  if (last < first || source < 0 || source >= kPatterns) return;
  first = std::max(first, 0);
  // Targets are cut to the valid range: 30 to 40 copies to patterns 30 and 31.
  last = std::min(last, kPatterns - 1);
  for (int32_t p = first; p <= last; ++p) lengths_[p] = lengths_[source];
}

void CPattSeq::patternChanged() {
  // Published before the reload request, so that a bar rebuilt on that request finds the new data.
  publishPatterns();
  if (auto* unit = dynamic_cast<ug_step_sequencer*>(GetDspUnit())) {
    unit->requestReload();
    unit->setTempo(tempo_);
  }
}

void CPattSeq::setPatternLength(int32_t steps) {
  const int32_t p = currentPattern();
  // The current pattern can be -1, from an unset list slot, and then has no length to set.
  if (p < 0 || p >= kPatterns) return;
  lengths_[p] = clamp_length(steps);
  patternChanged();
}

void CPattSeq::clearPatternDefault(bool) {
  const int32_t p = currentPattern();
  if (p < 0 || p >= kPatterns) return;
  // Sets the length without publishing it; the new length reaches the audio side with the next
  // publish.
  lengths_[p] = 16;
}

void CPattSeq::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  CVisualOb* holder = bridge && view ? bridge->controlsHolder(view) : nullptr;
  // Created only once a holder is found, since the holder is what takes ownership of it.
  if (holder) holder->AddOwnedChild(new ctl_step_seq(this, isDrum()));
}
