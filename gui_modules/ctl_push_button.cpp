/*
 * Makes a control that adds no behaviour of its own to CControl.
 */
#include "gui_modules/ctl_push_button.h"

#include "core/module_info.h"

TW_IMPLEMENT_SERIAL(Ctl_PushButton, CControl, 1)

CDocOb* create_Ctl_PushButton(Module_Info* type) { return new Ctl_PushButton(type); }
