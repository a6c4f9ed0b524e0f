#pragma once
// Transfer curves of the wave shapers, shared by the curve editors (panel side) and the audio
// modules "WaveShaper" and "WaveShaper2", which call these on the audio thread when their
// "shape" text changes. Nothing here allocates, locks or throws; every call works on its own
// data, so any thread may call them at the same time.
//
// A point list is groups "(" x "," y ")" in volts, without separators, e.g. the identity curve
// "(-5.0,-5.0)(-4.0,-4.0)...(5.0,5.0)". A point is kept as stored x = (x + 5) * 10 (0 to 100
// over the input range) and stored y = (5 - y) * 10 (100 to 0 from -5 V to +5 V of output).
// A formula is an expression in the variable x (volts in, volts out) for the formula evaluator
// (core/formula_evaluator.h).

#include <cstdint>
#include <span>

#include "platform/text.h"

struct WaveShapePoint {
  float x = 0.0f;  // stored x: (volts + 5) * 10
  float y = 0.0f;  // stored y: (5 - volts) * 10
};

constexpr int32_t kWaveShapePoints = 11;
// The curve table: entries 0 to 512 cover the input range -5 V to +5 V.
constexpr int32_t kWaveShapeTableSize = 513;
// Formulas longer than this give 0 everywhere.
constexpr int32_t kWaveShapeMaxFormulaLength = 199;

// Fills points from a point-list text, in order, at most 11 (further groups are ignored);
// points the text does not reach keep their values, so callers clear the array first. An
// empty text changes nothing. Parsing stops at the first group without a ")" (or at a ")" that
// stands first). Each coordinate reads as the C library's strtod reads the text between "(" and
// "," or between "," and ")" (no number is 0). So that the curve built from the points is
// defined whatever the text says, a coordinate that is not a number counts as 0 V and one
// beyond +-1e6 V as +-1e6 V.
void wave_shape_parse_points(std::span<WaveShapePoint, kWaveShapePoints> points, CStringView text);

// The formula's value at `x`, narrowed to float; 0 when the formula has an error, gives NaN or
// is longer than 199 characters. Uses a new evaluator, so assignments do not carry over.
float wave_shape_eval_formula(CStringView formula, double x);

// The curve table of a formula: entry i is wave_shape_eval_formula(formula, v) * 0.1 (volts to
// signal units) at v = (i / 512 - 0.5) * 10 volts, each point evaluated afresh.
void wave_shape_formula_table(CStringView formula, std::span<float, kWaveShapeTableSize> table);
