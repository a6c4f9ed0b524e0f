#pragma once
// "SV Filter": two-pole state-variable filter with low-pass, high-pass, band-pass and
// band-reject outputs. Cutoff from "Pitch" (1 V/octave through a shared table, or 1 V/kHz),
// damping from "Resonance"; a second shared table limits the frequency coefficient by resonance
// to keep the filter stable. With only the low-pass or only the high-pass output connected (at
// open) cheaper routines serve that output alone. A quiescence check holds the outputs and lets
// the module sleep once the filter has settled on a static input. Every streaming routine has a
// lane version that runs the clones of a polyphonic filter side by side (engine/lanes.h); the
// state is flushed of denormals once per piece, outside the recursion. Audio thread.

#include <cstdint>
#include <memory>

#include "engine/module.h"

class ULookup;

class ug_filter_sv : public ug_base {
 public:
  enum Pin : int32_t {
    PN_SIGNAL = 0,
    PN_PITCH = 1,
    PN_RESONANCE = 2,
    PN_LOW = 3,
    PN_HIGH = 4,
    PN_BAND = 5,
    PN_REJECT = 6,
    PN_FREQ_SCALE = 7,
    PN_COUNT = 8,
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ~ug_filter_sv() override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  float frequencyCoefficient() const { return f_; }
  float damping() const { return q_; }
  float frequencyLimit() const { return fLimit_; }
  bool lowPassOnly() const { return lpOnly_; }
  bool highPassOnly() const { return hpOnly_; }
  bool stopped() const { return stopped_; }

 private:
  static float clampResonance(float r);
  float resonanceLimit(float clampedResonance) const;
  // Frequency coefficient of a pitch sample without the floor of the static path.
  template <bool Khz>
  float cutoff(float x) const;
  float computeCutoff(float x) const;
  void initLowState();
  void sendOutputState(uint32_t time, int32_t state);
  void checkStatic();

  template <bool Khz>
  void processAll(int32_t offset, int32_t count);
  void processLowPass(int32_t offset, int32_t count);
  template <bool Khz>
  void processLowPassModulated(int32_t offset, int32_t count);
  void processHighPass(int32_t offset, int32_t count);
  void processSettled(int32_t offset, int32_t count);

  // Per-sample coefficients of the modulated routines for samples [at, at + n) of the buffers:
  // with `ResonanceRuns` from both inputs (the routine of all outputs), else from the pitch.
  template <bool Khz, bool ResonanceRuns>
  void modulatedCoefficients(int32_t at, int32_t n, float* F, float* q) const;
  // The lane versions. `Out`: 0 low pass, 1 high pass, 2 all outputs. processLanes runs
  // vectors of four floats; processLanesWide (ug_filter_sv_avx2.cpp) of eight, and hands
  // processLanes the last four clones or fewer. Both run processPack over packs of clones
  // (ug_filter_sv_lanes.h).
  template <int Out, bool Modulated, bool Khz, bool ResonanceRuns>
  static void processLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  template <int Out, bool Modulated, bool Khz, bool ResonanceRuns>
  static void processLanesWide(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  template <typename V, int Out, bool Modulated, bool Khz, bool ResonanceRuns>
  static void processPack(ug_base* const* pack, int32_t lanes, int32_t offset, int32_t count);
  // A streaming routine with its lane versions.
  template <auto Member, int Out, bool Modulated, bool Khz, bool ResonanceRuns>
  void useRoutine() {
    setProcess<Member, &processLanes<Out, Modulated, Khz, ResonanceRuns>,
               &processLanesWide<Out, Modulated, Khz, ResonanceRuns>>();
  }
  template <bool Khz>
  void selectAll();

  // A full pack of clones keeps its buffers, coefficients and state packed between pieces in a
  // slot shared by the module's copies (engine/lane_slots.h): anything else that reads or
  // changes a clone's low_/band_ first calls syncState().
  struct PackSlot;
  void syncState() {
    if (packHold_.slot) releaseHeld();
  }
  // Writes back and frees the slot this clone's state is held in (out of line: the slot type is
  // complete only in the module's own files).
  void releaseHeld();

  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* low_out_ = nullptr;
  float* high_out_ = nullptr;
  float* band_out_ = nullptr;
  float* reject_out_ = nullptr;
  int16_t freqScale_ = 0;

  float low_ = 0.0f;
  float band_ = 0.0f;
  float f_ = 1234567.875f;
  float q_ = 1234567.875f;
  float fLimit_ = 1234567.875f;
  bool lpOnly_ = false;
  bool hpOnly_ = false;
  const float* cutoffTable_ = nullptr;
  const float* limitTable_ = nullptr;
  ULookup* cutoffLookup_ = nullptr;
  ULookup* limitLookup_ = nullptr;
  bool stopped_ = true;
  LaneSlotHold<PackSlot> packHold_;
  std::shared_ptr<LaneSlotCache<PackSlot>> packCache_;
};

ug_base* create_ug_filter_sv();
