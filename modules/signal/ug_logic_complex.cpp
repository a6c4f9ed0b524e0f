#include "modules/signal/ug_logic_complex.h"

ug_logic_complex::ug_logic_complex() { setProcess<&ug_logic_complex::processStatic>(); }

void ug_logic_complex::open() {
  ug_base::open();
  // The plugs are all there now, duplicated outputs included.
  inputCount_ = 0;
  for (UPlug* p : plugList()) {
    if (p->direction == DR_IN) ++inputCount_;
  }
  inputs_ = std::make_unique<const float*[]>(static_cast<size_t>(inputCount_));
  inputHigh_ = std::make_unique<bool[]>(static_cast<size_t>(inputCount_));
  outputs_.clear();
  outputs_.reserve(plugList().size());
  int32_t k = 0;
  for (UPlug* p : plugList()) {
    if (p->direction == DR_IN) {
      inputs_[k++] = p->getBuffer();
    } else {
      smart_output& out = outputs_.emplace_back(smart_output::JUMP, 4);
      out.attachPlug(p);  // writes 0 V and announces it at its first sample
    }
  }
}

void ug_logic_complex::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  audioRate_ = false;
  for (UPlug* p : plugList()) {
    if (p->direction == DR_IN && p->state == ST_RUN) audioRate_ = true;
  }
  if (audioRate_) {
    setProcess<&ug_logic_complex::processAudio>();
  } else {
    setProcess<&ug_logic_complex::processStatic>();
    step(time, getBlockPosition());  // a one-off change takes effect at its own sample
  }
}

void ug_logic_complex::processStatic(int32_t offset, int32_t count) {
  bool maySleep = true;
  for (smart_output& out : outputs_) out.process(offset, count, maySleep);
  if (maySleep && !audioRate_) setProcess<&ug_base::processSleep>();
}

void ug_logic_complex::processAudio(int32_t offset, int32_t count) {
  const uint32_t start = position;
  int32_t done = 0;  // samples of the call the outputs have written
  for (int32_t i = 0; i < count; ++i) {
    bool changed = false;
    for (int32_t k = 0; k < inputCount_; ++k) {
      if (gate_with_hysteresis(inputs_[k][offset + i], inputHigh_[k])) changed = true;
    }
    if (!changed) continue;
    // Outputs up to this sample keep their values; a step here changes them from this sample.
    if (i > done) processStatic(offset + done, i - done);
    done = i;
    step(start + static_cast<uint32_t>(i), offset + i);
  }
  processStatic(offset + done, count - done);
}
