/*
 * Implements a document pin whose properties come from a chain of description elements: first_ is
 * the outermost, each element wraps an inner one, and the last is the base, which may be shared.
 * Questions go to the chain together with the pin, while the pin itself keeps the connection list,
 * the owner and the link. Adding or removing decorators changes how one pin answers without
 * touching the base. A pin read from an archive needs setup(true), which swaps in the current base
 * and filters its connections. Events travel from pin to pin along the lines until a pin facing
 * the right way hands them to its owner.
 */
#include "core/plug4.h"

#include <algorithm>

#include "core/doc_ob.h"
#include "core/interface_object.h"
#include "core/line.h"
#include "core/plug_connections.h"
#include "core/plug_path.h"

TW_IMPLEMENT_SERIAL(CPlug4, CObject, 1)
TW_IMPLEMENT_SERIAL(CPlugSdk2Dynamic, CPlug4, 1)

// ---- IPlug helpers ----

IPlugDescriptionDecorator* IPlug::baseDescription() {
  // The base is the element with no inner one; an empty chain gives null.
  IPlugDescriptionDecorator* e = firstDescription();
  while (e && e->getInner()) e = e->getInner();
  return e;
}

IPlugDescriptionDecorator* IPlug::findDecorator(int32_t kind) {
  // The loop stops at the element that has no inner one, so the base is never matched, whatever
  // its kind.
  for (IPlugDescriptionDecorator* e = firstDescription(); e && e->getInner(); e = e->getInner())
    if (e->getKind() == kind) return e;
  return nullptr;
}

IPlug* IPlug::otherEnd(CLine2* connection) {
  if (!connection) return nullptr;
  // Meant for a connection of this pin: for a line from A to B, A gets B, and any other pin gets
  // A.
  return connection->GetFrom() != this ? connection->GetFrom() : connection->GetTo();
}

// ---- CPlug4 ----

CPlug4::CPlug4(IPlugOwner* owner, IPlugDescriptionDecorator* description)
    : owner_(owner), linked_(true) {
  // A pin built here starts with no connections to check, so linked_ is true at once; the archive
  // constructor leaves it false until setup.
  setFirst(description);
}

// The order matters: lines are dropped and subscribers told while the chain still exists, because
// the pin's answers come from it. The chain goes last, and a shared base is left alone.
CPlug4::~CPlug4() {
  if (linked_) disconnectAll();
  notifyUntilEmpty(DN_DESTROYING);
  if (ownsFirst_) delete first_;
  first_ = nullptr;
}

// Does not delete the former first element. addDecorator counts on that, since the old one lives
// on inside the new, and the other callers delete what they take out themselves.
void CPlug4::setFirst(IPlugDescriptionDecorator* first) {
  first_ = first;
  ownsFirst_ = first && !first->isSharedBase();
}

void CPlug4::Serialize(CArchive& ar) {
  require_loading(ar);
  first_ = read_chain_element(ar, ownsFirst_);
  // Null entries are skipped. The lines may not be set up yet, so they are only stored here; setup
  // sorts them out through keep_linked.
  for (uint32_t n = ar.ReadCount(); n > 0; --n) {
    if (CLine2* connection = ar.ReadObjectAs<CLine2>()) connections_.push_back(connection);
  }
}

// The pin passes itself along because an element may be shared between pins and has to know which
// one it answers for. The fallback applies only when there is no chain at all.
#define TW_ASK_CHAIN(Type, Name, Fallback) \
  Type CPlug4::Name() { return first_ ? first_->Name(this) : static_cast<Type>(Fallback); }

// With no chain the pin reads as a shown input of datatype DT_VOLTS that accepts connections, with
// parameter and plug ids of -1.
TW_ASK_CHAIN(bool, holdsValue, false)
TW_ASK_CHAIN(bool, isRenamable, false)
TW_ASK_CHAIN(bool, acceptsMoreConnections, true)
TW_ASK_CHAIN(bool, isUnusedSpare, false)
TW_ASK_CHAIN(bool, usesOwnValue, false)
TW_ASK_CHAIN(bool, ignoresPatchChange, false)
TW_ASK_CHAIN(bool, isShown, true)
TW_ASK_CHAIN(bool, isFilename, false)
TW_ASK_CHAIN(bool, isSpare, false)
TW_ASK_CHAIN(bool, testFlag0x40, false)
TW_ASK_CHAIN(bool, isAutoRename, false)
TW_ASK_CHAIN(bool, isParameterBound, false)
TW_ASK_CHAIN(bool, isHostConnected, false)
TW_ASK_CHAIN(bool, isPolyphonic, false)
TW_ASK_CHAIN(bool, testFlag0x800000, false)
TW_ASK_CHAIN(bool, testFlag0x4000000, false)
TW_ASK_CHAIN(int32_t, getParameterId, -1)
TW_ASK_CHAIN(int32_t, getParameterField, 0)
TW_ASK_CHAIN(CString, getHostConnectName, CString())
TW_ASK_CHAIN(bool, isGuiPlug, false)
TW_ASK_CHAIN(bool, isSdk2Plug, false)
TW_ASK_CHAIN(bool, testFlags0x8400, false)
TW_ASK_CHAIN(bool, isMinimised, false)
TW_ASK_CHAIN(bool, isAutoConfigureParameter, false)
TW_ASK_CHAIN(bool, isContainerIO, false)
TW_ASK_CHAIN(bool, ioPartnerTest, false)
TW_ASK_CHAIN(bool, hasOutputValue, false)
TW_ASK_CHAIN(bool, isAutoDuplicate, false)
TW_ASK_CHAIN(bool, checksEnumList, true)
TW_ASK_CHAIN(bool, isPrivate, false)
TW_ASK_CHAIN(bool, hasAutoEnumList, false)
TW_ASK_CHAIN(CString, getValueText, CString())
TW_ASK_CHAIN(CString, getName, CString())
TW_ASK_CHAIN(int32_t, getDatatype, DT_VOLTS)
TW_ASK_CHAIN(CString, getHint, CString())
TW_ASK_CHAIN(CString, getFileExtension, CString())
TW_ASK_CHAIN(CString, getDefault, CString())
TW_ASK_CHAIN(int32_t, getDirection, DR_IN)
TW_ASK_CHAIN(UPlug*, getDspPlug, nullptr)
TW_ASK_CHAIN(CString, getHint2, CString())
TW_ASK_CHAIN(PinRange, getRange, PinRange())
TW_ASK_CHAIN(CString, getUnitText, CString())
TW_ASK_CHAIN(int32_t, getPlugId, -1)
TW_ASK_CHAIN(generic_feature*, getGuiVariable, nullptr)
TW_ASK_CHAIN(generic_control*, getGuiControl, nullptr)

#undef TW_ASK_CHAIN

bool CPlug4::isConnectedTo(IPlug* other) {
  return plug_connections::any_ends_at(connections_, other);
}

IPlug* CPlug4::getFirstConnectedPlug() {
  // Takes the connection that has been in the list longest.
  return connections_.empty() ? nullptr : otherEnd(connections_.front());
}

bool CPlug4::isConnectedToEnabledModule() {
  for (CLine2* c : connections_) {
    IPlug* other = otherEnd(c);
    IPlugOwner* module = other ? other->getOwner() : nullptr;
    if (module && !module->IsDisabled()) return true;
  }
  return false;
}

CString CPlug4::getEnumList() {
  // The question can pass from pin to pin through several calls of this method, so a refused guard
  // ends the walk with an empty list.
  PlugPathGuard guard(PlugPath::kEnumList, this);
  if (!guard.entered()) return {};
  const int32_t direction = getDirection();
  const bool sdk2 = isSdk2Plug();
  if ((direction == DR_IN && !sdk2) || (direction == DR_OUT && sdk2)) {
    const CString own = first_ ? first_->getExtraText(this) : CString();
    return owner_ ? owner_->GetPlugNamesText(this, own) : own;
  }
  // An SDK2 input or an output that is not SDK2 has no list of its own to offer and asks across
  // its first line.
  IPlug* other = getFirstConnectedPlug();
  return other ? other->getEnumList() : CString();
}

void CPlug4::setLink(const PlugLink& link) {
  link_ = link;
  notifyConnections(DN_PLACEMENT, 0);
}

void CPlug4::setDefault(const CString& text) {
  if (!first_) return;
  if (getDirection() == DR_IN || isGuiPlug() || hasOutputValue()) first_->setDefault(this, text);
}

void CPlug4::setDefaultQuiet(const CString& text) {
  if (!first_) return;
  if (getDirection() == DR_IN || isGuiPlug() || hasOutputValue())
    first_->setDefaultQuiet(this, text);
}

void CPlug4::setName(const CString& name) {
  if (first_) first_->setName(this, name);
}

void CPlug4::addConnection(CLine2* connection) {
  // Asked before anything changes, so the steps below act on what the pin was before this
  // connection.
  const bool wasSpare = isSpare();
  connections_.push_back(connection);
  if (owner_) owner_->OnConnect(connection);
  // Only the first connection hands over a default; later ones leave the pin's value as it is.
  if (hasOutputValue() && connections_.size() == 1 && connection->GetTo())
    setDefault(connection->GetTo()->getDefault());
  if (wasSpare) {
    if (isAutoRename()) {
      if (IPlug* other = otherEnd(connection)) setName(other->getName());
    }
    // The used-up spare is followed by a fresh one. A non-null result implies an owner, as
    // makeAutoDuplicate returns null without one.
    if (IPlug* spare = makeAutoDuplicate()) {
      owner_->AddPlug(spare);
      spare->setup(false);
    }
  }
  // An enum list may now come from elsewhere, so the pins that depend on it are told. An SDK2 pin
  // that is not a GUI pin sends the event both ways.
  if (getDatatype() == DT_ENUM) {
    if (!isGuiPlug()) forwardEvent(this, DN_PLUG_LIST_CHANGED);
    if (isSdk2Plug()) forwardEventDownstream(this, DN_PLUG_LIST_CHANGED);
  }
  if (first_) first_->onConnected(this, connection);
}

void CPlug4::unlinkPartner() {
  if (first_) first_->unlinkPartner(this);
}

void CPlug4::releaseGuiBinding() {
  if (first_) first_->releaseGuiBinding(this);
}

void CPlug4::removeConnection(CLine2* connection) {
  // Sent while the connection is still in the list.
  if (connection->GetTo() == this && isGuiPlug())
    forwardEventDownstream(this, DN_GUI_INPUT_DISCONNECTED);
  std::erase(connections_, connection);
}

void CPlug4::onDisconnected(CLine2*) {
  if (!owner_) return;
  owner_->OnDisconnect(this);
  if (!isUnusedSpare()) return;
  // Kept in locals because RemovePlug destroys this object, and owner_ with it; no member may be
  // used after that call.
  IPlugOwner* owner = owner_;
  CDocOb* module = owner->asDocOb();
  owner->RemovePlug(this);  // deletes this pin
  if (IDocContainer* parent = module->GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(module));
}

void CPlug4::disconnectAll() { plug_connections::disconnect_all(this, connections_); }

void CPlug4::notifyConnections(int32_t code, intptr_t data) {
  // Works on a copy, so a reaction that changes connections_ cannot invalidate the loop.
  const std::vector<CLine2*> connections = connections_;
  for (CLine2* c : connections) c->notify(code, data);
}

// Walks against the signal: an input passes the event to the pins feeding it, and an output ends
// the walk at its owner. For output B feeding input A, a call on A reaches B's owner with B as the
// pin and source unchanged.
void CPlug4::forwardEvent(IPlug* source, int32_t code) {
  PlugPathGuard guard(PlugPath::kUpstream, this);
  if (!guard.entered()) return;
  if (getDirection() == DR_OUT) {
    if (owner_) owner_->HandleNotification({this, source, code});
    return;
  }
  const std::vector<CLine2*> connections = connections_;
  for (CLine2* c : connections)
    if (c->GetTo() == this && c->GetFrom()) c->GetFrom()->forwardEvent(source, code);
}

// The mirror of forwardEvent: outputs pass the event on, and other pins deliver it to their owner.
void CPlug4::forwardEventDownstream(IPlug* source, int32_t code) {
  PlugPathGuard guard(PlugPath::kDownstream, this);
  if (!guard.entered()) return;
  if (getDirection() != DR_OUT) {
    if (owner_) owner_->HandleNotification({this, source, code});
    return;
  }
  const std::vector<CLine2*> connections = connections_;
  for (CLine2* c : connections)
    if (c->GetFrom() == this && c->GetTo()) c->GetTo()->forwardEventDownstream(source, code);
}

void CPlug4::bindGuiVariables() {
  if (first_) first_->bindGuiVariables(this);
}

IPlug* CPlug4::makeAutoDuplicate() {
  IPlugDescriptionDecorator* base = baseDescription();
  if (!owner_ || !base) return nullptr;
  IPlug* spare = owner_->CreatePlug(base);
  // The base is asked rather than the chain. If it does not duplicate itself, the plain new pin is
  // enough.
  if (!spare || !base->isAutoDuplicate(this)) return spare;
  IModuleType* type = owner_->asDocOb()->GetModuleInfo();
  if (type && type->GetModuleKind() == 2) {
    // The spare is not in the owner's list yet, so the last pin there is an existing one: if its
    // id is 4, the spare gets 5.
    const int32_t count = owner_->GetPlugCount();
    if (count > 0) spare->setPlugId(owner_->GetPlug(count - 1)->getPlugId() + 1);
    return spare;
  }
  // A duplicated parameter pin of an external module gets a parameter of its own: a copy of
  // the declared parameter under the next free id.
  if (type && base->isParameterBound(this) && base->getDirection(this) == DR_OUT &&
      base->isSdk2Plug(this)) {
    if (const ModuleParameterInfo* declared = type->FindParameter(base->getParameterId(this))) {
      // Starting at -1 makes the first id 0. Gaps are not filled: ids 0, 1 and 3 give 4.
      int32_t largest = -1;
      for (int32_t i = 0; i < owner_->GetPlugCount(); ++i)
        largest = std::max(largest, owner_->GetPlug(i)->getParameterId());
      ModuleParameterInfo copy = *declared;
      copy.id = largest + 1;
      // The new id goes to this pin, not to the spare, and is stored before the patch manager is
      // handed the pin.
      if (auto* sdk2 = dynamic_cast<Plug_decorator_sdk2*>(findDecorator(kKindSdk2)))
        sdk2->setOwnParameterId(copy.id);
      if (IDocPatchManager* manager = owner_->asDocOb()->GetPatchManager()) {
        manager->GetOrCreateParameter(owner_->asDocOb(), copy);
        manager->CreatePatchMemMapper(this);
      }
    }
  }
  return spare;
}

IPlugDescriptionDecorator* CPlug4::addDecorator(IPlugDescriptionDecorator* decorator) {
  const int32_t kind = decorator->getKind();
  // Goes before the first element of a greater kind, or before the base.
  IPlugDescriptionDecorator* previous = nullptr;
  IPlugDescriptionDecorator* element = first_;
  // Elements stay sorted by kind, smallest outermost, and an equal kind goes inside those already
  // there. With kinds 1 and 3 before the base, a new 2 lands between them.
  while (element && element->getInner() && element->getKind() <= kind) {
    previous = element;
    element = element->getInner();
  }
  decorator->setInner(element);
  if (previous)
    previous->setInner(decorator);
  else
    setFirst(decorator);
  return decorator;
}

void CPlug4::removeDecorator(IPlugDescriptionDecorator* decorator) {
  if (!first_ || !first_->getInner()) return;  // only the base: nothing to remove
  IPlugDescriptionDecorator* previous = nullptr;
  IPlugDescriptionDecorator* element = first_;
  while (element && element->getInner()) {  // the base itself is never removed
    if (element == decorator) {
      if (previous)
        previous->setInner(element->getInner());
      else
        setFirst(element->getInner());
      // Cut off from the rest first, since a decorator's destructor deletes the inner element it
      // owns.
      element->setInner(nullptr);
      delete element;
      return;
    }
    previous = element;
    element = element->getInner();
  }
}

void CPlug4::setPlugId(int32_t id) {
  if (first_) first_->setPlugId(this, id);
}

IPlug* CPlug4::followToDirection(int32_t direction) {
  // Follows first connections only and returns null at a dead end or when the guard refuses.
  PlugPathGuard guard(PlugPath::kFollow, this);
  if (!guard.entered()) return nullptr;
  if (getDirection() == direction) return this;
  IPlug* other = getFirstConnectedPlug();
  return other ? other->followToDirection(direction) : nullptr;
}

void CPlug4::replaceBase() {
  IPlugDescriptionDecorator* base = baseDescription();
  IModuleType* type = owner_ ? owner_->asDocOb()->GetModuleInfo() : nullptr;
  if (!base || !type) return;
  InterfaceObject* replacement = nullptr;
  // A GUI pin is looked up among the type's GUI pins by the base's id, then among its other pins
  // by the id the whole chain reports, which a decorator may have changed.
  if (isGuiPlug() && !isSdk2Plug() && base->isGuiPlug(this)) {
    replacement = type->FindGuiPlug(base->getPlugId(this));
    if (!replacement) replacement = type->FindPlug(getPlugId());
  } else {
    replacement = type->FindPlug(base->getPlugId(this));
  }
  if (!replacement || replacement == base) return;
  const bool ownedBase = !base->isSharedBase();  // a self-contained base belongs to this pin
  if (first_ == base) {
    setFirst(replacement);
  } else {
    // Ends at the element just outside the base, which baseDescription reached along these same
    // links.
    IPlugDescriptionDecorator* e = first_;
    while (e->getInner() != base) e = e->getInner();
    e->setInner(replacement);
  }
  // Deleted only now that the chain points to the replacement.
  if (ownedBase) delete base;
}

void CPlug4::setup(bool loaded) {
  // The base is replaced first, so that everything below already works with the type's current
  // description.
  if (loaded) replaceBase();
  if (!linked_) plug_connections::keep_linked(this, connections_);
  linked_ = true;
  if (first_) first_->setup(this, loaded);
  if (owner_ && isHostConnected()) {
    CString name = getHostConnectName();
    if (name.empty()) name = getName();
    if (IDocPatchManager* manager = owner_->asDocOb()->GetPatchManager())
      manager->GetHostControl(name, true);
  }
}
