#pragma once
// "Phase Dist Osc": reads one cosine cycle with a bent phase. A piecewise-linear transfer function
// (breakpoint records per waveform) maps the oscillator's phase to the table phase; "Modulation
// Depth" moves the breakpoints, morphing a plain cosine towards saw, square, pulse, double-sine
// and saw-pulse shapes. The three "Reso" shapes play the cosine at 1 to 10.7 times the
// fundamental under a window restarting every cycle. "Wave2" alternates with "Wave1" cycle by
// cycle. A slow one-pole filter takes out the DC of the bent shapes.
//
// The breakpoint search is incremental (the current record is kept from sample to sample). One
// routine per pitch state (static, streaming) and record kind (bending, resonant); a cycle of the
// other kind swaps the routine at the wrap. Above the cosine table's increment limit the output
// is zeros (with a streaming pitch, the first pitch sample of each run is watched so the tone
// comes back when it falls). Streams from open on and never sleeps. Audio thread.

#include <cstdint>
#include <memory>

#include "engine/module.h"

class ug_oscillator_pd : public ug_base {
 public:
  enum Pin : int32_t {
    PN_PITCH = 0,
    PN_DEPTH = 1,
    PN_OUT = 2,
    PN_WAVE1 = 3,
    PN_WAVE2 = 4,
    PN_FREQ_SCALE = 5,
    PN_COUNT = 6
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  enum Wave : int16_t {
    WAVE_NONE = -1,
    WAVE_SAW = 0,
    WAVE_SQUARE,
    WAVE_PULSE,
    WAVE_DBL_SINE,
    WAVE_SAW_PULSE,
    WAVE_RESO1,
    WAVE_RESO2,
    WAVE_RESO3,
    WAVE_COUNT
  };

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Phase increment of a pitch sample under the current "Freq Scale"; updates the silent state.
  uint32_t pitchToIncrement(float s);

  // For tests: the state the routines work on.
  float dcCoefficient() const { return dcCoef_; }
  bool silent() const { return silent_; }
  uint32_t phase() const { return phase_; }
  int32_t slotInPlay() const { return slot_; }
  int32_t currentRecord() const { return record_; }

 private:
  struct Record {
    float x, y, s;
  };
  static constexpr int32_t kMaxRecords = 12;

  void setupWaves();
  void choosePdRoutine();
  // Next cycle: the slot after the one in play when it is used, else slot 0.
  void nextSlot();

  template <bool PitchRun, bool Reso>
  void processWave(int32_t offset, int32_t count);
  void processSilent(int32_t offset, int32_t count);
  void processSilentTracking(int32_t offset, int32_t count);

  float* pitch_ = nullptr;
  float* depth_ = nullptr;
  float* out_ = nullptr;
  int16_t wave1_ = WAVE_SAW;
  int16_t wave2_ = WAVE_SAW;
  int16_t freqScale_ = 0;

  ULookup_Integer* pitchLookup_ = nullptr;
  std::unique_ptr<ULookup_Integer> ownPitchLookup_;
  const int32_t* pitchEntries_ = nullptr;
  const float* cosine_ = nullptr;
  uint32_t maxIncrement_ = 0;
  uint32_t phase_ = 0;
  uint32_t staticIncrement_ = 0;
  bool silent_ = false;

  Record records_[kMaxRecords] = {};
  int32_t slotFirst_[3] = {};  // first record of each slot; 0 after the last used slot
  bool slotReso_[2] = {};
  int32_t slot_ = 0;
  int32_t record_ = 0;
  bool reso_ = false;

  float dcState_ = 0.0f;
  float dcCoef_ = 0.0f;
};

ug_base* create_ug_oscillator_pd();
