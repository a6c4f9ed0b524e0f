#pragma once
// ui_text_to_float ("Text To Float"): a number ("Value", a control on another module's float)
// shown as text ("Text") with a chosen number of decimals ("Decimal Places", -1 picks them by
// magnitude); a text written to "Text" sets the number.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_text_to_float : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_text_to_float)

 public:
  enum Pin { kValue, kText, kDecimalPlaces };
  static constexpr const char16_t* kDecimalsList = u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10";
  ui_text_to_float() = default;
  explicit ui_text_to_float(IModuleType* type) : GuiPinModule(type) {}

  // Gives "Decimal Places" its list, and at creation the automatic choice.
  void Setup(bool loaded) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_ui_text_to_float(Module_Info* type);
