// The document class of "Soundfont Oscillator".
#include "core/module_info.h"
#include "core/module_registry.h"
#include "gui_modules/ctl_soundfont_base.h"

// Makes Cosc_sf archivable as a Ctl_Soundfont_base and registers the factory that creates one for
// its type name.
TW_IMPLEMENT_SERIAL(Cosc_sf, Ctl_Soundfont_base, 1)

CDocOb* create_Cosc_sf(Module_Info* type) { return new Cosc_sf(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Soundfont Oscillator", create_Cosc_sf);
