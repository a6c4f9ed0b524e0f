/*
 * Multiplies an input signal by a gain, sample by sample, and stops working while the input is
 * static. Opening binds the buffers and installs the processing routine. After that, each plug
 * state change selects the routine again and passes the running or static state on to the output.
 */
#include "tests/engine/example_gain.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"TW Example Gain", ug_example_gain,
                         {.nameId = 0, .groupId = 0, .flags = kModuleFlagStructureView});

constexpr PinTable<ug_example_gain::PN_COUNT> ug_example_gain::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_example_gain::in_>(PN_IN, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_example_gain::out_>(PN_OUT, u"Out", DR_OUT),
      pin<&ug_example_gain::gain_>(PN_GAIN, u"Gain", DR_IN, u"1", u"", 0, u"Multiplies the input"),
  });
}
PinList ug_example_gain::pinList() const { return pin_list<&ug_example_gain::pinTable>(); }

void ug_example_gain::open() {
  ug_base::open();  // binds the buffers, joins the active list
  setProcess<&ug_example_gain::processRun>();
}

void ug_example_gain::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  if (!std::isfinite(gain_)) gain_ = 0.0f;  // a value that is no number would poison every sample
  setProcess<&ug_example_gain::processRun>();
  if (getPlug(PN_IN)->state == ST_RUN) {
    getPlug(PN_OUT)->transmitState(time, ST_RUN);
  } else {  // static input: one sample, hold, sleep
    runOnceThenHold();
    getPlug(PN_OUT)->transmitState(time, ST_STATIC);
  }
}

void ug_example_gain::processRun(int32_t offset, int32_t count) {
  // One read per call is enough: pin events split a piece at their sample, so the gain is constant
  // within a stretch.
  const float g = gain_;
  for (int32_t i = 0; i < count; ++i) out_[offset + i] = in_[offset + i] * g;
}
