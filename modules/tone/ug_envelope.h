#pragma once
// Envelopes whose segments take their rate, and optionally their target level, from input
// plugs ("ADSR", "8 Stage Env"). A segment without a level plug ramps to a fixed level; the end
// segment always ramps to 0. Audio thread.

#include <cstdint>

#include "modules/tone/ug_envelope_base.h"

class ug_envelope : public ug_envelope_base {
 public:
  ~ug_envelope() override = default;

  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void setupSegment() override;

 protected:
  float fixedLevel[kMaxSegments] = {};
  UPlug* ratePlug[kMaxSegments] = {};
  UPlug* levelPlug[kMaxSegments] = {};
};
