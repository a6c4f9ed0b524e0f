// InterfaceObject as the shared base of document pins' description chains, and its archive
// reader.

#include "core/doc_ob.h"
#include "core/interface_object.h"
#include "core/plug.h"

TW_IMPLEMENT_SERIAL(InterfaceObject, CObject, 1)

void InterfaceObject::Serialize(CArchive& ar) {
  require_loading(ar);
  int32_t direction = 0, flags = 0, datatype = 0;
  ar >> direction;
  CString name, defaultText, extraText, hostConnectName;
  ar >> name >> defaultText >> extraText;
  ar >> flags >> datatype >> plugId_ >> parameterId_ >> parameterField_;
  ar >> hostConnectName;
  // The archive holds no hint, so the old one is carried over. Its view points into the block
  // being replaced, which stays alive until the new block is complete and moved in.
  texts_ = PinTexts(name, defaultText, extraText, texts_.get(PinTexts::kHint), hostConnectName);
  direction_ = static_cast<PlugDirection>(direction);
  flags_ = flags;
  datatype_ = static_cast<PlugDatatype>(datatype);
  variable_ = nullptr;
  buffer_ = nullptr;
}

namespace {

// The pin's answer comes first, as this base may serve several pins. Without a pin the
// description's own field is used, and the connection count is 0.
int32_t direction_of(IPlug* pin, int32_t own) { return pin ? pin->getDirection() : own; }
int32_t datatype_of(IPlug* pin, int32_t own) { return pin ? pin->getDatatype() : own; }
int32_t connections_of(IPlug* pin) { return pin ? pin->getConnectionCount() : 0; }

// The flag of the container around the pin's module that hides its spare pins.
bool container_hides_spares(IPlug* pin) {
  IPlugOwner* owner = pin ? pin->getOwner() : nullptr;
  IDocContainer* container = owner ? owner->asDocOb()->GetParent() : nullptr;
  return container && container->HidesSparePins();
}

}  // namespace

// An ordinary pin holds a value as an input, an SDK2 pin as an output; an SDK2 input needs
// PF_OUTPUT_VALUE. MIDI, marked and spare pins are ruled out first, so that flag cannot bring them
// back.
bool InterfaceObject::holdsValue(IPlug* pin) {
  if (datatype_of(pin, datatype_) == DT_MIDI) return false;
  if (pin && (pin->getMark() || pin->isSpare())) return false;
  const int32_t direction = direction_of(pin, direction_);
  return (direction == DR_IN && !isSdk2Plug()) || (direction == DR_OUT && isSdk2Plug()) ||
         hasOutputValue();
}

bool InterfaceObject::isRenamable(IPlug* pin) { return isAutoRename() && !(pin && pin->isSpare()); }

// After the first connection only outputs, DT_VOLTS and DT_MIDI pins take more: a DT_FLOAT input
// with one wire refuses a second.
bool InterfaceObject::acceptsMoreConnections(IPlug* pin) {
  if (connections_of(pin) == 0) return true;
  const int32_t datatype = datatype_of(pin, datatype_);
  return datatype == DT_VOLTS || datatype == DT_MIDI || direction_of(pin, direction_) == DR_OUT;
}

bool InterfaceObject::isUnusedSpare(IPlug* pin) { return isSpare(pin); }

// Spare is a state: an auto-duplicating pin stops being spare with its first connection and is
// spare again when the last one goes.
bool InterfaceObject::isSpare(IPlug* pin) {
  const bool autoDuplicate = pin ? pin->isAutoDuplicate() : isAutoDuplicate();
  return autoDuplicate && connections_of(pin) == 0;
}

bool InterfaceObject::usesOwnValue(IPlug* pin) {
  if (direction_of(pin, direction_) == DR_IN && !(pin && pin->isConnectedToEnabledModule()))
    return true;
  return testFlags0x8400() || hasOutputValue();
}

bool InterfaceObject::isShown(IPlug* pin) {
  // Tested before the flags, so a wired pin stays visible even if it is private, minimised or
  // marked.
  if (connections_of(pin) > 0) return true;
  if (testFlags(PF_HIDE_WITH_CONTAINER_SPARE) && container_hides_spares(pin)) return false;
  return !(isPrivate() || testFlags(PF_NO_AUTOMATION) || isMinimised() || (pin && pin->getMark()));
}

CString InterfaceObject::getValueText(IPlug* pin) { return pin ? pin->getDefault() : getDefault(); }

CString InterfaceObject::getFileExtension(IPlug* pin) {
  if (!isFilename()) return {};
  return pin ? pin->getEnumList() : getExtraText();
}

UPlug* InterfaceObject::getDspPlug(IPlug* pin) {
  IPlugOwner* owner = pin ? pin->getOwner() : nullptr;
  return owner ? owner->GetDspPlug(pin) : nullptr;
}

// The shared default is passed along but not written, since a change here would reach other pins
// resting on this description.
void InterfaceObject::setDefault(IPlug* pin, const CString& text) {
  plug_description::base_set_default(pin, getDefault(), text, false);
}

void InterfaceObject::setDefaultQuiet(IPlug* pin, const CString& text) {
  plug_description::base_set_default(pin, getDefault(), text, true);
}

void InterfaceObject::setName(IPlug* pin, const CString& name) {
  plug_description::base_set_name(pin, getName(), name);
}

void InterfaceObject::setPlugId(IPlug* pin, int32_t id) {
  plug_description::base_set_plug_id(pin, plugId_, id);
}
