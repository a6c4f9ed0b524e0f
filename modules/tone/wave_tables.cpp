/*
 * Builds single-cycle waveforms by adding up harmonics, and a table that turns pitch into phase
 * increments, where 2^32 is one full cycle per sample. A set holds the same waveform with
 * different numbers of harmonics, richest first, and each table carries the range of increments it
 * is meant for. The two build functions fill the global sets once per process and must have run
 * before the sets are used; the pitch table depends on the sample rate and is shared through the
 * module.
 */
#include "modules/tone/wave_tables.h"

#include <cmath>
#include <mutex>

#include "engine/module.h"

WaveTableSet osc_sine_tables;
WaveTableSet osc_saw_tables_smooth;
WaveTableSet osc_saw_tables;
WaveTableSet osc_triangle_tables;
WaveTableSet osc_cosine_tables;
Uwavetable osc_silent_table;

// Index 0 is the richest table; a table from elsewhere gives -1.
int32_t WaveTableSet::indexOf(const Uwavetable* t) const {
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].get() == t) return static_cast<int32_t>(i);
  }
  return -1;
}

namespace {

struct Harmonic {
  int32_t number;
  float amplitude;
};

std::vector<Harmonic> harmonic_list(WaveKind kind) {
  std::vector<Harmonic> list;
  switch (kind) {
    case WaveKind::kSine:
    case WaveKind::kCosine: list.push_back({1, 0.5f}); break;
    case WaveKind::kSaw:
      for (int32_t n = 1; n <= 256; ++n) list.push_back({n, -0.32f / static_cast<float>(n)});
      break;
    case WaveKind::kTriangle: {
      float sign = 1.0f;
      for (int32_t n = 1; n <= 255; n += 2) {
        // Odd harmonics with alternating signs, falling with the square of the number: the third
        // gets -0.045.
        list.push_back({n, sign * 0.405f / static_cast<float>(n * n)});
        sign = -sign;
      }
      break;
    }
  }
  return list;
}

// sin(2 pi k / 512) for k = 0..511. The harmonics of a table point are whole multiples of the
// point's angle, so every term is one of these values (the results differ from summing sines
// of the single-precision angle by less than the resolution of the stored floats).
const double* sine_of_points() {
  static const std::vector<double> table = [] {
    std::vector<double> t(512);
    const double kTwoPi = 6.283185307179586476925;
    for (int k = 0; k < 512; ++k) t[static_cast<size_t>(k)] = std::sin(kTwoPi * k / 512.0);
    return t;
  }();
  return table.data();
}

uint32_t trunc_to_u32(double x) { return static_cast<uint32_t>(static_cast<uint64_t>(x)); }

}  // namespace

void build_wave_table_set(WaveTableSet& set, WaveKind kind, bool window) {
  set.tables.clear();
  const std::vector<Harmonic> list = harmonic_list(kind);
  const int32_t n = static_cast<int32_t>(list.size());
  const double ln2 = std::log(2.0);
  // Intervals as frequency ratios: six semitones between the harmonic limits of neighbouring
  // tables, two semitones of margin below the folding point, and one more semitone for
  // keepMinIncrement.
  const double sqrt2 = std::exp(6.0 * ln2 / 12.0);
  const double maxFactor = 1.0 / std::exp(2.0 * ln2 / 12.0);
  const double keepFactor = 1.0 / std::exp(ln2 / 12.0);
  const double* sine = sine_of_points();
  const int32_t cosineShift = kind == WaveKind::kCosine ? 128 : 0;  // cos(a) = sin(a + pi/2)
  std::vector<float> coef;

  int32_t j = 0;
  // Works from the fundamental alone up to the full list. For the saw the highest harmonics run 1,
  // 2, 3, 5, 8, 12, 17 and so on; a sine has one list entry and ends after one table.
  for (;;) {
    // The table for start j holds the list entries 0..j.
    coef.assign(static_cast<size_t>(j) + 1, 0.0f);
    for (int32_t k = 0; k <= j; ++k) {
      float c = list[static_cast<size_t>(k)].amplitude;
      if (window) {
        // Tapers the upper harmonics to soften the ripple that a sharp cut leaves near jumps. The
        // fundamental has angle 0 and keeps weight 1; with two saw harmonics the second gets 0.54.
        const float angle = static_cast<float>(3.14159265358979323846 *
                                               (list[static_cast<size_t>(k)].number - 1) / (j + 1));
        const float w = static_cast<float>(0.54 + 0.46 * static_cast<double>(std::cos(angle)));
        c *= w;
      }
      coef[static_cast<size_t>(k)] = c;
    }
    auto table = std::make_unique<Uwavetable>();
    table->allocate(kWaveTableEntries);
    for (int32_t p = 0; p < kWaveTableEntries; ++p) {
      double sum = 0.0;
      // Runs from the highest harmonic down, so that the small terms are added before the large
      // ones and lose less to rounding.
      for (int32_t k = j; k >= 0; --k) {
        const int32_t h = list[static_cast<size_t>(k)].number;
        // The mask wraps the angle to one cycle of 512 points, so an entry at 512 or beyond would
        // repeat the start of the cycle.
        sum +=
            static_cast<double>(coef[static_cast<size_t>(k)]) * sine[(h * p + cosineShift) & 511];
      }
      table->setValue(p, static_cast<float>(sum));
    }
    table->ready = 1;
    // The increment at which the highest harmonic reaches half the sample rate, 2^31 divided by
    // its number; maxIncrement stays at about 0.89 of it.
    const double top = 2147483648.0 / list[static_cast<size_t>(j)].number;
    table->maxIncrement = trunc_to_u32(top * maxFactor);
    set.tables.insert(set.tables.begin(), std::move(table));
    if (set.tables.size() > 1) {
      // The new table went in at the front, so the one before it is now at index 1. Its range
      // starts where the richer table's ends, and its keep limit lies a semitone lower, which
      // leaves an overlap between the two.
      Uwavetable* poorer = set.tables[1].get();
      poorer->selectMinIncrement = set.tables[0]->maxIncrement;
      poorer->keepMinIncrement = trunc_to_u32(top * maxFactor * keepFactor);
    }
    if (j >= n - 1) break;
    const double wanted = list[static_cast<size_t>(j)].number * sqrt2;
    // Falls back to the last list entry when none is half an octave higher, so the full list gets
    // a table too.
    int32_t next = n - 1;
    for (int32_t k = j + 1; k < n; ++k) {
      if (list[static_cast<size_t>(k)].number >= wanted) {
        next = k;
        break;
      }
    }
    j = next;
  }
  // The richest table has no richer neighbour, so its range reaches down to 0.
  set.tables[0]->selectMinIncrement = 0;
  set.tables[0]->keepMinIncrement = 0;
}

void build_oscillator_wave_tables() {
  static std::once_flag once;
  std::call_once(once, [] {
    build_wave_table_set(osc_sine_tables, WaveKind::kSine, false);
    osc_silent_table.allocate(kWaveTableEntries);
    // Takes the increments from kFundamentalMaxIncrement up to the top of the 32-bit range.
    osc_silent_table.selectMinIncrement = kFundamentalMaxIncrement;
    osc_silent_table.keepMinIncrement = kFundamentalMaxIncrement;
    osc_silent_table.maxIncrement = 0xFFFFFFFFu;
    osc_silent_table.ready = 1;
    build_wave_table_set(osc_saw_tables_smooth, WaveKind::kSaw, true);
    build_wave_table_set(osc_saw_tables, WaveKind::kSaw, false);
    build_wave_table_set(osc_triangle_tables, WaveKind::kTriangle, false);
  });
}

void build_phase_dist_wave_tables() {
  static std::once_flag once;
  // Has its own once flag, so the cosine set is built apart from the oscillator sets. The window
  // changes nothing here, as the single harmonic has weight 1.
  std::call_once(once, [] { build_wave_table_set(osc_cosine_tables, WaveKind::kCosine, true); });
}

void fill_osc_pitch_lookup(float sampleRate, ug_base* module, ULookup_Integer*& table) {
  // The sample rate, cut to a whole number, is part of the request because the increments depend
  // on it.
  module->getSharedIntTable(kOscPitchLookupName, table, static_cast<int32_t>(sampleRate));
  if (table && !table->ready) fill_osc_pitch_table(sampleRate, *table);
}

void fill_osc_pitch_table(float sampleRate, ULookup_Integer& table) {
  table.allocate(kWaveTableEntries);
  const double sr = static_cast<double>(sampleRate);
  for (int32_t i = 0; i < kWaveTableEntries; ++i) {
    const float v = static_cast<float>(i) * 0.1f * (1.0f / 512.0f) + 0.8f;  // 8 V + i/512 V
    // Octaves above 440 Hz at one octave per volt: entry 0 is 8 V, three octaves up, or 3520 Hz.
    // At 44100 Hz its increment is about 342.8 million.
    const float e = v * 10.0f - 5.0f;
    const float f = static_cast<float>(std::exp2(static_cast<double>(e))) * 440.0f;
    const double inc = static_cast<double>(f) * 4294967296.0 / sr + 0.5;
    // Passes through unsigned types so that an increment of 2^31 or more keeps its bit pattern in
    // the signed entry.
    table.setValue(i, static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(inc))));
  }
  table.ready = 1;
}
