#pragma once
// "Pan": places a mono signal between two outputs with one of three fade laws (linear, quarter
// sine, square root) and scales it by a volume on the decibel law of "db Curve" (above 10 V the
// law's formula goes on). Static pan and volume are folded into two gains when they change;
// streaming ones are read through the shared tables every sample. A static input of 0, or a
// static volume of 0 V, makes both outputs static and the module sleeps one sub-block later.
// Also the base of the cross-fader, which reuses the tables, the gains and the polyphony rule.
// Audio thread, except open() (the thread that builds the graph).

#include <cstdint>
#include <memory>

#include "engine/module.h"

class ug_pan : public ug_base {
 public:
  enum Pin : int32_t {
    PN_INPUT = 0,
    PN_PAN = 1,
    PN_LEFT = 2,
    PN_RIGHT = 3,
    PN_VOLUME = 4,
    PN_FADE_LAW = 5,
    PN_COUNT = 6
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  enum FadeLaw : int16_t { LAW_LINEAR = 0, LAW_SINE = 1, LAW_SQUARE_ROOT = 2 };

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  // True only when "Input" and "Pan" or "Volume" are fed by polyphonic modules: the panner is
  // linear in its input alone.
  bool hasNonLinearPolyphonicInput() override;

  // The gain of a volume sample (1.0 = 10 V): "db Curve" up to 10 V, the curve's formula above;
  // 0 at or below 0 V and for a volume that is not a number.
  float volumeToGain(float v) const;
  float gainLeft() const { return gainLeft_; }
  float gainRight() const { return gainRight_; }

 protected:
  // Fetches (and fills when not ready) "Equal Power Curve" and "Sin Equal Power Curve".
  void fillFadeCurves();
  void selectFadeCurve();
  // Gains of the fade law for a pan sample (1.0 = 10 V): -5 V all left, +5 V all right.
  void computeGains(float x);

  int16_t fadeLaw_ = LAW_SINE;
  const float* fadeCurve_ = nullptr;
  const float* sinPowerCurve_ = nullptr;
  const float* powerCurve_ = nullptr;
  const float* volumeCurve_ = nullptr;
  float gainLeft_ = 0.0f;
  float gainRight_ = 0.0f;
  float* input_ = nullptr;
  float* pan_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  float* volume_ = nullptr;

 private:
  void processGains(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);
  // Streaming pan or volume: the fade law read from its table, or linear. A control that does
  // not stream is read once per run.
  template <bool PanRun, bool VolumeRun>
  void processTable(int32_t offset, int32_t count);
  template <bool PanRun, bool VolumeRun>
  void processLinear(int32_t offset, int32_t count);
  void selectControlRoutine(bool panRun, bool volumeRun);
  // Tables of this module alone, where the instance's store refused a shared one.
  const float* ownTable(int32_t which);

  std::unique_ptr<ULookup> ownTables_[3];
};

ug_base* create_ug_pan();

// A 514-entry fade table read at u in [0, 1] with linear interpolation (as
// ULookup::getInterpolated).
inline float fade_table_at(const float* e, float u) {
  const float x = u * 512.0f;
  const int32_t j = static_cast<int32_t>(x);
  return e[j] + (x - static_cast<float>(j)) * (e[j + 1] - e[j]);
}

// The fade position of a control sample: 0.5 - x clamped to [0, 1]; not a number gives 0.
inline float fade_position(float x) {
  float p = 0.5f - x;
  if (!(p > 0.0f)) p = 0.0f;
  if (!(p < 1.0f)) p = 1.0f;
  return p;
}

inline constexpr char16_t kEqualPowerCurveName[] = u"Equal Power Curve";
inline constexpr char16_t kSinEqualPowerCurveName[] = u"Sin Equal Power Curve";
