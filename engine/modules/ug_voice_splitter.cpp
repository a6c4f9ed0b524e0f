/*
 * Copies the input to the one output that matches this copy's place in the clone chain. open()
 * makes that choice once, and the input's state changes then switch between copying and sleeping.
 */
#include "engine/modules/ug_voice_splitter.h"

#include <cstring>

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"VoiceSplitter", ug_voice_splitter,
                         {.nameId = 152, .groupId = 324, .flags = kModuleFlagStructureView});

ug_voice_splitter::ug_voice_splitter() { setProcess<&ug_voice_splitter::processCopy>(); }

constexpr PinTable<ug_voice_splitter::PN_COUNT> ug_voice_splitter::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_voice_splitter::input>(PN_INPUT, u"Input", DR_IN, u"0"),
      pin<&ug_voice_splitter::firstOutput_>(PN_OUTPUT, u"Output", DR_OUT, u"", u"",
                                            PF_AUTO_DUPLICATE | PF_SPARE_0x40),
  });
}
PinList ug_voice_splitter::pinList() const { return pin_list<&ug_voice_splitter::pinTable>(); }

void ug_voice_splitter::open() {
  ug_base::open();
  outputCount = static_cast<int32_t>(plugList().size()) - PN_OUTPUT;
  clonePosition = 0;
  // Counts the links from the prototype: the third copy gets 2 and so feeds plug PN_OUTPUT + 2,
  // which is plug 3.
  for (ug_base* m = getCloneOriginal(); m && m != this; m = m->getNextClone()) ++clonePosition;
  // Sleep is the starting state; a copy with no output stays in it, because onPlugStateChange()
  // returns early without a selected output.
  setProcess<&ug_base::processSleep>();
  if (clonePosition < outputCount) {
    selectedIndex = PN_OUTPUT + clonePosition;
    selectedOutput = getPlug(selectedIndex);
    selectedBuffer = selectedOutput ? selectedOutput->getBuffer() : nullptr;
  }
}

void ug_voice_splitter::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (!selectedOutput || !selectedBuffer) return;
  selectedOutput->transmitState(time, state);
  if (state == ST_RUN) {
    setProcess<&ug_voice_splitter::processCopy>();
  } else {
    // The input has settled, but copying goes on for a while so that the output buffer takes the
    // final value before the module sleeps.
    setProcess<&ug_voice_splitter::processCopyCountDown>();
    resetStaticCount();
  }
}

void ug_voice_splitter::processCopy(int32_t offset, int32_t count) {
  if (!selectedBuffer) return;
  std::memcpy(selectedBuffer + offset, input + offset, static_cast<size_t>(count) * sizeof(float));
}

void ug_voice_splitter::processCopyCountDown(int32_t offset, int32_t count) {
  processCopy(offset, count);
  sleepAfterHold(count);
}
