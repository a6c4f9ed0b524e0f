#pragma once
// Drives one audio output towards new values: a jump, a straight line or a cubic curve over a
// number of samples. Announces ST_RUN while moving and ST_STATIC at the sample where it arrives,
// and tells its module when the output has been constant for a whole sub-block so that the
// module may sleep. Audio thread.

#include <cstdint>

class UPlug;

class smart_output {
 public:
  enum Mode : int32_t { JUMP = 0, LINEAR = 1, CUBIC = 2 };

  smart_output(int32_t mode, int32_t defaultSamples);

  // Binds the output plug; the output then writes 0 and announces ST_STATIC at its first
  // processed sample.
  void attachPlug(UPlug* plug);
  void setValue(uint32_t time, float v, int32_t samples);
  void setValueDefault(uint32_t time, float v) { setValue(time, v, defaultSamples); }
  void setCubicRamp(float v, int32_t samples);
  // Writes `count` samples from `offset`; clears `maySleep` unless the output has been constant
  // for a whole sub-block.
  void process(int32_t offset, int32_t count, bool& maySleep);
  void resetStaticCount();

  float value = 0.0f;
  UPlug* plug = nullptr;
  int32_t defaultSamples;
  int32_t mode;
  int32_t staticCount = 0;
  float* buffer = nullptr;
  uint8_t isStatic = 1;
  float step1 = 0.0f;
  float step2 = 0.0f;
  float step3 = 0.0f;
  float rampValue = 0.0f;
  int32_t rampRemaining = 0;
  float target = 0.0f;

 private:
  void runRamp(int32_t offset, int32_t count);
  int32_t subBlockSize() const;
};
