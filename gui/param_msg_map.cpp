/*
 * Presents one field of a source parameter as a parameter in its own right, with kind_ choosing
 * the field. Text is read from and written to the source directly; only the controller kind also
 * keeps a copy, in autoId_, for list controls. A source notification whose code equals kind_ is
 * passed on to this object's own watchers, and an edit goes back through the source's setter. Once
 * the source announces its destruction, source_ is null and edits are dropped.
 */
#include "gui/param_msg_map.h"

#include "core/conversion.h"
#include "core/plug_types.h"
#include "engine/midi_helpers.h"
#include "gui/text_label2.h"

ParamMsgMap::ParamMsgMap(generic_parameter* source, int32_t kind) : source_(source), kind_(kind) {
  SetFlag(VO_OWNED, true);
  if (source_) source_->subscribe(this);
  SetRect({-1, -1, -1, -1});
  if (kind_ == kController) {
    style_.setValueQuiet(4);
    autoId_.setEnumList(CString(midi_controller_list()));
    autoId_.setValueQuiet(static_cast<short>(source_ ? source_->getMidiController() : -1));
  }
}

ParamMsgMap::~ParamMsgMap() {
  notifyDestroying();
  // Repeats until the source no longer lists this object, so even a repeated subscription leaves
  // no entry pointing at a deleted watcher.
  if (source_) {
    while (source_->isSubscribed(this)) source_->unsubscribe(this);
  }
}

void ParamMsgMap::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  const bool fromSource = source_ && source == static_cast<Notifier*>(source_);
  // Changes of the source's other fields carry other codes and fall through to the base class.
  if (fromSource && code == kind_) {
    if (kind_ == kController)
      autoId_.setValueAndNotifyAll(static_cast<short>(source_->getMidiController()));
    notifyCleared();
    return;
  }
  if (fromSource && code == DN_DESTROYING) {
    while (source->isSubscribed(this)) source->unsubscribe(this);
    // From here on the null pointer keeps the destructor and the accessors off the dying source.
    source_ = nullptr;
    return;
  }
  CVisualOb::OnNotify(source, code, data);
}

int32_t ParamMsgMap::getDatatype() {
  return kind_ == kController || kind_ == kNrpn ? DT_ENUM : DT_STRING;
}

CString ParamMsgMap::getValueText() {
  if (!source_) return {};
  switch (kind_) {
    case kName: return source_->getName();
    case kDisplayText: return source_->getDisplayText();
    case kController: return int_to_string(source_->getMidiController());
    case kNrpn: return int_to_string(source_->getNrpn());
    default: return {};
  }
}

void ParamMsgMap::setValueText(const CString& text) {
  if (!source_) return;
  switch (kind_) {
    case kName: source_->setName(text); break;
    case kController: source_->setMidiController(string_to_int(text, 10)); break;
    case kNrpn: source_->setNrpn(string_to_int(text, 10)); break;
    // The display text is read-only, in step with isWritable, so text set on it is ignored.
    default: break;
  }
}

bool ParamMsgMap::isWritable() {
  switch (kind_) {
    case kName: return source_ && source_->isWritable();
    case kController:
    case kNrpn: return true;
    default: return false;
  }
}

CString ParamMsgMap::getEnumList() {
  if (kind_ == kController) return CString(midi_controller_list());
  if (kind_ == kNrpn) return u"range 0,16383";
  return {};
}

CString ParamMsgMap::getHint() {
  switch (kind_) {
    case kName: return u"Parameter Name";
    case kController: return u"Controller";
    case kNrpn: return u"Non Registered Parameter Number";
    default: return source_ ? source_->getHint() : CString();
  }
}

CVisualOb* ParamMsgMap::getBoundObject() {
  if (kind_ != kController) return generic_parameter::getBoundObject();
  auto* entry = new CMyListEntry;
  // Choosing an entry in this list changes AUTO_ID, which returns through onVariableChanged to the
  // source.
  if (generic_control* c = entry->findControl(u"List")) c->attach(findVariable(u"AUTO_ID"));
  if (generic_control* c = entry->findControl(u"Style")) c->attach(&style_);
  return entry;
}

constexpr FeatureTable<ParamMsgMap::kFeatureCount> ParamMsgMap::featureTable() {
  return feature_table<kFeatureCount>({
      feature<&ParamMsgMap::autoId_>(kAutoId, u"AUTO_ID"),
  });
}

bool ParamMsgMap::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&ParamMsgMap::featureTable>(this, index, info);
}

void ParamMsgMap::onVariableChanged(generic_variable* variable) {
  // The identity test keeps a change of style_ from being written to the source as a controller.
  if (variable == &autoId_ && kind_ == kController && source_)
    source_->setMidiController(autoId_.getValue());
}
