#pragma once
// Band-limited wave tables of the table oscillators, the choice of table by phase increment,
// and the conversion of a pitch sample to a phase increment.
//
// A phase is an unsigned 32-bit integer, one cycle = 2^32; its top 9 bits index a 512-point
// table (plus two guard entries), its low 23 bits interpolate. Each waveform with overtones is
// a set of tables with fewer and fewer harmonics; an oscillator plays the richest table whose
// top harmonic stays below about 0.445 of the sample rate.
//
// The table sets are process-wide, built once under a one-time guard (the first oscillator that
// opens, on the thread that builds its graph) and only read afterwards, from any audio thread.

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/module.h"

class ug_base;

// An ordered set of tables: index 0 the richest (lowest pitches), the last the fundamental
// alone (highest pitches).
struct WaveTableSet {
  std::vector<std::unique_ptr<Uwavetable>> tables;

  bool empty() const { return tables.empty(); }
  int32_t size() const { return static_cast<int32_t>(tables.size()); }
  const Uwavetable* at(int32_t i) const { return tables[static_cast<size_t>(i)].get(); }
  const Uwavetable* richest() const { return tables.front().get(); }
  const Uwavetable* poorest() const { return tables.back().get(); }
  // Index of a table in the set, -1 when it is not one of the set's.
  int32_t indexOf(const Uwavetable* t) const;
};

enum class WaveKind : int32_t { kSine, kCosine, kSaw, kTriangle };

// Entries per table: 512 points and two that continue the cycle for interpolation.
inline constexpr int32_t kWaveTableEntries = 514;
// Increment limit of a fundamental-only table (its top harmonic at 0.5 * 2^(-1/6) of the rate).
inline constexpr uint32_t kFundamentalMaxIncrement = 1913190429u;

// Replaces the set's tables with a new set for the kind, with or without the tapering window.
void build_wave_table_set(WaveTableSet& set, WaveKind kind, bool window);

// The process-wide sets. Valid once the matching build_*() has returned.
extern WaveTableSet osc_sine_tables;
extern WaveTableSet osc_saw_tables_smooth;
extern WaveTableSet osc_saw_tables;
extern WaveTableSet osc_triangle_tables;
extern WaveTableSet osc_cosine_tables;
// 514 zeros: played when even the fundamental would pass the limit.
extern Uwavetable osc_silent_table;

// Builds sine, silent, both saw and triangle sets once per process; callers that come while
// another thread builds wait for it. Thread-safe.
void build_oscillator_wave_tables();
// Builds the cosine set once per process (the phase distortion oscillator's). Thread-safe.
void build_phase_dist_wave_tables();

// The instance's shared "osc pitch lookup" table: entry i is the increment of 3520 * 2^(i/512)
// Hz at the sample rate. Fetched for the module's instance and filled when not ready.
inline constexpr char16_t kOscPitchLookupName[] = u"osc pitch lookup";
void fill_osc_pitch_lookup(float sampleRate, ug_base* module, ULookup_Integer*& table);
// Fills a table with those entries for the sample rate and marks it ready.
void fill_osc_pitch_table(float sampleRate, ULookup_Integer& table);

// Pitch sample (1.0 = 10 V, 1 V per octave, 5 V = 440 Hz) to phase increment through the
// "osc pitch lookup" entries. Increments that do not fit in 32 bits (17 V and above) saturate
// at 2^32 - 1; below -23 V the increment is 0. A NaN pitch counts as 0 V.
inline uint32_t osc_pitch_to_increment(const int32_t* lookup, float s) {
  if (s != s) s = 0.0f;
  const double volts = static_cast<double>(s * 10.0f);
  if (volts >= 17.0) return 0xFFFFFFFFu;
  if (volts < -23.0) return 0u;
  // Adding 1.5 * 2^20 leaves the fraction of the volts, to 2^-32, in the low 32 bits of the
  // double's mantissa and 2^19 + floor(volts) in the 20 bits above.
  const double d = volts + 1572864.0;
  uint64_t bits;
  std::memcpy(&bits, &d, 8);
  const uint32_t frac = static_cast<uint32_t>(bits);
  const int32_t octave = static_cast<int32_t>((bits >> 32) & 0xFFFFFu) - 0x80000;
  const uint32_t i = frac >> 23;
  const int64_t r = static_cast<int64_t>(frac & 0x7FFFFFu);
  const uint32_t t0 = static_cast<uint32_t>(lookup[i]);
  const uint32_t t1 = static_cast<uint32_t>(lookup[i + 1]);
  const int64_t diff = static_cast<int64_t>(t1) - static_cast<int64_t>(t0);
  const uint32_t base = t0 + static_cast<uint32_t>((r * diff) >> 23);
  const int32_t shift = 8 - octave;
  if (shift >= 0) return shift < 32 ? base >> shift : 0u;
  const int32_t up = -shift;
  if (up > 8 || (base >> (32 - up)) != 0) return 0xFFFFFFFFu;
  return base << up;
}

// Pitch sample at 1 V per kHz (f = 10000 * s Hz) to phase increment; frequencies are held
// between 0 and half the sample rate. A NaN pitch counts as 0 V.
inline uint32_t osc_khz_to_increment(float s, float sampleRate) {
  if (s != s) return 0u;
  float f = s * 10000.0f;
  const float nyquist = sampleRate * 0.5f;
  if (!(f < nyquist)) f = nyquist;
  if (!(f > 0.0f)) f = 0.0f;
  const double inc = static_cast<double>(f) * 4294967296.0 / static_cast<double>(sampleRate) + 0.5;
  return static_cast<uint32_t>(static_cast<uint64_t>(inc));
}

// One table read at a phase with linear interpolation.
inline float wave_table_read(const float* t, uint32_t phase) {
  const uint32_t i = phase >> 23;
  const uint32_t bits = 0x3F800000u | (phase & 0x7FFFFFu);
  float r;
  std::memcpy(&r, &bits, 4);
  r -= 1.0f;
  return t[i] + (t[i + 1] - t[i]) * r;
}
