#pragma once
// ui_control2: a control module of older documents, kept so that they load. Only the archive
// makes it; it adds a text variable that no pin is bound to.
//
// GUI thread only.

#include "gui_modules/control.h"

class ui_control2 : public CControl {
  TW_DECLARE_SERIAL(ui_control2)

 public:
  // For the archive: no module type.
  ui_control2() = default;
  explicit ui_control2(IModuleType* type) : CControl(type) {}

 private:
  variable_addin<CString, MetaData_none> addin_{this};
};

CDocOb* create_ui_control2(Module_Info* type);
