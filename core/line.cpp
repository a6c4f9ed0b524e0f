/*
 * Keeps a wire's two ends and the pins' connection lists in step. A wire made from two pins sorts
 * them and enters both lists at once. One read from an archive holds its ends unlinked until Setup
 * has compared them with the pins' lists. Destruction touches the pins only if the wire is linked,
 * and only after the parent and the subscribers have let go.
 */
#include "core/line.h"

#include <algorithm>

#include "core/document_version.h"
#include "core/plug.h"

TW_IMPLEMENT_SERIAL(CLine2, CDocOb, 1)

CLine2::CLine2() = default;

CLine2::CLine2(IPlug* a, IPlug* b, IModuleType* lineType) : CDocOb(lineType), linked_(true) {
  // With a as an input and b as an output the test fails and the ends are swapped, so callers may
  // pass the pins in either order.
  if ((a->ioPartnerTest() || a->getDirection() != DR_IN) && b->getDirection() != DR_OUT) {
    from_ = a;
    to_ = b;
  } else {
    from_ = b;
    to_ = a;
  }
  from_->addConnection(this);
  to_->addConnection(this);
}

CLine2::~CLine2() {
  if (IDocContainer* parent = GetParent()) parent->RemoveChild(this);
  notifyUntilEmpty(DN_DESTROYING);
  if (!linked_) return;
  IPlug* from = from_;
  IPlug* to = to_ == from_ ? nullptr : to_;
  // The input end's module, to see afterwards whether the output end's reaction removed it
  // (an IO pin takes its partner with it).
  IPlugOwner* toOwner = to ? to->getOwner() : nullptr;
  // Both lists drop the wire before either pin reacts, so no reaction finds it still listed at the
  // other end.
  if (from) from->removeConnection(this);
  if (to) to->removeConnection(this);
  if (from) from->onDisconnected(this);
  if (to && toOwner) {
    bool present = false;
    // Only addresses are compared, because the pin itself may already be deleted.
    for (int32_t i = 0; i < toOwner->GetPlugCount() && !present; ++i)
      present = toOwner->GetPlug(i) == to;
    if (!present) to = nullptr;
  }
  if (to) to->onDisconnected(this);
}

void CLine2::Serialize(CArchive& ar) {
  require_loading(ar);
  if (get_document_version() > 36) CDocOb::Serialize(ar);
  from_ = dynamic_cast<IPlug*>(ar.ReadObject(nullptr));
  to_ = dynamic_cast<IPlug*>(ar.ReadObject(nullptr));
}

void CLine2::Setup(bool loaded) {
  CDocOb::Setup(loaded);
  if (linked_) return;
  for (IPlug** end : {&from_, &to_}) {
    if (!*end) continue;
    const auto& list = (*end)->getConnections();
    if (std::find(list.begin(), list.end(), this) == list.end()) *end = nullptr;
  }
  linked_ = true;
}

DocRect CLine2::GetPlacement(int32_t viewKind) {
  return viewKind == kStructureView ? structureRect_ : DocRect{};
}

void CLine2::SetPlacement(int32_t, const DocRect& rect) {
  if (rect != structureRect_) structureRect_ = rect;
}

void CLine2::DetachEnd(IPlug* plug) {
  if (plug == from_)
    from_ = nullptr;
  else
    to_ = nullptr;
}

void CLine2::MarkFeedback() {
  inFeedbackPath_ = true;
  notify(DN_PLACEMENT, 0);
  notify(DN_FEEDBACK, 0);
}
