/*
 * Loads a pin's id, value text and connections, and answers questions about its name, datatype,
 * direction and range from a description looked up by that id. The lookup goes through the owner,
 * so until setOwner is called the answers come from the shared empty description. Connections read
 * from the archive stay unlinked until setup, and the destructor disconnects them only after that.
 */
#include "core/plug2.h"

#include <algorithm>

#include "core/doc_ob.h"
#include "core/document_version.h"
#include "core/interface_object.h"
#include "core/line.h"
#include "core/plug_connections.h"

TW_IMPLEMENT_SERIAL(CPlug2, CObject, VERSIONABLE_SCHEMA | 2)

namespace {
// The description of a plug id the module type does not describe.
InterfaceObject& empty_description() {
  // Never deleted, so the reference stays valid even for pins destroyed during shutdown.
  static InterfaceObject* const empty = new InterfaceObject;
  return *empty;
}
}  // namespace

CPlug2::~CPlug2() {
  notifyDestroying();
  if (linked_) disconnectAll();
}

void CPlug2::Serialize(CArchive& ar) {
  require_loading(ar);
  ar >> plugId_ >> value_;
  // Older documents hold no list here; reading a count would consume the data of whatever follows.
  if (get_document_version() < 36) return;
  for (uint32_t n = ar.ReadCount(); n > 0; --n) {
    // Null entries are dropped, so the list can be shorter than the stored count.
    if (CLine2* connection = ar.ReadObjectAs<CLine2>()) connections_.push_back(connection);
  }
}

IPlugDescriptionDecorator* CPlug2::description() {
  IModuleType* type = owner_ ? owner_->asDocOb()->GetModuleInfo() : nullptr;
  InterfaceObject* d = type ? type->GetPlugAt(plugId_) : nullptr;
  return d ? d : &empty_description();
}

int32_t CPlug2::flags() {
  // The cast holds because description() returns an InterfaceObject on both of its paths.
  auto* d = static_cast<InterfaceObject*>(description());
  return d->getFlags();
}

bool CPlug2::isSdk2Plug() { return description()->isSdk2Plug(this); }
CString CPlug2::getName() { return description()->getName(this); }
int32_t CPlug2::getDatatype() { return description()->getDatatype(this); }
int32_t CPlug2::getDirection() { return description()->getDirection(this); }
CString CPlug2::getHint2() { return description()->getHint2(this); }
PinRange CPlug2::getRange() { return description()->getRange(this); }

bool CPlug2::isConnectedTo(IPlug* other) {
  return plug_connections::any_ends_at(connections_, other);
}

IPlug* CPlug2::getFirstConnectedPlug() {
  return connections_.empty() ? nullptr : otherEnd(connections_.front());
}

IPlugDescriptionDecorator* CPlug2::addDecorator(IPlugDescriptionDecorator* decorator) {
  // An old pin keeps no decorators: the one offered is released.
  release_description(decorator);
  return nullptr;
}

void CPlug2::removeConnection(CLine2* connection) { std::erase(connections_, connection); }

void CPlug2::disconnectAll() { plug_connections::disconnect_all(this, connections_); }

void CPlug2::setup(bool) {
  // Repeated calls must not link the same connections twice.
  if (linked_) return;
  plug_connections::keep_linked(this, connections_);
  linked_ = true;
}

IPlug* CPlug2::followToDirection(int32_t direction) {
  if (getDirection() == direction) return this;
  return nullptr;
}
