/*
 * Writes one of two levels per sample, depending on which of two signals is greater.
 * onPlugStateChange() picks the routine that fits the inputs' stream states, and each routine
 * reads the two level pins anew on every call, so a changed level needs no cached copy.
 */
#include "modules/signal/ug_comparator.h"

TW_REGISTER_AUDIO_MODULE(u"Comparator", ug_comparator,
                         {.nameId = 498, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_comparator() { return new ug_comparator; }

constexpr PinTable<ug_comparator::PN_COUNT> ug_comparator::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_comparator::a_>(
          PN_A, u"Input A", DR_IN, u"8", u"", PF_NONLINEAR_INPUT,
          u"The 2 inputs are compared.  The output goes either high or low depending"),
      pin<&ug_comparator::b_>(PN_B, u"Input B", DR_IN, u"8", u"", PF_NONLINEAR_INPUT),
      pin<&ug_comparator::out_>(PN_OUT, u"Output", DR_OUT, u"0"),
      pin<&ug_comparator::hiValue_>(PN_HI_VALUE, u"Hi Out Val", DR_IN, u"5", u"", PF_MINIMISED),
      pin<&ug_comparator::loValue_>(PN_LO_VALUE, u"Lo Out Val", DR_IN, u"-5", u"", PF_MINIMISED),
  });
}
PinList ug_comparator::pinList() const { return pin_list<&ug_comparator::pinTable>(); }

namespace {
// Volts to sample units through the single-precision 0.1.
inline float volts_to_sample(double v) { return static_cast<float>(v * static_cast<double>(0.1f)); }
}  // namespace

void ug_comparator::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  const bool aStreams = getPlug(PN_A)->state == ST_RUN;
  const bool bStreams = getPlug(PN_B)->state == ST_RUN;
  // States are compared as numbers, and the larger of the two goes on to the output.
  int32_t s = getPlug(PN_A)->state;
  if (getPlug(PN_B)->state > s) s = getPlug(PN_B)->state;
  if (aStreams && bStreams) {
    setProcess<&ug_comparator::processStreaming<true, true>>();
  } else if (aStreams) {
    setProcess<&ug_comparator::processStreaming<true, false>>();
  } else if (bStreams) {
    setProcess<&ug_comparator::processStreaming<false, true>>();
  } else {
    // The hold count starts again so that the new value is written out before sleepAfterHold()
    // lets the module sleep.
    resetStaticCount();
    setProcess<&ug_comparator::processStatic>();
    // A new output value with both inputs static changes the output once, here.
    if (s == ST_STOP) s = ST_STATIC;
  }
  getPlug(PN_OUT)->transmitState(time, s);
}

// Used for the three cases with at least one streaming input. The flags are compile-time
// constants, so the choice inside the loop needs no test per sample.
template <bool AStreams, bool BStreams>
void ug_comparator::processStreaming(int32_t offset, int32_t count) {
  const float hi = volts_to_sample(hiValue_);
  const float lo = volts_to_sample(loValue_);
  const float* a = a_ + offset;
  const float* b = b_ + offset;
  float* out = out_ + offset;
  // A static input's block holds one value over the run.
  const float a0 = a[0];
  const float b0 = b[0];
  for (int32_t i = 0; i < count; ++i) {
    const float x = AStreams ? a[i] : a0;
    const float y = BStreams ? b[i] : b0;
    // With the default levels and b at 0.30 (3 V), an a of 0.31 gives 0.5 and an a of 0.30 gives
    // -0.5.
    out[i] = x > y ? hi : lo;
  }
}

void ug_comparator::processStatic(int32_t offset, int32_t count) {
  // Both inputs are constant here, so one comparison at the first sample serves the whole run.
  const float v = a_[offset] > b_[offset] ? volts_to_sample(hiValue_) : volts_to_sample(loValue_);
  fill_samples(out_ + offset, count, v);
  sleepAfterHold(count);
}
