#pragma once
// ui_animation_scaler_db ("UiAnimationScaleDb"): turns a level in decibels ("Db", a control)
// into the animation position of a skinned meter image ("Animation Position", 0 to 1), in three
// straight pieces that meet at -3 dB (0.4) and -8.75 dB (0.1125). One way only.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_animation_scaler_db : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_animation_scaler_db)

 public:
  enum Pin { kAnimationPosition, kDb };
  ui_animation_scaler_db() = default;
  explicit ui_animation_scaler_db(IModuleType* type) : GuiPinModule(type) {}

  // The animation position of a level, limited to 0..1 (not a number gives 0).
  static float position_of(float db);

  void onControlUpdate(generic_control* control) override;
};

CDocOb* create_ui_animation_scaler_db(Module_Info* type);
