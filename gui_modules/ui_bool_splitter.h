#pragma once
// ui_bool_splitter ("Bool Splitter"): one boolean ("In", held by the module) shared with any
// number of boolean controls (the automatically duplicated spare pins): a control that reports
// a value sets "In", and a change of "In" reaches every connected spare.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_bool_splitter : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_bool_splitter)

 public:
  enum Pin { kIn };
  ui_bool_splitter() = default;
  explicit ui_bool_splitter(IModuleType* type) : GuiPinModule(type) {}

  // At creation "In" takes the first spare's value.
  void Setup(bool loaded) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_ui_bool_splitter(Module_Info* type);
