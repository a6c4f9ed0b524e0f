#pragma once
// Test doubles for the object-model tests, over the real classes: module types are real
// Module_Info entries (not registered) that tests fill pin by pin; modules and containers are
// the real CUG and CContainer, recording the hooks pins call; containers make real "IO Mod"
// modules from the registry. Only the document and the patch manager are stand-ins (the patch
// manager of the patch layer is not part of these tests).

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/cug.h"
#include "core/doc_interfaces.h"
#include "core/handle_registry.h"
#include "core/interface_object.h"
#include "core/module_info.h"
#include "core/plug.h"
#include "core/plug_io4.h"

namespace objfake {

class FakeDocument : public IDocument {
 public:
  HandleRegistry registry;
  bool loaded = true;
  int modified = 0;
  std::vector<PinDefaultNotice> notices;
  std::vector<CString> openedCaptions;

  HandleRegistry& handleRegistry() override { return registry; }
  bool isLoaded() const override { return loaded; }
  void SetModified(bool) override { ++modified; }
  void OpenView(CDocOb*, int32_t, const CString& caption, int32_t) override {
    openedCaptions.push_back(caption);
  }
  void OnDocObNotify(CDocOb*, int32_t code, const void* record) override {
    if (code == DN_PIN_DEFAULT_CHANGED)
      notices.push_back(*static_cast<const PinDefaultNotice*>(record));
  }
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}
  ui::Window* GetDialogOwner() override { return dialogOwner; }
  ui::Window* dialogOwner = nullptr;
};

// A module type that tests describe pin by pin: a real Module_Info that is not in the registry.
// Archivable as "TestModuleType" (its unique id only) for fixtures that refer to a type without
// describing it.
class FakeModuleType : public Module_Info {
  TW_DECLARE_SERIAL(FakeModuleType)

 public:
  FakeModuleType() = default;
  explicit FakeModuleType(CString id, uint32_t flags = 0x180);
  void Serialize(CArchive& ar) override;

  // An audio-side (or panel-side) pin description under `plugId`.
  InterfaceObject* addPin(int32_t plugId, CString name, PlugDirection direction,
                          PlugDatatype datatype, int32_t flags = 0, CString defaultText = {},
                          CString extraText = {});
  InterfaceObject* addGuiPin(int32_t plugId, CString name, PlugDirection direction,
                             PlugDatatype datatype, int32_t flags = 0, CString defaultText = {},
                             CString extraText = {});
  int32_t GetModuleKind() override { return kind; }

  int32_t kind = 0;
};

class FakePatchManager : public IDocPatchManager {
 public:
  std::vector<ModuleParameterInfo> created;
  std::vector<IPlug*> mappers;
  std::vector<CString> hostControls;

  PatchParameter_base* GetOrCreateParameter(CDocOb*, const ModuleParameterInfo& d) override {
    created.push_back(d);
    return nullptr;
  }
  void CreatePatchMemMapper(IPlug* pin) override { mappers.push_back(pin); }
  PatchParameter_base* GetHostControl(const CString& name, bool) override {
    hostControls.push_back(name);
    return nullptr;
  }
};

// Records the hooks pins call, in order; also appended to `journal` as "<title>:<hook>".
struct HookLog {
  std::vector<std::string> log;
  std::vector<std::string>* journal = nullptr;
  std::vector<PlugNotification> notifications;
  void record(const CString& title, const std::string& what);
};

// The real module document, recording the hooks.
class FakeModule : public CUG, public HookLog {
 public:
  explicit FakeModule(IModuleType* type = nullptr, CString title = {});

  void OnConnect(CLine2* c) override;
  void OnDisconnect(IPlug* p) override;
  void OnPlugsChanged(IPlug* p) override;
  void OnPlugValueChanged(IPlug* p) override;
  void HandleNotification(const PlugNotification& n) override;

  IPlug* plugNamed(const CString& name) { return GetPlugByName(name); }
  int32_t indexOf(IPlug* plug) { return GetPlugIndex(plug); }
  const std::vector<IPlug*>& plugs = plugs_;
};

// The real container document, recording the hooks, with a stand-in document and patch
// manager when given.
class FakeContainer : public CContainer, public HookLog {
 public:
  // `ioType` is not used: containers make the registry's "IO Mod".
  explicit FakeContainer(IModuleType* type = nullptr, IModuleType* ioType = nullptr,
                         CString title = {});
  ~FakeContainer() override;

  IDocument* GetDocument() override { return document ? document : CContainer::GetDocument(); }
  IDocPatchManager* GetPatchManager() override {
    return patchManager ? patchManager : CContainer::GetPatchManager();
  }
  void OnConnect(CLine2* c) override;
  void OnDisconnect(IPlug* p) override;
  void OnPlugsChanged(IPlug* p) override;
  void OnPlugValueChanged(IPlug* p) override;
  void HandleNotification(const PlugNotification& n) override;

  IPlug* plugNamed(const CString& name) { return GetPlugByName(name); }
  int32_t indexOf(IPlug* plug) { return GetPlugIndex(plug); }
  const std::vector<IPlug*>& plugs = plugs_;

  IDocument* document = nullptr;
  IDocPatchManager* patchManager = nullptr;
};

// An archivable object that answers as a container: what old documents refer to.
class ArchivedContainer : public CObject, public IDocContainer {
  TW_DECLARE_SERIAL(ArchivedContainer)

 public:
  CDocOb* asDocOb() override { return nullptr; }
  IPlugOwner* asModule() override { return nullptr; }
  void RemoveChild(CDocOb*) override {}
  int32_t GetChildCount() override { return 0; }
  CDocOb* GetChildAt(int32_t) override { return nullptr; }
  bool HidesSparePins() override { return false; }
  IPlugOwner* FindIoModule() override { return nullptr; }
};

// The registry's container type and IO module type.
Module_Info& container_type();
Module_Info& io_module_type();

}  // namespace objfake
