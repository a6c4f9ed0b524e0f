#include "modules/tone/ug_delay.h"

#include <algorithm>
#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Delay", ug_delay,
                         {.nameId = 417, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_delay() { return new ug_delay; }

constexpr PinTable<ug_delay::PN_COUNT> ug_delay::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_delay::in_>(PN_IN, u"Signal In", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin<&ug_delay::modulation_>(PN_MODULATION, u"Modulation", DR_IN, u"5", u"5,-5,5,-5",
                                  PF_NONLINEAR_INPUT,
                                  u"Varies the delay time dynamically ( -5V to +5V )"),
      pin<&ug_delay::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
      pin<&ug_delay::delayTime>(PN_DELAY_TIME, u"Delay Time (secs)", DR_IN, u"0.25", u"",
                                PF_MINIMISED,
                                u"Max delay time in Seconds. Limited to maximum 10s."),
      pin<&ug_delay::interpolate>(
          PN_INTERPOLATE, u"Interpolate Output", DR_IN, u"0", u"", PF_MINIMISED,
          u"Provides smoother modulation of delay time, but increases CPU load"),
      pin<&ug_delay::feedback_>(PN_FEEDBACK, u"Feedback", DR_IN, u"0", u"10,0,10,0",
                                PF_NONLINEAR_INPUT),
  });
}
PinList ug_delay::pinList() const { return pin_list<&ug_delay::pinTable>(); }

ug_delay::ug_delay() = default;

float ug_delay::delayTimeAtOpen() const {
  const UPlug* p = getPlug(PN_DELAY_TIME);
  if (p && !p->links.empty()) {
    const UPlug* source = p->links.front()->from;
    if (source->value && source->datatype == DT_FLOAT) return source->valueAs<float>();
  }
  return delayTime;
}

void ug_delay::allocateBuffer(float seconds) {
  const float rate = getSampleRate();
  // Clamped before the conversion, so that NaN, negative and huge times are defined.
  float samples = rate * seconds;
  if (!(samples >= 0.0f)) samples = 0.0f;
  int32_t n;
  if (samples > rate * 10.0f) {
    n = static_cast<int32_t>(std::floor(rate)) * 10;
  } else {
    n = static_cast<int32_t>(samples);
  }
  if (n < 1) n = 1;
  if (n > capacity) {
    // After the graph has opened this runs on the audio thread: count it.
    if (flags & UG_FLAG_OPEN) countLateAllocation();
    delayBuffer.reset(new float[static_cast<size_t>(n)]);
    capacity = n;
  }
  bufferSize = n;
  std::fill_n(delayBuffer.get(), n, 0.0f);
  writeIndex = 0;
}

void ug_delay::setModulation(float m) {
  const float d = (modulationOffset - m) * static_cast<float>(bufferSize);
  const float whole = std::floor(d);
  float fraction = d - whole;
  if (fraction != fraction) fraction = 0.0f;  // an infinite or NaN offset
  delayFraction = fraction;
  // The integer part is clamped (NaN too) before it becomes an integer; the fraction is kept.
  if (!(whole >= 1.0f)) {
    readOffset = 1;
  } else if (whole >= static_cast<float>(bufferSize)) {
    readOffset = bufferSize;
  } else {
    readOffset = static_cast<int32_t>(whole);
  }
}

void ug_delay::open() {
  if (!delayBuffer) allocateBuffer(delayTimeAtOpen());  // before open: not counted
  ug_base::open();
  getPlug(PN_OUT)->transmitState(position, ST_RUN);
  setModulation(getPlug(PN_MODULATION)->currentSample());
  watchedRoutine = chooseRoutine();
  resetStaticCount(bufferSize);
  setProcess<&ug_delay::processSilenceWatch>();
}

void ug_delay::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  const int32_t index = plug->index;
  if (index == PN_DELAY_TIME) {
    allocateBuffer(delayTime);  // the line restarts silent
    setModulation(getPlug(PN_MODULATION)->currentSample());
    return;
  }
  if (index == PN_FEEDBACK) {
    feedbackGain = getPlug(PN_FEEDBACK)->currentSample();
  } else if (index == PN_MODULATION) {
    setModulation(getPlug(PN_MODULATION)->currentSample());
  }
  const ProcessFn routine = chooseRoutine();
  if (index == PN_IN) {
    resetStaticCount(bufferSize);
    getPlug(PN_OUT)->transmitState(time, ST_RUN);
  }
  if (getPlug(PN_IN)->state != ST_RUN) {
    watchedRoutine = routine;
    setProcess<&ug_delay::processSilenceWatch>();
  }
}

ug_base::ProcessFn ug_delay::chooseRoutine() {
  const bool modulated = getPlug(PN_MODULATION)->state == ST_RUN;
  const bool streamingFeedback = getPlug(PN_FEEDBACK)->state == ST_RUN;
  const int32_t routine = (interpolate ? 4 : 0) + (modulated ? 2 : 0) + (streamingFeedback ? 1 : 0);
  switch (routine) {
    case 0: setProcess<&ug_delay::processFixed<false, false>>(); break;
    case 1: setProcess<&ug_delay::processFixed<false, true>>(); break;
    case 2: setProcess<&ug_delay::processLine<false, true, false>>(); break;
    case 3: setProcess<&ug_delay::processLine<false, true, true>>(); break;
    case 4: setProcess<&ug_delay::processFixed<true, false>>(); break;
    case 5: setProcess<&ug_delay::processFixed<true, true>>(); break;
    case 6: setProcess<&ug_delay::processLine<true, true, false>>(); break;
    default: setProcess<&ug_delay::processLine<true, true, true>>(); break;
  }
  return currentProcess();
}

// One step per sample: write the input plus the fed-back last output, read readOffset places
// ahead of the write position (the sample written N - readOffset steps earlier), optionally
// blended with the next place by the fraction. A non-finite result is replaced by 0, so that a
// NaN or an overflow that reached the line does not circulate in it for ever.
template <bool Interpolate, bool Modulated, bool StreamingFeedback>
void ug_delay::processLine(int32_t offset, int32_t count) {
  float* const line = delayBuffer.get();
  const int32_t n = bufferSize;
  const float* in = in_ + offset;
  const float* modulation = modulation_ + offset;
  const float* feedback = feedback_ + offset;
  float* out = out_ + offset;
  const float gain = feedbackGain;
  int32_t w = writeIndex;
  float last = lastOutput;
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (Modulated) setModulation(modulation[i]);
    const float f = StreamingFeedback ? feedback[i] : gain;
    line[w] = in[i] + f * last;
    int32_t r = w + readOffset;
    if (r >= n) r -= n;
    float y;
    if constexpr (Interpolate) {
      int32_t next = r + 1;
      if (next == n) next = 0;
      const float fraction = delayFraction;
      y = line[r] * (1.0f - fraction) + line[next] * fraction;
    } else {
      y = line[r];
    }
    y = flush_denormal(y);
    if (!(std::fabs(y) <= 3.4e38f)) y = 0.0f;
    out[i] = y;
    last = y;
    if (++w == n) w = 0;
  }
  writeIndex = w;
  lastOutput = last;
}

// With the read offset fixed over the run, a stretch in which neither position wraps and no read
// meets a position written in the same stretch (it is at most the delay long) can be read whole
// first and written whole after: each written sample takes the fed-back output of the sample
// before it, already read. Both loops are free of a recurrence. Short delays go sample by sample.
template <bool Interpolate, bool StreamingFeedback>
void ug_delay::processFixed(int32_t offset, int32_t count) {
  const int32_t n = bufferSize;
  const int32_t ahead = readOffset;
  // Steps from a position's write to its last read.
  const int32_t gap = n - ahead - (Interpolate ? 1 : 0);
  if (gap < 16) {
    processLine<Interpolate, false, StreamingFeedback>(offset, count);
    return;
  }
  float* const line = delayBuffer.get();
  const float fraction = delayFraction;
  const float keep = 1.0f - fraction;
  const float gain = feedbackGain;
  const float* in = in_ + offset;
  const float* feedback = feedback_ + offset;
  float* out = out_ + offset;
  int32_t w = writeIndex;
  float last = lastOutput;
  while (count > 0) {
    int32_t r = w + ahead;
    if (r >= n) r -= n;
    int32_t len = std::min(std::min(count, n - w), std::min(gap, n - r - (Interpolate ? 1 : 0)));
    if (len <= 0) {
      // The interpolated read's second position wraps: this sample the plain way.
      writeIndex = w;
      lastOutput = last;
      processLine<Interpolate, false, StreamingFeedback>(static_cast<int32_t>(out - out_), 1);
      w = writeIndex;
      last = lastOutput;
      ++in;
      ++feedback;
      ++out;
      --count;
      continue;
    }
    const float* src = line + r;
    for (int32_t i = 0; i < len; ++i) {
      float y = Interpolate ? src[i] * keep + src[i + 1] * fraction : src[i];
      y = flush_denormal(y);
      out[i] = std::fabs(y) <= 3.4e38f ? y : 0.0f;
    }
    float* dst = line + w;
    dst[0] = in[0] + (StreamingFeedback ? feedback[0] : gain) * last;
    for (int32_t i = 1; i < len; ++i) {
      dst[i] = in[i] + (StreamingFeedback ? feedback[i] : gain) * out[i - 1];
    }
    last = out[len - 1];
    w += len;
    if (w == n) w = 0;
    in += len;
    feedback += len;
    out += len;
    count -= len;
  }
  writeIndex = w;
  lastOutput = last;
}

void ug_delay::processSilenceWatch(int32_t offset, int32_t count) {
  watchedRoutine(this, offset, count);
  const float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    if (out[i] != 0.0f) {
      resetStaticCount(bufferSize);
      return;
    }
  }
  if (holdCounted(count)) {
    setProcess<&ug_base::processSleep>();
    getPlug(PN_OUT)->transmitState(position + static_cast<uint32_t>(count), ST_STATIC);
  }
}
