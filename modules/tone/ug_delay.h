#pragma once
// "Delay": a ring-buffer delay line with feedback. "Delay Time (secs)" sets the buffer length N
// (the longest delay, at most ten seconds); "Modulation" moves the read position inside it:
// the delay is (m + 1 - modulationOffset) x N samples for a modulation sample m (1.0 = 10 V),
// from no delay at -5 V to N - 1 samples at +5 V, read with linear interpolation when
// "Interpolate Output" is set. The last output sample is fed back, scaled by "Feedback".
//
// Eight process routines, one per combination of interpolation, streaming modulation and
// streaming feedback, keep the per-sample loop free of mode tests. With a static input the line
// runs inside a silence watch and sleeps once it has produced one buffer length of exact
// zeros. The line is allocated when the graph opens; a later delay time that needs a longer
// line is the only allocation the module makes on the audio thread, and the driver counts it.
// Audio thread (open on the building thread).

#include <cstdint>
#include <memory>

#include "engine/module.h"

class ug_delay : public ug_base {
 public:
  enum Pin : int32_t {
    PN_IN,
    PN_MODULATION,
    PN_OUT,
    PN_DELAY_TIME,
    PN_INTERPOLATE,
    PN_FEEDBACK,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_delay();
  ~ug_delay() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The line's length in samples, and the integer and fractional read offsets in force.
  int32_t bufferLength() const { return bufferSize; }
  int32_t readOffsetSamples() const { return readOffset; }
  float readFraction() const { return delayFraction; }

 protected:
  // Members bound to pins (the tables of "Delay" and "Delay2" name them).
  float* in_ = nullptr;
  float* modulation_ = nullptr;
  float* out_ = nullptr;
  float delayTime = 0.25f;  // seconds
  bool interpolate = false;
  float* feedback_ = nullptr;
  float modulationOffset = 0.5f;

 private:
  // The delay time the graph opens with: the value its source holds (its event follows).
  float delayTimeAtOpen() const;
  // A line of trunc(sample rate x seconds) samples, at least 1 and at most ten seconds, silent.
  void allocateBuffer(float seconds);
  // Integer offset floor(d) clamped to 1..N and fraction d - floor(d) for
  // d = (modulationOffset - m) x N.
  void setModulation(float m);
  // The routine for the present interpolation and the stream states of Modulation and Feedback.
  // Installs it and answers it.
  ProcessFn chooseRoutine();
  // Sample by sample (the modulated routines, and very short delays).
  template <bool Interpolate, bool Modulated, bool StreamingFeedback>
  void processLine(int32_t offset, int32_t count);
  // A fixed read offset: stretches read, then written, without a recurrence.
  template <bool Interpolate, bool StreamingFeedback>
  void processFixed(int32_t offset, int32_t count);
  void processSilenceWatch(int32_t offset, int32_t count);

  float delayFraction = 0.0f;
  int32_t writeIndex = 0;
  int32_t bufferSize = 0;
  int32_t capacity = 0;
  std::unique_ptr<float[]> delayBuffer;
  int32_t readOffset = 1;
  float feedbackGain = 0.0f;
  ProcessFn watchedRoutine = nullptr;
  float lastOutput = 0.0f;
};

ug_base* create_ug_delay();
