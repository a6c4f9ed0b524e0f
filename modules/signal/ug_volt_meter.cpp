/*
 * Keeps a running mean of the input, or of its square, and sends it as a volt reading at a fixed
 * rate. averageDc() or averageSquare() updates voltAverage_ per sample, while tick() compares it
 * with voltShown_, sends changes and schedules itself again. tick() also ends the chain of
 * callbacks and puts the module to sleep; onPlugStateChange() starts it again. voltTimerOn_ keeps
 * a second chain from starting beside a running one.
 */
#include "modules/signal/ug_volt_meter.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Volt Meter", ug_volt_meter,
                         {.nameId = 500,
                          .groupId = 32828,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_volt_meter() { return new ug_volt_meter; }

constexpr PinTable<ug_volt_meter::PN_COUNT> ug_volt_meter::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_volt_meter::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_LINEAR_INPUT,
                               u"Input signal"),
      pin<&ug_volt_meter::voltMode_>(
          PN_MODE, u"Mode", DR_IN, u"0", u"DC,AC RMS", PF_MINIMISED,
          u"Choose between DC Average Voltage, or AC RMS Voltage Readout"),
      pin<&ug_volt_meter::voltRate_>(PN_UPDATE_RATE, u"Update Rate", DR_IN, u"0",
                                     u"Regular=2, Fast=5", PF_MINIMISED,
                                     u"Chooses how often the display is updated"),
      pin<&ug_volt_meter::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_volt_meter::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", PF_PRIVATE),
      pin<&ug_volt_meter::voltOut_>(PN_PATCH_VALUE, u"patchValue", DR_OUT, u"0", u"",
                                    PF_PARAMETER | PF_PRIVATE | PF_IGNORE_PATCH_CHANGE)
          .parameter(0),
      unbound_pin(PN_PATCH_VALUE_GUI, DT_FLOAT, u"patchValue", DR_OUT, u"", u"",
                  PF_PARAMETER | PF_GUI | PF_PRIVATE | PF_IGNORE_PATCH_CHANGE)
          .parameter(0),
  });
}
PinList ug_volt_meter::pinList() const { return pin_list<&ug_volt_meter::pinTable>(); }

namespace {
// Weight of one sample in the running mean. The mean moves by its share of the difference, so
// a static input brings it to rest at a fixed value (no rounding cycle), and the meter can sleep.
constexpr float kWeight = 0.001f;
}  // namespace

ug_volt_meter::ug_volt_meter() {
  flags |= UG_FLAG_VOICE_MONITOR_IGNORE | UG_FLAG_POLYPHONIC_AGGREGATOR;
}

void ug_volt_meter::open() {
  ug_base::open();
  // A mean of 0 differs from this, so even silence gets a first reading.
  voltShown_ = -1.0f;
  installAveraging();
  scheduleCallback<&ug_volt_meter::tick>(0);  // overdue: runs at once
  voltTimerOn_ = true;
}

void ug_volt_meter::installAveraging() {
  if (voltMode_ == 0) {
    setProcess<&ug_volt_meter::averageDc>();
  } else {
    setProcess<&ug_volt_meter::averageSquare>();
  }
}

uint32_t ug_volt_meter::period() {
  // The replaced rate is stored, so 0 acts as 2 from here on. At 44100 Hz, rate 2 gives 22050
  // samples between ticks and rate 5 gives 8820; the minimum of 1 keeps the next tick ahead of the
  // present one.
  if (voltRate_ <= 0) voltRate_ = 2;
  const auto p = static_cast<uint32_t>(getSampleRate() / static_cast<float>(voltRate_));
  return p > 0 ? p : 1;
}

void ug_volt_meter::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  // "Mode" restarts whatever its state; another pin when it changed value or streams.
  if (plug->index != PN_MODE && state != ST_STATIC && state != ST_RUN) return;
  installAveraging();  // the running value carries over into the new mode
  if (!voltTimerOn_) {
    voltTimerOn_ = true;
    scheduleCallback<&ug_volt_meter::tick>(time + period());
  }
  // Withdraws a pending stop, so the next tick cannot put the meter to sleep.
  voltStopNext_ = false;
}

void ug_volt_meter::averageDc(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float mean = voltAverage_;
  for (int32_t i = 0; i < count; ++i) {
    // From 0, a steady input of 0.5 gives 0.0005 after one sample and about 0.316, or 63 percent,
    // after 1000.
    mean += (in[i] - mean) * kWeight;
    mean = flush_denormal(mean);  // no denormals in the state
  }
  voltAverage_ = mean;
}

void ug_volt_meter::averageSquare(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float mean = voltAverage_;
  for (int32_t i = 0; i < count; ++i) {
    // The root is left to tick(). A sine of amplitude 0.5 settles near 0.125, whose root 0.354 is
    // shown as about 3.54 V.
    mean += (in[i] * in[i] - mean) * kWeight;
    mean = flush_denormal(mean);
  }
  voltAverage_ = mean;
}

void ug_volt_meter::tick() {
  const uint32_t now = samplePosition();
  const uint32_t next = period();
  bool changed = false;
  if (voltAverage_ != voltShown_) {
    // Once not finite, the mean would stay so through every later update, hence the reset.
    if (!std::isfinite(voltAverage_)) {
      voltAverage_ = 0.0f;  // no reading: start again from 0
    } else {
      voltShown_ = voltAverage_;
      voltOut_ = 10.0f * (voltMode_ == 0 ? voltAverage_ : std::sqrt(voltAverage_));
      sendPinValue(now, getPlug(PN_PATCH_VALUE));
      changed = true;
    }
  }
  // Sleep needs two things: an earlier tick found the input not streaming, and the mean has not
  // moved since the last reading.
  if (voltStopNext_ && !changed) {
    voltTimerOn_ = false;
    setProcess<&ug_base::processSleep>();
  } else {
    installAveraging();
    scheduleCallback<&ug_volt_meter::tick>(now + next);
  }
  // Set after the test above, so at least one more tick follows and picks up what the mean did in
  // between.
  if (getPlug(PN_IN)->state != ST_RUN) voltStopNext_ = true;
}
