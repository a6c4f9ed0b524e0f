#pragma once
// ctl_step_seq: the panel object of a pattern sequencer ("Drum Sequencer", "Step Sequencer"). A
// group that shows its sequencer's current pattern as a row of step cells and redraws whenever
// the sequencer reports a change: a drum step is filled when any drum row plays there (darker
// with the accent), a note step is filled to its velocity's height (a rest stays empty) and a
// tie joins a cell to the next. Its size is the 32 cells. Panel thread.

#include "gui/group.h"

class CPattSeq;

class ctl_step_seq : public CGroup {
 public:
  static constexpr int32_t kCell = 12;  // pixels across one step
  static constexpr int32_t kHeight = 30;

  ctl_step_seq(CPattSeq* sequencer, bool drum);

  // Subscribes to the sequencer's notifications.
  void Open() override;
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;
  bool isDrum() const { return drum_; }

 private:
  CPattSeq* sequencer_;
  bool drum_;
};
