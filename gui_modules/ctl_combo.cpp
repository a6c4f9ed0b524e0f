#include "gui_modules/ctl_combo.h"

TW_IMPLEMENT_SERIAL(Ctl_Combo, CControl, 1)
