#pragma once
// The picture of a module's program list (CUG_with_patches, core/cug.h), which its owner-drawn
// panel object asks for through the panel bridge. GUI thread, while painting.

#include "core/doc_interfaces.h"

class CUG_with_patches;
class CVisualOb;
namespace ui {
class DeviceContext;
}

// Draws the list of `module` into the panel object `object` and answers where "EDIT" went (the
// object's coordinates).
DocRect paint_patch_list(CUG_with_patches& module, CVisualOb* object, ui::DeviceContext& dc);
