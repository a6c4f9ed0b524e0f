// The plug-in library's exported entry points (VSTPluginMain and main).

#include "platform/vst/plugin_entry.h"
#include "vst/tw_vst.h"

TW_VST_PLUGIN_ENTRY(tw_vst_create)
