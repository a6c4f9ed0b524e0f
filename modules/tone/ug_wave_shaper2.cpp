/*
 * Supplies a formula-built curve to the base class, which calls updateCurve when the hash of the
 * text changes and afterwards repeats the last entry for interpolation.
 */
#include "modules/tone/ug_wave_shaper2.h"

#include <span>

#include "core/wave_shape.h"

TW_REGISTER_AUDIO_MODULE(u"WaveShaper2", ug_wave_shaper2,
                         {.nameId = 476,
                          .groupId = 303,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_wave_shaper2() { return new ug_wave_shaper2; }

void ug_wave_shaper2::updateCurve() {
  // Covers the 513 curve entries and leaves out the repeated one.
  const std::span<float, kWaveShapeTableSize> entries(table_->data.get(), kWaveShapeTableSize);
  wave_shape_formula_table(shapeText_, entries);
  for (int32_t i = 0; i < kWaveShapeTableSize; ++i) table_->setValue(i, entries[i]);
}
