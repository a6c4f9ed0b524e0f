#pragma once
// Small stand-ins for the document, module types, modules, containers and the patch manager,
// enough to exercise pins, connections and document objects. They follow the module and
// container documents' rules for what pins ask of them (plug order, spare removal, IO modules,
// automatic enumeration lists) and log the hooks pins call.

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/doc_interfaces.h"
#include "core/doc_ob.h"
#include "core/handle_registry.h"
#include "core/interface_object.h"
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
    if (code == kPinDefaultNotice) notices.push_back(*static_cast<const PinDefaultNotice*>(record));
  }
  void AddIdleClient(IdleClient*) override {}
  void RemoveIdleClient(IdleClient*) override {}
};

// A module type with pin descriptions and parameter records. Archivable as "TestModuleType"
// (its unique id only), so documents can refer to one.
class FakeModuleType : public CObject, public IModuleType {
  TW_DECLARE_SERIAL(FakeModuleType)

 public:
  FakeModuleType() = default;
  explicit FakeModuleType(CString id, uint32_t flags = 0x180) : id(std::move(id)), flags(flags) {}
  void Serialize(CArchive& ar) override { ar >> id; }

  // Adds an audio-side (or panel-side) pin description; the plug id is `plugId`.
  InterfaceObject* addPin(int32_t plugId, CString name, PlugDirection direction,
                          PlugDatatype datatype, int32_t flags = 0, CString defaultText = {},
                          CString extraText = {});
  InterfaceObject* addGuiPin(int32_t plugId, CString name, PlugDirection direction,
                             PlugDatatype datatype, int32_t flags = 0, CString defaultText = {},
                             CString extraText = {});

  CString GetUniqueId() override { return id; }
  CString GetName() override { return name.empty() ? id : name; }
  uint32_t GetFlags() override { return flags; }
  int32_t GetModuleKind() override { return kind; }
  InterfaceObject* GetPlugAt(int32_t n) override;
  InterfaceObject* GetGuiPlugAt(int32_t n) override;
  const ModuleParameterInfo* GetParameterAt(int32_t n) override;
  InterfaceObject* FindPlug(int32_t plugId) override;
  InterfaceObject* FindGuiPlug(int32_t plugId) override;
  const ModuleParameterInfo* FindParameter(int32_t parameterId) override;

  CString id;
  CString name;
  uint32_t flags = 0x180;
  int32_t kind = 0;
  std::map<int32_t, std::unique_ptr<InterfaceObject>> dspPins, guiPins;
  std::map<int32_t, ModuleParameterInfo> parameters;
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

class FakeContainer;

// A module document: owns its pins in plug order and records the hooks pins call.
class FakeModule : public CDocOb, public IPlugOwner {
 public:
  // Makes the type's pins: panel-side ones first, then audio-side ones, in plug-id order.
  explicit FakeModule(IModuleType* type = nullptr, CString title = {});
  ~FakeModule() override;

  CDocOb* asDocOb() override { return this; }
  IDocContainer* asContainer() override { return nullptr; }
  int32_t GetPlugCount() override { return static_cast<int32_t>(plugs.size()); }
  IPlug* GetPlug(int32_t index) override { return plugs.at(static_cast<size_t>(index)); }
  IPlug* CreatePlug(IPlugDescriptionDecorator* description) override;
  void AddPlug(IPlug* plug) override;
  void RemovePlug(IPlug* plug) override;
  CPlugIO4* GetLastSparePlug() override;
  bool IsDisabled() override;
  void OnConnect(CLine2*) override { record("connect"); }
  void OnDisconnect(IPlug*) override { record("disconnect"); }
  void OnPlugsChanged(IPlug*) override { record("plugs-changed"); }
  void OnPlugValueChanged(IPlug*) override { record("value-changed"); }
  void HandleNotification(const PlugNotification& n) override;
  CString GetPlugNamesText(IPlug* plug, const CString& defaultText) override;
  void RefreshPlugs() override;
  UPlug* GetDspPlug(IPlug*) override { return nullptr; }
  CString GetTitle() override { return title; }
  void SetTitle(const CString& t) override { title = t; }
  void Setup(bool loaded) override;

  // Inserts before the first pin it orders before (plugOrderBefore), without notification.
  void InsertPlug(IPlug* plug);
  IPlug* plugNamed(const CString& name);
  int32_t indexOf(IPlug* plug);

  std::vector<IPlug*> plugs;
  CString title;
  bool disabled = false;
  // The hooks pins called, in order; also appended to `journal` as "<title>:<hook>" when set.
  std::vector<std::string> log;
  std::vector<std::string>* journal = nullptr;
  std::vector<PlugNotification> notifications;

 private:
  void record(const std::string& what);
};

// A container: children in the container's order (connections appended, everything else in
// front), a document and patch manager of its own when given, and an IO module made on demand.
class FakeContainer : public FakeModule, public IDocContainer {
 public:
  explicit FakeContainer(IModuleType* type = nullptr, IModuleType* ioType = nullptr,
                         CString title = {});
  ~FakeContainer() override;

  CDocOb* asDocOb() override { return this; }
  IDocContainer* asContainer() override { return this; }
  IPlugOwner* asModule() override { return this; }
  void RemoveChild(CDocOb* child) override;
  int32_t GetChildCount() override { return static_cast<int32_t>(children.size()); }
  CDocOb* GetChildAt(int32_t index) override { return children.at(static_cast<size_t>(index)); }
  bool HidesSparePins() override { return hideSpare; }
  IPlugOwner* FindIoModule() override;
  IDocument* GetDocument() override;
  IDocPatchManager* GetPatchManager() override;
  void DeselectOthers(bool selected, CDocOb* keep) override;

  void AddChild(CDocOb* child);
  // Makes a connection and adds it (a new connection gets a handle).
  CLine2* Connect(IPlug* a, IPlug* b);

  std::deque<CDocOb*> children;
  IDocument* document = nullptr;
  IDocPatchManager* patchManager = nullptr;
  IModuleType* ioType;
  bool hideSpare = false;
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

// Module types shared by tests: a container type with its spare IO pin "Spare", and the IO
// module type ("IO Mod", flag 4) with its spare IO pin.
FakeModuleType& container_type();
FakeModuleType& io_module_type();

}  // namespace objfake
