/*
 * Gives some document modules behaviour that differs from CUG and hands the rest on to it. CUG2
 * keeps a panel rectangle of its own and passes messages from the audio side to its listeners,
 * CPlugin finds its type through a module id, and CControlPlugs answers one command itself. The
 * create functions build an object for a given type.
 */
#include "core/special_modules.h"

#include <cstring>
#include <vector>

#include "core/conversion.h"
#include "core/document_version.h"
#include "core/module_registry.h"

TW_IMPLEMENT_SERIAL(CUG2, CUG, 1)
TW_IMPLEMENT_SERIAL(CPlugin, CUG, 1)
TW_IMPLEMENT_SERIAL(CControlPlugs, CUG, 1)
TW_IMPLEMENT_SERIAL(CFeedbackDelay, CUG, 1)
TW_IMPLEMENT_SERIAL(CMidiAutomator, CUG, 1)

CDocOb* create_CUG(Module_Info* type) { return new CUG(type); }
CDocOb* create_CUG2(Module_Info* type) { return new CUG2(type); }
CDocOb* create_CControlPlugs(Module_Info* type) { return new CControlPlugs(type); }
CDocOb* create_CFeedbackDelay(Module_Info* type) { return new CFeedbackDelay(type); }
CDocOb* create_CMidiAutomator(Module_Info* type) { return new CMidiAutomator(type); }
CDocOb* create_CPlugin(Module_Info* type) { return new CPlugin(type); }

// ---- CUG2 ----

void CUG2::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
}

DocRect CUG2::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void CUG2::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

void CUG2::OnMessage(int32_t messageId, std::span<const uint8_t> payload) {
  if (messageId != read_fourcc("sdk ") && messageId != read_fourcc("sdk\0")) {
    CUG::OnMessage(messageId, payload);
    return;
  }
  // The two int32 fields take 8 bytes; this test also keeps payload.size() - 8 below from wrapping
  // around.
  if (payload.size() < 8) return;
  int32_t value = 0, size = 0;
  std::memcpy(&value, payload.data(), 4);
  std::memcpy(&size, payload.data() + 4, 4);
  // The size comes from the sender: never past the payload.
  if (size < 0 || static_cast<size_t>(size) > payload.size() - 8) return;
  std::vector<uint8_t> bytes(payload.begin() + 8, payload.begin() + 8 + size);
  // The record and its bytes are gone once this method returns, so a listener must copy what it
  // wants to keep.
  SdkMessage record{value, size, bytes.data()};
  notify(DN_SDK_MESSAGE, reinterpret_cast<intptr_t>(&record));
}

// ---- CPlugin ----

CPlugin::CPlugin(IModuleType* type) : CUG(type) {
  if (type) moduleId_ = type->GetUniqueId();
}

void CPlugin::SetModuleId(const CString& id) {
  // The requested id is kept even when the type falls back to "Plugin".
  moduleId_ = id;
  ModuleRegistry& registry = ModuleRegistry::instance();
  Module_Info* type = registry.find(id);
  if (!type) type = registry.find(u"Plugin");
  SetModuleInfo(type);
}

void CPlugin::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  // The id must be read for exactly these versions and after the CUG part, or later reads would
  // start at the wrong place in the archive.
  if (get_document_version() < 111000) SetModuleId(ar.ReadString());
}

bool CPlugin::IsDisabled() {
  Module_Info* type = GetModuleType();
  if (type && !type->IsDescribed()) return true;
  return CUG::IsDisabled();
}

// ---- CControlPlugs ----

int32_t CControlPlugs::OnCommand(int32_t unused, int32_t command) {
  // Answered here, so CUG::OnCommand does not see this command.
  if (command == 34922) return 1;
  return CUG::OnCommand(unused, command);
}
