/*
 * Copies one input buffer into one of several output buffers and writes zeros to those no longer
 * chosen. onPlugStateChange() drives everything: it calls select() to move the route, then
 * installs a process function that fits the input's state and the zeros still owed. clearing_
 * holds that debt per output and is shared by select(), resume() and the process functions. open()
 * must size clearing_ and outputs_ before any of them index by output.
 */
#include "modules/signal/ug_switch.h"

#include <cstring>

TW_REGISTER_AUDIO_MODULE(u"Switch (1->Many)", ug_switch,
                         {.nameId = 438, .groupId = 239, .flags = kModuleFlagStructureView});

ug_base* create_ug_switch() { return new ug_switch; }

constexpr PinTable<ug_switch::PN_COUNT> ug_switch::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_switch::choice_>(
          PN_CHOICE, u"Choice", DR_IN, u"0", u"{AUTO}", 0,
          u"Chooses which output to route the input signal to.  Connect to a 'List Entry' module."),
      pin<&ug_switch::input_>(PN_INPUT, u"Input", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      unbound_pin(PN_SPARE_OUTPUT, DT_VOLTS, u"Spare Output", DR_OUT, u"", u"",
                  PF_AUTO_DUPLICATE | PF_AUTO_RENAME | PF_SPARE_0x40),
  });
}
PinList ug_switch::pinList() const { return pin_list<&ug_switch::pinTable>(); }

// Until select() has run, selectedBuffer_ is null and processCopy() returns without writing.
ug_switch::ug_switch() { setProcess<&ug_switch::processCopy>(); }

void ug_switch::open() {
  ug_base::open();
  // With five plugs, two of them "Choice" and "Input", this gives three outputs.
  outputCount_ = plugCount() - PN_FIRST_OUTPUT;
  if (outputCount_ < 0) outputCount_ = 0;
  // Every output is cleared for one sub-block from the start.
  clearing_.assign(static_cast<size_t>(outputCount_), getSubBlockSize());
  outputs_.resize(static_cast<size_t>(outputCount_));
  for (int32_t k = 0; k < outputCount_; ++k)
    outputs_[k] = getPlug(PN_FIRST_OUTPUT + k)->getBuffer();
}

void ug_switch::resume() {
  ug_base::resume();
  for (int32_t& c : clearing_) {
    // An output still owed zeros gets a whole sub-block again; one that is done (0 or less) or
    // marked -1 is left alone.
    if (c > 0) c = getSubBlockSize();
  }
}

void ug_switch::select() {
  if (outputCount_ == 0) return;
  // This must come before selected_ is overwritten, as it is the only record of which output to
  // silence.
  if (selected_ >= 0) {  // the output left falls silent
    clearing_[static_cast<size_t>(selected_)] = getSubBlockSize();
    getPlug(PN_FIRST_OUTPUT + selected_)->transmitState(position, ST_STATIC);
  }
  // With three outputs a choice of 7 selects output 2, and -1 selects output 0.
  int32_t k = choice_;
  if (k < 0) k = 0;
  if (k >= outputCount_) k = outputCount_ - 1;
  selected_ = k;
  selectedBuffer_ = outputs_[static_cast<size_t>(k)];
  getPlug(PN_FIRST_OUTPUT + k)
      ->transmitState(position, inputState_ == ST_STOP ? ST_STATIC : inputState_);
  resetStaticCount();
}

void ug_switch::onPlugStateChange(uint32_t, UPlug* plug, int32_t state) {
  if (selected_ < 0) {
    for (int32_t k = 0; k < outputCount_; ++k) {
      if (k != choice_) getPlug(PN_FIRST_OUTPUT + k)->transmitState(position, ST_STATIC);
    }
  }
  // select() still announces the input state from before this change; if "Input" itself changed,
  // the block below stores the new state and sends it on.
  if (plug->index == PN_CHOICE || selected_ < 0) select();
  if (plug->index == PN_INPUT) {
    inputState_ = state;
    if (selected_ >= 0) getPlug(PN_FIRST_OUTPUT + selected_)->transmitState(position, state);
  }
  if (outputCount_ == 0) {
    setProcess<&ug_base::processSleep>();
  } else if (inputState_ == ST_RUN) {
    // The chosen output now carries signal and is owed no zeros, but an output just left may be,
    // which decides between the two process functions.
    clearing_[static_cast<size_t>(selected_)] = -1;
    if (clearingLeft()) {
      setProcess<&ug_switch::processClearAndCopy>();
    } else {
      setProcess<&ug_switch::processCopy>();
    }
  } else {
    clearing_[static_cast<size_t>(selected_)] = getSubBlockSize();
    resetStaticCount();
    setProcess<&ug_switch::processStatic>();
  }
}

// The chosen output is skipped because its buffer holds the input; zeros there would erase the
// signal.
bool ug_switch::clearingLeft() const {
  for (int32_t k = 0; k < outputCount_; ++k) {
    if (k != selected_ && clearing_[static_cast<size_t>(k)] > 0) return true;
  }
  return false;
}

void ug_switch::processCopy(int32_t offset, int32_t count) {
  if (!selectedBuffer_) return;
  std::memcpy(selectedBuffer_ + offset, input_ + offset,
              sizeof(float) * static_cast<size_t>(count));
}

void ug_switch::processClearAndCopy(int32_t offset, int32_t count) {
  if (selected_ < 0) return;
  for (int32_t k = 0; k < outputCount_; ++k) {
    int32_t& left = clearing_[static_cast<size_t>(k)];
    if (k == selected_ || left <= 0) continue;
    std::memset(outputs_[static_cast<size_t>(k)] + offset, 0,
                sizeof(float) * static_cast<size_t>(count));
    // With a sub-block of 64, calls of 48 and 16 samples take the debt from 64 to 16 to 0, and the
    // output is then skipped.
    left -= count;
  }
  processCopy(offset, count);
  // processStatic() also calls this function. Without the isProcess test, the swap would replace
  // processStatic() with processCopy(), and the module would not go to sleep.
  if (!clearingLeft() && isProcess<&ug_switch::processClearAndCopy>()) {
    setProcess<&ug_switch::processCopy>();
  }
}

void ug_switch::processStatic(int32_t offset, int32_t count) {
  processClearAndCopy(offset, count);
  sleepAfterHold(count);
}
