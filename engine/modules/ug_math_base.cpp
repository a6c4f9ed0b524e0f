/*
 * Picks a processing routine from the states of both inputs whenever one changes, then reports the
 * output's state.
 */
#include "engine/modules/ug_math_base.h"

void ug_math_base::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  UPlug* in1 = getPlug(PN_IN1);
  UPlug* in2 = getPlug(PN_IN2);
  const int32_t s1 = in1->state;
  const int32_t s2 = in2->state;
  // The higher state wins, so one streaming input is enough to make the output stream, unless the
  // zero shortcut overrides it.
  int32_t d = s1 > s2 ? s1 : s2;
  bool chosen = false;
  if (zeroShortcut) {
    // A static zero on either input: the output is a static zero (negative zero too).
    if (s1 < ST_RUN && in1->currentSample() == 0.0f) d = ST_STATIC;
    // A zero on input 1 only lowers d, which leads to startHold() below; input 2 selects it here.
    if (s2 < ST_RUN && in2->currentSample() == 0.0f) {
      setProcess<&ug_math_base::startHold>();
      resetStaticCount();
      d = ST_STATIC;
      chosen = true;
    }
  }
  if (!chosen) {
    if (d < ST_RUN) {
      setProcess<&ug_math_base::startHold>();
      resetStaticCount();
    } else if (s1 < ST_RUN) {
      setProcess<&ug_math_base::runHold1>();
    } else if (s2 < ST_RUN) {
      setProcess<&ug_math_base::runHold2>();
    } else {
      setProcess<&ug_math_base::runBoth>();
    }
  }
  getPlug(PN_OUT)->transmitState(time, d);
}

bool ug_math_base::hasNonLinearPolyphonicInput() {
  return (getPlug(PN_IN1)->flags & UPF_POLY_FED) && (getPlug(PN_IN2)->flags & UPF_POLY_FED);
}

// For a single sample, holding input 2 makes no difference, so processHold2() serves whichever
// inputs are static.
void ug_math_base::startHold(int32_t offset, int32_t count) {
  processHold2(offset, 1);
  held_ = out_[offset];
  setProcess<&ug_math_base::holdOutput>();
  if (count > 1) holdOutput(offset + 1, count - 1);
}

void ug_math_base::holdOutput(int32_t offset, int32_t count) {
  float* o = out_ + offset;
  const float v = held_;
  for (int32_t i = 0; i < count; ++i) o[i] = v;
  sleepAfterHold(count);
}
