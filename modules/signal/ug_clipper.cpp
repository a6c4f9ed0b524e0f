#include "modules/signal/ug_clipper.h"

TW_REGISTER_AUDIO_MODULE(u"Clipper", ug_clipper,
                         {.nameId = 419, .groupId = 317, .flags = kModuleFlagStructureView});

ug_base* create_ug_clipper() { return new ug_clipper; }

constexpr PinTable<ug_clipper::PN_COUNT> ug_clipper::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_clipper::in_>(PN_IN, u"Signal In", DR_IN, u"0", u"", PF_NONLINEAR_INPUT),
      pin<&ug_clipper::hi_>(PN_HI, u"Hi Limit", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                            u"Clips any input signal above this voltage"),
      pin<&ug_clipper::lo_>(PN_LO, u"Lo Limit", DR_IN, u"-2", u"-100, 0, 0, -10",
                            PF_NONLINEAR_INPUT, u"Clips any input signal below this voltage"),
      pin<&ug_clipper::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
  });
}
PinList ug_clipper::pinList() const { return pin_list<&ug_clipper::pinTable>(); }

namespace {
// The lower limit is tested first: with crossed limits (lo > hi) an input below lo gives lo and
// one at or above lo but above hi gives hi. Not a number passes.
inline float clip(float x, float hi, float lo) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}
}  // namespace

void ug_clipper::open() {
  ug_base::open();
  setProcess<&ug_clipper::processAudio>();
}

void ug_clipper::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  int32_t s = getPlug(PN_IN)->state;
  if (getPlug(PN_HI)->state > s) s = getPlug(PN_HI)->state;
  if (getPlug(PN_LO)->state > s) s = getPlug(PN_LO)->state;
  if (s == ST_RUN) {
    setProcess<&ug_clipper::processAudio>();
  } else {
    resetStaticCount();
    setProcess<&ug_clipper::processStatic>();
  }
  getPlug(PN_OUT)->transmitState(time, s);
}

void ug_clipper::processAudio(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  const float* hi = hi_ + offset;
  const float* lo = lo_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = clip(in[i], hi[i], lo[i]);
}

void ug_clipper::processStatic(int32_t offset, int32_t count) {
  // No input streams: each is constant over the run.
  fill_samples(out_ + offset, count, clip(in_[offset], hi_[offset], lo_[offset]));
  sleepAfterHold(count);
}
