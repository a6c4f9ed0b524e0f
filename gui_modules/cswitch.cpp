/*
 * Supplies the archive hooks of CSwitch and a factory that allocates one.
 */
#include "gui_modules/cswitch.h"

#include "core/module_info.h"

TW_IMPLEMENT_SERIAL(CSwitch, CUG, 1)

CDocOb* create_CSwitch(Module_Info* type) { return new CSwitch(type); }
