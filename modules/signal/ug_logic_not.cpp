#include "modules/signal/ug_logic_not.h"

TW_REGISTER_AUDIO_MODULE(u"NOT Gate", ug_logic_not,
                         {.nameId = 456, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_not() { return new ug_logic_not; }

void ug_logic_not::open() {
  ug_generic_1_1::open();
  scheduleCallback<&ug_logic_not::announceOutput>(position);
}

void ug_logic_not::announceOutput() { getPlug(PN_OUT)->transmitState(position, ST_STATIC); }

void ug_logic_not::onPlugStateChange(uint32_t time, UPlug*, int32_t state) {
  inputStreams_ = state == ST_RUN;
  if (inputStreams_) {
    setProcess<&ug_logic_not::processSamples>();
    resetStaticCount();
  } else if (gate_with_hysteresis(getPlug(PN_IN)->currentSample(), inputHigh_)) {
    // A one-off change of a static input flips the output at the event's sample.
    flip(time);
  }
}

void ug_logic_not::flip(uint32_t time) {
  outputValue_ = inputHigh_ ? 0.0f : kLogicHigh;
  setProcess<&ug_logic_not::processSamples>();
  resetStaticCount();
  getPlug(PN_OUT)->transmitState(time, ST_STATIC);
}

void ug_logic_not::processSamples(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  const uint32_t start = position;
  int32_t lastCrossing = -1;
  int32_t i = 0;
  while (i < count) {
    // Samples that keep the state (a sample that is not a number keeps either) get the output.
    const float v = outputValue_;
    if (inputHigh_) {
      while (i < count && !(in[i] < kLogicOffLevel)) out[i++] = v;
    } else {
      while (i < count && !(in[i] > kLogicOnLevel)) out[i++] = v;
    }
    if (i == count) break;
    inputHigh_ = !inputHigh_;
    flip(start + static_cast<uint32_t>(i));
    lastCrossing = i;  // the crossing sample itself takes the new value on the next pass
  }
  if (inputStreams_) return;
  sleepAfterHold(lastCrossing < 0 ? count : count - lastCrossing);
}
