/*
 * Turns each new value of the "patchValue" plug into a target for output_, which writes the
 * signal. onPlugStateChange() scales the value and decides between jump and ramp, startMove()
 * hands target and length to output_ and installs process(), and process() gives way to
 * processSleep once output_ has settled. open() must attach output_ to its plug before process()
 * first runs. programChange() moves nothing itself; it leaves a note that the next value consumes.
 */
#include "modules/signal/ug_slider.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Slider", ug_slider,
                         {.nameId = 405,
                          .groupId = 32828,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_slider() { return new ug_slider; }

constexpr PinTable<ug_slider::PN_COUNT> ug_slider::pinTable() {
  return pin_table<PN_COUNT>(
      ug_control::pinTable(),
      {
          pin<&ug_slider::out_>(PN_SIGNAL_OUT, u"Signal Out", DR_OUT, u"", u"",
                                PF_AUTO_CONFIGURE_PARAMETER),
          pin<&ug_slider::lo_>(PN_LO_VALUE, u"Lo Value", DR_IN, u"0", u"", PF_PRIVATE),
          pin<&ug_slider::hi_>(PN_HI_VALUE, u"Hi Value", DR_IN, u"10", u"", PF_PRIVATE),
          pin<&ug_slider::appearance_>(PN_APPEARANCE, u"Appearance", DR_IN, u"1",
                                       u"None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, "
                                       u"Button, Button (toggle),Plain "
                                       u"Button, Small Knob, Small Button, Small Button (Toggle)",
                                       PF_MINIMISED, u"Sets the appearance of the control"),
          pin<&ug_slider::showReadout_>(PN_SHOW_READOUT, u"Show Readout", DR_IN, u"1", u"",
                                        PF_MINIMISED, u"Adds text readout of value"),
          pin<&ug_slider::showTitle_>(PN_SHOW_TITLE, u"Show Title On Panel", DR_IN, u"1", u"",
                                      PF_MINIMISED,
                                      u"Leaves control's title blank on Control Panel"),
          pin<&ug_slider::patchValue_>(PN_PATCH_VALUE, u"patchValue", DR_IN, u"0", u"",
                                       PF_PARAMETER | PF_PRIVATE)
              .parameter(0),
          unbound_pin(PN_PATCH_VALUE_GUI, DT_FLOAT, u"patchValue", DR_OUT, u"", u"",
                      PF_PARAMETER | PF_GUI | PF_PRIVATE)
              .parameter(0),
          unbound_pin(PN_HINT, DT_STRING, u"Hint", DR_OUT, u"", u"", PF_MINIMISED | PF_GUI),
      });
}
PinList ug_slider::pinList() const { return pin_list<&ug_slider::pinTable>(); }

ug_slider::ug_slider() { flags |= UG_FLAG_NEVER_SUSPEND; }

// The codes count up from -1 in the pin's list, so 7 ("Small Knob") lies among the buttons yet
// takes the long ramp. At 44100 Hz that is 44100 / 32 = 1378 samples, about 31 ms; the integer
// division drops the rest.
int32_t ug_slider::rampLength(int16_t appearance, float sampleRate) {
  switch (appearance) {
    case 4:  // "Button"
    case 5:  // "Button (toggle)"
    case 6:  // "Plain Button"
    case 8:  // "Small Button"
      return 4;
    default: return static_cast<int32_t>(sampleRate) / 32;
  }
}

void ug_slider::open() {
  ug_base::open();
  output_.attachPlug(getPlug(PN_SIGNAL_OUT));
  // Writes the initial 0 and announces it static before sleeping.
  setProcess<&ug_slider::process>();
}

void ug_slider::resume() {
  ug_base::resume();
  output_.resetStaticCount();
}

void ug_slider::programChange(uint32_t, int32_t) {
  programChanged_ = true;
  programChangeBlock_ = getHostBlockStart();
}

void ug_slider::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  if (plug->index != PN_PATCH_VALUE) return;
  // A value that is no number would put out no number from here on.
  value_ = std::isfinite(patchValue_) ? patchValue_ * 0.1f : 0.0f;
  // The block is compared as well as the flag, so a program change that brought no value cannot
  // turn a move in a later block into a jump. The flag is cleared either way: one program change
  // covers one value.
  const bool withProgram = programChanged_ && programChangeBlock_ == getHostBlockStart();
  programChanged_ = false;
  startMove(time, time != getStartTime() && !withProgram);
}

// process() is installed anew for each move because the last one may have ended in processSleep.
void ug_slider::startMove(uint32_t time, bool ramp) {
  const int32_t n = ramp ? rampLength(appearance_, getSampleRate()) : 0;
  output_.setValue(time, value_, n);
  setProcess<&ug_slider::process>();
}

void ug_slider::process(int32_t offset, int32_t count) {
  // output_ clears this while it still has samples to write, so the module stays awake until the
  // ramp is done.
  bool maySleep = true;
  output_.process(offset, count, maySleep);
  if (maySleep) setProcess<&ug_base::processSleep>();
}
