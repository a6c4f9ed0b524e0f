#pragma once
// Gain laws of the VCA and their shared 514-entry tables (entry i belongs to the volume i/512,
// 0 to 10 V). "db Curve" also serves the volume of the panner. Tables are filled by the first
// module of an instance that finds them not ready; afterwards they are only read.

#include "engine/module.h"

class ug_base;

inline constexpr char16_t kTruncExpCurveName[] = u"UVCA Trunc Exp Curve";
inline constexpr char16_t kDbCurveName[] = u"db Curve";
inline constexpr char16_t kDbCurveOldName[] = u"db Curve - old";

// 10^((v - 1) * 35/9 / 2), faded to 0 through a quarter sine below 1 V: 1 at 10 V, -70 dB
// near 0 V.
float db_curve_gain(float v);
// 1 - (1 - e^(-3 (1 - v))) / (1 - e^(-3)): 0 at 0 V, 1 at 10 V.
float trunc_exp_gain(float v);
// 10^((v - 1) * 5), with the slope tripled below 2 V.
float db_old_gain(float v);

// Fetch the named table for the module's instance and fill it when it is not ready.
void fill_trunc_exp_curve(ug_base* module, ULookup*& table);
void fill_db_curve(ug_base* module, ULookup*& table);
void fill_db_curve_old(ug_base* module, ULookup*& table);
