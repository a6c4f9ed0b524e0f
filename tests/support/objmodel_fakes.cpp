#include "tests/support/objmodel_fakes.h"

#include <algorithm>

#include "core/connection_rules.h"
#include "core/line.h"
#include "core/plug4.h"
#include "core/value_binding.h"

namespace objfake {

TW_IMPLEMENT_SERIAL_AS(FakeModuleType, "TestModuleType", CObject, 1)
TW_IMPLEMENT_SERIAL_AS(ArchivedContainer, "TestContainer", CObject, 1)

// ---- FakeModuleType ----

InterfaceObject* FakeModuleType::addPin(int32_t plugId, CString pinName, PlugDirection direction,
                                        PlugDatatype datatype, int32_t pinFlags,
                                        CString defaultText, CString extraText) {
  auto pin = std::make_unique<InterfaceObject>(plugId, std::move(pinName), direction, datatype,
                                               std::move(defaultText), std::move(extraText),
                                               pinFlags, CStringView());
  InterfaceObject* raw = pin.get();
  dspPins[plugId] = std::move(pin);
  return raw;
}

InterfaceObject* FakeModuleType::addGuiPin(int32_t plugId, CString pinName,
                                           PlugDirection direction, PlugDatatype datatype,
                                           int32_t pinFlags, CString defaultText,
                                           CString extraText) {
  auto pin = std::make_unique<InterfaceObject>(plugId, std::move(pinName), direction, datatype,
                                               std::move(defaultText), std::move(extraText),
                                               pinFlags | PF_GUI, CStringView());
  InterfaceObject* raw = pin.get();
  guiPins[plugId] = std::move(pin);
  return raw;
}

InterfaceObject* FakeModuleType::GetPlugAt(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(dspPins.size())) return nullptr;
  auto it = dspPins.begin();
  std::advance(it, n);
  return it->second.get();
}

InterfaceObject* FakeModuleType::GetGuiPlugAt(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(guiPins.size())) return nullptr;
  auto it = guiPins.begin();
  std::advance(it, n);
  return it->second.get();
}

const ModuleParameterInfo* FakeModuleType::GetParameterAt(int32_t n) {
  if (n < 0 || n >= static_cast<int32_t>(parameters.size())) return nullptr;
  auto it = parameters.begin();
  std::advance(it, n);
  return &it->second;
}

InterfaceObject* FakeModuleType::FindPlug(int32_t plugId) {
  auto it = dspPins.find(plugId);
  return it == dspPins.end() ? nullptr : it->second.get();
}

InterfaceObject* FakeModuleType::FindGuiPlug(int32_t plugId) {
  auto it = guiPins.find(plugId);
  return it == guiPins.end() ? nullptr : it->second.get();
}

const ModuleParameterInfo* FakeModuleType::FindParameter(int32_t parameterId) {
  auto it = parameters.find(parameterId);
  return it == parameters.end() ? nullptr : &it->second;
}

// ---- FakeModule ----

FakeModule::FakeModule(IModuleType* type, CString moduleTitle)
    : CDocOb(type), title(std::move(moduleTitle)) {
  if (!type) return;
  if (title.empty()) title = type->GetName();
  if (auto* fake = dynamic_cast<FakeModuleType*>(type)) {
    for (auto& [id, pin] : fake->guiPins) InsertPlug(CreatePlug(pin.get()));
    for (auto& [id, pin] : fake->dspPins) InsertPlug(CreatePlug(pin.get()));
  }
}

FakeModule::~FakeModule() {
  notifyUntilEmpty(DN_DESTROYING);
  while (!plugs.empty()) RemovePlug(plugs.back());
}

IPlug* FakeModule::CreatePlug(IPlugDescriptionDecorator* description) {
  auto* io = dynamic_cast<InterfaceObject*>(description);
  if (io && (io->getFlags() & PF_CONTAINER_IO)) return new CPlugIO4(this, description);
  auto* plug = new CPlug4(this, description);
  if (plug->isSdk2Plug()) plug->addDecorator(new Plug_decorator_sdk2);
  return plug;
}

void FakeModule::InsertPlug(IPlug* plug) {
  plug->setOwner(this);
  if (plugs.empty() || plugOrderBefore(plugs.back(), plug)) {
    plugs.push_back(plug);
    return;
  }
  auto it = std::find_if(plugs.begin(), plugs.end(),
                         [plug](IPlug* other) { return plugOrderBefore(plug, other); });
  plugs.insert(it, plug);
}

void FakeModule::AddPlug(IPlug* plug) {
  InsertPlug(plug);
  if (IDocContainer* parent = GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
}

void FakeModule::RemovePlug(IPlug* plug) {
  plug->unlinkPartner();
  std::erase(plugs, plug);
  delete plug;
  RefreshPlugs();
}

CPlugIO4* FakeModule::GetLastSparePlug() {
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it)
    if ((*it)->isSpare()) return dynamic_cast<CPlugIO4*>(*it);
  return nullptr;
}

bool FakeModule::IsDisabled() {
  if (disabled) return true;
  IDocContainer* parent = GetParent();
  return parent && parent->asModule() && parent->asModule()->IsDisabled();
}

void FakeModule::record(const std::string& what) {
  log.push_back(what);
  if (journal) journal->push_back(text::to_utf8(title) + ":" + what);
}

void FakeModule::HandleNotification(const PlugNotification& n) {
  notifications.push_back(n);
  record("event:" + std::to_string(n.code));
}

CString FakeModule::GetPlugNamesText(IPlug* plug, const CString& defaultText) {
  if (!plug->hasAutoEnumList()) return defaultText;
  CString names;
  for (IPlug* p : plugs) {
    if (!p->isAutoDuplicate() || p->getConnectionCount() == 0) continue;
    if (!names.empty()) names += u",";
    names += p->getName();
  }
  return names.empty() ? CString(u"<none>") : names;
}

void FakeModule::RefreshPlugs() {
  const std::vector<IPlug*> current = plugs;
  for (IPlug* p : current) {
    if (!p->hasAutoEnumList()) continue;
    if (!p->isGuiPlug()) {
      p->forwardEvent(p, 27);
    } else if (p->isSdk2Plug()) {
      if (auto* e = dynamic_cast<variable_base<short, MetaData_enum>*>(p->getGuiVariable()))
        e->getMetaData().setEnumList(p->getEnumList());
    }
  }
}

void FakeModule::Setup(bool loaded) {
  CDocOb::Setup(loaded);
  const std::vector<IPlug*> current = plugs;
  for (IPlug* p : current) p->setup(loaded);
}

IPlug* FakeModule::plugNamed(const CString& name) {
  for (IPlug* p : plugs)
    if (p->getName() == name) return p;
  return nullptr;
}

int32_t FakeModule::indexOf(IPlug* plug) {
  auto it = std::find(plugs.begin(), plugs.end(), plug);
  return it == plugs.end() ? -1 : static_cast<int32_t>(it - plugs.begin());
}

// ---- FakeContainer ----

FakeContainer::FakeContainer(IModuleType* type, IModuleType* io, CString containerTitle)
    : FakeModule(type, std::move(containerTitle)), ioType(io) {}

FakeContainer::~FakeContainer() {
  notifyUntilEmpty(DN_DESTROYING);
  IDocument* doc = GetDocument();
  while (!children.empty()) {
    CDocOb* child = children.back();
    children.pop_back();
    const int32_t handle = child->getHandle();
    const bool registered = doc && handle >= 0 && doc->handleRegistry().find(handle) == child;
    delete child;
    if (registered) doc->handleRegistry().erase(handle);
  }
}

void FakeContainer::RemoveChild(CDocOb* child) {
  child->notifyUntilEmpty(DN_DESTROYING);
  auto it = std::find(children.begin(), children.end(), child);
  if (it != children.end()) children.erase(it);
}

void FakeContainer::AddChild(CDocOb* child) {
  if (dynamic_cast<CLine2*>(child))
    children.push_back(child);
  else
    children.push_front(child);
  child->SetParent(this);
  notify(DN_CHILD_ADDED, reinterpret_cast<intptr_t>(child));
}

IPlugOwner* FakeContainer::FindIoModule() {
  for (CDocOb* child : children) {
    auto* module = dynamic_cast<FakeModule*>(child);
    if (module && (module->GetModuleFlags() & kModuleFlagIoModule)) return module;
  }
  if (!ioType) return nullptr;
  auto* io = new FakeModule(ioType, u"IO Mod");
  AddChild(io);
  io->Setup(false);
  return io;
}

IDocument* FakeContainer::GetDocument() { return document ? document : CDocOb::GetDocument(); }

IDocPatchManager* FakeContainer::GetPatchManager() {
  return patchManager ? patchManager : CDocOb::GetPatchManager();
}

void FakeContainer::DeselectOthers(bool selected, CDocOb* keep) {
  for (CDocOb* child : children)
    if (child != keep) child->SetSelected(selected, false);
}

CLine2* FakeContainer::Connect(IPlug* a, IPlug* b) {
  auto* line = new CLine2(a, b);
  AddChild(line);
  line->Setup(false);
  return line;
}

// ---- shared types ----

FakeModuleType& container_type() {
  static FakeModuleType* const type = [] {
    auto* t = new FakeModuleType(u"Container", 0x183);
    t->addPin(0, u"Spare", DR_IN, DT_VOLTS, PF_CONTAINER_IO | PF_AUTO_DUPLICATE | PF_AUTO_RENAME);
    return t;
  }();
  return *type;
}

FakeModuleType& io_module_type() {
  static FakeModuleType* const type = [] {
    auto* t = new FakeModuleType(u"IO Mod", 0x106);
    t->addPin(0, u"Spare", DR_IN, DT_VOLTS, PF_CONTAINER_IO | PF_AUTO_DUPLICATE | PF_AUTO_RENAME);
    return t;
  }();
  return *type;
}

}  // namespace objfake
