#pragma once
// Control mappers: what stands between a bitmap control (CMyBmpCtrl), which knows only a
// position 0..1, and a parameter with an enumeration list (a generic_parameter). One bitmap
// control can be a rotary switch over the whole list, a button that steps to the next or the
// previous entry, or one radio button of a set that each select a fixed entry.
//
// The control owns its mapper and tells it that it is its control; the mapper watches its
// parameter for its whole life. A parameter that goes away (DN_DESTROYING) leaves the mapper
// answering 0 and ignoring presses.
//
// GUI thread, under the panel lock.

#include <cstdint>

#include "patch/param_watcher.h"
#include "platform/text.h"

class CMyBmpCtrl;

class control_mapper {
 public:
  virtual ~control_mapper() = default;
};

// What a bitmap control calls.
class control_mapper_bmc : public control_mapper {
 public:
  // The control's new position x (0..1): a user's change.
  virtual void setValue(float x) = 0;
  // The position the control shows.
  virtual float getValue() { return 0.0f; }
  // A context-menu command chosen on the control, with the panel's view type.
  virtual void onContextCommand(int32_t viewType, int32_t command) {}
  virtual CString getHint() { return {}; }

  // The control this mapper serves (the control registers itself; not owned).
  void setControl(CMyBmpCtrl* control) { control_ = control; }
  CMyBmpCtrl* control() const { return control_; }

 protected:
  CMyBmpCtrl* control_ = nullptr;
};

class control_mapper_bmc_enum : public control_mapper_bmc, public ParamWatcher {
 public:
  // Mode 3: direct, the position is the parameter's normalised value. Mode 1: a press selects
  // the next entry, or, with a fixed text, that entry (a radio button). Any other mode: a press
  // selects the previous entry, or the fixed one.
  static constexpr int32_t kDirect = 3;
  static constexpr int32_t kStepForward = 1;

  control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode, CString fixedValue);

  void setValue(float x) override;
  float getValue() override;
  CString getHint() override;

  // ---- ParamWatcher ----
  void onValueChanged() override;

  int32_t mode() const { return mode_; }
  const CString& fixedValue() const { return fixedValue_; }

 private:
  // The entry after (forward) or before the parameter's current one, wrapping round; a value
  // not in the list steps to the first (forward) or the last entry. False for an empty list.
  bool neighbourValue(bool forward, int32_t& value);

  int32_t mode_;
  CString fixedValue_;
  float pending_ = -1.0f;
};
