/*
 * Shows the highest input sample of each interval on a panel meter. detectPeak() gathers the
 * maximum in meterAccu_ across process calls; peakTick() turns it into a display value, limits how
 * fast that falls, sends it and restarts the maximum. Once the input is static and the display has
 * settled, the tick stops and the module sleeps.
 */
#include "modules/signal/ug_peak_meter.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Peak Meter", ug_peak_meter,
                         {.nameId = 460,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_peak_meter() { return new ug_peak_meter; }

constexpr PinTable<ug_peak_meter::PN_COUNT> ug_peak_meter::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_peak_meter::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_LINEAR_INPUT,
                               u"Input signal"),
      pin<&ug_peak_meter::peakResponse_>(PN_RESPONSE, u"Response", DR_IN, u"0", u"Decibel, Linear"),
      pin<&ug_peak_meter::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_peak_meter::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", PF_PRIVATE),
      pin<&ug_peak_meter::dummy_>(PN_DUMMY, u"Dummy", DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_peak_meter::meterOut_>(PN_PATCH_VALUE, u"patchValue", DR_OUT, u"0", u"",
                                     PF_PARAMETER | PF_PRIVATE | PF_IGNORE_PATCH_CHANGE)
          .parameter(0),
      unbound_pin(PN_PATCH_VALUE_GUI, DT_FLOAT, u"patchValue", DR_OUT, u"", u"",
                  PF_PARAMETER | PF_GUI | PF_PRIVATE | PF_IGNORE_PATCH_CHANGE)
          .parameter(0),
      pin<&ug_peak_meter::showTitle_>(PN_SHOW_TITLE, u"Show Title On Panel", DR_IN, u"1", u"",
                                      PF_GUI | PF_PRIVATE),
  });
}
PinList ug_peak_meter::pinList() const { return pin_list<&ug_peak_meter::pinTable>(); }

void ug_peak_meter::installDetect() { setProcess<&ug_peak_meter::detectPeak>(); }

void ug_peak_meter::scheduleTick(uint32_t time) {
  scheduleCallback<&ug_peak_meter::peakTick>(time);
}

void ug_peak_meter::detectPeak(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float peak = meterAccu_;
  for (int32_t i = 0; i < count; ++i) {
    if (in[i] > peak) peak = in[i];  // a sample that is no number raises nothing
  }
  meterAccu_ = peak;
}

void ug_peak_meter::peakTick() {
  const uint32_t now = samplePosition();
  // An infinite peak has no reading, and would hold the display at infinity for good.
  if (!std::isfinite(meterAccu_)) meterAccu_ = 0.0f;
  float v = 2.0f * meterAccu_;
  float target;
  if (peakResponse_ == 0) {
    // Zero and negative peaks have no usable logarithm, so they are raised to this floor, which
    // ends at the -100 limit below.
    if (v < 1e-12f) v = 1e-12f;
    const float decibels = 10.0f * std::log10(v);
    // A peak of 0.5 gives v = 1, 0 dB, level 100 and target 1, shown as 10. From -40 dB down the
    // level is -100, shown as -10.
    float level = 5.0f * decibels + 100.0f;
    if (level < -100.0f) level = -100.0f;
    target = level * 0.01f;
  } else {
    target = v;
  }
  float d = target - meterShown_;
  if (d < -0.5f || std::isnan(d)) d = -0.5f;  // falls by at most 0.5 per tick, rises at once
  if (d != 0.0f || meterAccu_ != meterShown_) {
    meterShown_ += d;
    meterOut_ = meterShown_ * 10.0f;
    sendDisplay(now);
  }
  const UPlug* in = getPlug(PN_IN);
  const float x = in->currentSample();
  // All three conditions are needed: a display still falling, or a peak above the present input,
  // requires further ticks.
  if (x == meterAccu_ && d == 0.0f && in->state != ST_RUN) {
    meterTimerOn_ = false;
    setProcess<&ug_base::processSleep>();
    return;
  }
  scheduleTick(now + static_cast<uint32_t>(meterPeriod_));
  // Restarts from the present sample and not from 0, so a static input keeps its reading.
  meterAccu_ = x;
}
