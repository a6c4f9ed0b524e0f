/*
 * Sets up the envelope it inherits for eight rate and level pairs and leaves the gate and the
 * ramps to the base classes. open hands over the plugs of each segment, and takeSegmentPins turns
 * the two selector pins into segment numbers that are valid for the envelope. Both are done before
 * the base class opens. Later plug changes refresh the segment numbers first and are then passed
 * on to ug_envelope.
 */
#include "modules/tone/ug_8_stage.h"

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"8 Stage Env", ug_8_stage,
                         {.nameId = 450, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_8_stage() { return new ug_8_stage; }

ug_8_stage::ug_8_stage() {
  // The pin defaults, until the pins deliver their values.
  sustainSegment = 2;
  endSegment = 4;
}

namespace {
// Shared by the eight rate pins, as the next text is by the eight level pins.
constexpr char16_t kRateHelp[] = u"Segment rate ( 0 - fastest, 10 - slowest )";
constexpr char16_t kLevelHelp[] = u"End level    (0 - 10V)";
}  // namespace

// Each rate and level pin is bound to one element of rate_ or level_. The pairs must stay in
// alternating order, since open computes their plug numbers instead of naming them.
constexpr PinTable<ug_8_stage::PN_COUNT> ug_8_stage::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_8_stage::gate_>(PN_GATE, u"Gate", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
                              u"Triggers the Attack phase when greater then 0 V "),
      pin_element<&ug_8_stage::rate_, 0>(PN_RATE0, u"Rate 0", DR_IN, u"2", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 0>(PN_LEVEL0, u"Level 0", DR_IN, u"10", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 1>(PN_RATE1, u"Rate 1", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 1>(PN_LEVEL1, u"Level 1", DR_IN, u"6", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 2>(PN_RATE2, u"Rate 2", DR_IN, u"6", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 2>(PN_LEVEL2, u"Level 2", DR_IN, u"8", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 3>(PN_RATE3, u"Rate 3", DR_IN, u"3", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 3>(PN_LEVEL3, u"Level 3", DR_IN, u"2", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 4>(PN_RATE4, u"Rate 4", DR_IN, u"6", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 4>(PN_LEVEL4, u"Level 4", DR_IN, u"0", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 5>(PN_RATE5, u"Rate 5", DR_IN, u"6", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 5>(PN_LEVEL5, u"Level 5", DR_IN, u"0", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 6>(PN_RATE6, u"Rate 6", DR_IN, u"6", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 6>(PN_LEVEL6, u"Level 6", DR_IN, u"0", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin_element<&ug_8_stage::rate_, 7>(PN_RATE7, u"Rate 7", DR_IN, u"6", u"", PF_NONLINEAR_INPUT,
                                         kRateHelp),
      pin_element<&ug_8_stage::level_, 7>(PN_LEVEL7, u"Level 7", DR_IN, u"0", u"",
                                          PF_NONLINEAR_INPUT, kLevelHelp),
      pin<&ug_8_stage::overall_>(
          PN_OVERALL, u"Overall Level", DR_IN, u"10", u"", PF_NONLINEAR_INPUT,
          u"Controls the overall output level.  Handy for adding Velocity sensitivity"),
      pin<&ug_8_stage::out_>(PN_OUT, u"Signal Out", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_8_stage::susSegPin_>(PN_SUS_SEG, u"Sus Seg", DR_IN, u"2",
                                   u"None=10,0=0,1,2,3,4,5,6,7", 0,
                                   u"Which segment to 'hold' at until key is released"),
      pin<&ug_8_stage::endSegPin_>(PN_END_SEG, u"End Seg", DR_IN, u"4", u"range 0,7", 0,
                                   u"Which segment to stop at, subsequent segments are ignored."),
  });
}
PinList ug_8_stage::pinList() const { return pin_list<&ug_8_stage::pinTable>(); }

void ug_8_stage::open() {
  // The count stays at the maximum whatever "End Seg" says; the pin moves only endSegment.
  segmentCount = kMaxSegments;
  for (int32_t n = 0; n < kMaxSegments; ++n) {
    // Rate and level alternate from plug 1 on: for n = 3 this is 1 + 6 = 7, PN_RATE3, and the
    // level is plug 8.
    ratePlug[n] = getPlug(PN_RATE0 + 2 * n);
    levelPlug[n] = getPlug(PN_LEVEL0 + 2 * n);
  }
  // Comes after the plug tables and before the base open, so that the envelope never opens with
  // the constructor's segment numbers when the pins hold others.
  takeSegmentPins();
  ug_envelope_base::open();
}

// The raw pin values stay untouched in susSegPin_ and endSegPin_. A sustain choice of 10 becomes
// kNoSustain, while an end choice of 9 becomes 7 and one of -1 becomes 0.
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
  // Resting at 4 when the end moves to 6, the envelope goes to 6 as well; left at 4 it would lie
  // before the end and no longer count as idle. A move down to 2 takes it to 2 in the same way.
  if (idle) currentSegment = endSegment;
  // Passed on last, so that the base class handles the change with the new segment numbers in
  // place.
  ug_envelope::onPlugStateChange(time, plug, state);
}
