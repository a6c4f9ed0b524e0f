// The document class of "Soundfont Player".
#include "core/module_info.h"
#include "core/module_registry.h"
#include "gui_modules/ctl_soundfont_base.h"

// Only the serial class, factory and registration are here; Ctl_Soundfont_base does the file
// loading and channel states.
TW_IMPLEMENT_SERIAL(Ctl_SamplePlay2, Ctl_Soundfont_base, 1)

CDocOb* create_Ctl_SamplePlay2(Module_Info* type) { return new Ctl_SamplePlay2(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Soundfont Player", create_Ctl_SamplePlay2);
