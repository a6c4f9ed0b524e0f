/*
 * Passes the input's state on to the output and picks the routine that calls the subclass's
 * processSamples().
 */
#include "engine/modules/ug_generic_1_1.h"

void ug_generic_1_1::open() {
  setProcess<&ug_generic_1_1::processAudio>();
  ug_base::open();
}

void ug_generic_1_1::onPlugStateChange(uint32_t time, UPlug*, int32_t state) {
  getPlug(PN_OUT)->transmitState(time, state);
  if (state == ST_RUN) {
    setProcess<&ug_generic_1_1::processAudio>();
  } else {
    // Restarts the hold count, so the new static value is written out before sleepAfterHold() lets
    // the module sleep.
    resetStaticCount();
    setProcess<&ug_generic_1_1::processStatic>();
  }
}

void ug_generic_1_1::processAudio(int32_t offset, int32_t count) { processSamples(offset, count); }

void ug_generic_1_1::processStatic(int32_t offset, int32_t count) {
  processSamples(offset, count);
  sleepAfterHold(count);
}
