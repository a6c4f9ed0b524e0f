// The fontconfig functions the font system calls, opened on first use
// (platform/ui/system_libraries.h).
#pragma once

#include "platform/ui/system_libraries.h"

#include <fontconfig/fontconfig.h>

namespace ui {

TW_SYSTEM_FUNCTION(fontconfig, FcConfigAppFontAddFile);
TW_SYSTEM_FUNCTION(fontconfig, FcConfigCreate);
TW_SYSTEM_FUNCTION(fontconfig, FcConfigDestroy);
// The configuration returned here belongs to fontconfig, so the font system never destroys it,
// unlike those from FcConfigCreate.
TW_SYSTEM_FUNCTION(fontconfig, FcConfigGetCurrent);
TW_SYSTEM_FUNCTION(fontconfig, FcConfigGetFonts);
TW_SYSTEM_FUNCTION(fontconfig, FcConfigParseAndLoadFromMemory);
TW_SYSTEM_FUNCTION(fontconfig, FcConfigSubstitute);
TW_SYSTEM_FUNCTION(fontconfig, FcDefaultSubstitute);
// The matched pattern belongs to the caller, who must release it with FcPatternDestroy.
TW_SYSTEM_FUNCTION(fontconfig, FcFontMatch);
TW_SYSTEM_FUNCTION(fontconfig, FcPatternAddInteger);
TW_SYSTEM_FUNCTION(fontconfig, FcPatternAddString);
TW_SYSTEM_FUNCTION(fontconfig, FcPatternCreate);
TW_SYSTEM_FUNCTION(fontconfig, FcPatternDel);
TW_SYSTEM_FUNCTION(fontconfig, FcPatternDestroy);
// The string stays owned by the pattern, so it has to be copied before the pattern is destroyed.
TW_SYSTEM_FUNCTION(fontconfig, FcPatternGetString);
TW_SYSTEM_FUNCTION(fontconfig, FcWeightFromOpenType);

}  // namespace ui
