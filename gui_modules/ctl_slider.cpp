#include "gui_modules/ctl_slider.h"

TW_IMPLEMENT_SERIAL(Ctl_Slider, CControl, 1)
