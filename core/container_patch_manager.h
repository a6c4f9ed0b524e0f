#pragma once
// The seam between containers and patch memory. A container that keeps programs owns a patch
// manager (the archive class "CPatchManager" of the patch layer); the container reads it from
// its archive record, creates one when it needs patch memory and has none, and asks it what
// the plug-in shell asks of the root (programs and their names). The patch layer implements
// the interface and installs the factory; until then containers read a null patch manager and
// create none. GUI thread only.

#include <cstdint>

#include "core/doc_interfaces.h"
#include "platform/text.h"

class CArchive;
class CContainer;

class IContainerPatchManager : public IDocPatchManager {
 public:
  // The container whose patch memory this is (set when the tree is parented and on creation).
  virtual void SetOwner(CContainer* owner) = 0;
  // Enters every patch parameter in the document's handle registry (before the container
  // registers itself, so the parameters keep disputed handles).
  virtual void RegisterParameterHandles(HandleRegistry& registry) = 0;
  virtual int32_t GetCurrentProgram() = 0;
  virtual void SetProgram(int32_t program) = 0;
  // Program -1 is the current one.
  virtual CString GetProgramName(int32_t program) = 0;
  virtual void SetProgramName(const CString& name, int32_t program) = 0;
  // Copies the current program's values into programs first..last.
  virtual void CopyProgram(int32_t first, int32_t last) = 0;
};

// Creates the patch manager of a container that needs patch memory.
using PatchManagerFactory = IContainerPatchManager* (*)(CContainer* owner);
void set_patch_manager_factory(PatchManagerFactory factory);
PatchManagerFactory get_patch_manager_factory();

// Reads a container's patch manager reference (class "CPatchManager", or null). The container
// owns what it answers. A reference to any other class raises the archive's bad-class error.
IContainerPatchManager* read_container_patch_manager(CArchive& ar);
