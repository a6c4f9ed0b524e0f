#pragma once
// "Oscillator": band-limited table oscillator with sine, saw, ramp, triangle and pulse waves,
// white and pink noise, 1 V/octave or 1 V/kHz pitch, hard sync with an interpolated reset and a
// short crossfade, and phase modulation. Its output streams from open on and never sleeps.
//
// One process routine per combination of streaming inputs and waveform; static inputs are
// folded into the increment and the pulse offset when they change. A change of table (the
// pitch crossed a band limit) crossfades over 20 samples, a sync reset over 4. Audio thread.

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "modules/tone/wave_tables.h"

class ug_oscillator2 : public ug_base {
 public:
  enum Pin : int32_t {
    PN_PITCH = 0,
    PN_PULSE_WIDTH = 1,
    PN_WAVEFORM = 2,
    PN_OUT = 3,
    PN_SYNC = 4,
    PN_PHASE_MOD = 5,
    PN_FREQ_SCALE = 6,
    PN_PM_DEPTH = 7,
    PN_SMOOTH = 8,
    PN_SYNC_XFADE = 9,
    PN_COUNT = 10,
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  enum Waveform : int16_t {
    WS_SINE = 0,
    WS_SAW = 1,
    WS_RAMP = 2,
    WS_TRIANGLE = 3,
    WS_PULSE = 4,
    WS_WHITE_NOISE = 5,
    WS_PINK_NOISE = 6,
  };
  static constexpr int32_t kTableFadeSamples = 20;
  static constexpr int32_t kSyncFadeSamples = 4;

  ug_oscillator2() = default;
  ~ug_oscillator2() override = default;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Phase increment of a pitch sample under the current "Freq Scale".
  uint32_t pitchToIncrement(float s) const;

  // For tests and the panel: what the oscillator plays now.
  const Uwavetable* currentTable() const { return table_; }
  const WaveTableSet* currentTableSet() const { return tableSet_; }
  uint32_t phase() const { return phase_; }
  int32_t tableFadeCount() const { return tableFadeCount_; }

 private:
  // Wave routine families.
  enum WaveFamily : int32_t { kTable = 0, kRamp = 1, kPulse = 2, kPulseWidth = 3 };
  // The part of the state that a crossfade pass must not leave changed.
  struct TableState {
    int32_t tableFadeCount;
    const Uwavetable* table;
    const Uwavetable* nextTable;
    uint32_t keepLo, keepHi;
    uint32_t pulseOffset;
    ProcessFn process, syncInner, fadeInner;
    LaneFn waveLanes;
  };

  void startOutput();
  void selectTableSet();
  void selectTable(uint32_t increment);
  void chooseProcessRoutine();
  void syncReset(float pm, float depth, uint32_t c);
  void setTable(const Uwavetable* t) {
    table_ = t;
    entries_ = t->data.get();
  }
  TableState saveTableState() const;
  void restoreTableState(const TableState& s);

  template <int W, bool PitchRun, bool PmRun, bool Khz>
  [[gnu::always_inline]] inline void processWave(int32_t offset, int32_t count);
  // processWave of each clone in turn: one call per piece for the voices that play the same
  // routine, in place of one call (and one visit of the driver) per voice.
  template <int W, bool PitchRun, bool PmRun, bool Khz>
  static void waveLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  // processWave of the plain table wave at a fixed increment for four clones side by side
  // (waveLanes takes it for each four of a group).
  [[gnu::always_inline]] static inline void tableQuad(ug_base* const* quad, int32_t offset,
                                                      int32_t count);
  void processWhiteNoise(int32_t offset, int32_t count);
  void processPinkNoise(int32_t offset, int32_t count);
  void processTableCrossfade(int32_t offset, int32_t count);
  void processSync(int32_t offset, int32_t count);
  void processSyncCrossfade(int32_t offset, int32_t count);
  // Fills out[0..count) with uniform noise in [-0.5, 0.5) from the process-wide generator.
  static void drawNoise(float* out, int32_t count);

  template <int W, bool PitchRun, bool PmRun, bool Khz>
  static void waveThunk(ug_base* self, int32_t offset, int32_t count) {
    static_cast<ug_oscillator2*>(self)->processWave<W, PitchRun, PmRun, Khz>(offset, count);
  }
  struct WaveRoutines {
    ProcessFn process;
    LaneFn lanes;
  };
  static WaveRoutines waveRoutine(int family, bool pitchRun, bool pmRun, bool khz);

  // Pin members.
  float* pitch_ = nullptr;
  float* pulseWidth_ = nullptr;
  float* out_ = nullptr;
  float* sync_ = nullptr;
  float* phaseMod_ = nullptr;
  float* pmDepth_ = nullptr;
  int16_t waveform_ = WS_SINE;
  int16_t freqScale_ = 0;
  bool smoothPeaks_ = false;
  bool syncCrossfade_ = false;

  // State.
  ULookup_Integer* pitchLookup_ = nullptr;
  std::unique_ptr<ULookup_Integer> ownPitchLookup_;
  const int32_t* pitchEntries_ = nullptr;
  uint32_t phase_ = 0;
  uint32_t staticIncrement_ = 0;
  const WaveTableSet* tableSet_ = nullptr;
  const Uwavetable* table_ = nullptr;
  const float* entries_ = nullptr;
  const Uwavetable* nextTable_ = nullptr;
  uint32_t keepLo_ = 0;
  uint32_t keepHi_ = 0;
  int32_t tableFadeCount_ = 0;
  bool syncLow_ = false;
  float lastSync_ = 0.0f;
  uint32_t syncPhaseDiff_ = 0;
  int32_t syncFadeCount_ = 0;
  uint32_t pmOffset_ = 0;  // signed offset, kept modulo 2^32
  uint32_t pulseOffset_ = 0;
  float pink_[6] = {};
  ProcessFn syncInner_ = nullptr;
  ProcessFn fadeInner_ = nullptr;
  LaneFn waveLanes_ = nullptr;  // the lane version of the wave routine (fadeInner_)
};

ug_base* create_ug_oscillator2();

// The process-wide noise generator's state (tests read it to follow the sequence).
uint32_t oscillator_noise_state();
