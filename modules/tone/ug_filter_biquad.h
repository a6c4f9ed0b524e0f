#pragma once
// "Moog Filter": resonant four-pole ladder low-pass. Four one-pole stages with inverted feedback
// from the last to the input and a cubic soft clip on the last stage; cutoff from "Pitch" at
// 1 V/octave (two shared tables) or 1 V/kHz, feedback from "Resonance". A quiescence check that
// the module schedules on itself lets it sleep once its output block is constant. Each routine
// has a lane version that runs the clones of a polyphonic filter side by side
// (engine/lanes.h); the stages are flushed of denormals once per piece, outside the recursion.
// Audio thread.

#include <cstdint>
#include <memory>

#include "engine/module.h"

class ULookup;

class ug_filter_biquad : public ug_base {
 public:
  enum Pin : int32_t {
    PN_SIGNAL = 0,
    PN_PITCH = 1,
    PN_RESONANCE = 2,
    PN_OUT = 3,
    PN_MODE = 4,
    PN_BOOST = 5,
    PN_FREQ_SCALE = 6,
    PN_COUNT = 7,
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // Delay of the first quiescence check after an input changes.
  static constexpr uint32_t kFirstCheckDelay = 50;

  ~ug_filter_biquad() override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // p, k, r from a pitch and a resonance sample.
  void computeCoefficients(float pitch, float resonance);
  float coefficientP() const { return p_; }
  float coefficientK() const { return k_; }
  float coefficientR() const { return r_; }
  bool stopped() const { return stopped_; }

 private:
  struct Coefficients {
    float p, k, r;
  };
  Coefficients coefficients(float pitch, float resonance) const;
  void checkStatic();
  template <int Mode>
  void process(int32_t offset, int32_t count);
  // The lane versions of process<Mode>: processLanes runs vectors of four floats;
  // processLanesWide (ug_filter_biquad_avx2.cpp) of eight, and hands processLanes the last four
  // clones or fewer. Both run processPack over packs of clones (ug_filter_biquad_lanes.h).
  template <int Mode>
  static void processLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  template <int Mode>
  static void processLanesWide(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  template <typename V, int Mode>
  static void processPack(ug_base* const* pack, int32_t lanes, int32_t offset, int32_t count);
  // p, k, r of samples [at, at + n) of the pitch and resonance buffers.
  void fillCoefficients(int32_t at, int32_t n, float* p, float* k, float* r) const;
  template <auto Member, int Mode>
  void useRoutine() {
    setProcess<Member, &processLanes<Mode>, &processLanesWide<Mode>>();
  }
  void flushState();

  // A full pack of clones keeps its buffers and stages packed between pieces in a slot shared
  // by the module's copies (engine/lane_slots.h): anything else that reads or changes a clone's
  // stages first calls syncState().
  struct PackSlot;
  void syncState() {
    if (packHold_.slot) releaseHeld();
  }
  // Writes back and frees the slot this clone's state is held in (out of line: the slot type is
  // complete only in the module's own files).
  void releaseHeld();
  void processSignal(int32_t offset, int32_t count);
  void processDecay(int32_t offset, int32_t count);
  void processModulated(int32_t offset, int32_t count);

  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* out_ = nullptr;
  int16_t mode_ = 0;           // accepted, not used
  float* boostCut_ = nullptr;  // accepted, not used
  int16_t freqScale_ = 0;

  float p_ = 0.0f, k_ = 0.0f, r_ = 0.0f;
  float prevIn_ = 0.0f;
  float y1_ = 0.0f, y2_ = 0.0f, y3_ = 0.0f, y4_ = 0.0f;
  float prev1_ = 0.0f, prev2_ = 0.0f, prev3_ = 0.0f;
  ULookup* scaleTable_ = nullptr;
  ULookup* kpTable_ = nullptr;
  bool stopped_ = true;
  LaneSlotHold<PackSlot> packHold_;
  std::shared_ptr<LaneSlotCache<PackSlot>> packCache_;
};

ug_base* create_ug_filter_biquad();
