/*
 * Runs a two-state latch over the Hold input, with armed_ and held_ carried from block to block so
 * that an edge at a block border counts too. onPlugStateChange installs process while either input
 * streams, and otherwise processStatic, which runs the same loop before it counts toward sleep.
 */
#include "modules/tone/ug_sample_hold.h"

TW_REGISTER_AUDIO_MODULE(u"Sample and Hold", ug_sample_hold,
                         {.nameId = 465, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_sample_hold() { return new ug_sample_hold; }

constexpr PinTable<ug_sample_hold::PN_COUNT> ug_sample_hold::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_sample_hold::audio_>(PN_AUDIO, u"Audio", DR_IN, u"8", u"", PF_LINEAR_INPUT),
      pin<&ug_sample_hold::hold_>(PN_HOLD, u"Hold", DR_IN, u"8", u"", PF_NONLINEAR_INPUT,
                                  u"Freezes input signal on leading edge"),
      pin<&ug_sample_hold::out_>(PN_OUT, u"Output", DR_OUT, u"0"),
  });
}
PinList ug_sample_hold::pinList() const { return pin_list<&ug_sample_hold::pinTable>(); }

void ug_sample_hold::open() {
  ug_base::open();
  setProcess<&ug_sample_hold::process>();
}

void ug_sample_hold::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (plug->index == PN_HOLD) getPlug(PN_OUT)->transmitState(time, state);
  if (getPlug(PN_AUDIO)->state == ST_RUN || getPlug(PN_HOLD)->state == ST_RUN) {
    setProcess<&ug_sample_hold::process>();
  } else {
    resetStaticCount();
    setProcess<&ug_sample_hold::processStatic>();
  }
}

void ug_sample_hold::process(int32_t offset, int32_t count) {
  const float* a = audio_ + offset;
  const float* h = hold_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    // Hold values 0, 1, 1, 0, 1 capture at the second and fifth samples: the third finds the latch
    // disarmed, and the fourth arms it again.
    if (armed_) {
      if (h[i] > 0.0f) {
        held_ = a[i];
        armed_ = false;
      }
    } else if (h[i] <= 0.0f) {
      armed_ = true;
    }
    out[i] = held_;
  }
}

void ug_sample_hold::processStatic(int32_t offset, int32_t count) {
  process(offset, count);
  sleepAfterHold(count);
}
