/*
 * Turns a control's position into a choice from the parameter's enumeration list and back.
 * setValue writes to the parameter; a change of the parameter arrives in onValueChanged, which
 * sets the control's position from it. mode_ and fixedValue_ decide between following the
 * position, stepping and selecting one entry.
 */
#include "gui/control_mapper.h"

#include "core/conversion.h"
#include "core/enum_list.h"
#include "gui/bmp_ctrl.h"

control_mapper_bmc_enum::control_mapper_bmc_enum(generic_parameter* parameter, int32_t mode,
                                                 CString fixedValue)
    : mode_(mode), fixedValue_(std::move(fixedValue)) {
  watch(parameter);
}

// One pass over the list. With the values 1, 4, 7, forward from 4 gives 7 and from 7 wraps to 1;
// back from 1 gives 7. Of equal values the first counts as current. The caller must have checked
// that watched() is not null.
bool control_mapper_bmc_enum::neighbourValue(bool forward, int32_t& value) {
  generic_parameter* p = watched();
  const int32_t current = string_to_int(p->getValueText(), 10);
  it_enum_list it(p->getEnumList());
  bool found = false, any = false, takeNext = false;
  int32_t first = 0, previous = 0, last = 0;
  for (it.first(); !it.isDone(); it.next()) {
    const int32_t v = it.currentItem()->value;
    if (!any) first = v;
    if (takeNext) {
      value = v;
      return true;
    }
    if (v == current && !found) {
      found = true;
      if (forward) {
        takeNext = true;
      } else if (any) {
        value = previous;
        return true;
      }
    }
    any = true;
    previous = v;
    last = v;
  }
  if (!any) return false;
  // The current entry is the last (forward) or the first (back), or not in the list.
  value = forward ? first : last;
  return true;
}

void control_mapper_bmc_enum::setValue(float x) {
  generic_parameter* p = watched();
  if (!p) return;
  if (mode_ == kDirect) {
    // While the parameter's notification runs back here, the control is given exactly x.
    pending_ = x;
    p->setNormalised(x);
    // Negative means that no position is pending, since positions run from 0 to 1.
    pending_ = -1.0f;
    return;
  }
  if (fixedValue_.empty() || !control_) {
    if (control_) control_->SetNormalizedValue(x);
    // Position 0, the button let go, selects nothing; otherwise one press would step twice.
    if (x <= 0.0f) return;
    int32_t value = 0;
    if (neighbourValue(mode_ == kStepForward, value)) p->setValueText(int_to_string(value));
    return;
  }
  if (x > 0.0f) p->setValueText(fixedValue_);
}

float control_mapper_bmc_enum::getValue() {
  generic_parameter* p = watched();
  if (!p) return 0.0f;
  if (mode_ == kDirect) {
    if (pending_ >= 0.0f) return pending_;
    return enum_list_value_to_normalised(p->getEnumList(), string_to_int(p->getValueText(), 10));
  }
  // A stepping button has no fixed text and so answers 0.
  return !fixedValue_.empty() && control_ && p->getValueText() == fixedValue_ ? 1.0f : 0.0f;
}

CString control_mapper_bmc_enum::getHint() {
  generic_parameter* p = watched();
  return p ? p->getHint() : CString();
}

void control_mapper_bmc_enum::onValueChanged() {
  generic_parameter* p = watched();
  if (!control_ || !p) return;
  if (mode_ == kDirect) {
    control_->SetNormalizedValue(getValue());
  } else if (!fixedValue_.empty()) {
    control_->SetNormalizedValue(p->getValueText() == fixedValue_ ? 1.0f : 0.0f);
  }
  // A stepping button keeps showing its own press state.
}
