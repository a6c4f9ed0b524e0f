/*
 * Computes the VCA's gain laws and samples them into shared tables at volume steps of 1/512. The
 * three fill functions differ in table name and law; fill_table does the fetching, the check of
 * ready and the filling for them.
 */
#include "modules/tone/vca_curves.h"

#include <cmath>

#include "engine/module.h"

namespace {

constexpr int32_t kEntries = 514;
constexpr float kStep = 0.001953125f;  // 1/512

float exp3() {
  static const float e = std::exp(-3.0f);
  return e;
}

float exp_scale() {
  static const float k = 1.0f / (1.0f - exp3());
  return k;
}

template <typename Fill>
void fill_table(ug_base* module, CStringView name, ULookup*& table, Fill entry) {
  module->getSharedTable(name, table, -1);
  if (!table || table->ready) return;
  table->allocate(kEntries);
  for (int32_t i = 0; i < kEntries; ++i) table->setValue(i, entry(i));
  // Forces true silence at 0 V, where the decibel laws do not all reach 0: the old one gives 1e-7.
  table->setValue(0, 0.0f);
  table->ready = 1;
}

}  // namespace

float db_curve_gain(float v) {
  float g = std::pow(10.0f, (v - 1.0f) * 3.8888888f * 0.5f);
  // The sine is 1 at v = 0.1, so the fade joins without a step; at 0.05 it is about 0.707.
  if (v < 0.1f) g *= std::sin(v * 1.5707964f * 10.0f);
  return g;
}

float trunc_exp_gain(float v) { return 1.0f - (1.0f - std::exp(-3.0f * (1.0f - v))) * exp_scale(); }

float db_old_gain(float v) {
  float f = (v - 1.0f) * 5.0f;
  // Both branches give -4 at the bend; v = 0.1 turns -4.5 into -5.5.
  if (f < -4.0f) f = (f + 4.0f) * 3.0f - 4.0f;
  return std::pow(10.0f, f);
}

void fill_trunc_exp_curve(ug_base* module, ULookup*& table) {
  fill_table(module, kTruncExpCurveName, table, [](int32_t i) {
    const float x = (1.0f - static_cast<float>(i) * kStep) * -3.0f;
    return 1.0f - (1.0f - std::exp(x)) * exp_scale();
  });
}

void fill_db_curve(ug_base* module, ULookup*& table) {
  fill_table(module, kDbCurveName, table,
             [](int32_t i) { return db_curve_gain(static_cast<float>(i) * kStep); });
}

void fill_db_curve_old(ug_base* module, ULookup*& table) {
  fill_table(module, kDbCurveOldName, table, [](int32_t i) {
    // The law of db_old_gain in decibels: entry 256 gives -25 dB, a gain of 10^-2.5.
    float a = static_cast<float>(i) * 50.0f * kStep - 50.0f;
    if (a < -40.0f) a = (a + 40.0f) * 3.0f - 40.0f;
    return std::pow(10.0f, a * 0.1f);
  });
}
