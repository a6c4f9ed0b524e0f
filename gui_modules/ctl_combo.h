#pragma once
// Ctl_Combo: the document object of "List Entry" as stored projects hold it. For now it keeps the
// control module's archive form (the module, then its panel rectangle) so that such projects load
// and run their audio side; new documents make a plain module for the type. GUI thread only.

#include "gui_modules/control.h"

class Ctl_Combo : public CControl {
  TW_DECLARE_SERIAL(Ctl_Combo)

 public:
  // For the archive: no module type.
  Ctl_Combo() = default;
  explicit Ctl_Combo(IModuleType* type) : CControl(type) {}
};
