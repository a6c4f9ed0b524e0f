/*
 * Implements small signal modules for engine tests, plus a module lookup and an event handler for
 * voice tests. A pin table ties member variables to plugs, and its order gives the numbers later
 * passed to getPlug. Each open shown here calls ug_base::open first and then installs processRun,
 * which handles count samples from offset. The two generators announce a streaming output once in
 * open, while the copying and multiplying modules decide at a plug state change whether to stream
 * or to compute one sample and hold it.
 */
#include "tests/support/test_modules.h"

namespace tw_test {

constexpr PinTable<ug_test_copy::PN_COUNT> ug_test_copy::pinTable() {
  return pin_table<ug_test_copy::PN_COUNT>({
      pin<&ug_test_copy::in>(PN_IN, u"In", DR_IN, u"0"),
      pin<&ug_test_copy::out>(PN_OUT, u"Out", DR_OUT, u"0"),
      pin<&ug_test_copy::gain>(PN_GAIN, u"Gain", DR_IN, u"1"),
  });
}
PinList ug_test_copy::pinList() const { return pin_list<&ug_test_copy::pinTable>(); }

void ug_test_copy::open() {
  ug_base::open();
  setProcess<&ug_test_copy::processRun>();
}

// Only the state of In (plug 0) decides, because gain is a single value and not a buffer. The
// process function is installed again first, so both branches start from processRun.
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
  // Gain is read once, so it stays constant over one stretch.
  const float g = gain;
  for (int32_t i = 0; i < count; ++i) out[offset + i] = in[offset + i] * g;
}

constexpr PinTable<ug_test_ramp::PN_COUNT> ug_test_ramp::pinTable() {
  return pin_table<ug_test_ramp::PN_COUNT>({
      pin<&ug_test_ramp::out>(PN_OUT, u"Out", DR_OUT, u"0"),
  });
}
PinList ug_test_ramp::pinList() const { return pin_list<&ug_test_ramp::pinTable>(); }

void ug_test_ramp::open() {
  ug_base::open();
  setProcess<&ug_test_ramp::processRun>();
  // With no input there is no later state change to react to, so the output is declared streaming
  // here.
  getPlug(0)->transmitState(position, ST_RUN);
}

void ug_test_ramp::processRun(int32_t offset, int32_t count) {
  // The ramp is computed from the absolute position and not accumulated, so the way a block is
  // split into stretches does not alter it.
  const uint32_t start = position;
  for (int32_t i = 0; i < count; ++i) {
    const float v = static_cast<float>(start + static_cast<uint32_t>(i)) * step;
    // Subtracting the whole part wraps the ramp: with step 0.001, sample 1500 gives v = 1.5 and an
    // output of about 0.5.
    out[offset + i] = v - static_cast<float>(static_cast<int32_t>(v));
  }
}

}  // namespace tw_test

#include <cmath>

#include "core/module_registry.h"
#include "engine/ug_container.h"

namespace tw_test {

constexpr PinTable<ug_test_osc::PN_COUNT> ug_test_osc::pinTable() {
  return pin_table<ug_test_osc::PN_COUNT>({
      pin<&ug_test_osc::pitch>(PN_PITCH, u"Pitch", DR_IN, u"5"),
      pin<&ug_test_osc::out>(PN_OUT, u"Out", DR_OUT, u"0"),
  });
}
PinList ug_test_osc::pinList() const { return pin_list<&ug_test_osc::pinTable>(); }

void ug_test_osc::open() {
  ug_base::open();
  setProcess<&ug_test_osc::processRun>();
  getPlug(1)->transmitState(position, ST_RUN);
}

void ug_test_osc::processRun(int32_t offset, int32_t count) {
  const double sr = getSampleRate();
  for (int32_t i = 0; i < count; ++i) {
    // A buffer value of 0.5 stands for 5 V and gives 2^0 × 440 = 440 Hz; 0.6 is one octave up, 880
    // Hz.
    const double hz = 440.0 * std::exp2(static_cast<double>(pitch[offset + i]) * 10.0 - 5.0);
    out[offset + i] = static_cast<float>(std::sin(phase * 6.283185307179586));
    phase += hz / sr;
    // Phase counts cycles and carries over between calls. Dropping the whole part keeps it from 0
    // to below 1, so 1.01 becomes 0.01 and precision does not fade over a long run.
    phase -= std::floor(phase);
  }
}

constexpr PinTable<ug_test_vca::PN_COUNT> ug_test_vca::pinTable() {
  return pin_table<ug_test_vca::PN_COUNT>({
      pin<&ug_test_vca::a>(PN_A, u"A", DR_IN, u"0"),
      pin<&ug_test_vca::b>(PN_B, u"B", DR_IN, u"0"),
      pin<&ug_test_vca::out>(PN_OUT, u"Out", DR_OUT, u"0"),
  });
}
PinList ug_test_vca::pinList() const { return pin_list<&ug_test_vca::pinTable>(); }

void ug_test_vca::open() {
  ug_base::open();
  setProcess<&ug_test_vca::processRun>();
}

void ug_test_vca::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  setProcess<&ug_test_vca::processRun>();
  // A static gain of 0 silences the output whatever the other input does.
  const bool silent = getPlug(1)->state != ST_RUN && getPlug(1)->currentSample() == 0.0f;
  // The test is one-sided: a streaming A with B static at 0 is held as a single zero, but a static
  // 0 on A still streams while B runs.
  if (!silent && (getPlug(0)->state == ST_RUN || getPlug(1)->state == ST_RUN)) {
    getPlug(2)->transmitState(time, ST_RUN);
  } else {
    runOnceThenHold();
    getPlug(2)->transmitState(time, ST_STATIC);
  }
}

void ug_test_vca::processRun(int32_t offset, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[offset + i] = a[offset + i] * b[offset + i];
}

// Out is plug 2 here, not plug 1 as in the base class. No pin binds the inherited gain, which
// stays at its initial 1 and lets the input through unchanged.
constexpr PinTable<ug_test_voice_mute::PN_COUNT> ug_test_voice_mute::pinTable() {
  return pin_table<ug_test_voice_mute::PN_COUNT>({
      pin<&ug_test_voice_mute::in>(PN_IN, u"In", DR_IN, u"0"),
      pin<&ug_test_voice_mute::spare>(PN_SPARE, u"Spare", DR_IN, u"0"),
      pin<&ug_test_voice_mute::out>(PN_OUT, u"Out", DR_OUT, u"0"),
      pin<&ug_test_voice_mute::muting>(PN_MUTE, u"Mute", DR_IN, u"0"),
  });
}
PinList ug_test_voice_mute::pinList() const { return pin_list<&ug_test_voice_mute::pinTable>(); }

// Replaces the base handler, which would announce the output state on plug 1, here Spare. Changes
// on plugs other than In are ignored.
void ug_test_voice_mute::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (plug->index != 0) return;
  setProcess<&ug_test_voice_mute::processRun>();
  if (state == ST_RUN) {
    getPlug(2)->transmitState(time, ST_RUN);
  } else {
    runOnceThenHold();
    getPlug(2)->transmitState(time, ST_STATIC);
  }
}

ug_factory VoiceMuteTypeScope::findAudioFactory(CStringView id) const {
  if (id == u"TW Voice Mute") return [] { return static_cast<ug_base*>(new ug_test_voice_mute); };
  if (previous_) return previous_->findAudioFactory(id);
  // Reached only when no earlier lookup was installed; an id the registry does not know gives
  // null.
  const Module_Info* type = ModuleRegistry::instance().find(id);
  return type ? type->GetDspFactory() : nullptr;
}

void RecordingVoiceSetter::handleEvent(TonweaverEvent* e) {
  if (e->eventType == UET_REPLAY_HELD_KEYS) {
    // The replay happens at the event's own time. The event ends here, even without a container,
    // and does not reach ug_base.
    if (getParentContainer()) getParentContainer()->ReplayHeldKeys(e->timeStamp);
    return;
  }
  ug_base::handleEvent(e);
}

}  // namespace tw_test
