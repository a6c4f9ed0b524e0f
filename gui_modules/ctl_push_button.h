#pragma once
// Ctl_PushButton: a control module of older documents, kept so that they load. It has the
// control module's archive form and builds no widget; no module type makes it.
//
// GUI thread only.

#include "gui_modules/control.h"

class Ctl_PushButton : public CControl {
  TW_DECLARE_SERIAL(Ctl_PushButton)

 public:
  // For the archive: no module type.
  Ctl_PushButton() = default;
  explicit Ctl_PushButton(IModuleType* type) : CControl(type) {}
};

CDocOb* create_Ctl_PushButton(Module_Info* type);
