#include "modules/tone/ug_envelope_ms.h"

#include <cmath>
#include <limits>

TW_REGISTER_AUDIO_MODULE(u"Multistage Env", ug_envelope_ms);

ug_base* create_ug_envelope_ms() { return new ug_envelope_ms; }

constexpr PinTable<ug_envelope_ms::PN_COUNT> ug_envelope_ms::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_envelope_ms::gate_>(PN_GATE, u"Gate", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
                                  u"Triggers the Attack phase when greater then 0 V "),
      pin<&ug_envelope_ms::overall_>(
          PN_OVERALL, u"Overall Level", DR_IN, u"10", u"", PF_NONLINEAR_INPUT,
          u"Controls the overall output level.  Handy for adding Velocity sensitivity"),
      pin<&ug_envelope_ms::out_>(PN_OUT, u"Signal Out", DR_OUT, u"0"),
      pin<&ug_control::ignoreProgramChange>(
          PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change", DR_IN, u"0", u"", PF_MINIMISED,
          u"Prevents this control responding to patch changes from 'Patch Select' module"),
      unbound_pin(PN_SHAPE, DT_STRING, u"Shape", DR_OUT, u"", u"",
                  PF_PARAMETER | PF_GUI | PF_PRIVATE)
          .parameter(0),
  });
}
PinList ug_envelope_ms::pinList() const { return pin_list<&ug_envelope_ms::pinTable>(); }

namespace {

// The table of a module whose document has published none: the closing entry alone, so the
// envelope rests at 0 V.
constexpr ms_segment kNoTable[1] = {{0.0f, 10.0f, kEnvSegmentLast}};

}  // namespace

ug_envelope_ms::ug_envelope_ms() : segmentArray(kNoTable) {
  setSegment<&ug_envelope_ms::segmentHold>();
}

ug_envelope_ms::~ug_envelope_ms() {
  if (source_ && segmentRecord) source_->release(segmentRecord);
}

void ug_envelope_ms::loadSegments() {
  if (segmentRecord) source_->release(segmentRecord);
  segmentRecord = source_ ? source_->acquireNewest() : nullptr;
  int32_t size = 1;
  segmentArray = kNoTable;
  if (segmentRecord && segmentRecord->size() > 0) {
    segmentArray = segmentRecord->segments();
    size = segmentRecord->size();
  }
  // Indices are 16-bit: a longer table ends at the last index they reach.
  const int32_t limit = std::min(size, static_cast<int32_t>(std::numeric_limits<int16_t>::max()));
  int32_t sustain = -1;
  int32_t end = limit - 1;
  for (int32_t i = 0; i < limit; ++i) {
    if (segmentArray[i].kind == kEnvSegmentLast) {
      end = i;
      break;
    }
    if (segmentArray[i].kind == kEnvSegmentSustain) sustain = i;
  }
  endSegment = static_cast<int16_t>(end);
  segmentCount = static_cast<int16_t>(end + 1);
  sustainSegment = static_cast<int16_t>(sustain < 0 ? end : sustain);
}

void ug_envelope_ms::onUiNotify(int32_t code, int32_t value) {
  syncRamp();
  if (code == UN_SEGMENTS_CHANGED) {
    onSegmentsChanged();
  } else {
    ug_envelope_base::onUiNotify(code, value);
  }
}

void ug_envelope_ms::onSegmentsChanged() {
  loadSegments();
  if (currentSegment > endSegment) currentSegment = endSegment;
  if (currentSegment == sustainSegment && currentSegment >= 0 &&
      segmentArray[currentSegment].level != segmentTarget) {
    levelStep = 1.0f;  // a new ramp to the new level
    if (gatePlug->state == ST_RUN) {
      setProcess<&ug_envelope_ms::processGateScan>();
    } else {
      selectSegments();
    }
  }
  // An envelope resting at 0 after its end is left alone.
  if (currentSegment < endSegment || envLevel != 0.0f) setupSegment();
}

void ug_envelope_ms::open() {
  if (!source_ && getCloneOriginal() != this) {
    source_ = static_cast<ug_envelope_ms*>(getCloneOriginal())->source_;
  }
  // A clone has its original's document link.
  if (!source_) source_ = documentRole<IEnvSegmentSource>();
  ug_envelope_base::open();
  levelStep = 0.0f;
  currentSegment = -1;
  loadSegments();
  currentSegment = static_cast<int16_t>(endSegment + 1);  // idle
  setupSegment();
}

void ug_envelope_ms::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  syncRamp();
  if (plug == gatePlug) {
    if (state == ST_RUN) {
      setProcess<&ug_envelope_ms::processGateScan>();
    } else {
      selectSegments();
      onGateChange(plug->currentSample());
    }
  }
  setupSegment();
}

void ug_envelope_ms::setupSegment() {
  // The routine that runs the segment: a module woken from sleep by any input runs again.
  if (gatePlug->state == ST_RUN) {
    setProcess<&ug_envelope_ms::processGateScan>();
  } else {
    selectSegments();
  }
  const bool overallRuns = overallPlug->state == ST_RUN;
  int32_t outState = ST_RUN;
  if (levelStep != 0.0f && currentSegment >= 0 && currentSegment <= endSegment) {
    const ms_segment& s = segmentArray[currentSegment];
    if (overallRuns) {
      setSegment<&ug_envelope_ms::segmentRampOverall>();
    } else {
      setSegment<&ug_envelope_ms::segmentRamp>();
      heldOverall = overallPlug->currentSample();
      rampValue = heldOverall * envLevel;
    }
    segmentTarget = s.level;
    const float distance = segmentTarget - envLevel;
    float step = s.rate / getSampleRate();
    if (step > 0.0f) {
      const float steps = std::fabs(distance) / step;
      samplesLeft = std::isfinite(steps) ? truncate_to_int(steps) : 0;
      if (samplesLeft < 1) samplesLeft = 1;
    } else {
      // Rate 0 (or not a number): the segment completes in one sample. The step stays non-zero,
      // since a zero step means "hold" between segments.
      samplesLeft = 1;
      step = std::numeric_limits<float>::min();
    }
    levelStep = std::copysign(step, distance);
    rampStep = levelStep * heldOverall;
  } else {
    levelStep = 0.0f;
    if (overallRuns) {
      setSegment<&ug_envelope_ms::segmentScaleOverall>();
    } else {
      // A static overall level set while holding applies at once, as in the other envelopes.
      heldOverall = overallPlug->currentSample();
      setSegment<&ug_envelope_ms::segmentHold>();
      resetStaticCount();
      outState = ST_STATIC;
    }
  }
  outPlug->transmitState(position, outState);
}

void ug_envelope_ms::nextSegment() {
  levelStep = 0.0f;
  if (currentSegment != endSegment) {
    if (currentSegment != sustainSegment || gatePlug->currentSample() <= 0.0f) {
      ++currentSegment;
      levelStep = 1.0f;
    }
  }
  if (gatePlug->state != ST_RUN) selectSegments();
  setupSegment();
}
