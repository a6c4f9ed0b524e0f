/*
 * Makes a sine by accumulating phase: open derives the step from the sample rate, and process adds
 * it for each sample and carries the phase over to the next block.
 */
#include "modules/tone/ug_test_tone.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"1 KHz Tone", ug_test_tone,
                         {.nameId = 480, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_test_tone() { return new ug_test_tone; }

constexpr PinTable<ug_test_tone::PN_COUNT> ug_test_tone::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_test_tone::out_>(PN_OUT, u"Signal Out", DR_OUT, u"0", u"", 0, u"Output Signal"),
  });
}
PinList ug_test_tone::pinList() const { return pin_list<&ug_test_tone::pinTable>(); }

ug_test_tone::ug_test_tone() { setProcess<&ug_test_tone::process>(); }

void ug_test_tone::open() {
  ug_base::open();
  getPlug(PN_OUT)->transmitState(position, ST_RUN);
  phase_ = 0.0f;
  // 2 pi times 1000, per sample: at 48000 Hz about 0.1309, or 48 samples a cycle.
  step_ = 6283.1855f / getSampleRate();
}

void ug_test_tone::process(int32_t offset, int32_t count) {
  float* out = out_ + offset;
  float ph = phase_;
  const float step = step_;
  for (int32_t i = 0; i < count; ++i) {
    ph += step;
    out[i] = std::sin(ph) * 0.5f;
    // One subtraction suffices while the step is below a full turn.
    if (ph > 6.283185307179586) ph -= 6.2831855f;
  }
  phase_ = ph;
}
