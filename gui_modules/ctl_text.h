#pragma once
// Ctl_Text: the document object of "Text Entry" as stored projects hold it. For now it keeps the
// control module's archive form (the module, then its panel rectangle) so that such projects load
// and run their audio side; new documents make a plain module for the type. GUI thread only.

#include "gui_modules/control.h"

class Ctl_Text : public CControl {
  TW_DECLARE_SERIAL(Ctl_Text)

 public:
  // For the archive: no module type.
  Ctl_Text() = default;
  explicit Ctl_Text(IModuleType* type) : CControl(type) {}
};
