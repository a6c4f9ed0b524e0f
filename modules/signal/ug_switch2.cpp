/*
 * Copies the buffer of one chosen input to the single output. select() clamps the choice, caches
 * that input's buffer and announces its state; chooseProcess() then picks copying, copying until
 * sleep, or zeros. A change of "Choice" needs both steps in that order, because chooseProcess()
 * reads the state of the input select() has just set. A state change of the chosen input needs
 * only the second, since the cached buffer stays the same.
 */
#include "modules/signal/ug_switch2.h"

#include <cstring>

TW_REGISTER_AUDIO_MODULE(u"Switch (Many->1)", ug_switch2,
                         {.nameId = 439, .groupId = 239, .flags = kModuleFlagStructureView});

ug_base* create_ug_switch2() { return new ug_switch2; }

constexpr PinTable<ug_switch2::PN_COUNT> ug_switch2::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_switch2::choice_>(
          PN_CHOICE, u"Choice", DR_IN, u"0", u"{AUTO}", 0,
          u"Chooses which output to route the input signal to.  Connect to a 'List Entry' module."),
      pin<&ug_switch2::output_>(PN_OUTPUT, u"Output", DR_OUT, u""),
      unbound_pin(PN_SPARE_INPUT, DT_VOLTS, u"Spare Input", DR_IN, u"", u"",
                  PF_LINEAR_INPUT | PF_AUTO_DUPLICATE | PF_AUTO_RENAME | PF_SPARE_0x40),
  });
}
PinList ug_switch2::pinList() const { return pin_list<&ug_switch2::pinTable>(); }

ug_switch2::ug_switch2() { setProcess<&ug_switch2::processCopy>(); }

void ug_switch2::open() {
  ug_base::open();
  inputCount_ = plugCount() - PN_FIRST_INPUT;
  if (inputCount_ < 0) inputCount_ = 0;
  // Selecting here gives processCopy() its buffer, and the output a state, before the first plug
  // change arrives.
  select();
}

bool ug_switch2::selectedStreams() const {
  // The count is tested first: without inputs, selected_ is still 0 and would name a plug that is
  // not there.
  return inputCount_ > 0 && getPlug(PN_FIRST_INPUT + selected_)->state == ST_RUN;
}

void ug_switch2::select() {
  if (inputCount_ == 0) {
    getPlug(PN_OUTPUT)->transmitState(position, ST_STATIC);
    return;
  }
  // With four inputs a choice of 9 selects input 3, and a negative one input 0.
  int32_t k = choice_;
  if (k < 0) k = 0;
  if (k >= inputCount_) k = inputCount_ - 1;
  selected_ = k;
  selectedBuffer_ = getPlug(PN_FIRST_INPUT + k)->getBuffer();
  getPlug(PN_OUTPUT)->transmitState(position, selectedStreams() ? ST_RUN : ST_STATIC);
}

void ug_switch2::chooseProcess() {
  // Restarting the count gives each change a full sub-block of output before sleep.
  resetStaticCount();
  if (inputCount_ == 0) {
    setProcess<&ug_switch2::processSilence>();
  } else if (selectedStreams()) {
    setProcess<&ug_switch2::processCopy>();
  } else {
    setProcess<&ug_switch2::processStatic>();
  }
}

void ug_switch2::onPlugStateChange(uint32_t, UPlug* plug, int32_t state) {
  if (plug->index == PN_CHOICE) {
    if (inputCount_ > 0) select();
    chooseProcess();
  } else if (plug->index == PN_FIRST_INPUT + selected_) {
    getPlug(PN_OUTPUT)->transmitState(position, state);
    chooseProcess();
  }
}

void ug_switch2::processCopy(int32_t offset, int32_t count) {
  if (selectedBuffer_) {
    std::memcpy(output_ + offset, selectedBuffer_ + offset,
                sizeof(float) * static_cast<size_t>(count));
  } else {
    std::memset(output_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  }
}

void ug_switch2::processStatic(int32_t offset, int32_t count) {
  processCopy(offset, count);
  sleepAfterHold(count);
}

void ug_switch2::processSilence(int32_t offset, int32_t count) {
  std::memset(output_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  sleepAfterHold(count);
}
