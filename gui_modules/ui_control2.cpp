#include "gui_modules/ui_control2.h"

#include "core/module_info.h"

TW_IMPLEMENT_SERIAL(ui_control2, CControl, 1)

CDocOb* create_ui_control2(Module_Info* type) { return new ui_control2(type); }
