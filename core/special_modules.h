#pragma once
// Document modules with classes of their own: CUG2 (panel modules whose panel object comes from
// the type's panel factory), CPlugin (an external module named by its module id), CControlPlugs
// (keeps no features, ignores queue messages), CFeedbackDelay (its audio side is two modules,
// so a loop through it can be ordered) and CMidiAutomator. GUI thread only.

#include "core/cug.h"

// Record of DN_SDK_MESSAGE: a message an external module's audio side sent its
// panel.
struct SdkMessage {
  int32_t value;
  int32_t size;
  const uint8_t* bytes;
};

class CUG2 : public CUG {
  TW_DECLARE_SERIAL(CUG2)

 public:
  CUG2() = default;
  explicit CUG2(IModuleType* type) : CUG(type) {}

  // The CUG part, then the panel rectangle (16 bytes, no version gate).
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  // The panel object made by the type's panel factory joins the view (with module flag 0x4000
  // in a panel view: a new group in the view's place holds the object above the view), takes
  // the module as its document object and gets its GUI pins bound.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // "sdk": int32 value, int32 size, that many bytes, notified as DN_SDK_MESSAGE; others as CUG.
  void OnMessage(int32_t messageId, std::span<const uint8_t> payload) override;

 private:
  DocRect panelRect_;
};

class CPlugin : public CUG {
  TW_DECLARE_SERIAL(CPlugin)

 public:
  CPlugin() = default;
  explicit CPlugin(IModuleType* type);

  // The type of that id, or the registry's "Plugin" when the id is unknown.
  void SetModuleId(const CString& id);
  const CString& GetModuleId() const { return moduleId_; }
  // The CUG part; documents below version 111000 then carry the module id.
  void Serialize(CArchive& ar) override;
  // Disabled while its type has no pins described (a library that gave no description).
  bool IsDisabled() override;

 private:
  CString moduleId_;
};

class CControlPlugs : public CUG {
  TW_DECLARE_SERIAL(CControlPlugs)

 public:
  CControlPlugs() = default;
  explicit CControlPlugs(IModuleType* type) : CUG(type) {}

  int32_t OnCommand(int32_t unused, int32_t command) override;
  bool getFeatureInfo(int32_t, FeatureInfo&) override { return false; }
  void OnMessage(int32_t, std::span<const uint8_t>) override {}
  void Refresh() override {}
};

class CFeedbackDelay : public CUG {
  TW_DECLARE_SERIAL(CFeedbackDelay)

 public:
  CFeedbackDelay() = default;
  explicit CFeedbackDelay(IModuleType* type) : CUG(type) {}

  // The second audio-side module while the graph exists (made by the graph build).
  ug_base* delayOut = nullptr;
  void ClearDspUnit() override {
    CUG::ClearDspUnit();
    delayOut = nullptr;
  }
};

class CMidiAutomator : public CUG {
  TW_DECLARE_SERIAL(CMidiAutomator)

 public:
  CMidiAutomator() = default;
  explicit CMidiAutomator(IModuleType* type) : CUG(type) {}
};

CDocOb* create_CControlPlugs(Module_Info* type);
CDocOb* create_CFeedbackDelay(Module_Info* type);
CDocOb* create_CMidiAutomator(Module_Info* type);
CDocOb* create_CPlugin(Module_Info* type);
