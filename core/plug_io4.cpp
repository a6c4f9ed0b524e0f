/*
 * Pairs two pins across a container boundary, so that what reaches one side continues on the
 * other. When a spare gets its first connection, addConnection picks the partner, settles
 * datatype, direction and name for both, and asks the partner for a fresh spare. Walks then
 * alternate between partner_ and a connection, and a PlugPathGuard stops one that returns to a pin
 * already on its path. Neither pin owns the other, so breaking a pair must clear both pointers.
 */
#include "core/plug_io4.h"

#include "core/doc_iterators.h"
#include "core/doc_ob.h"
#include "core/line.h"
#include "core/plug_path.h"

TW_IMPLEMENT_SERIAL(CPlugIO4, CPlug4, 1)

CPlugIO4::~CPlugIO4() {
  if (linked_ && partner_ && partner_->partner_ == this) partner_->partner_ = nullptr;
  partner_ = nullptr;
}

void CPlugIO4::Serialize(CArchive& ar) {
  CPlug4::Serialize(ar);
  int16_t direction = 0, datatype = 0;
  ar >> direction >> datatype;
  direction_ = direction;
  datatype_ = datatype;
  CPlugIO4* partner = ar.ReadObjectAs<CPlugIO4>();
  // The two pins can refer to each other in the archive, so reading the partner may already have
  // set partner_ here; that same pair is accepted and a different one refused.
  if (partner && partner != this && (!partner->partner_ || partner->partner_ == this) &&
      (!partner_ || partner_ == partner)) {
    partner_ = partner;
    partner->partner_ = this;
  }
}

void CPlugIO4::link(CPlugIO4* a, CPlugIO4* b) {
  // Former partners let go first, or a third pin would keep pointing at a pin that now belongs to
  // another pair.
  for (CPlugIO4* p : {a, b}) {
    if (p->partner_ && p->partner_ != a && p->partner_ != b && p->partner_->partner_ == p)
      p->partner_->partner_ = nullptr;
  }
  a->partner_ = b;
  b->partner_ = a;
}

bool CPlugIO4::isSpare() {
  return connections_.empty() && (!partner_ || partner_->getConnectionCount() == 0);
}

bool CPlugIO4::isUnusedSpare() { return isSpare(); }

bool CPlugIO4::ioPartnerTest() { return !partner_ || !partner_->isConnectedToEnabledModule(); }

bool CPlugIO4::isGuiPlug() {
  for (IPlug* from : {static_cast<IPlug*>(this), static_cast<IPlug*>(partner_)}) {
    if (!from) continue;
    it_plug_destinations it(from);
    it.first();
    if (!it.isDone()) return it.currentItem()->isGuiPlug();
  }
  return false;
}

IPlug* CPlugIO4::farEnd() {
  // A GUI pin looks for its far end at an output, other pins at an input.
  IPlug* far = followToDirection(isGuiPlug() ? DR_OUT : DR_IN);
  return far == this ? nullptr : far;
}

CString CPlugIO4::getEnumList() {
  PlugPathGuard guard(PlugPath::kEnumList, this);
  if (!guard.entered()) return {};
  IPlug* far = farEnd();
  return far ? far->getEnumList() : CString();
}

CString CPlugIO4::getFileExtension() {
  PlugPathGuard guard(PlugPath::kEnumList, this);
  if (!guard.entered()) return {};
  IPlug* far = farEnd();
  return far ? far->getFileExtension() : CString();
}

PinRange CPlugIO4::getRange() {
  IPlug* far = followToDirection(DR_IN);
  if (!far || far == this) return PinRange(10, 0, 10, 0);
  return PinRange(far->getEnumList());
}

generic_feature* CPlugIO4::getGuiVariable() {
  if (!isGuiPlug()) return nullptr;
  IPlug* far = followToDirection(DR_OUT);
  return far && far != this ? far->getGuiVariable() : nullptr;
}

void CPlugIO4::addConnection(CLine2* connection) {
  CPlugIO4* partner = nullptr;
  // isSpare needs connections_ to be empty, so the pair is settled before the base class takes the
  // connection.
  if (isSpare()) {
    // The partner is the last spare on the other side of the boundary: the container itself
    // for a pin of its IO module, the container's IO module for a pin of the container.
    IPlugOwner* side = nullptr;
    if (owner_) {
      if (owner_->asDocOb()->GetModuleFlags() & kModuleFlagIoModule) {
        IDocContainer* container = owner_->asDocOb()->GetParent();
        side = container ? container->asModule() : nullptr;
      } else if (IDocContainer* self = owner_->asContainer()) {
        side = self->FindIoModule();
      }
    }
    partner = side ? side->GetLastSparePlug() : nullptr;
    if (partner == this) partner = nullptr;
    if (partner) link(this, partner);
    if (IPlug* other = otherEnd(connection)) {
      datatype_ = other->getDatatype();
      if (partner) partner->datatype_ = datatype_;
      // With an output at the other end, this pin becomes DR_IN and its partner DR_OUT; otherwise
      // the roles swap, and the partner, now the input, also takes the other end's default.
      if (other->getDirection() == DR_OUT) {
        direction_ = DR_IN;
        if (partner) partner->direction_ = DR_OUT;
      } else {
        direction_ = DR_OUT;
        if (partner) {
          partner->direction_ = DR_IN;
          partner->setDefault(other->getDefault());
        }
      }
      setName(other->getName());
    }
  }
  CPlug4::addConnection(connection);
  // The partner has stopped being a spare, so its owner gets a new one, provided the pair survived
  // the base call.
  if (partner && partner_ == partner) {
    if (IPlug* spare = partner->makeAutoDuplicate()) partner->getOwner()->AddPlug(spare);
    partner->setName(getName());
  }
}

void CPlugIO4::setName(const CString& name) {
  // Ends the recursion when the partner passes the name back.
  if (renaming_) return;
  renaming_ = true;
  CPlug4::setName(name);
  if (partner_ && partner_->getName() != name) partner_->setName(name);
  renaming_ = false;
}

void CPlugIO4::unlinkPartner() {
  CPlugIO4* partner = partner_;
  if (!partner) return;
  // Both links go before RemovePlug, so the removal finds no pair; the module is fetched earlier
  // because partner is not touched afterwards.
  partner_ = nullptr;
  if (partner->partner_ == this) partner->partner_ = nullptr;
  IPlugOwner* owner = partner->getOwner();
  if (!owner) return;
  CDocOb* module = owner->asDocOb();
  owner->RemovePlug(partner);
  if (IDocContainer* parent = module->GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(module));
}

void CPlugIO4::forwardEvent(IPlug* source, int32_t code) {
  if (direction_ != DR_OUT) return CPlug4::forwardEvent(source, code);
  PlugPathGuard guard(PlugPath::kUpstream, this);
  if (guard.entered() && partner_) partner_->forwardEvent(source, code);
}

void CPlugIO4::forwardEventDownstream(IPlug* source, int32_t code) {
  if (direction_ == DR_OUT) return CPlug4::forwardEventDownstream(source, code);
  PlugPathGuard guard(PlugPath::kDownstream, this);
  if (guard.entered() && partner_) partner_->forwardEventDownstream(source, code);
}

IPlug* CPlugIO4::followToDirection(int32_t direction) {
  PlugPathGuard guard(PlugPath::kFollow, this);
  if (!guard.entered()) return nullptr;
  // Asked for DR_IN, an input crosses to its partner, and an output goes on to its first connected
  // pin. A missing partner or connection gives null.
  if (direction_ == direction) return partner_ ? partner_->followToDirection(direction) : nullptr;
  IPlug* other = getFirstConnectedPlug();
  return other ? other->followToDirection(direction) : nullptr;
}
