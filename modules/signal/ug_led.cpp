/*
 * Detection and a repeating tick share meterAccu_: detectThreshold raises it at the first sample
 * above the threshold and then steps aside, and ledTick publishes it, clears it and puts detection
 * back for the next period. Turning on is sent straight from detection, while turning off has to
 * wait for a tick.
 */
#include "modules/signal/ug_led.h"

TW_REGISTER_AUDIO_MODULE(u"LED Indicator", ug_led,
                         {.nameId = 449,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_led() { return new ug_led; }

// "patchValue" appears twice under parameter 0: the audio-side output is backed by meterOut_, its
// PF_GUI twin by no member.
constexpr PinTable<ug_led::PN_COUNT> ug_led::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_led::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_LINEAR_INPUT, u"Input signal"),
      pin<&ug_led::threshold_>(PN_THRESHOLD, u"Threshold", DR_IN, u"3.333", u"100, 0, 10, 0",
                               PF_LINEAR_INPUT, u"Voltage where light switches on"),
      pin<&ug_led::appearance_>(PN_APPEARANCE, u"Appearance", DR_IN, u"0", u"LED", PF_PRIVATE,
                                u"Not currently Used"),
      pin<&ug_led::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_led::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", PF_PRIVATE),
      pin<&ug_led::meterOut_>(PN_PATCH_VALUE, u"patchValue", DR_OUT, u"0", u"",
                              PF_PARAMETER | PF_PRIVATE | PF_IGNORE_PATCH_CHANGE)
          .parameter(0),
      unbound_pin(PN_PATCH_VALUE_GUI, DT_FLOAT, u"patchValue", DR_OUT, u"", u"",
                  PF_PARAMETER | PF_GUI | PF_PRIVATE | PF_IGNORE_PATCH_CHANGE)
          .parameter(0),
      pin<&ug_led::showTitle_>(PN_SHOW_TITLE, u"Show Title On Panel", DR_IN, u"1", u"",
                               PF_GUI | PF_PRIVATE),
  });
}
PinList ug_led::pinList() const { return pin_list<&ug_led::pinTable>(); }

ug_led::ug_led() { flags |= UG_FLAG_VOICE_MONITOR_IGNORE | UG_FLAG_POLYPHONIC_AGGREGATOR; }

void ug_led::open() {
  ug_base::open();
  installDetect();
  // No measurement equals -1, so the first tick sends a value even when the LED is dark.
  meterShown_ = -1.0f;
  // At 44100 Hz this gives 7350 samples. A rate below 6 would give 0, and the tick would then
  // reschedule itself at its own sample.
  meterPeriod_ = static_cast<int32_t>(getSampleRate()) / 6;
  if (meterPeriod_ < 1) meterPeriod_ = 1;
  scheduleTick(0);  // overdue: runs at once
  meterTimerOn_ = true;
}

void ug_led::installDetect() { setProcess<&ug_led::detectThreshold>(); }

void ug_led::scheduleTick(uint32_t time) { scheduleCallback<&ug_led::ledTick>(time); }

void ug_led::sendDisplay(uint32_t time) { sendPinValue(time, getPlug(PN_PATCH_VALUE)); }

void ug_led::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  // Only a change of the signal restarts a stopped meter; "Threshold" or "Response" alone do not.
  if (plug->index != PN_IN || (state != ST_STATIC && state != ST_RUN)) return;
  installDetect();
  // The flag is true while a tick chain runs; without this test a second state change would start
  // another chain beside the first.
  if (!meterTimerOn_) {
    meterAccu_ = 0.0f;
    scheduleTick(time + static_cast<uint32_t>(meterPeriod_));
    meterTimerOn_ = true;
  }
  meterStopNext_ = false;
}

void ug_led::detectThreshold(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  const float* threshold = threshold_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    // The comparison is strict: a sample equal to the threshold, or one that is not a number, does
    // not light the LED.
    if (in[i] > threshold[i]) {
      // Lit for the rest of the period: nothing more to look at until the tick.
      setProcess<&ug_base::processNothing>();
      meterAccu_ = 100.0f;
      if (meterShown_ != 100.0f) {
        meterShown_ = 100.0f;
        meterOut_ = 1000.0f;
        sendDisplay(samplePosition() + static_cast<uint32_t>(i));
      }
      return;
    }
  }
}

void ug_led::ledTick() {
  const uint32_t now = samplePosition();
  // After a lit period without a new crossing this compares 0 with 100 and sends 0; while the LED
  // stays lit both are 100 and nothing is sent.
  if (meterAccu_ != meterShown_) {
    meterShown_ = meterAccu_;
    meterOut_ = meterAccu_ * 10.0f;
    sendDisplay(now);
  }
  // The flag is tested before it is set below, so a tick that finds the input no longer streaming
  // still allows one more measured period, and the following tick sleeps.
  if (meterStopNext_) {
    meterTimerOn_ = false;
    setProcess<&ug_base::processSleep>();
  } else {
    meterAccu_ = 0.0f;
    installDetect();
    scheduleTick(now + static_cast<uint32_t>(meterPeriod_));
  }
  if (getPlug(PN_IN)->state != ST_RUN) meterStopNext_ = true;
}
