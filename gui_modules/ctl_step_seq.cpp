/*
 * Draws a sequencer's current pattern as a row of cells, reading the pattern afresh at each paint
 * and keeping no copy of it. Opening the control subscribes it to the sequencer; a redraw notice
 * then invalidates the control, and a destroy notice clears the pointer so that later paints show
 * only the background. The cell contents depend on whether the sequencer turns out to be a
 * CDrumSeq or a CStepSeq2.
 */
#include "gui_modules/ctl_step_seq.h"

#include <algorithm>

#include "core/doc_interfaces.h"
#include "gui_modules/drum_seq.h"
#include "gui_modules/step_seq2.h"
#include "platform/ui/dc.h"

namespace {

constexpr ui::Colour kBackground = ui::rgb(40, 44, 52);
constexpr ui::Colour kFrame = ui::rgb(120, 128, 140);
constexpr ui::Colour kBeatFrame = ui::rgb(200, 200, 210);
constexpr ui::Colour kFill = ui::rgb(90, 170, 230);
constexpr ui::Colour kAccent = ui::rgb(30, 110, 190);

}  // namespace

ctl_step_seq::ctl_step_seq(CPattSeq* sequencer, bool drum) : sequencer_(sequencer), drum_(drum) {
  SetDocObject(sequencer);
}

void ctl_step_seq::Open() {
  CGroup::Open();
  if (sequencer_) static_cast<CDocOb*>(sequencer_)->subscribe(this);
}

void ctl_step_seq::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (sequencer_ && source == static_cast<Notifier*>(static_cast<CDocOb*>(sequencer_))) {
    if (code == DN_DESTROYING) sequencer_ = nullptr;  // going away
    if (code == DN_REDRAW) {
      // Handled completely here; other codes, the destroy notice included, still reach the group.
      InvalidateInParent();
      return;
    }
  }
  CGroup::OnNotify(source, code, data);
}

ui::Size ctl_step_seq::RecalcExtent(int32_t, int32_t) {
  // 32 steps of 12 pixels plus 2 make 386 by 30, whatever space is offered.
  return extent_ = {CPattSeq::kSteps * kCell + 2, kHeight};
}

void ctl_step_seq::OnDraw(ui::DeviceContext& dc) {
  const ui::Rect r = GetLocalRect();
  dc.fillSolidRect(r, kBackground);
  if (!sequencer_) return;
  const int32_t pattern = sequencer_->currentPattern();
  // A negative pattern number means no cells are drawn.
  const int32_t length = pattern < 0 ? 0 : sequencer_->patternLength(pattern);
  const int32_t top = r.top + 3;
  const int32_t bottom = r.bottom - 3;
  auto* drum = dynamic_cast<CDrumSeq*>(sequencer_);
  auto* notes = dynamic_cast<CStepSeq2*>(sequencer_);
  for (int32_t i = 0; i < length; ++i) {
    // Each cell is 11 pixels wide with one pixel free before the next: step 0 covers offsets 1 to
    // 11, step 1 starts at 13.
    const ui::Rect cell{r.left + 1 + i * kCell, top, r.left + (i + 1) * kCell, bottom};
    // Every fourth step begins a beat.
    dc.frameRect(cell, ui::Brush{i % 4 == 0 ? kBeatFrame : kFrame, false});
    const ui::Rect inside{cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1};
    if (drum) {
      // Bit 0 is the accent and the other bits are rows: mask 2 gives the normal fill, 3 the
      // darker one, and 1 alone leaves the cell empty.
      const uint32_t mask = drum->stepMask(pattern, i);
      if (mask & ~1u) dc.fillSolidRect(inside, mask & 1u ? kAccent : kFill);
    } else if (notes) {
      const SeqStep& s = notes->step(pattern, i);
      if (s.note < 0) continue;
      const int32_t h = inside.bottom - inside.top;
      // At the standard height the inside is 22 pixels high, so velocity 64 fills 64 * 22 / 127 =
      // 11 of them.
      const int32_t filled = std::clamp(s.velocity, 1, 127) * h / 127;
      dc.fillSolidRect({inside.left, inside.bottom - filled, inside.right, inside.bottom}, kFill);
      // The bar covers the cell's right frame and the gap after it; the last step has no cell to
      // join.
      if (s.tie && i + 1 < length)
        dc.fillSolidRect({inside.right, inside.bottom - 2, inside.right + 2, inside.bottom}, kFill);
    }
  }
}
