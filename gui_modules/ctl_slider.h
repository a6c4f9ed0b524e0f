#pragma once
// Ctl_Slider: the document object of "Slider" as stored projects hold it. For now it keeps the
// control module's archive form (the module, then its panel rectangle) so that such projects load
// and run their audio side; new documents make a plain module for the type. GUI thread only.

#include "gui_modules/control.h"

class Ctl_Slider : public CControl {
  TW_DECLARE_SERIAL(Ctl_Slider)

 public:
  // For the archive: no module type.
  Ctl_Slider() = default;
  explicit Ctl_Slider(IModuleType* type) : CControl(type) {}
};
