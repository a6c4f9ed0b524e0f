/*
 * Emits one fixed-length pulse for each rising edge of the input that arrives while no pulse is
 * active. process splits a piece at the pulse end and scanInput splits it at gate edges, so level_
 * is constant within each run written. Edges reach startPulse from scanInput while the input
 * streams and from onPlugStateChange when it is held. pulseEnd_ is an absolute clock time, with
 * kNoPulse meaning idle.
 */
#include "modules/tone/ug_monostable.h"

TW_REGISTER_AUDIO_MODULE(u"Monostable", ug_monostable,
                         {.nameId = 489, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_monostable() { return new ug_monostable; }

constexpr PinTable<ug_monostable::PN_COUNT> ug_monostable::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_monostable::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_NONLINEAR_INPUT),
      pin<&ug_monostable::length_>(PN_LENGTH, u"Pulse Length", DR_IN, u"0.1", u"",
                                   PF_NONLINEAR_INPUT, u"10 Volt = 1 Second"),
      pin<&ug_monostable::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
  });
}
PinList ug_monostable::pinList() const { return pin_list<&ug_monostable::pinTable>(); }

void ug_monostable::open() {
  ug_base::open();
  setProcess<&ug_monostable::process>();
  scheduleCallback<&ug_monostable::sendInitialState>(position);
}

void ug_monostable::sendInitialState() { getPlug(PN_OUT)->transmitState(position, ST_STATIC); }

void ug_monostable::onPlugStateChange(uint32_t, UPlug* plug, int32_t state) {
  // A change of the length input is ignored here: startPulse samples the length once, so a pulse
  // under way keeps its end time.
  if (plug->index != PN_IN) return;
  inputState_ = state;
  if (state == ST_RUN) {
    setProcess<&ug_monostable::process>();
  } else {
    startPulse();
  }
}

void ug_monostable::startPulse() {
  // Falling edges come through here too, to update gate_. It is updated before the level test, so
  // an edge during a pulse is used up and starts nothing later.
  if (!gate_with_hysteresis(getPlug(PN_IN)->currentSample(), gate_) || !gate_) return;
  if (level_ != 0.0f) return;  // not retriggerable
  level_ = kLogicHigh;
  setProcess<&ug_monostable::process>();
  resetStaticCount();
  getPlug(PN_OUT)->transmitState(position, ST_STATIC);

  // The length in samples, at least one; not a number counts as 0 V, and a huge or infinite
  // length is bounded so that the end time cannot wrap past the start.
  const float n = getSampleRate() * getPlug(PN_LENGTH)->currentSample();
  int32_t samples = n > 1.0f ? truncate_to_int(n) : 1;
  if (samples > kMaxPulseSamples) samples = kMaxPulseSamples;
  pulseEnd_ = position + static_cast<uint32_t>(samples);
  if (pulseEnd_ == kNoPulse) --pulseEnd_;  // the clock value that means "no pulse"
  // Shorter pulses are ended by the position test in process. When both routes reach the same end,
  // the second finds kNoPulse and returns.
  if (samples >= getSubBlockSize()) scheduleCallback<&ug_monostable::endPulse>(pulseEnd_);
}

void ug_monostable::endPulse() {
  if (pulseEnd_ == kNoPulse) return;
  level_ = 0.0f;
  pulseEnd_ = kNoPulse;
  setProcess<&ug_monostable::process>();
  resetStaticCount();
  getPlug(PN_OUT)->transmitState(position, ST_STATIC);
}

void ug_monostable::process(int32_t offset, int32_t count) {
  while (count > 0) {
    if (position == pulseEnd_) endPulse();
    const uint32_t room = pulseEnd_ - position;  // without a pulse: the whole rest
    const int32_t n = room < static_cast<uint32_t>(count) ? static_cast<int32_t>(room) : count;
    const int32_t used = scanInput(offset, n);
    offset += used;
    count -= used;
  }
}

int32_t ug_monostable::scanInput(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  const float level = level_;
  int32_t i = 0;
  if (gate_) {
    while (i < count && !(in[i] < kLogicOffLevel)) out[i++] = level;
  } else {
    while (i < count && !(in[i] > kLogicOnLevel)) out[i++] = level;
  }
  // The clock moves to the edge before startPulse runs, because startPulse reads the input and
  // dates the pulse from position. An edge at i = 0 returns 0, and the loop in process goes on
  // because gate_ has changed.
  position += static_cast<uint32_t>(i);
  if (inputState_ != ST_RUN) {
    sleepAfterHold(i);
  }
  if (i < count) startPulse();
  return i;
}
