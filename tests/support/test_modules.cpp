#include "tests/support/test_modules.h"

namespace tw_test {

void ug_test_copy::listPins(InterfaceObjectArray& list) {
  addPin(list, &in, u"In", DR_IN, u"0");
  addPin(list, &out, u"Out", DR_OUT, u"0");
  addPin(list, &gain, u"Gain", DR_IN, u"1");
}

void ug_test_copy::open() {
  ug_base::open();
  setProcess<&ug_test_copy::processRun>();
}

void ug_test_copy::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  setProcess<&ug_test_copy::processRun>();
  if (getPlug(0)->state == ST_RUN) {
    getPlug(1)->transmitState(time, ST_RUN);
  } else {
    runOnceThenHold();
    getPlug(1)->transmitState(time, ST_STATIC);
  }
}

void ug_test_copy::processRun(int32_t offset, int32_t count) {
  ++processCalls;
  const float g = gain;
  for (int32_t i = 0; i < count; ++i) out[offset + i] = in[offset + i] * g;
}

void ug_test_ramp::listPins(InterfaceObjectArray& list) {
  addPin(list, &out, u"Out", DR_OUT, u"0");
}

void ug_test_ramp::open() {
  ug_base::open();
  setProcess<&ug_test_ramp::processRun>();
  getPlug(0)->transmitState(position, ST_RUN);
}

void ug_test_ramp::processRun(int32_t offset, int32_t count) {
  const uint32_t start = position;
  for (int32_t i = 0; i < count; ++i) {
    const float v = static_cast<float>(start + static_cast<uint32_t>(i)) * step;
    out[offset + i] = v - static_cast<float>(static_cast<int32_t>(v));
  }
}

}  // namespace tw_test
