/*
 * Turns a control value into an audio signal through a smart output, which does the ramping.
 * onPlugStateChange() hands it a target and a ramp length and wakes process(), which runs until
 * the output reports that the module may sleep.
 */
#include "modules/signal/ug_float_to_volts.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"FloatToVolts", ug_float_to_volts,
                         {.nameId = 141,
                          .groupId = 299,
                          .flags = kModuleFlagStructureView,
                          .form = RegistrationForm::sdk2Record});

ug_base* create_ug_float_to_volts() { return new ug_float_to_volts; }

constexpr PinTable<ug_float_to_volts::PN_COUNT> ug_float_to_volts::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_float_to_volts::smoothing_>(PN_SMOOTHING, u"Smoothing", DR_IN, u"2",
                                          u"None,Fast (4 samp),Smooth (30ms)"),
      pin<&ug_float_to_volts::in_>(PN_FLOAT_IN, u"Float In", DR_IN, u""),
      // Written by the smart output, which finds the plug itself.
      unbound_pin(PN_VOLTS_OUT, DT_VOLTS, u"Volts Out", DR_OUT),
  });
}
PinList ug_float_to_volts::pinList() const { return pin_list<&ug_float_to_volts::pinTable>(); }

int32_t ug_float_to_volts::rampLength(int16_t smoothing, float sampleRate) {
  switch (smoothing) {
    case 0: return 0;  // "None"
    case 1: return 4;  // "Fast (4 samp)"
    // Any other choice gives a 32nd of a second: 1378 samples at 44100 Hz, about 31 ms.
    default: return static_cast<int32_t>(sampleRate) / 32;
  }
}

void ug_float_to_volts::open() {
  ug_base::open();
  if (UPlug* out = findPlugById(PN_VOLTS_OUT)) {
    output_.attachPlug(out);
    // Writes the initial 0 and announces it static before sleeping.
    setProcess<&ug_float_to_volts::process>();
  } else {
    // Without an output plug there is nothing to write, and the handler ignores later values as
    // well.
    setProcess<&ug_base::processSleep>();
  }
}

void ug_float_to_volts::resume() {
  ug_base::resume();
  if (output_.plug) output_.resetStaticCount();
}

void ug_float_to_volts::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  // A new smoothing choice starts no move; it is read when the next value arrives.
  if (plug->pinId != PN_FLOAT_IN || !output_.plug) return;
  // The first value jumps into place, so the signal does not ramp up from 0 at the start.
  const int32_t n = time == 0 ? 0 : rampLength(smoothing_, getSampleRate());
  // A value that is no number would put out no number from here on.
  output_.setValue(time, std::isfinite(in_) ? in_ * 0.1f : 0.0f, n);
  setProcess<&ug_float_to_volts::process>();
}

void ug_float_to_volts::process(int32_t offset, int32_t count) {
  // Sleep is the default; the smart output can refuse it through this flag.
  bool maySleep = true;
  output_.process(offset, count, maySleep);
  if (maySleep) setProcess<&ug_base::processSleep>();
}
