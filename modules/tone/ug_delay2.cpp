/*
 * Registers and builds a delay that takes its whole signal path from ug_delay and changes just the
 * pin table, the modulation range and the default delay time.
 */
#include "modules/tone/ug_delay2.h"

TW_REGISTER_AUDIO_MODULE(u"Delay2", ug_delay2,
                         {.nameId = 517, .groupId = 317, .flags = kModuleFlagStructureView});

ug_base* create_ug_delay2() { return new ug_delay2; }

// The bound members are protected in ug_delay, so their pointers must be named through ug_delay2
// to compile.
constexpr PinTable<ug_delay::PN_COUNT> ug_delay2::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_delay2::in_>(PN_IN, u"Signal In", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin<&ug_delay2::modulation_>(PN_MODULATION, u"Modulation", DR_IN, u"10", u"10,0,10,0",
                                   PF_NONLINEAR_INPUT,
                                   u"Varies the delay time dynamically ( 0 to 10V )"),
      pin<&ug_delay2::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
      pin<&ug_delay2::delayTime>(PN_DELAY_TIME, u"Delay Time (secs)", DR_IN, u"1.0", u"",
                                 PF_MINIMISED,
                                 u"Max delay time in Seconds. Limited to maximum 10s."),
      pin<&ug_delay2::interpolate>(
          PN_INTERPOLATE, u"Interpolate Output", DR_IN, u"0", u"", PF_MINIMISED,
          u"Provides smoother modulation of delay time, but increases CPU load"),
      pin<&ug_delay2::feedback_>(PN_FEEDBACK, u"Feedback", DR_IN, u"0", u"10,0,10,0",
                                 PF_NONLINEAR_INPUT),
  });
}
PinList ug_delay2::pinList() const { return pin_list<&ug_delay2::pinTable>(); }

// Runs after the base is built, so these replace its 0.5 and 0.25 s. With 1.0 the delay (m + 1 -
// modulationOffset) x N becomes m x N: at 5 V, half the line.
ug_delay2::ug_delay2() {
  modulationOffset = 1.0f;
  delayTime = 1.0f;
}
