/*
 * Turns value changes into ramps written straight into a plug's sample buffer. setValue only
 * prepares the steps; process then writes the samples, piece by piece, until the target is
 * reached. attachPlug must come first, since the others use the plug and its buffer.
 */
#include "engine/smart_output.h"

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"

smart_output::smart_output(int32_t mode, int32_t defaultSamples)
    : defaultSamples(defaultSamples), mode(mode) {}

int32_t smart_output::subBlockSize() const { return plug->owner->getSubBlockSize(); }

void smart_output::attachPlug(UPlug* p) {
  plug = p;
  buffer = p->getBuffer();
  staticCount = subBlockSize();
  target = 1.0f;  // so that the move to 0 is not skipped
  setValue(0, 0.0f, 0);
}

void smart_output::setValue(uint32_t time, float v, int32_t n) {
  // Only an output at rest skips an equal target; a moving one starts a new ramp from where it is.
  if (v == target && isStatic) return;
  isStatic = 0;
  if (n < 1 || mode == JUMP) n = 1;
  if (mode == CUBIC && n > 1) {
    setCubicRamp(v, n);
  } else {
    // From 0 to 1 over 4 samples, step1 is 0.25 and the output is 0.25, 0.5, 0.75, 1.
    rampRemaining = n - 1;
    step1 = (v - value) / static_cast<float>(n);
    step2 = step3 = 0.0f;
    target = v;
    rampValue = value + step1;
  }
  if (n > 1) plug->transmitState(time, ST_RUN);
}

// Forward differences of 3t² - 2t³, so each sample costs three additions; 0 to 1 over 4 samples
// gives 0.15625, 0.5, 0.84375, 1.
void smart_output::setCubicRamp(float v, int32_t n) {
  const float d = v - value;
  const float nf = static_cast<float>(n);
  const float n3 = nf * nf * nf;
  rampRemaining = n - 1;
  step3 = -12.0f * d / n3;
  const float f = (3.0f * nf - 2.0f) * d / n3;
  const float c = 6.0f * (nf - 2.0f) * d / n3;
  rampValue = value + f;
  step1 = f + c;
  step2 = step3 + c;
  target = v;
}

void smart_output::resetStaticCount() {
  if (staticCount > 0) staticCount = subBlockSize();
}

void smart_output::process(int32_t offset, int32_t count, bool& maySleep) {
  if (isStatic) {
    // After arrival, one more sub-block of constant samples replaces older ramp samples still in
    // the buffer.
    if (staticCount > 0) {
      const int32_t n = count < staticCount ? count : staticCount;
      for (int32_t i = 0; i < n; ++i) buffer[offset + i] = value;
      staticCount -= count;
      maySleep = false;
    }
    return;
  }
  maySleep = false;
  runRamp(offset, count);
}

void smart_output::runRamp(int32_t offset, int32_t count) {
  float* b = buffer + offset;
  for (int32_t i = 0; i < count; ++i) {
    b[i] = rampValue;
    if (--rampRemaining < 0) {
      // Storing the target itself drops the rounding error the additions gathered.
      b[i] = target;
      value = rampValue = target;
      TwAudioMaster* m = plug->owner->master;
      plug->transmitState(m->subBlockStart + static_cast<uint32_t>(offset + i), ST_STATIC);
      for (int32_t j = i + 1; j < count; ++j) b[j] = target;
      isStatic = 1;
      staticCount = subBlockSize();
      return;
    }
    rampValue += step1;
    step1 += step2;
    step2 += step3;
  }
  value = rampValue;
}
