/*
 * Runs the real object-model code under test types and notes which hooks it calls. A test fills a
 * FakeModuleType with pins, builds a FakeModule or FakeContainer, and reads the recorded hooks
 * afterwards. Each hook override records first and then passes the call to CUG or CContainer, so
 * the real behaviour is kept. One journal set on several objects gives a single order of calls
 * across them.
 */
#include "tests/support/objmodel_fakes.h"

#include "core/module_registry.h"

namespace objfake {

// The quoted name, not the C++ class name, identifies the class in the stream; fixtures write
// "TestContainer" with schema 1, so the two must stay in step.
TW_IMPLEMENT_SERIAL_AS(FakeModuleType, "TestModuleType", Module_Info, 1)
TW_IMPLEMENT_SERIAL_AS(ArchivedContainer, "TestContainer", CObject, 1)

// ---- FakeModuleType ----

FakeModuleType::FakeModuleType(CString id, uint32_t typeFlags) : Module_Info(std::move(id)) {
  flags_ = typeFlags;
  name_ = id_;
  registered_ = false;
}

// The id is the one field read; the base Serialize is not called, so nothing else may follow it in
// a fixture.
void FakeModuleType::Serialize(CArchive& ar) {
  ar >> id_;
  name_ = id_;
}

InterfaceObject* FakeModuleType::addPin(int32_t plugId, CString pinName, PlugDirection direction,
                                        PlugDatatype datatype, int32_t pinFlags,
                                        CString defaultText, CString extraText) {
  auto pin = std::make_unique<InterfaceObject>(plugId, std::move(pinName), direction, datatype,
                                               std::move(defaultText), std::move(extraText),
                                               pinFlags, CStringView());
  // Fetched before the move empties `pin`; ownership goes to addPin, so callers must not delete
  // the result.
  InterfaceObject* raw = pin.get();
  Module_Info::addPin(dspPins_, std::move(pin));
  dspPinsDescribed_ = true;
  return raw;
}

InterfaceObject* FakeModuleType::addGuiPin(int32_t plugId, CString pinName, PlugDirection direction,
                                           PlugDatatype datatype, int32_t pinFlags,
                                           CString defaultText, CString extraText) {
  // PF_GUI is added to the flags the test passes, so a panel pin has it even with the default 0.
  auto pin = std::make_unique<InterfaceObject>(plugId, std::move(pinName), direction, datatype,
                                               std::move(defaultText), std::move(extraText),
                                               pinFlags | PF_GUI, CStringView());
  InterfaceObject* raw = pin.get();
  Module_Info::addPin(guiPins_, std::move(pin));
  guiPinsDescribed_ = true;
  return raw;
}

// ---- hooks ----

void HookLog::record(const CString& title, const std::string& what) {
  // The title goes to the journal alone: a connect on "A" gives "connect" here and "A:connect"
  // there.
  log.push_back(what);
  if (journal) journal->push_back(text::to_utf8(title) + ":" + what);
}

FakeModule::FakeModule(IModuleType* type, CString title) : CUG(type) {
  if (!title.empty()) title_.setValueQuiet(title);
}

void FakeModule::OnConnect(CLine2* c) {
  // Recorded before the base call, so hooks set off by that call are logged after this one.
  record(GetTitle(), "connect");
  CUG::OnConnect(c);
}
void FakeModule::OnDisconnect(IPlug* p) {
  record(GetTitle(), "disconnect");
  CUG::OnDisconnect(p);
}
void FakeModule::OnPlugsChanged(IPlug* p) {
  record(GetTitle(), "plugs-changed");
  CUG::OnPlugsChanged(p);
}
void FakeModule::OnPlugValueChanged(IPlug* p) {
  record(GetTitle(), "value-changed");
  CUG::OnPlugValueChanged(p);
}
void FakeModule::HandleNotification(const PlugNotification& n) {
  notifications.push_back(n);
  record(GetTitle(), "event:" + std::to_string(n.code));
  CUG::HandleNotification(n);
}

FakeContainer::FakeContainer(IModuleType* type, IModuleType*, CString title) : CContainer(type) {
  if (!title.empty()) title_.setValueQuiet(title);
}

// Once ~CContainer runs, a virtual GetDocument no longer reaches this class's override, so the
// base is given the document here. The document must therefore outlive the container.
FakeContainer::~FakeContainer() {
  // The container's own destruction erases its children's handles from its document.
  if (document) SetDocument(document);
}

void FakeContainer::OnConnect(CLine2* c) {
  record(GetTitle(), "connect");
  CContainer::OnConnect(c);
}
void FakeContainer::OnDisconnect(IPlug* p) {
  record(GetTitle(), "disconnect");
  CContainer::OnDisconnect(p);
}
void FakeContainer::OnPlugsChanged(IPlug* p) {
  record(GetTitle(), "plugs-changed");
  CContainer::OnPlugsChanged(p);
}
void FakeContainer::OnPlugValueChanged(IPlug* p) {
  record(GetTitle(), "value-changed");
  CContainer::OnPlugValueChanged(p);
}
void FakeContainer::HandleNotification(const PlugNotification& n) {
  notifications.push_back(n);
  record(GetTitle(), "event:" + std::to_string(n.code));
  CContainer::HandleNotification(n);
}

// ---- shared types ----

Module_Info& container_type() { return *ModuleRegistry::instance().find(u"Container"); }
// Both lookups are dereferenced directly, so the two types must be registered before a test asks
// for them.
Module_Info& io_module_type() { return *ModuleRegistry::instance().find(u"IO Mod"); }

}  // namespace objfake
