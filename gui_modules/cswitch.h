#pragma once
// CSwitch: a switch module of older documents, kept so that they load. It has the module's own
// archive form and builds no widget; no module type makes it.
//
// GUI thread only.

#include "core/cug.h"

class CSwitch : public CUG {
  TW_DECLARE_SERIAL(CSwitch)

 public:
  // For the archive: no module type.
  CSwitch() = default;
  explicit CSwitch(IModuleType* type) : CUG(type) {}
};

CDocOb* create_CSwitch(Module_Info* type);
