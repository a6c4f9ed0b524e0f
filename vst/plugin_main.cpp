// The plug-in library's exported entry points (VSTPluginMain and main), and the mark by which
// the packer knows this library.

#include <string_view>

#include "platform/resources.h"
#include "platform/vst/plugin_entry.h"
#include "vst/tw_vst.h"

namespace {

__attribute__((used, section(".tw_plugin"))) constexpr char kPluginMark[] =
    "Tonweaver plug-in library";
static_assert(resources::kPluginMarkSection == ".tw_plugin");
static_assert(resources::kPluginMarkText == std::string_view(kPluginMark));

}  // namespace

TW_VST_PLUGIN_ENTRY(tw_vst_create)
