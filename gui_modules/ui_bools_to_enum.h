#pragma once
// ui_bools_to_enum ("Bools to List"): many booleans to one list value. "Value" is a control on
// another module's list variable; the module keeps one boolean pin per entry of that list, each
// named by its entry. Switching a pin on sets the list to its entry's value and the others off.
// The pins follow the list whenever "Value" is attached; they are stored with the module.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_bools_to_enum : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_bools_to_enum)

 public:
  enum Pin { kValue };
  ui_bools_to_enum() = default;
  explicit ui_bools_to_enum(IModuleType* type) : GuiPinModule(type) {}

  void Serialize(CArchive& ar) override { CUG::Serialize(ar); }
  void Setup(bool loaded) override;
  void onControlAttached(generic_control* control) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;

  // Names the pins after "Value" by the list's entries, adds pins for entries left over and
  // deletes unconnected ones from the end that have no entry (keeping one as the spare).
  void rebuildPins();
  // Each pin after "Value" is on exactly when its entry's value is the list's value.
  void syncPins();
};

CDocOb* create_ui_bools_to_enum(Module_Info* type);
