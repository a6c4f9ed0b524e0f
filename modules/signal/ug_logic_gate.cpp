/*
 * Turns input samples into logic states and asks the derived gate's truthFunction() for a new
 * output when one of those states changes. process() does this sample by sample, and
 * updateOutput() is the one place that sets and announces the output.
 */
#include "modules/signal/ug_logic_gate.h"

constexpr PinTable<ug_logic_gate::PN_COUNT> ug_logic_gate::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_logic_gate::output_>(PN_OUTPUT, u"Output", DR_OUT, u""),
      unbound_pin(PN_INPUT, DT_VOLTS, u"Input", DR_IN, u"", u"",
                  PF_AUTO_DUPLICATE | PF_SPARE_0x40 | PF_NONLINEAR_INPUT),
  });
}
PinList ug_logic_gate::pinList() const { return pin_list<&ug_logic_gate::pinTable>(); }

void ug_logic_gate::open() {
  ug_base::open();
  // The plugs are all there now, duplicated inputs included.
  inputCount_ = plugCount() - PN_FIRST_INPUT;
  if (inputCount_ < 0) inputCount_ = 0;
  const auto n = static_cast<size_t>(inputCount_);
  inputHigh_ = std::make_unique<bool[]>(n);  // all low
  inputs_ = std::make_unique<const float*[]>(n);
  for (int32_t k = 0; k < inputCount_; ++k) inputs_[k] = getPlug(PN_FIRST_INPUT + k)->getBuffer();
  setProcess<&ug_logic_gate::process>();
  // process() evaluates on level changes alone, so a gate whose inputs stay low needs this first
  // evaluation to leave the -99 start value: two low inputs give 0 V for AND, 5 V for NAND.
  scheduleCallback<&ug_logic_gate::initialUpdate>(position);
}

void ug_logic_gate::initialUpdate() { updateOutput(position); }

void ug_logic_gate::onPlugStateChange(uint32_t, UPlug* plug, int32_t) {
  if (plug->index - PN_FIRST_INPUT >= inputCount_) return;
  // Recounted over all inputs, since one input stopping says nothing about the others.
  anyInputStreams_ = false;
  for (int32_t k = 0; k < inputCount_; ++k) {
    if (getPlug(PN_FIRST_INPUT + k)->state == ST_RUN) anyInputStreams_ = true;
  }
  setProcess<&ug_logic_gate::process>();
}

bool ug_logic_gate::updateOutput(uint32_t time) {
  const float v = truthFunction() ? kLogicHigh : 0.0f;
  // A second OR input going high ends here: the output is already 5 V.
  if (v == outputValue_) return false;
  outputValue_ = v;
  getPlug(PN_OUTPUT)->transmitState(time, ST_STATIC);
  resetStaticCount();
  setProcess<&ug_logic_gate::process>();
  return true;
}

void ug_logic_gate::process(int32_t offset, int32_t count) {
  float* out = output_ + offset;
  const uint32_t start = position;
  int32_t lastChange = -1;
  for (int32_t i = 0; i < count; ++i) {
    bool changed = false;
    for (int32_t k = 0; k < inputCount_; ++k) {
      const float x = inputs_[k][offset + i];
      if (inputHigh_[k]) {
        if (x < kLogicOffLevel) {
          inputHigh_[k] = false;
          changed = true;
        }
      } else if (x > kLogicOnLevel) {
        inputHigh_[k] = true;
        changed = true;
      }
    }
    // Evaluated after all inputs are read, so simultaneous changes count as one, and before the
    // write, so this sample already carries the new value.
    if (changed && updateOutput(start + static_cast<uint32_t>(i))) lastChange = i;
    out[i] = outputValue_;
  }
  if (anyInputStreams_) return;
  // Passes how many final samples hold the current value: with 64 samples and a change at 40, that
  // is 24.
  sleepAfterHold(lastChange < 0 ? count : count - lastChange);
}
