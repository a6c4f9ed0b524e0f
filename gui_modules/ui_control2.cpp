/*
 * Sets up a control from the input it is first wired to, following the connection through to the
 * far end of the chain.
 */
#include "gui_modules/ui_control2.h"

#include "core/line.h"
#include "core/module_info.h"
#include "core/plug.h"

TW_IMPLEMENT_SERIAL(ui_control2, CControl, 1)

CDocOb* create_ui_control2(Module_Info* type) { return new ui_control2(type); }

void ui_control2::OnConnect(CLine2* connection) {
  CControl::OnConnect(connection);
  configureFromConnection(connection);
}

void ui_control2::configureFromConnection(CLine2* connection) {
  IPlug* from = connection ? connection->GetFrom() : nullptr;
  IPlug* to = connection ? connection->GetTo() : nullptr;
  if (!from || !to || !from->getOwner() || from->getOwner()->asDocOb() != this) return;
  // The count must already include this connection, so a second one from the same output changes
  // nothing.
  if (from->getConnectionCount() != 1 || from->getDatatype() == DT_MIDI) return;
  IPlug* destination = to->followToDirection(DR_IN);
  if (!destination || destination == from) return;
  if (from->getDatatype() != DT_ENUM) range_ = destination->getRange();
  SetText(destination->getFileExtension());
  RefreshAppearance();
  // The default comes from the pin directly connected, whereas range and extension come from the
  // far one. An empty default leaves the value alone.
  const CString value = to->getDefault();
  if (!value.empty()) ApplyValueText(value);
  if (destination->ignoresPatchChange())
    if (IPlug* ignore = GetPlugByName(u"Ignore Program Change")) ignore->setDefault(u"1");
}
