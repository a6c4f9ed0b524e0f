#pragma once
// "WaveShaper": passes "Signal In" through a transfer curve of 513 points over -5 V to +5 V,
// read with linear interpolation; inputs beyond +-5 V give the end points. The curve comes as a
// text of up to 11 points on "shape" (a patch parameter's value, per program, sent by the panel's
// curve editor) and is rebuilt when the text changes. One curve table per document module,
// shared by name ("ug_wave_shaper Curve %x") by all of its voice clones. "WaveShaper2"
// (ug_wave_shaper2.h) builds the curve from a formula instead. Audio thread.

#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_control.h"

class ug_wave_shaper : public ug_control {
 public:
  enum Pin : int32_t { PN_SIGNAL_IN, PN_SIGNAL_OUT, PN_IGNORE_PROGRAM_CHANGE, PN_SHAPE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ~ug_wave_shaper() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The curve: entries 0 to 512 (a 514th repeats the last), in signal units.
  const float* curve() const { return curve_; }
  const ULookup* curveTable() const { return table_; }
  // Rebuilds of the shared table made by this module's voices (kept by the voice-0 copy).
  int32_t rebuildCount() const { return rebuilds_; }

 protected:
  // Rebuilds entries 0 to 512 of the table from the text on "shape".
  virtual void updateCurve();
  ULookup* table_ = nullptr;
  CString shapeText_;

 private:
  void rebuildIfChanged();
  void updateProcessRoutine();
  void processSignal(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);

  float* in_ = nullptr;
  float* out_ = nullptr;
  float* curve_ = nullptr;
  // Kept by the voice-0 copy for all voices: the text the shared table was last built from (as
  // a hash), so that only the first voice to receive a new text rebuilds it.
  bool built_ = false;
  uint64_t builtHash_ = 0;
  int32_t rebuilds_ = 0;
};

ug_base* create_ug_wave_shaper();
