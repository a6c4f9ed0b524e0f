/*
 * Holds help texts and a flag set as inline constants, so every source file that includes the
 * header uses the same objects. Both texts warn that outside control works only while audio runs.
 */
#pragma once
// Pin texts and flags that "Soundfont Oscillator" and "Soundfont Player" share.

#include <cstdint>

#include "engine/module.h"

inline constexpr const char16_t* kSoundfontBankHelp =
    u"Provides external choice of bank. NOTE: Changing bank via external control only works "
    u"while audio engine is running";
inline constexpr const char16_t* kSoundfontPatchHelp =
    u"Provides external choice of patch. NOTE: Changing patch via external control only works "
    u"while audio engine is running";
inline constexpr int32_t kSoundfontFileNameFlags =
    PF_PARAMETER | PF_GUI | PF_PRIVATE | PF_FILENAME | PF_IGNORE_PATCH_CHANGE | 0x20000;
