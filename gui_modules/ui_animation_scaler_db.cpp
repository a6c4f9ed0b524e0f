/*
 * Maps a decibel level to a 0 to 1 position each time the "Db" control reports, and does nothing
 * on any other control's update.
 */
#include "gui_modules/ui_animation_scaler_db.h"

#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_animation_scaler_db, CUG, 1)

CDocOb* create_ui_animation_scaler_db(Module_Info* type) {
  return new ui_animation_scaler_db(type);
}

// Worked values: -20 gives 0, -7 gives 0.2, 0 gives 0.7 and +3 gives 1. Not a number fails both
// comparisons, reaches the last piece and is caught below.
float ui_animation_scaler_db::position_of(float d) {
  float p;
  if (d >= -3.0f)
    p = 0.4f + (d + 3.0f) * 0.1f;
  else if (d >= -8.75f)
    p = 0.2f + (d + 7.0f) * 0.05f;
  else
    p = (d + 20.0f) * 0.01f;
  if (!(p >= 0.0f)) return 0.0f;  // also not a number
  return p > 1.0f ? 1.0f : p;
}

void ui_animation_scaler_db::onControlUpdate(generic_control* control) {
  auto* db = pinControl<FloatCtl>(kDb);
  if (!db || control != db) return;
  if (auto* out = pinVariable<FloatVar>(kAnimationPosition))
    out->setValue(position_of(db->getValue()));
}

TW_REGISTER_DOCUMENT_CLASS(u"UiAnimationScaleDb", create_ui_animation_scaler_db);
