#pragma once
// "VCA": multiplies a signal by a gain drawn from a "Volume" voltage through an exponential,
// linear or decibel curve. A static volume is converted once by formula; a streaming one reads
// the curve's shared table (the formula above 10 V). A static signal or a volume at 0 V makes
// the output static, and the module sleeps one sub-block later. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ULookup;

class ug_vca : public ug_base {
 public:
  enum Pin : int32_t { PN_SIGNAL = 0, PN_VOLUME = 1, PN_OUT = 2, PN_CURVE = 3, PN_COUNT = 4 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  enum Curve : int16_t {
    CURVE_DB_OLD = 0,
    CURVE_EXPONENTIAL = 1,
    CURVE_LINEAR = 2,
    CURVE_DECIBEL = 3,
  };

  ~ug_vca() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  bool hasNonLinearPolyphonicInput() override;

  // The gain of a volume sample by the current curve; 0 at or below 0 V (and for NaN).
  float volumeToGain(float v) const;
  float staticGain() const { return staticGain_; }

 private:
  void selectCurveTable();
  void processGain(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);
  void processLinear(int32_t offset, int32_t count);
  void processCurve(int32_t offset, int32_t count);
  // The lane versions: each clone in turn, in one call for the group (the gain's product
  // written out, the curve's body inlined).
  static void gainLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  static void curveLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  [[gnu::always_inline]] inline void curveRun(int32_t offset, int32_t count);
  // curveRun's samples one by one (a volume above 10 V, or fewer than four left).
  [[gnu::noinline]] void curveTail(const float* s, const float* vol, float* o, int32_t count) const;

  float staticGain_ = 0.0f;
  int16_t responseCurve_ = CURVE_EXPONENTIAL;
  ULookup* truncExpCurve_ = nullptr;
  ULookup* dbCurveOld_ = nullptr;
  ULookup* dbCurve_ = nullptr;
  const float* curveEntries_ = nullptr;
  float* signal_ = nullptr;
  float* volume_ = nullptr;
  float* out_ = nullptr;
};

ug_base* create_ug_vca();
