#include "modules/tone/ug_8_stage.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"8 Stage Env", ug_8_stage);

ug_base* create_ug_8_stage() { return new ug_8_stage; }

ug_8_stage::ug_8_stage() {
  // The pin defaults, until the pins deliver their values.
  sustainSegment = 2;
  endSegment = 4;
}

ug_base* ug_8_stage::create() { return create_ug_8_stage(); }

void ug_8_stage::listPins(InterfaceObjectArray& list) {
  static const char16_t* const kRateNames[kMaxSegments] = {
      u"Rate 0", u"Rate 1", u"Rate 2", u"Rate 3", u"Rate 4", u"Rate 5", u"Rate 6", u"Rate 7"};
  static const char16_t* const kLevelNames[kMaxSegments] = {u"Level 0", u"Level 1", u"Level 2",
                                                            u"Level 3", u"Level 4", u"Level 5",
                                                            u"Level 6", u"Level 7"};
  static const char16_t* const kRateDefaults[kMaxSegments] = {u"2", u"5", u"6", u"3",
                                                              u"6", u"6", u"6", u"6"};
  static const char16_t* const kLevelDefaults[kMaxSegments] = {u"10", u"6", u"8", u"2",
                                                               u"0",  u"0", u"0", u"0"};
  addPin(list, &gate_, u"Gate", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
         u"Triggers the Attack phase when greater then 0 V ");
  for (int32_t n = 0; n < kMaxSegments; ++n) {
    addPin(list, &rate_[n], kRateNames[n], DR_IN, kRateDefaults[n], u"", PF_NONLINEAR_INPUT,
           u"Segment rate ( 0 - fastest, 10 - slowest )");
    addPin(list, &level_[n], kLevelNames[n], DR_IN, kLevelDefaults[n], u"", PF_NONLINEAR_INPUT,
           u"End level    (0 - 10V)");
  }
  addPin(list, &overall_, u"Overall Level", DR_IN, u"10", u"", PF_NONLINEAR_INPUT,
         u"Controls the overall output level.  Handy for adding Velocity sensitivity");
  addPin(list, &out_, u"Signal Out", DR_OUT, u"0", u"", 0, u"");
  addPin(list, &susSegPin_, u"Sus Seg", DR_IN, u"2", u"None=10,0=0,1,2,3,4,5,6,7", 0,
         u"Which segment to 'hold' at until key is released");
  addPin(list, &endSegPin_, u"End Seg", DR_IN, u"4", u"range 0,7", 0,
         u"Which segment to stop at, subsequent segments are ignored.");
}

void ug_8_stage::open() {
  segmentCount = kMaxSegments;
  for (int32_t n = 0; n < kMaxSegments; ++n) {
    ratePlug[n] = getPlug(2 * n + 1);
    levelPlug[n] = getPlug(2 * n + 2);
  }
  takeSegmentPins();
  ug_envelope_base::open();
}

void ug_8_stage::takeSegmentPins() {
  // "None" (10) and anything outside 0..7 never matches a segment; the end segment stays a
  // segment of the envelope.
  sustainSegment = susSegPin_ >= 0 && susSegPin_ < kMaxSegments ? susSegPin_ : kNoSustain;
  endSegment = endSegPin_ < 0 ? 0 : (endSegPin_ >= kMaxSegments ? kMaxSegments - 1 : endSegPin_);
}

void ug_8_stage::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  // Idle means resting at the end segment: a new "End Seg" takes the resting envelope along, so
  // that it stays idle until a gate rather than holding some segment's level.
  const bool idle = levelStep == 0.0f && currentSegment >= endSegment;
  takeSegmentPins();
  if (idle) currentSegment = endSegment;
  ug_envelope::onPlugStateChange(time, plug, state);
}
