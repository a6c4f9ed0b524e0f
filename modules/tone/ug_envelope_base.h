#pragma once
// The segment envelope engine: a gate starts a list of straight-line segments, each moving the
// level towards its own target; one segment may hold while the gate stays high (sustain), the
// end segment ramps to 0 and leaves the envelope idle. The output is the level times an overall
// level input.
//
// This base keeps the gate handling, the segment bookkeeping and the hold and ramp routines;
// subclasses say where a segment's rate and target come from (setupSegment). A segment routine
// writes part of a run and returns how many samples it consumed, advancing the module's sample
// time with them, so that a segment that ends mid-run announces the next one at its sample.
// The clones of a polyphonic envelope whose ramps run through a whole piece ramp side by side
// (engine/lanes.h); a lane group of nothing but such ramps keeps them side by side between
// pieces (RampSlot). Audio thread.

#include <cstdint>

#include "engine/modules/ug_control.h"

class ug_envelope_base : public ug_control {
 public:
  ug_envelope_base();
  ~ug_envelope_base() override;

  void resume() override;
  void suspend() override;
  void open() override;
  void close() override;
  void handleEvent(TonweaverEvent* event) override;

  // Chooses the target, the segment routine and the output state for currentSegment.
  virtual void setupSegment() = 0;
  // Ends the running segment: moves on, or holds at the sustain segment while the gate is high.
  virtual void nextSegment();

  // Per-sample level step of a rate sample (1.0 = 10 V): a 10 V move takes
  // 2^((1200 * volts - 8000) / 1200) seconds. A NaN rate counts as 0 V.
  static float rateToIncrement(float rate, float sampleRate);

  float level() {
    syncRamp();
    return envLevel;
  }
  int32_t segment() const { return currentSegment; }

 protected:
  using SegmentFn = int32_t (*)(ug_envelope_base* self, int32_t offset, int32_t count);

  template <auto Member>
  void setSegment() {
    segmentRoutine = &segmentThunk<Member>;
  }
  template <auto Member>
  bool isSegment() const {
    return segmentRoutine == &segmentThunk<Member>;
  }

  void readGate();
  void onGateChange(float gate);
  // Holds the segment indices inside the segment arrays (and "None" for no sustain).
  void clampSegmentIndices();

  // Process routines.
  void processSegments(int32_t offset, int32_t count);
  // processSegments with its lane version.
  void selectSegments();
  // The lane version of processSegments: the clones in a ramp that goes on past the piece ramp
  // side by side (by rampLanesWide in vectors of eight floats when `Wide`, else by rampLanes in
  // vectors of four), the others run processSegments. A group of nothing but such ramps is
  // kept in its first clone's RampSlot and runs from there while the same group comes again.
  template <bool Wide>
  static void processSegmentsLanes(ug_base* const* modules, int32_t n, int32_t offset,
                                   int32_t count);

  // The ramps of a lane group kept side by side between pieces (engine/lane_slots.h): a
  // clone's rampValue, samplesLeft and envLevel are stale while its ramp is held in a slot, and
  // syncRamp() writes the slot back to all its clones. Packs are eight lanes wide while more
  // than four clones are left, then four; a pack of fewer clones repeats its first one in the
  // missing lanes (the room past `width`).
  struct RampSlot;
  void syncRamp() { heldIn_.sync(); }
  // Gathers the clones of `modules` (all in a ramp that goes on past the piece) into `slot`.
  static void holdRamps(RampSlot& slot, ug_base* const* modules, int32_t n);
  // The held ramps over a piece (by rampHeldWide in ug_envelope_base_avx2.cpp when `Wide`).
  template <bool Wide>
  static void runHeld(RampSlot& slot, int32_t offset, int32_t count);
  static void rampHeldWide(RampSlot& slot, int32_t offset, int32_t count);
  // The held packs from ramp `at` on, four floats per vector.
  static void rampHeldFrom(RampSlot& slot, int32_t at, int32_t offset, int32_t count);
  // What rampPack does for the held pack from `at` on.
  template <typename V>
  static void rampHeld(RampSlot& slot, int32_t at, int32_t offset, int32_t count);
  static void rampLanes(ug_base* const* ramps, int32_t n, int32_t offset, int32_t count);
  // ug_envelope_base_avx2.cpp; hands rampLanes the last four ramps or fewer.
  static void rampLanesWide(ug_base* const* ramps, int32_t n, int32_t offset, int32_t count);
  // What segmentRamp does for a whole piece, for a pack of clones (ug_envelope_base_lanes.h).
  template <typename V>
  static void rampPack(ug_base* const* pack, int32_t lanes, int32_t offset, int32_t count);
  void processGateScan(int32_t offset, int32_t count);
  void runSegments(int32_t offset, int32_t count);

  // Segment routines.
  int32_t segmentIdle(int32_t offset, int32_t count);
  int32_t segmentHold(int32_t offset, int32_t count);
  int32_t segmentFollowLevel(int32_t offset, int32_t count);
  int32_t segmentScaleOverall(int32_t offset, int32_t count);
  int32_t segmentRamp(int32_t offset, int32_t count);
  int32_t segmentRampOverall(int32_t offset, int32_t count);
  int32_t segmentRampRate(int32_t offset, int32_t count);
  int32_t segmentRampRateLevel(int32_t offset, int32_t count);

  static constexpr int32_t kMaxSegments = 8;
  static constexpr int16_t kNoSustain = 10;

  int16_t sustainSegment = kNoSustain;
  int16_t endSegment = 0;
  int16_t currentSegment = 7;
  int16_t segmentCount = 8;
  int32_t samplesLeft = 0;
  // Step of the running ramp; between segments 1.0 means "start a ramp", 0 "hold".
  float levelStep = 0.0f;
  float envLevel = 0.0f;
  float rampStep = 0.0f;
  float rampValue = 0.0f;
  int32_t outPlugIndex = -1;
  int32_t gatePlugIndex = -1;
  int32_t overallPlugIndex = -1;
  SegmentFn segmentRoutine;
  bool gateHigh = false;
  float heldOverall = 0.0f;
  float segmentTarget = 0.0f;
  bool released = true;
  float* outBuffer = nullptr;
  float* overallBuffer = nullptr;
  float* gateBuffer = nullptr;
  // The running segment's rate and level inputs (streaming routines).
  const float* rateBuffer = nullptr;
  const float* levelBuffer = nullptr;
  UPlug* gatePlug = nullptr;
  UPlug* overallPlug = nullptr;
  UPlug* outPlug = nullptr;

 private:
  LaneSlotHold<RampSlot> heldIn_;  // the slot this clone's ramp is held in

 protected:
  struct RampSlot
      : LaneSlot<RampSlot, ug_envelope_base, &ug_envelope_base::heldIn_, kLaneGroupMax> {
    static constexpr int32_t kRoom = kLaneGroupMax + 8;
    int32_t ran = 0;              // samples ramped since they were gathered
    int32_t least = 0;            // the smallest samplesLeft then
    int32_t left[kLaneGroupMax];  // samplesLeft when gathered
    float* out[kRoom];            // output buffers (without the piece's offset)
    float value[kRoom];
    float step[kRoom];
    float level[kRoom];
    float levelStep[kRoom];

    void handBack(int32_t j, ug_envelope_base* e) {
      e->rampValue = value[j];
      e->envLevel = level[j];
      e->samplesLeft = left[j] - ran;
    }
  };

 private:
  RampSlot rampSlot_;  // the group this clone leads, when kept

  template <auto Member>
  static int32_t segmentThunk(ug_envelope_base* self, int32_t offset, int32_t count) {
    using C = typename tw_detail::member_class<decltype(Member)>::type;
    return (static_cast<C*>(self)->*Member)(offset, count);
  }
};

// Compiled in ug_envelope_base.cpp only (engine/lane_slots.h).
extern template struct LaneSlotHold<ug_envelope_base::RampSlot>;
