/*
 * Sets up the inherited envelope as three segments: attack, decay and release. The constructor
 * fixes what no pin controls, and open connects the pins before the base class opens; the gate and
 * the ramps are left to the base classes.
 */
#include "modules/tone/ug_adsr.h"

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"ADSR", ug_adsr,
                         {.nameId = 402, .groupId = 144, .flags = kModuleFlagStructureView});

ug_base* create_ug_adsr() { return new ug_adsr; }

ug_adsr::ug_adsr() {
  // Full scale, 10 V. Segment 1 gets no fixed level because the "Sustain" pin supplies it.
  fixedLevel[0] = 1.0f;
  fixedLevel[2] = 0.0f;
  // The envelope holds at the end of the decay, and the release is the last segment.
  sustainSegment = 1;
  endSegment = 2;
  segmentCount = 3;
}

constexpr PinTable<ug_adsr::PN_COUNT> ug_adsr::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_adsr::gate_>(PN_GATE, u"Gate", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
                           u"Triggers the Attack phase when greater then 0 V "),
      pin<&ug_adsr::attack_>(PN_ATTACK, u"Attack", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
                             u"Controls the rate of the attack, 0 V is quickest, 10 V slowest"),
      pin<&ug_adsr::decay_>(PN_DECAY, u"Decay", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                            u"The Decay rate"),
      pin<&ug_adsr::sustain_>(PN_SUSTAIN, u"Sustain", DR_IN, u"7", u"", PF_NONLINEAR_INPUT,
                              u"The 'hold' level, while the gate is high (key is down)"),
      pin<&ug_adsr::release_>(PN_RELEASE, u"Release", DR_IN, u"4", u"", PF_NONLINEAR_INPUT,
                              u"The Release rate"),
      pin<&ug_adsr::overall_>(
          PN_OVERALL, u"Overall Level", DR_IN, u"10", u"", PF_NONLINEAR_INPUT,
          u"Controls the overall output level.  Handy for adding Velocity sensitivity"),
      pin<&ug_adsr::out_>(PN_OUT, u"Signal Out", DR_OUT, u"0", u"", 0, u""),
  });
}
PinList ug_adsr::pinList() const { return pin_list<&ug_adsr::pinTable>(); }

void ug_adsr::open() {
  ratePlug[0] = getPlug(PN_ATTACK);
  // No plug here or for segment 2: their targets are the fixedLevel values set in the constructor.
  levelPlug[0] = nullptr;
  ratePlug[1] = getPlug(PN_DECAY);
  levelPlug[1] = getPlug(PN_SUSTAIN);
  ratePlug[2] = getPlug(PN_RELEASE);
  levelPlug[2] = nullptr;
  ug_envelope_base::open();
}
