#pragma once
// The seam between containers and patch memory. A container that keeps programs owns a patch
// manager: the archive class "CPatchManager" of the patch layer, which implements
// IDocPatchManager. The container reads it from its archive record and, when it needs patch
// memory and has none, creates one through the archive's class registry, so this layer needs
// no link to the patch layer; in a build without it containers read a null patch manager and
// create none. GUI thread only.

#include <memory>

#include "core/doc_interfaces.h"

class CArchive;

// Reads a container's patch manager reference (class "CPatchManager", or null). The container
// owns what it answers. A reference to any other class raises the archive's bad-class error.
IDocPatchManager* read_container_patch_manager(CArchive& ar);
// A new, empty patch manager for `owner`, or null when no patch layer is linked.
std::unique_ptr<IDocPatchManager> create_container_patch_manager(IDocContainer* owner);
