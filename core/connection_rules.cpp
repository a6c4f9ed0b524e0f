/*
 * Decides whether two pins may be joined and how the pins of a module sort. canConnect runs its
 * tests in a fixed order and stops at the first that fails, so the order also decides which
 * message the user sees. Pins are only queried here; making the connection is left to the caller.
 */
#include "core/connection_rules.h"

#include "core/conversion.h"
#include "core/doc_ob.h"
#include "core/plug.h"
#include "core/plug_io4.h"

namespace {

bool is_free(IPlug* p) {
  if (!p->isContainerIO() || p->getConnectionCount() != 0) return false;
  auto* io = dynamic_cast<CPlugIO4*>(p);
  CPlugIO4* partner = io ? io->getPartner() : nullptr;
  // A pin without a partner, or one that is not a CPlugIO4, is judged by its own connection count
  // alone.
  return !partner || partner->getConnectionCount() == 0;
}

uint32_t module_flags(IPlug* p) {
  IPlugOwner* owner = p->getOwner();
  return owner ? owner->asDocOb()->GetModuleFlags() : 0;
}

}  // namespace

bool canConnect(IPlug* a, IPlug* b, CString& message) {
  message.clear();
  if (a == b) return false;
  // One free pin of the two is enough to skip all three tests, the GUI one included.
  if (!is_free(a) && !is_free(b)) {
    if (a->getDirection() == b->getDirection()) {
      message =
          u"Can't connect. An output must go to an input (plugs on the left = Inputs, right = "
          u"Outputs";
      return false;
    }
    if (a->getDatatype() != b->getDatatype()) {
      message =
          u"Can't connect different plug types (eg you can't connect a voltage p_to a filename)";
      return false;
    }
    if (a->isGuiPlug() != b->isGuiPlug()) {
      message = u"Can't connect different plug types (GUI->DSP)";
      return false;
    }
  }
  if (!a->acceptsMoreConnections()) {
    message = u"This type of plug accepts only one output";
    return false;
  }
  if (!b->acceptsMoreConnections()) {
    message = u"This type of plug accepts only one input";
    return false;
  }
  if (b->getDatatype() == DT_ENUM) {
    IPlug* source = a->getDirection() == DR_OUT ? a : b;  // the output's list rules...
    if (a->isGuiPlug()) source = source == a ? b : a;     // ...the input's between GUI pins
    IPlug* other = source == a ? b : a;
    // Lists are compared only once the source has a connection, so its first one is accepted
    // whatever the lists hold.
    if (source->getConnectionCount() > 0 && other->checksEnumList() &&
        !enum_lists_compatible(b->getEnumList(), a->getEnumList())) {
      message = u"These plug's lists are not compatible";
      return false;
    }
  }
  if (a->isConnectedTo(b)) {
    message = u"These two plugs are already connected";
    return false;
  }
  return true;
}

bool plugOrderBefore(IPlug* a, IPlug* b) {
  const bool ioA = a->isContainerIO(), ioB = b->isContainerIO();
  if (ioA != ioB) return ioB;
  const bool guiA = a->isGuiPlug(), guiB = b->isGuiPlug();
  // Asking a's module is enough, since both pins belong to the same one.
  if (guiA != guiB && !(module_flags(a) & kModuleFlagOwnPinOrder)) return guiA;
  return a->getPlugId() < b->getPlugId();
}
