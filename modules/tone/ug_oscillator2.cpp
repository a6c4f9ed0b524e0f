/*
 * Plays a wave table by stepping a 32-bit phase whose wrap is one cycle, or fills the output with
 * noise. open prepares the tables and schedules startOutput, which starts the stream and sets the
 * first phase. Pin changes fold static inputs into members, then chooseProcessRoutine installs a
 * noise routine, a plain wave routine, or that wave wrapped in a table fade, in sync handling or
 * in both. While fading, a wrapper renders the same span twice and mixes the results, so phase_,
 * pmOffset_ and the table members must be put back between the passes.
 */
#include "modules/tone/ug_oscillator2.h"

#include <cmath>
#include <cstring>

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"Oscillator", ug_oscillator2,
                         {.nameId = 32819, .groupId = 32820, .flags = kModuleFlagStructureView});

ug_base* create_ug_oscillator2() { return new ug_oscillator2; }

namespace {

// One generator for every oscillator of the process; each draw of a run is one indivisible
// update, so instances on different audio threads never lose or repeat a step.
std::atomic<uint32_t> g_noise_state{0};

// trunc(pm * depth * 2^32) modulo 2^32, the product rounded to single precision first. A product
// of 2^24 or more is a whole number of cycles (0 modulo 2^32); NaN and infinities count as 0.
inline uint32_t pm_offset(float pm, float depth) {
  // In signal units 5 V of modulation at 5 V of depth is 0.5 * 0.5 = 0.25, a quarter cycle or
  // 0x40000000. A product of -0.25 wraps to 0xC0000000, which moves the phase the other way.
  const float product = pm * depth;
  // The negated test also catches NaN, for which each comparison is false. Below 2^24 the scaled
  // value stays under 2^56, so the conversion to int64_t is in range.
  if (!(std::fabs(product) < 16777216.0f)) return 0u;
  return static_cast<uint32_t>(static_cast<int64_t>(static_cast<double>(product) * 4294967296.0));
}

// Phase distance of the pulse's second read: (1 - w) * 2^31 with w held to +-0.99 (NaN as 0).
#if TW_LANES_SSE2
// wave_table_read for four phases: the same operations per sample.
inline __m128 wave_table_read4(const float* t, __m128i phase) {
  // The low 23 phase bits become the mantissa of a float in [1, 2); taking 1 away leaves the
  // fraction between two entries. The top 9 bits are the index. Phase 0x00C00000 gives index 1 and
  // fraction 0.5, halfway between t[1] and t[2].
  const __m128i bits =
      _mm_or_si128(_mm_set1_epi32(0x3F800000), _mm_and_si128(phase, _mm_set1_epi32(0x7FFFFF)));
  const __m128 r = _mm_sub_ps(_mm_castsi128_ps(bits), _mm_set1_ps(1.0f));
  alignas(16) uint32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_srli_epi32(phase, 23));
  // Each entry and the next through one address (k is below 512: the next is in the table).
  const float* a = t + k[0];
  const float* b = t + k[1];
  const float* c = t + k[2];
  const float* d = t + k[3];
  const __m128 lo = _mm_setr_ps(a[0], b[0], c[0], d[0]);
  const __m128 hi = _mm_setr_ps(a[1], b[1], c[1], d[1]);
  return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), r));
}

// wave_table_read for four voices, each lane its own table and phase: the same operations per
// sample as wave_table_read4.
inline __m128 wave_table_read_lanes(const float* const* t, __m128i phase) {
  const __m128i bits =
      _mm_or_si128(_mm_set1_epi32(0x3F800000), _mm_and_si128(phase, _mm_set1_epi32(0x7FFFFF)));
  const __m128 r = _mm_sub_ps(_mm_castsi128_ps(bits), _mm_set1_ps(1.0f));
  alignas(16) uint32_t k[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(k), _mm_srli_epi32(phase, 23));
  // Lane k reads from its own table t[k]. Index 511 also reads entry 512, so each table needs one
  // entry more than the 512 steps of a cycle.
  const float* a = t[0] + k[0];
  const float* b = t[1] + k[1];
  const float* c = t[2] + k[2];
  const float* d = t[3] + k[3];
  const __m128 lo = _mm_setr_ps(a[0], b[0], c[0], d[0]);
  const __m128 hi = _mm_setr_ps(a[1], b[1], c[1], d[1]);
  return _mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), r));
}
#endif

inline uint32_t pulse_offset(float w) {
  // NaN must be replaced before the limits: it fails both comparisons, so the next line would turn
  // it into -0.99 instead of the centre width.
  w = w == w ? w : 0.0f;
  w = w > -0.99f ? w : -0.99f;
  w = w < 0.99f ? w : 0.99f;
  // Width 0 gives 2^31, half a cycle, and 0.5 (5 V) gives 0x40000000, a quarter. At the limit of
  // -0.99 the factor is 1.99, which still fits 32 bits; at 0.99 the two reads stay slightly apart
  // and do not cancel.
  return static_cast<uint32_t>((1.0f - w) * 2147483648.0f);
}

}  // namespace

uint32_t oscillator_noise_state() { return g_noise_state.load(std::memory_order_relaxed); }

constexpr PinTable<ug_oscillator2::PN_COUNT> ug_oscillator2::pinTable() {
  // The entries of the Waveform list stand in the order of enum Waveform, because waveform_ is
  // compared with those values; the default 1 is the saw. In the same way the first entry of Freq
  // Scale, 0, is 1 V per octave.
  return pin_table<PN_COUNT>({
      pin<&ug_oscillator2::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0",
                                   PF_NONLINEAR_INPUT, u"1 Volt per Octave, 5V = Middle A"),
      pin<&ug_oscillator2::pulseWidth_>(PN_PULSE_WIDTH, u"Pulse Width", DR_IN, u"5", u"",
                                        PF_NONLINEAR_INPUT,
                                        u"Width of rectangular pulse. -10 to 10 Volts = 0 to 100%"),
      pin<&ug_oscillator2::waveform_>(PN_WAVEFORM, u"Waveform", DR_IN, u"1",
                                      u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise",
                                      PF_NONLINEAR_INPUT, u"Selects different wave shapes"),
      pin<&ug_oscillator2::out_>(PN_OUT, u"Audio Out", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_oscillator2::sync_>(
          PN_SYNC, u"Sync", DR_IN, u"0", u"100, 0, 5, -5", PF_NONLINEAR_INPUT,
          u"Syncs this Oscillator to an external signal, usually another oscillator to produce a "
          u"gnarly sound."),
      pin<&ug_oscillator2::phaseMod_>(
          PN_PHASE_MOD, u"Phase Mod", DR_IN, u"0", u"100, 0, 10, 0", PF_NONLINEAR_INPUT,
          u"Varies the phase (-5 to +5 Volts), used for yamaha style frequency modulation.  Don't "
          u"work on Pulse waveform."),
      pin<&ug_oscillator2::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ", PF_MINIMISED,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
      pin<&ug_oscillator2::pmDepth_>(PN_PM_DEPTH, u"PM Depth", DR_IN, u"5", u"100, 0, 10, 0",
                                     PF_NONLINEAR_INPUT,
                                     u"Varies the phase modulation depth (0 to 10 Volts)"),
      pin<&ug_oscillator2::smoothPeaks_>(
          PN_SMOOTH, u"Smooth Peaks (Gibbs Effect)", DR_IN, u"1", u"", PF_MINIMISED,
          u"Improves the Wave Appearance by rolling off upper harmonics, reduces wave "
          u"'brightness' though."),
      pin<&ug_oscillator2::syncCrossfade_>(
          PN_SYNC_XFADE, u"Sync X-Fade (Anti Alias)", DR_IN, u"1", u"", PF_MINIMISED,
          u"Reduces Alias noise when Syncing at Audio rates. Can be disabled to provide precise "
          u"note-on phase sync (usefull for phase modulation patches)"),
  });
}
PinList ug_oscillator2::pinList() const { return pin_list<&ug_oscillator2::pinTable>(); }

void ug_oscillator2::open() {
  fill_osc_pitch_lookup(getSampleRate(), this, pitchLookup_);
  if (!pitchLookup_) {
    // The shared store refused the name (taken by a table of another kind): use a private one.
    ownPitchLookup_ = std::make_unique<ULookup_Integer>();
    ULookup_Integer* own = ownPitchLookup_.get();
    fill_osc_pitch_table(getSampleRate(), *own);
    pitchLookup_ = own;
  }
  // The process routines read this raw pointer, so the lookup behind it, shared or private, must
  // stay alive as long as the oscillator runs.
  pitchEntries_ = pitchLookup_->data.get();
  build_oscillator_wave_tables();
  tableSet_ = &osc_sine_tables;
  setTable(osc_sine_tables.richest());
  nextTable_ = table_;
  // An empty memory of the kept range: no increment but 0xFFFFFFFF itself falls inside it, so the
  // next selectTable does a real search.
  keepLo_ = keepHi_ = 0xFFFFFFFFu;
  ug_base::open();
  scheduleCallback<&ug_oscillator2::startOutput>(position);
}

uint32_t ug_oscillator2::pitchToIncrement(float s) const {
  // For single values such as a static pitch or a sync reset. The streaming wave routines make the
  // same choice at compile time through Khz.
  return freqScale_ == 0 ? osc_pitch_to_increment(pitchEntries_, s)
                         : osc_khz_to_increment(s, getSampleRate());
}

void ug_oscillator2::startOutput() {
  getPlug(PN_OUT)->transmitState(position, ST_RUN);
  pmOffset_ =
      pm_offset(getPlug(PN_PHASE_MOD)->currentSample(), getPlug(PN_PM_DEPTH)->currentSample());
  // phase_ is kept with the modulation offset already subtracted. Code that changes pmOffset_ must
  // therefore move phase_ by the old offset minus the new one, or the wave jumps.
  phase_ = 0u - pmOffset_;
  // Taking the present level as the starting state keeps a sync input that is already high from
  // counting as a rising edge in the first block.
  syncLow_ = getPlug(PN_SYNC)->currentSample() <= 0.0f;
}

void ug_oscillator2::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  const int32_t pin = plug->index;
  if (pin == PN_PHASE_MOD && state == ST_STATIC) {
    const uint32_t o = pm_offset(plug->currentSample(), getPlug(PN_PM_DEPTH)->currentSample());
    // A static modulation value is applied once, here, since the routines without streaming
    // modulation leave the offset alone. Going from 0x40000000 to 0 moves the phase a quarter
    // cycle forward.
    phase_ += pmOffset_ - o;
    pmOffset_ = o;
  }
  if (pin == PN_SYNC && state == ST_STATIC) {
    const bool low = plug->currentSample() <= 0.0f;
    if (low != syncLow_) {
      syncLow_ = low;
      // A static input that steps from low to high is a sync edge too. There is no slope to
      // interpolate, so the cycle restarts with nothing elapsed (c = 0); a step down only updates
      // the level.
      if (!low) {
        syncReset(getPlug(PN_PHASE_MOD)->currentSample(), getPlug(PN_PM_DEPTH)->currentSample(),
                  0u);
      }
    }
  }
  // Routines for a static pitch read staticIncrement_ and never look at the pin, so it is renewed
  // here. Noise needs no increment; selectTableSet works it out when a table wave is chosen again.
  if ((pin == PN_PITCH || pin == PN_FREQ_SCALE) && state == ST_STATIC &&
      waveform_ != WS_WHITE_NOISE && waveform_ != WS_PINK_NOISE) {
    staticIncrement_ = pitchToIncrement(getPlug(PN_PITCH)->currentSample());
    selectTable(staticIncrement_);
  }
  if (pin == PN_WAVEFORM || pin == PN_SMOOTH) selectTableSet();
  chooseProcessRoutine();
}

// Picks the family of tables for the waveform. Ramp and pulse use the saw tables as well: a ramp
// is the negated saw, a pulse the difference of two saw reads.
void ug_oscillator2::selectTableSet() {
  const WaveTableSet* set;
  switch (waveform_) {
    case WS_SAW:
    case WS_RAMP:
    case WS_PULSE: set = smoothPeaks_ ? &osc_saw_tables_smooth : &osc_saw_tables; break;
    case WS_TRIANGLE: set = &osc_triangle_tables; break;
    case WS_WHITE_NOISE:
    case WS_PINK_NOISE: set = nullptr; break;
    default: set = &osc_sine_tables; break;  // sine, and values outside the list
  }
  keepLo_ = keepHi_ = 0xFFFFFFFFu;
  if (set) {
    tableSet_ = set;
    setTable(set->richest());
    // If a table fade is still running, selectTable below returns at once. Pointing nextTable_ at
    // the new set makes that fade end on a table of this set, and its end selects by pitch again.
    nextTable_ = table_;
    staticIncrement_ = pitchToIncrement(getPlug(PN_PITCH)->currentSample());
  } else {
    // Noise plays no table; the sine table stands in so that a later waveform fades from it.
    tableSet_ = &osc_sine_tables;
    setTable(osc_sine_tables.richest());
    nextTable_ = table_;
    staticIncrement_ = 0;
  }
  selectTable(staticIncrement_);
}

// Chooses the table for an increment and starts the fade to it. table_ itself does not change
// here; processTableCrossfade switches over.
void ug_oscillator2::selectTable(uint32_t increment) {
  // A running fade is left to finish, since its target must stay the same over both passes and
  // across blocks. processTableCrossfade calls this again at its end to catch up with the pitch.
  if (tableFadeCount_ > 0) return;
  // The range kept by a table is its own and separate from the limit used to select it, so a pitch
  // that stays inside it causes no new search and no new fade.
  if (keepLo_ <= increment && increment <= keepHi_) return;
  const Uwavetable* next;
  // Above the limit of the last table the oscillator fades to the silent table.
  if (increment > tableSet_->poorest()->maxIncrement) {
    next = &osc_silent_table;
  } else {
    // Searches from the last table down to the first whose lower limit is not above the increment;
    // table 0 takes what is left. With lower limits of 0, 100 and 200, an increment of 150 stops
    // at index 1.
    int32_t i = tableSet_->size() - 1;
    while (i > 0 && tableSet_->at(i)->selectMinIncrement > increment) --i;
    next = tableSet_->at(i);
  }
  nextTable_ = next;
  tableFadeCount_ = kTableFadeSamples;
  chooseProcessRoutine();
  keepLo_ = next->keepMinIncrement;
  keepHi_ = next->maxIncrement;
}

// Turns run-time choices into one template instance, so the sample loops hold no tests for them.
// With a static pitch the scale is already part of staticIncrement_, so khz is ignored there and
// one instance serves both scales.
ug_oscillator2::WaveRoutines ug_oscillator2::waveRoutine(int family, bool pitchRun, bool pmRun,
                                                         bool khz) {
#define TW_OSC_PAIR(F, P, M, K) \
  WaveRoutines { &waveThunk<F, P, M, K>, &waveLanes<F, P, M, K> }
#define TW_OSC_ROUTINES(F)                                                                      \
  if (!pitchRun)                                                                                \
    return pmRun ? TW_OSC_PAIR(F, false, true, false) : TW_OSC_PAIR(F, false, false, false);    \
  if (khz) return pmRun ? TW_OSC_PAIR(F, true, true, true) : TW_OSC_PAIR(F, true, false, true); \
  return pmRun ? TW_OSC_PAIR(F, true, true, false) : TW_OSC_PAIR(F, true, false, false);
  switch (family) {
    case kRamp: TW_OSC_ROUTINES(kRamp)
    case kPulse: TW_OSC_ROUTINES(kPulse)
    case kPulseWidth: TW_OSC_ROUTINES(kPulseWidth)
    default: TW_OSC_ROUTINES(kTable)
  }
#undef TW_OSC_ROUTINES
#undef TW_OSC_PAIR
}

// Must run after each change of an input's state, the waveform or a fade count, as the installed
// routine relies on all of them. The layers are sync outermost, then the table fade, then the
// wave.
void ug_oscillator2::chooseProcessRoutine() {
  if (waveform_ == WS_WHITE_NOISE) {
    setProcess<&ug_oscillator2::processWhiteNoise>();
    return;
  }
  if (waveform_ == WS_PINK_NOISE) {
    setProcess<&ug_oscillator2::processPinkNoise>();
    return;
  }
  const bool pitchRun = getPlug(PN_PITCH)->state == ST_RUN;
  const bool pmRun = getPlug(PN_PHASE_MOD)->state == ST_RUN;
  const bool widthRun = getPlug(PN_PULSE_WIDTH)->state == ST_RUN;
  int family = kTable;
  if (waveform_ == WS_RAMP) family = kRamp;
  if (waveform_ == WS_PULSE) {
    if (widthRun) {
      family = kPulseWidth;
    } else {
      family = kPulse;
      // A static width is folded into one offset here; with a streaming width the routine works it
      // out for each sample.
      pulseOffset_ = pulse_offset(getPlug(PN_PULSE_WIDTH)->currentSample());
    }
  }
  const WaveRoutines routines = waveRoutine(family, pitchRun, pmRun, freqScale_ != 0);
  const ProcessFn wave = routines.process;
  syncInner_ = wave;
  fadeInner_ = wave;
  waveLanes_ = routines.lanes;
  // A sync fade still running keeps processSync installed after the sync input has stopped
  // streaming, so that its remaining samples are played.
  if (getPlug(PN_SYNC)->state == ST_RUN || syncFadeCount_ > 0) {
    setProcess<&ug_oscillator2::processSync>();
    // With both active, processSync calls the table fade as its inner routine, and the table fade
    // calls the wave through fadeInner_.
    if (tableFadeCount_ > 0) {
      syncInner_ = [](ug_base* self, int32_t offset, int32_t count) {
        static_cast<ug_oscillator2*>(self)->processTableCrossfade(offset, count);
      };
    }
  } else if (tableFadeCount_ > 0) {
    setProcess<&ug_oscillator2::processTableCrossfade>();
  } else {
    // Only the bare wave gets a lane version; the wrappers change state of one voice in the middle
    // of a run.
    setProcess(wave, routines.lanes);
  }
}

// Restarts the cycle with c already elapsed, less the modulation offset. syncPhaseDiff_ is old
// phase minus new, so adding it to phase_ continues the old cycle: from 0x90000000 to 0x01000000
// the difference is 0x8F000000.
void ug_oscillator2::syncReset(float pm, float depth, uint32_t c) {
  const uint32_t o = pm_offset(pm, depth);
  const uint32_t next = c - o;
  syncPhaseDiff_ = phase_ - next;
  phase_ = next;
  pmOffset_ = o;
  if (syncCrossfade_) syncFadeCount_ = kSyncFadeSamples;
}

template <int W, bool PitchRun, bool PmRun, bool Khz>
void ug_oscillator2::processWave(int32_t offset, int32_t count) {
  const float* pitch = pitch_ + offset;
  const int32_t* lookup = pitchEntries_;
  const float sampleRate = Khz ? getSampleRate() : 0.0f;  // only the kHz scale reads it
  if constexpr (PitchRun) {
    // The band limit is checked once per run, on its first pitch sample. A fade started here
    // leaves entries_ unchanged, so this run still plays the old table.
    selectTable(Khz ? osc_khz_to_increment(pitch[0], sampleRate)
                    : osc_pitch_to_increment(lookup, pitch[0]));
  }
  const float* t = entries_;
  const float* pm = phaseMod_ + offset;
  const float* depth = pmDepth_ + offset;
  const float* width = pulseWidth_ + offset;
  const uint32_t po = pulseOffset_;
  float* out = out_ + offset;
  uint32_t ph = phase_;
  uint32_t pmOffset = pmOffset_;
  uint32_t inc = staticIncrement_;
  int32_t i = 0;
#if TW_LANES_SSE2
  if constexpr (!PitchRun && !PmRun && W != kPulseWidth) {
    // A fixed increment: the phases of four samples are known ahead (integer sums wrap the same
    // in any order), and their table reads go side by side.
    __m128i p =
        _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(ph)),
                      _mm_setr_epi32(0, static_cast<int32_t>(inc), static_cast<int32_t>(2u * inc),
                                     static_cast<int32_t>(3u * inc)));
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4u * inc));
    for (; i + 4 <= count; i += 4) {
      __m128 v;
      if constexpr (W == kTable) {
        v = wave_table_read4(t, p);
      } else if constexpr (W == kRamp) {
        // Flipping the sign bit negates all four samples, as the scalar loop does for the ramp.
        v = _mm_xor_ps(wave_table_read4(t, p), _mm_set1_ps(-0.0f));
      } else {
        v = _mm_sub_ps(
            wave_table_read4(t, _mm_sub_epi32(p, _mm_set1_epi32(static_cast<int32_t>(po)))),
            wave_table_read4(t, p));
      }
      _mm_storeu_ps(out + i, v);
      p = _mm_add_epi32(p, step);
    }
    // Moves the scalar phase past the i samples done in fours, so that the loop below finishes the
    // remaining zero to three from the right place.
    ph += static_cast<uint32_t>(i) * inc;
  }
#endif
  for (; i < count; ++i) {
    if constexpr (W == kTable) {
      out[i] = wave_table_read(t, ph);
    } else if constexpr (W == kRamp) {
      out[i] = -wave_table_read(t, ph);
    } else if constexpr (W == kPulse) {
      // Two reads of the saw, po apart, are subtracted: their slopes cancel and leave the two
      // levels of the pulse.
      out[i] = wave_table_read(t, ph - po) - wave_table_read(t, ph);
    } else {
      out[i] = wave_table_read(t, ph - pulse_offset(width[i])) - wave_table_read(t, ph);
    }
    // The output is read before the phase moves, so the pitch and modulation samples at i take
    // effect in output sample i + 1.
    if constexpr (PitchRun) {
      inc = Khz ? osc_khz_to_increment(pitch[i], sampleRate)
                : osc_pitch_to_increment(lookup, pitch[i]);
    }
    if constexpr (PmRun) {
      const uint32_t o = pm_offset(pm[i], depth[i]);
      // Only the change of the offset is added, because phase_ already holds the previous one.
      // Unsigned wrap makes this right for negative offsets too.
      ph += inc + pmOffset - o;
      pmOffset = o;
    } else {
      ph += inc;
    }
  }
  phase_ = ph;
  pmOffset_ = pmOffset;
}

#if TW_LANES_SSE2
void ug_oscillator2::tableQuad(ug_base* const* quad, int32_t offset, int32_t count) {
  // Four voices side by side, one per lane: each lane's samples and phase are exactly what
  // processWave gives its voice (a fixed increment: integer phase sums, the same table reads).
  ug_oscillator2* o[4];
  const float* t[4];
  float* out[4];
  alignas(16) uint32_t ph[4];
  alignas(16) uint32_t inc[4];
  for (int32_t k = 0; k < 4; ++k) {
    o[k] = static_cast<ug_oscillator2*>(quad[k]);
    t[k] = o[k]->entries_;
    out[k] = o[k]->out_ + offset;
    ph[k] = o[k]->phase_;
    inc[k] = o[k]->staticIncrement_;
  }
  __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(ph));
  const __m128i step = _mm_load_si128(reinterpret_cast<const __m128i*>(inc));
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 a = wave_table_read_lanes(t, p);
    // Each vector holds one moment of four voices, so the phases move by one increment per read,
    // not by four as in processWave.
    p = _mm_add_epi32(p, step);
    __m128 b = wave_table_read_lanes(t, p);
    p = _mm_add_epi32(p, step);
    __m128 c = wave_table_read_lanes(t, p);
    p = _mm_add_epi32(p, step);
    __m128 d = wave_table_read_lanes(t, p);
    p = _mm_add_epi32(p, step);
    _MM_TRANSPOSE4_PS(a, b, c, d);  // now one voice per vector
    _mm_storeu_ps(out[0] + i, a);
    _mm_storeu_ps(out[1] + i, b);
    _mm_storeu_ps(out[2] + i, c);
    _mm_storeu_ps(out[3] + i, d);
  }
  // Takes the samples left over by the blocks of four: a count of 10 runs two blocks and then two
  // single steps.
  for (; i < count; ++i) {
    alignas(16) float v[4];
    _mm_store_ps(v, wave_table_read_lanes(t, p));
    p = _mm_add_epi32(p, step);
    for (int32_t k = 0; k < 4; ++k) out[k][i] = v[k];
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(ph), p);
  // Only the phase has to be written back; with static pitch and modulation the other state stays
  // as it was.
  for (int32_t k = 0; k < 4; ++k) o[k]->phase_ = ph[k];
}
#endif

template <int W, bool PitchRun, bool PmRun, bool Khz>
void ug_oscillator2::waveLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count) {
  int32_t j = 0;
#if TW_LANES_SSE2
  if constexpr (W == kTable && !PitchRun && !PmRun) {
    // Groups of four go through tableQuad and the rest one by one: six voices make one group and
    // two single calls.
    for (; j + 4 <= n; j += 4) tableQuad(modules + j, offset, count);
  }
#endif
  for (; j < n; ++j) {
    static_cast<ug_oscillator2*>(modules[j])->processWave<W, PitchRun, PmRun, Khz>(offset, count);
  }
}

void ug_oscillator2::drawNoise(float* out, int32_t count) {
  uint32_t start = g_noise_state.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t x = start;
    for (int32_t i = 0; i < count; ++i) {
      // The state advances one step per sample. Its low 23 bits form a float in [1, 2), and
      // subtracting 1.5 centres it on 0.
      x = x * 1664525u + 1013904223u;
      const uint32_t bits = 0x3F800000u | (x & 0x7FFFFFu);
      float u;
      std::memcpy(&u, &bits, 4);
      out[i] = u - 1.5f;
    }
    // The whole run is published in one exchange. If another thread moved the state first, or the
    // weak exchange fails by itself, start is reloaded and all of out is drawn again. Relaxed
    // order is enough, as no other data depends on this number.
    if (g_noise_state.compare_exchange_weak(start, x, std::memory_order_relaxed)) return;
  }
}

void ug_oscillator2::processWhiteNoise(int32_t offset, int32_t count) {
  drawNoise(out_ + offset, count);
}

void ug_oscillator2::processPinkNoise(int32_t offset, int32_t count) {
  float* out = out_ + offset;
  // The white noise is drawn into the output buffer and filtered there in place, so no second
  // buffer is needed.
  drawNoise(out, count);
  float b0 = pink_[0], b1 = pink_[1], b2 = pink_[2], b3 = pink_[3], b4 = pink_[4], b5 = pink_[5];
  for (int32_t i = 0; i < count; ++i) {
    const float u = out[i];
    // Six one-pole low-pass filters run side by side on the same noise and are summed. The nearer
    // the factor is to 1, the longer the filter remembers and the lower the range it adds to.
    // Their states live in pink_, so the noise continues smoothly from run to run.
    b0 = 0.997f * b0 + 0.029591f * u;
    b1 = 0.985f * b1 + 0.032534f * u;
    b2 = 0.95f * b2 + 0.048056f * u;
    b3 = 0.85f * b3 + 0.090579f * u;
    b4 = 0.62f * b4 + 0.10899f * u;
    b5 = 0.25f * b5 + 0.255784f * u;
    out[i] = b0 + b1 + b2 + b3 + b4 + b5;
  }
  pink_[0] = b0;
  pink_[1] = b1;
  pink_[2] = b2;
  pink_[3] = b3;
  pink_[4] = b4;
  pink_[5] = b5;
}

// Renders up to the end of the fade twice from the same phase, first with the old table and then
// with the new, and mixes them. tableFadeCount_ is lowered only after both passes, which keeps a
// selectTable call inside them from choosing another target.
void ug_oscillator2::processTableCrossfade(int32_t offset, int32_t count) {
  const int32_t m = count < tableFadeCount_ ? count : tableFadeCount_;
  float old[kTableFadeSamples];
  const Uwavetable* oldTable = table_;
  const uint32_t phase0 = phase_;
  const uint32_t pm0 = pmOffset_;
  fadeInner_(this, offset, m);
  std::memcpy(old, out_ + offset, sizeof(float) * static_cast<size_t>(m));
  // The first pass moved the phase and the modulation offset; both go back so that the second pass
  // covers the same samples. What the second pass leaves behind is the true state.
  phase_ = phase0;
  pmOffset_ = pm0;
  setTable(nextTable_);
  fadeInner_(this, offset, m);
  float* out = out_ + offset;
  float x = static_cast<float>(tableFadeCount_) / 20.0f;
  for (int32_t i = 0; i < m; ++i) {
    // x is the weight of the old table. In an unbroken fade of 20 samples it falls from 20/21
    // (0.952) to 1/21 (0.048), so each sample holds some of both tables.
    x = x - 0.04761905f;
    out[i] = (1.0f - x) * out[i] + x * old[i];
  }
  tableFadeCount_ -= m;
  if (tableFadeCount_ > 0) {
    setTable(oldTable);  // the fade goes on in the next block
  } else {
    // The rest of the run plays the new table (a fade it starts begins with the next run).
    if (count > m) fadeInner_(this, offset + m, count - m);
    // The pitch may have moved on during the fade, so the last sample of the run decides whether
    // another one is needed. This needs a count of at least 1.
    selectTable(pitchToIncrement(pitch_[offset + count - 1]));
    // selectTable may have returned without a change, so the routine is chosen here in either
    // case; otherwise the finished fade would stay installed.
    chooseProcessRoutine();
  }
}

// Does not cover phase_ and pmOffset_, which the caller has to save and put back itself.
ug_oscillator2::TableState ug_oscillator2::saveTableState() const {
  return {tableFadeCount_, table_,           nextTable_, keepLo_,    keepHi_,
          pulseOffset_,    currentProcess(), syncInner_, fadeInner_, waveLanes_};
}

void ug_oscillator2::restoreTableState(const TableState& s) {
  tableFadeCount_ = s.tableFadeCount;
  setTable(s.table);
  nextTable_ = s.nextTable;
  keepLo_ = s.keepLo;
  keepHi_ = s.keepHi;
  pulseOffset_ = s.pulseOffset;
  // The wave routine runs in lanes wherever it is installed (chooseProcessRoutine).
  setProcess(s.process, s.process == s.fadeInner ? s.waveLanes : nullptr);
  syncInner_ = s.syncInner;
  fadeInner_ = s.fadeInner;
  waveLanes_ = s.waveLanes;
}

// Cuts the run into spans in which the sync level stays the same, plays each one, and restarts the
// cycle at rising edges. Indices count from the start of the buffer, so they can be passed on as
// offsets.
void ug_oscillator2::processSync(int32_t offset, int32_t count) {
  const float* sync = sync_;
  const int32_t end = offset + count;
  int32_t i = offset;
  for (;;) {
    const int32_t start = i;
    if (syncLow_) {
      while (i < end && sync[i] <= 0.0f) ++i;
    } else {
      while (i < end && !(sync[i] <= 0.0f)) ++i;
    }
    if (i > start) {
      if (syncFadeCount_ > 0) {
        processSyncCrossfade(start, i - start);
      } else {
        // syncInner_ is read anew for each span, because a span can start a table fade and so
        // replace it.
        syncInner_(this, start, i - start);
      }
    }
    if (i == end) break;
    syncLow_ = !syncLow_;
    if (!syncLow_) {
      // Rising through 0 between samples i-1 and i: restart the cycle at the crossing, so the
      // phase at i is the part of an increment already elapsed since it.
      const float prev = i == 0 ? lastSync_ : sync[i - 1];
      const float cur = sync[i];
      const uint32_t inc = pitchToIncrement(pitch_[i]);
      // The share of the step from i-1 to i that lies after the crossing: from -0.1 to 0.3 it is
      // 0.3 / 0.4 = 0.75, so the new cycle starts three quarters of an increment in.
      float ratio = cur / (cur - prev);
      ratio = ratio > 0.0f ? ratio : 0.0f;  // also NaN
      ratio = ratio < 1.0f ? ratio : 1.0f;
      const uint32_t c =
          static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(inc) * ratio));
      syncReset(phaseMod_[i], pmDepth_[i], c);
    }
  }
  if (syncFadeCount_ == 0 && getPlug(PN_SYNC)->state == ST_STOP) chooseProcessRoutine();
  // Kept for an edge at the first sample of the next buffer, whose previous value is no longer in
  // the buffer.
  lastSync_ = sync[end - 1];
}

void ug_oscillator2::processSyncCrossfade(int32_t offset, int32_t count) {
  const int32_t m = count < syncFadeCount_ ? count : syncFadeCount_;
  float old[kSyncFadeSamples];
  const uint32_t phase0 = phase_;
  // Both passes start from this offset and advance by the same steps, so the distance
  // syncPhaseDiff_ holds for the whole fade, even when it runs over several calls.
  const uint32_t pm0 = pmOffset_;
  // The old cycle, continued. A table fade running meanwhile must see only the real pass.
  const TableState saved = saveTableState();
  phase_ = phase0 + syncPhaseDiff_;
  syncInner_(this, offset, m);
  std::memcpy(old, out_ + offset, sizeof(float) * static_cast<size_t>(m));
  // The first pass may have used up part of a table fade or started one. Undoing that keeps the
  // fade from advancing twice for the same samples.
  restoreTableState(saved);
  phase_ = phase0;
  pmOffset_ = pm0;
  syncInner_(this, offset, m);
  float* out = out_ + offset;
  float x = static_cast<float>(syncFadeCount_) * 0.25f;
  for (int32_t i = 0; i < m; ++i) {
    // The old cycle's weight in an unbroken fade is 0.8, 0.6, 0.4 and 0.2.
    x = x - 0.2f;
    out[i] = (1.0f - x) * out[i] + x * old[i];
  }
  syncFadeCount_ -= m;
  // Past the fade only the new cycle is played, from the state left by the second pass.
  if (count > m) syncInner_(this, offset + m, count - m);
}
