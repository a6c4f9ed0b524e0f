#include "modules/tone/ug_adsr.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"ADSR", ug_adsr);

ug_base* create_ug_adsr() { return new ug_adsr; }

ug_adsr::ug_adsr() {
  fixedLevel[0] = 1.0f;
  fixedLevel[2] = 0.0f;
  sustainSegment = 1;
  endSegment = 2;
  segmentCount = 3;
}

ug_base* ug_adsr::create() { return create_ug_adsr(); }

void ug_adsr::listPins(InterfaceObjectArray& list) {
  addPin(list, &gate_, u"Gate", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
         u"Triggers the Attack phase when greater then 0 V ");
  addPin(list, &attack_, u"Attack", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
         u"Controls the rate of the attack, 0 V is quickest, 10 V slowest");
  addPin(list, &decay_, u"Decay", DR_IN, u"5", u"", PF_NONLINEAR_INPUT, u"The Decay rate");
  addPin(list, &sustain_, u"Sustain", DR_IN, u"7", u"", PF_NONLINEAR_INPUT,
         u"The 'hold' level, while the gate is high (key is down)");
  addPin(list, &release_, u"Release", DR_IN, u"4", u"", PF_NONLINEAR_INPUT, u"The Release rate");
  addPin(list, &overall_, u"Overall Level", DR_IN, u"10", u"", PF_NONLINEAR_INPUT,
         u"Controls the overall output level.  Handy for adding Velocity sensitivity");
  addPin(list, &out_, u"Signal Out", DR_OUT, u"0", u"", 0, u"");
}

void ug_adsr::open() {
  ratePlug[0] = getPlug(PN_ATTACK);
  levelPlug[0] = nullptr;
  ratePlug[1] = getPlug(PN_DECAY);
  levelPlug[1] = getPlug(PN_SUSTAIN);
  ratePlug[2] = getPlug(PN_RELEASE);
  levelPlug[2] = nullptr;
  ug_envelope_base::open();
}
