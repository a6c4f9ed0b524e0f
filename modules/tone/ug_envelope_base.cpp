/*
 * Runs a gated list of level segments, splitting each piece at the samples where segments change.
 * Gate edges and finished ramps lead to nextSegment, which picks the segment and leaves an order
 * to ramp or hold in levelStep; the subclass's setupSegment turns that into a routine, and
 * runSegments calls routines until the piece is filled. Clones in steady ramps may be parked in a
 * RampSlot by the lane path, so code that reads or changes a clone's ramp state must call syncRamp
 * first.
 */
#include "modules/tone/ug_envelope_base.h"

#include <cmath>

#include "engine/module.h"
#include "modules/tone/ug_envelope_base_lanes.h"

ug_envelope_base::ug_envelope_base() {
  // segmentRoutine has no initialiser in the class, so it must be set here.
  setSegment<&ug_envelope_base::segmentIdle>();
  selectSegments();
}

float ug_envelope_base::rateToIncrement(float rate, float sampleRate) {
  if (rate != rate) rate = 0.0f;
  // At 5 V (rate 0.5) this is 6000 - 8000 = -2000 timecents, or 2^(-1.667) = 0.315 s for a
  // full-scale move; each further volt doubles the time.
  const double timecents = static_cast<double>(rate) * 10.0 * 12000.0 / 10.0 - 8000.0;
  const float seconds = static_cast<float>(std::exp2(timecents / 1200.0));
  return 1.0f / (seconds * sampleRate);
}

void ug_envelope_base::clampSegmentIndices() {
  if (endSegment < 0) endSegment = 0;
  if (endSegment >= kMaxSegments) endSegment = kMaxSegments - 1;
  // kNoSustain lies outside the segment array, so currentSegment cannot match it and no segment
  // holds for the gate.
  if (sustainSegment < 0 || sustainSegment >= kMaxSegments) sustainSegment = kNoSustain;
  if (currentSegment < 0) currentSegment = 0;
  if (currentSegment >= kMaxSegments) currentSegment = kMaxSegments - 1;
}

void ug_envelope_base::open() {
  syncRamp();
  ug_base::open();
  clampSegmentIndices();
  currentSegment = endSegment;
  levelStep = 0.0f;
  outPlug = findPlugByName(u"Signal Out");
  gatePlug = findPlugByName(u"Gate");
  overallPlug = findPlugByName(u"Overall Level");
  outPlugIndex = outPlug ? outPlug->index : -1;
  gatePlugIndex = gatePlug ? gatePlug->index : -1;
  overallPlugIndex = overallPlug ? overallPlug->index : -1;
  outBuffer = outPlug ? outPlug->getBuffer() : nullptr;
  gateBuffer = gatePlug ? gatePlug->getBuffer() : nullptr;
  overallBuffer = overallPlug ? overallPlug->getBuffer() : nullptr;
  resetStaticCount();
  // Comes last because it reads through the plugs found above; currentSegment at the end with
  // levelStep 0 makes it set up a hold.
  setupSegment();
}

ug_envelope_base::~ug_envelope_base() {
  syncRamp();
  // Other clones may still point to the slot inside this object, so it is released before the
  // memory goes.
  if (rampSlot_.width) LaneSlotHold<RampSlot>::release(&rampSlot_);
}

void ug_envelope_base::resume() {
  // Must precede the resets below: a later hand-back would write the held level over the cleared
  // envLevel.
  syncRamp();
  ug_base::resume();
  envLevel = 0.0f;
  levelStep = 0.0f;
  currentSegment = endSegment;
  gateHigh = false;
  wake();
  scheduleCallback<&ug_envelope_base::readGate>(position);
}

void ug_envelope_base::suspend() {
  syncRamp();
  ug_control::suspend();
}

void ug_envelope_base::close() {
  syncRamp();
  ug_control::close();
}

void ug_envelope_base::handleEvent(TonweaverEvent* event) {
  // Handling an event may read or restart the ramp, so its fields must be current by then.
  syncRamp();
  ug_control::handleEvent(event);
}

void ug_envelope_base::readGate() { onGateChange(gatePlug->currentSample()); }

void ug_envelope_base::onGateChange(float gate) {
  const bool high = gate > 0.0f;
  if (high == gateHigh) return;
  gateHigh = high;
  if (high) {
    if (!released) return;
    // nextSegment steps this to 0; -1 cannot equal sustainSegment, so the sustain test does not
    // stop it.
    currentSegment = -1;
    released = false;
    nextSegment();  // segment 0 starts from the present level
    return;
  }
  if (released) return;
  released = true;
  // A release in the sustain segment plays on through the segments after it; elsewhere it jumps to
  // the end segment. With sustain 2 and end 5, a release in segment 2 goes on to 3, while one in
  // segment 1 sets 4 here and nextSegment makes it 5.
  if (currentSegment != sustainSegment || sustainSegment >= endSegment) {
    currentSegment = static_cast<int16_t>(endSegment - 1);
  }
  nextSegment();
}

void ug_envelope_base::nextSegment() {
  levelStep = 0.0f;
  if (currentSegment < endSegment) {
    // Sustain is left when the gate reads low; otherwise levelStep stays 0 and setupSegment
    // installs a hold for the same segment.
    if (currentSegment != sustainSegment || gatePlug->currentSample() <= 0.0f) {
      ++currentSegment;
      levelStep = 1.0f;
    }
  }
  if (gatePlug->state != ST_RUN) selectSegments();
  setupSegment();
}

// ---------------------------------------------------------------------------- process routines

void ug_envelope_base::runSegments(int32_t offset, int32_t count) {
  while (count > 0) {
    // A routine may return 0 after moving to the next segment; the loop then calls the new routine
    // for the same sample.
    const int32_t n = segmentRoutine(this, offset, count);
    offset += n;
    count -= n;
  }
}

void ug_envelope_base::processSegments(int32_t offset, int32_t count) {
  syncRamp();
  runSegments(offset, count);
}

void ug_envelope_base::selectSegments() {
  setProcess<&ug_envelope_base::processSegments, &ug_envelope_base::processSegmentsLanes<false>,
             &ug_envelope_base::processSegmentsLanes<true>>();
}

namespace {

// Where the last pack of `n` held ramps starts, and its width (see RampSlot).
int32_t last_pack(int32_t n, int32_t& width) {
  // With n = 11 this stops at 8, three ramps left, so the last pack is 4 wide. With n = 13 it
  // steps on to 16, so the last pack is 8 wide and starts at 8.
  int32_t at = 0;
  while (n - at > 4) at += 8;
  if (at < n) {
    width = 4;
    return at;
  }
  width = 8;
  return at - 8;
}

}  // namespace

template struct LaneSlotHold<ug_envelope_base::RampSlot>;

void ug_envelope_base::holdRamps(RampSlot& s, ug_base* const* modules, int32_t n) {
  int32_t least = 0x7fffffff;
  for (int32_t j = 0; j < n; ++j) {
    auto* e = static_cast<ug_envelope_base*>(modules[j]);
    s.members[j] = e;
    s.left[j] = e->samplesLeft;
    if (e->samplesLeft < least) least = e->samplesLeft;
    s.out[j] = e->outBuffer;
    s.value[j] = e->rampValue;
    s.step[j] = e->rampStep;
    s.level[j] = e->envLevel;
    s.levelStep[j] = e->levelStep;
    e->heldIn_.slot = &s;
  }
  int32_t width = 4;
  const int32_t at = last_pack(n, width);
  // The spare lanes repeat the pack's first ramp in full, so they store the same values into the
  // same buffer as that lane.
  for (int32_t k = n; k < at + width; ++k) {
    s.out[k] = s.out[at];
    s.value[k] = s.value[at];
    s.step[k] = s.step[at];
    s.level[k] = s.level[at];
    s.levelStep[k] = s.levelStep[at];
  }
  s.width = n;
  s.ran = 0;
  s.least = least;
}

template <bool Wide>
void ug_envelope_base::runHeld(RampSlot& s, int32_t offset, int32_t count) {
  if constexpr (Wide) {
    rampHeldWide(s, offset, count);
  } else {
    rampHeldFrom(s, 0, offset, count);
  }
  // One count serves the whole group; handBack subtracts it from each clone's samplesLeft at
  // gathering.
  s.ran += count;
}

void ug_envelope_base::rampHeldFrom(RampSlot& s, int32_t at, int32_t offset, int32_t count) {
  for (; s.width - at > 4; at += 8) rampHeld<Lanes8>(s, at, offset, count);
  if (at < s.width) rampHeld<Lanes4>(s, at, offset, count);
}

// A ramp's last sample needs segmentRamp to land on the target, so a kept group must outlast the
// piece. With least = 100 and ran = 64, a piece of 32 runs from the slot, but one of 36 hands the
// ramps back first.
template <bool Wide>
void ug_envelope_base::processSegmentsLanes(ug_base* const* modules, int32_t n, int32_t offset,
                                            int32_t count) {
  auto* lead = static_cast<ug_envelope_base*>(modules[0]);
  RampSlot& slot = lead->rampSlot_;
  // The same group as the last piece's, all still ramping past this one: nothing to gather.
  if (slot.width == n && slot.least - slot.ran > count) {
    uintptr_t diff = 0;
    for (int32_t j = 0; j < n; ++j) {
      diff |=
          reinterpret_cast<uintptr_t>(modules[j]) ^ reinterpret_cast<uintptr_t>(slot.members[j]);
    }
    if (diff == 0) {
      runHeld<Wide>(slot, offset, count);
      return;
    }
  }
  for (int32_t j = 0; j < n; ++j) static_cast<ug_envelope_base*>(modules[j])->syncRamp();
  // The slot may still hold clones that are not in this group, so it is emptied before being
  // filled again.
  if (slot.width) LaneSlotHold<RampSlot>::release(&slot);
  bool allRamps = true;
  for (int32_t j = 0; j < n && allRamps; ++j) {
    auto* e = static_cast<ug_envelope_base*>(modules[j]);
    allRamps = e->isSegment<&ug_envelope_base::segmentRamp>() && e->samplesLeft > count;
  }
  if (allRamps) {
    holdRamps(slot, modules, n);
    runHeld<Wide>(slot, offset, count);
    return;
  }
  ug_base* ramps[kLaneGroupMax];
  int32_t r = 0;
  for (int32_t j = 0; j < n; ++j) {
    auto* e = static_cast<ug_envelope_base*>(modules[j]);
    // A ramp that ends inside the piece (or on its last sample) goes on to its target and the
    // next segment: that clone runs alone.
    if (e->isSegment<&ug_envelope_base::segmentRamp>() && e->samplesLeft > count) {
      ramps[r++] = e;
    } else {
      e->processSegments(offset, count);
    }
  }
  if (r == 0) return;
  if constexpr (Wide) {
    rampLanesWide(ramps, r, offset, count);
  } else {
    rampLanes(ramps, r, offset, count);
  }
}

void ug_envelope_base::rampLanes(ug_base* const* ramps, int32_t n, int32_t offset, int32_t count) {
  for_each_lane_pack<8>(ramps, n, [&]<typename V>(ug_base* const* pack, int32_t lanes) {
    rampPack<V>(pack, lanes, offset, count);
  });
}

void ug_envelope_base::processGateScan(int32_t offset, int32_t count) {
  syncRamp();
  const float* gate = gateBuffer;
  const int32_t end = offset + count;
  int32_t i = offset;
  while (i < end) {
    const int32_t start = i;
    // These tests match the one in onGateChange, NaN counting as low in both, so each stop is a
    // real edge and the scan moves on.
    if (gateHigh) {
      while (i < end && gate[i] > 0.0f) ++i;
    } else {
      while (i < end && !(gate[i] > 0.0f)) ++i;
    }
    // Run up to the edge first, so that position stands on the edge when the next segment is
    // announced. A gate rising at sample 20 of 64 gives stretches of 20 and 44; an edge on the
    // first sample gives an empty one.
    runSegments(start, i - start);
    if (i < end) onGateChange(gate[i]);
  }
}

// ---------------------------------------------------------------------------- segment routines

int32_t ug_envelope_base::segmentIdle(int32_t offset, int32_t count) {
  position += static_cast<uint32_t>(count);
  return count;
}

int32_t ug_envelope_base::segmentHold(int32_t offset, int32_t count) {
  const float v = heldOverall * envLevel;
  float* out = outBuffer + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = v;
  if (holdCounted(count)) {
    setSegment<&ug_envelope_base::segmentIdle>();
    // A streaming gate must still be scanned for edges, so the module sleeps only without one.
    if (gatePlug->state != ST_RUN) setProcess<&ug_base::processSleep>();
  }
  position += static_cast<uint32_t>(count);
  return count;
}

int32_t ug_envelope_base::segmentFollowLevel(int32_t offset, int32_t count) {
  const float* lvl = levelBuffer + offset;
  const float* overall = overallBuffer + offset;
  float* out = outBuffer + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = lvl[i] * overall[i];
  // Keeps the last level so that the next ramp starts from it; count must be at least 1, which
  // runSegments ensures.
  envLevel = lvl[count - 1];
  position += static_cast<uint32_t>(count);
  return count;
}

int32_t ug_envelope_base::segmentScaleOverall(int32_t offset, int32_t count) {
  const float* overall = overallBuffer + offset;
  float* out = outBuffer + offset;
  const float e = envLevel;
  for (int32_t i = 0; i < count; ++i) out[i] = overall[i] * e;
  position += static_cast<uint32_t>(count);
  return count;
}

int32_t ug_envelope_base::segmentRamp(int32_t offset, int32_t count) {
  const int32_t n = count < samplesLeft ? count : samplesLeft;
  samplesLeft -= n;
  // The unscaled level is kept beside rampValue because setupSegment measures a new ramp's
  // distance from it.
  envLevel += static_cast<float>(n) * levelStep;
  float* out = outBuffer + offset;
  float v = rampValue;
  const float step = rampStep;
  for (int32_t i = 0; i < n; ++i) {
    v += step;
    out[i] = v;
  }
  rampValue = v;
  if (samplesLeft == 0 && count != 0) {
    // The end takes two calls. With 10 samples left and 64 asked, the first writes 10 and returns
    // 10; the second finds none left, moves to the next segment and returns 0, so the new segment
    // starts at sample 10.
    if (n == 0) {
      nextSegment();
      return 0;
    }
    envLevel = segmentTarget;
    out[n - 1] = segmentTarget * heldOverall;  // the ramp ends exactly on its target
  }
  position += static_cast<uint32_t>(n);
  return n;
}

int32_t ug_envelope_base::segmentRampOverall(int32_t offset, int32_t count) {
  const int32_t n = count < samplesLeft ? count : samplesLeft;
  samplesLeft -= n;
  const float* overall = overallBuffer + offset;
  float* out = outBuffer + offset;
  float e = envLevel;
  const float step = levelStep;
  for (int32_t i = 0; i < n; ++i) {
    // The level is stepped unscaled here because the overall input may differ at each sample.
    e += step;
    out[i] = e * overall[i];
  }
  envLevel = e;
  if (samplesLeft == 0 && count != 0) {
    if (n == 0) {
      nextSegment();
      return 0;
    }
    envLevel = segmentTarget;
    out[n - 1] = segmentTarget * overall[n - 1];
  }
  position += static_cast<uint32_t>(n);
  return n;
}

int32_t ug_envelope_base::segmentRampRate(int32_t offset, int32_t count) {
  const float* rate = rateBuffer + offset;
  const float* overall = overallBuffer + offset;
  float* out = outBuffer + offset;
  const float sampleRate = getSampleRate();
  const float target = segmentTarget;
  float e = envLevel;
  // With a streaming rate the length is unknown, so each sample is tested against the target. An
  // equal level takes the falling branch and finishes on its first sample.
  if (target - e > 0.0f) {
    for (int32_t i = 0; i < count; ++i) {
      e += rateToIncrement(rate[i], sampleRate);
      if (e >= target) {
        envLevel = target;
        out[i] = target * overall[i];
        // envLevel and position are set before nextSegment, which starts the new ramp from that
        // level and announces it at that sample.
        position += static_cast<uint32_t>(i);
        nextSegment();  // the next segment rewrites sample i
        return i;
      }
      out[i] = e * overall[i];
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      e -= rateToIncrement(rate[i], sampleRate);
      if (e <= target) {
        envLevel = target;
        out[i] = target * overall[i];
        position += static_cast<uint32_t>(i);
        nextSegment();
        return i;
      }
      out[i] = e * overall[i];
    }
  }
  envLevel = e;
  position += static_cast<uint32_t>(count);
  return count;
}

int32_t ug_envelope_base::segmentRampRateLevel(int32_t offset, int32_t count) {
  const float* rate = rateBuffer + offset;
  const float* lvl = levelBuffer + offset;
  const float* overall = overallBuffer + offset;
  float* out = outBuffer + offset;
  const float sampleRate = getSampleRate();
  float e = envLevel;
  // The direction is fixed for this call while the target moves. Rising from 0.3, an input that
  // drops to 0.2 counts as reached, and the level takes the value 0.2.
  const bool up = lvl[0] - e > 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    const float target = lvl[i];
    bool reached;
    if (up) {
      e += rateToIncrement(rate[i], sampleRate);
      reached = e >= target;
    } else {
      e -= rateToIncrement(rate[i], sampleRate);
      reached = e <= target;
    }
    if (reached) {
      envLevel = target;
      segmentTarget = target;
      out[i] = target * overall[i];
      position += static_cast<uint32_t>(i);
      nextSegment();
      return i;
    }
    out[i] = e * overall[i];
  }
  envLevel = e;
  position += static_cast<uint32_t>(count);
  return count;
}
