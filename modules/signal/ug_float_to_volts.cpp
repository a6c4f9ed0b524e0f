#include "modules/signal/ug_float_to_volts.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"FloatToVolts", ug_float_to_volts);

ug_base* create_ug_float_to_volts() { return new ug_float_to_volts; }

void ug_float_to_volts::getValuePointer(int32_t pinId, UPlug* plug) {
  switch (pinId) {
    case PN_SMOOTHING: plug->value = &smoothing_; break;
    case PN_FLOAT_IN: plug->value = &in_; break;
    default: break;
  }
}

int32_t ug_float_to_volts::rampLength(int16_t smoothing, float sampleRate) {
  switch (smoothing) {
    case 0: return 0;  // "None"
    case 1: return 4;  // "Fast (4 samp)"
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
    setProcess<&ug_base::processSleep>();
  }
}

void ug_float_to_volts::resume() {
  ug_base::resume();
  if (output_.plug) output_.resetStaticCount();
}

void ug_float_to_volts::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  if (plug->pinId != PN_FLOAT_IN || !output_.plug) return;
  const int32_t n = time == 0 ? 0 : rampLength(smoothing_, getSampleRate());
  // A value that is no number would put out no number from here on.
  output_.setValue(time, std::isfinite(in_) ? in_ * 0.1f : 0.0f, n);
  setProcess<&ug_float_to_volts::process>();
}

void ug_float_to_volts::process(int32_t offset, int32_t count) {
  bool maySleep = true;
  output_.process(offset, count, maySleep);
  if (maySleep) setProcess<&ug_base::processSleep>();
}
