#pragma once
// The default skin, drawn: every image the panel controls ask for, as PNG files with their
// side-car ".txt" files, and the style file "global.txt". Drawn with cairo from shapes only (no
// text, no files read), so the result is the same on every machine.

#include <vector>

#include "gui/skin_bundle.h"

namespace skinart {

// Every file of the default skin, images first, "global.txt" last.
std::vector<SkinFile> draw_default_skin();

}  // namespace skinart
