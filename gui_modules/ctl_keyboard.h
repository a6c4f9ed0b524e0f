#pragma once
// Ctl_Keyboard: the keyboard module of older documents. It is kept so that they load: it
// stores what a self-drawing control stores, draws nothing and ignores input. GUI thread.

#include "gui_modules/ctl_self_drawing.h"

class Ctl_Keyboard : public Ctl_SelfDrawing {
  TW_DECLARE_SERIAL(Ctl_Keyboard)

 public:
  // For the archive: no module type. Value datatype 0.
  Ctl_Keyboard();
  explicit Ctl_Keyboard(IModuleType* type);
};
