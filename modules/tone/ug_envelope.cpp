/*
 * Turns the plugs of the current segment into a target, a segment routine and an output state.
 * onPlugStateChange hands gate changes to the base and reruns setupSegment when the running
 * segment uses the changed plug. setupSegment reads levelStep as an order, 0 to hold and non-zero
 * to ramp; for a ramp at a static rate it then stores the real step there.
 */
#include "modules/tone/ug_envelope.h"

#include <cmath>

#include "engine/module.h"

void ug_envelope::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  syncRamp();
  if (plug == gatePlug) {
    if (state == ST_RUN) {
      setProcess<&ug_envelope::processGateScan>();
      return;
    }
    onGateChange(plug->currentSample());
    // An edge has already replaced the scan through nextSegment; without one it is still
    // installed, and setupSegment swaps it out.
    if (isProcess<&ug_envelope::processGateScan>()) setupSegment();
    return;
  }
  if (levelStep == 0.0f && currentSegment >= endSegment) return;  // idle
  if (plug == overallPlug || plug == ratePlug[currentSegment] ||
      plug == levelPlug[currentSegment]) {
    setupSegment();
  }
}

void ug_envelope::setupSegment() {
  const int32_t seg = currentSegment;
  // The end segment ramps to 0 whatever its level pin says.
  UPlug* level = seg == endSegment ? nullptr : levelPlug[seg];
  UPlug* rate = ratePlug[seg];
  if (seg == endSegment) {
    segmentTarget = 0.0f;
  } else if (level) {
    segmentTarget = level->currentSample();
  } else {
    segmentTarget = fixedLevel[seg];
  }
  // segmentHold may have put the module to sleep, so the process routine is installed again.
  if (gatePlug->state == ST_RUN) {
    setProcess<&ug_envelope::processGateScan>();
  } else {
    selectSegments();
  }
  const bool levelRuns = level && level->state == ST_RUN;
  const bool overallRuns = overallPlug->state == ST_RUN;
  int32_t outState = ST_RUN;
  if (levelStep == 0.0f) {
    if (levelRuns) {
      levelBuffer = level->getBuffer();
      setSegment<&ug_envelope::segmentFollowLevel>();
    } else if (overallRuns && seg == sustainSegment) {
      setSegment<&ug_envelope::segmentScaleOverall>();
    } else {
      // At the end segment the level is 0, so a streaming overall input needs no routine of its
      // own there.
      heldOverall = overallPlug->currentSample();
      envLevel = segmentTarget;
      setSegment<&ug_envelope::segmentHold>();
      resetStaticCount();
      outState = ST_STATIC;
    }
  } else if (levelRuns) {
    levelBuffer = level->getBuffer();
    rateBuffer = rate ? rate->getBuffer() : nullptr;
    setSegment<&ug_envelope::segmentRampRateLevel>();
  } else if (rate && rate->state == ST_RUN) {
    rateBuffer = rate->getBuffer();
    setSegment<&ug_envelope::segmentRampRate>();
  } else {
    if (overallRuns) {
      setSegment<&ug_envelope::segmentRampOverall>();
    } else {
      setSegment<&ug_envelope::segmentRamp>();
    }
    const float distance = segmentTarget - envLevel;
    const float step = rateToIncrement(rate ? rate->currentSample() : 0.0f, getSampleRate());
    levelStep = std::copysign(step, distance);
    const float steps = distance / levelStep;
    // Distance -0.5 with a step of 1/512 gives 256 samples. A zero distance or a non-finite
    // quotient becomes a one-sample ramp, which still lands on the target.
    samplesLeft = std::isfinite(steps) ? truncate_to_int(steps) : 0;
    if (samplesLeft < 1) samplesLeft = 1;
    heldOverall = overallPlug->currentSample();
    // Scaled by the overall level in advance; a change on that plug runs setupSegment again.
    rampStep = heldOverall * levelStep;
    rampValue = heldOverall * envLevel;
  }
  outPlug->transmitState(position, outState);
}
