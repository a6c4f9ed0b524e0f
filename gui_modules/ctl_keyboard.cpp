/*
 * Both constructors, archive and module type alike, set the value datatype to DT_ENUM.
 */
#include "gui_modules/ctl_keyboard.h"

TW_IMPLEMENT_SERIAL(Ctl_Keyboard, Ctl_SelfDrawing, 1)

Ctl_Keyboard::Ctl_Keyboard() { SetDatatype(DT_ENUM); }

Ctl_Keyboard::Ctl_Keyboard(IModuleType* type) : Ctl_SelfDrawing(type) { SetDatatype(DT_ENUM); }
