#include "gui_modules/ctl_text.h"

TW_IMPLEMENT_SERIAL(Ctl_Text, CControl, 1)
