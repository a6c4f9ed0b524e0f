/*
 * Implements the elements of a pin's description chain. A decorator passes each question and
 * command to its inner element unless it overrides it, so one decorator changes a single aspect,
 * such as the name or the default, for a single pin. When a base is given a value it does not
 * hold, the helpers at the end add the matching decorator to the pin and hand the value to that.
 * The default decorator removes itself once its value equals the inner one again. The SDK2
 * decorator also creates the GUI variable or control of its pin and attaches the two across
 * connections during setup.
 */
#include "core/plug_description.h"

#include "core/conversion.h"
#include "core/doc_iterators.h"
#include "core/doc_ob.h"
#include "core/document_version.h"
#include "core/gui_pin_values.h"
#include "core/interface_object.h"
#include "core/plug.h"
#include "core/value_binding.h"

TW_IMPLEMENT_SERIAL(PlugDescriptionDecorator, CObject, 1)
TW_IMPLEMENT_SERIAL(Plug_decorator_namable, PlugDescriptionDecorator, 1)
TW_IMPLEMENT_SERIAL(Plug_decorator_default, PlugDescriptionDecorator, 1)
TW_IMPLEMENT_SERIAL(Plug_decorator_autoduplicate, PlugDescriptionDecorator, 1)
TW_IMPLEMENT_SERIAL(Plug_decorator_sdk2, PlugDescriptionDecorator, 1)
TW_IMPLEMENT_SERIAL(PlugDescriptionSelfContained, CObject, 1)

void release_description(IPlugDescriptionDecorator* element) {
  // Freeing a decorator also frees the inner elements it owns; a shared base is left alone.
  if (element && !element->isSharedBase()) delete element;
}

// Reading a decorator runs its Serialize, which calls this again for the inner element, so one
// call brings in the whole chain. A null object, or one that is not a description, gives null with
// owned false.
IPlugDescriptionDecorator* read_chain_element(CArchive& ar, bool& owned) {
  owned = false;
  CObject* object = ar.ReadObject(nullptr);
  // The usual elements answer by their run-time class before the costlier cross-cast.
  IPlugDescriptionDecorator* description = nullptr;
  if (!object) return nullptr;
  if (object->IsKindOf(TW_RUNTIME_CLASS(PlugDescriptionDecorator))) {
    description = static_cast<PlugDescriptionDecorator*>(object);
  } else if (object->IsKindOf(TW_RUNTIME_CLASS(InterfaceObject))) {
    description = static_cast<InterfaceObject*>(object);
  } else {
    description = dynamic_cast<IPlugDescriptionDecorator*>(object);
  }
  if (!description) return nullptr;
  // An element that is not shared is claimed from the archive and reported as owned, which makes
  // its holder delete it later.
  if (!description->isSharedBase()) {
    ar.ClaimObject(object);
    owned = true;
  }
  return description;
}

namespace {

IPlugOwner* owner_of(IPlug* pin) { return pin ? pin->getOwner() : nullptr; }

IDocument* document_of(IPlug* pin) {
  IPlugOwner* owner = owner_of(pin);
  return owner ? owner->asDocOb()->GetDocument() : nullptr;
}

}  // namespace

// ---- PlugDescriptionDecorator: everything passes inward ----

PlugDescriptionDecorator::~PlugDescriptionDecorator() {
  // Deletion runs inward element by element and stops at one that is not owned, such as a shared
  // base. Whoever removes a single decorator must detach its inner element first.
  if (ownsInner_) delete inner_;
}

void PlugDescriptionDecorator::Serialize(CArchive& ar) {
  require_loading(ar);
  inner_ = read_chain_element(ar, ownsInner_);
}

// The same pin goes along unchanged, so an inner element can still ask the whole chain through it.
// The fallback counts only when no inner element exists.
#define TW_PASS_INWARD(Type, Name, Fallback)                         \
  Type PlugDescriptionDecorator::Name(IPlug* pin) {                  \
    return inner_ ? inner_->Name(pin) : static_cast<Type>(Fallback); \
  }

// Some fallbacks differ from those of a pin without a chain: acceptsMoreConnections and isShown
// are false here but true in CPlug4.
TW_PASS_INWARD(bool, holdsValue, false)
TW_PASS_INWARD(bool, isRenamable, false)
TW_PASS_INWARD(bool, acceptsMoreConnections, false)
TW_PASS_INWARD(bool, isUnusedSpare, false)
TW_PASS_INWARD(bool, usesOwnValue, false)
TW_PASS_INWARD(bool, ignoresPatchChange, false)
TW_PASS_INWARD(bool, isShown, false)
TW_PASS_INWARD(bool, isFilename, false)
TW_PASS_INWARD(bool, isSpare, false)
TW_PASS_INWARD(bool, testFlag0x40, false)
TW_PASS_INWARD(bool, isAutoRename, false)
TW_PASS_INWARD(bool, isParameterBound, false)
TW_PASS_INWARD(bool, isHostConnected, false)
TW_PASS_INWARD(bool, isPolyphonic, false)
TW_PASS_INWARD(bool, testFlag0x800000, false)
TW_PASS_INWARD(bool, testFlag0x4000000, false)
TW_PASS_INWARD(int32_t, getParameterId, -1)
TW_PASS_INWARD(int32_t, getParameterField, 0)
TW_PASS_INWARD(CString, getHostConnectName, CString())
TW_PASS_INWARD(bool, isGuiPlug, false)
TW_PASS_INWARD(bool, isSdk2Plug, false)
TW_PASS_INWARD(bool, testFlags0x8400, false)
TW_PASS_INWARD(bool, isMinimised, false)
TW_PASS_INWARD(bool, isAutoConfigureParameter, false)
TW_PASS_INWARD(bool, isContainerIO, false)
TW_PASS_INWARD(bool, ioPartnerTest, false)
TW_PASS_INWARD(bool, hasOutputValue, false)
TW_PASS_INWARD(bool, isAutoDuplicate, false)
TW_PASS_INWARD(bool, checksEnumList, true)
TW_PASS_INWARD(bool, isPrivate, false)
TW_PASS_INWARD(bool, hasAutoEnumList, false)
TW_PASS_INWARD(CString, getValueText, CString())
TW_PASS_INWARD(CString, getName, CString())
TW_PASS_INWARD(int32_t, getDatatype, DT_VOLTS)
TW_PASS_INWARD(CString, getHint, CString())
TW_PASS_INWARD(CString, getFileExtension, CString())
TW_PASS_INWARD(CString, getDefault, CString())
TW_PASS_INWARD(CString, getExtraText, CString())
TW_PASS_INWARD(int32_t, getDirection, DR_IN)
TW_PASS_INWARD(UPlug*, getDspPlug, nullptr)
TW_PASS_INWARD(CString, getHint2, CString())
TW_PASS_INWARD(PinRange, getRange, PinRange())
TW_PASS_INWARD(CString, getUnitText, CString())
TW_PASS_INWARD(int32_t, getPlugId, -1)
TW_PASS_INWARD(generic_feature*, getGuiVariable, nullptr)
TW_PASS_INWARD(generic_control*, getGuiControl, nullptr)

#undef TW_PASS_INWARD

void PlugDescriptionDecorator::setDefault(IPlug* pin, const CString& text) {
  if (inner_) inner_->setDefault(pin, text);
}
void PlugDescriptionDecorator::setDefaultQuiet(IPlug* pin, const CString& text) {
  if (inner_) inner_->setDefaultQuiet(pin, text);
}
void PlugDescriptionDecorator::setName(IPlug* pin, const CString& name) {
  if (inner_) inner_->setName(pin, name);
}
void PlugDescriptionDecorator::onConnected(IPlug* pin, CLine2* connection) {
  if (inner_) inner_->onConnected(pin, connection);
}
void PlugDescriptionDecorator::unlinkPartner(IPlug* pin) {
  if (inner_) inner_->unlinkPartner(pin);
}
void PlugDescriptionDecorator::releaseGuiBinding(IPlug* pin) {
  if (inner_) inner_->releaseGuiBinding(pin);
}
void PlugDescriptionDecorator::setup(IPlug* pin, bool loaded) {
  if (inner_) inner_->setup(pin, loaded);
}
void PlugDescriptionDecorator::bindGuiVariables(IPlug* pin) {
  if (inner_) inner_->bindGuiVariables(pin);
}
void PlugDescriptionDecorator::setPlugId(IPlug* pin, int32_t id) {
  if (inner_) inner_->setPlugId(pin, id);
}

// ---- Plug_decorator_namable ----

void Plug_decorator_namable::Serialize(CArchive& ar) {
  // The inner chain comes before the decorator's own field in the archive, so this call has to
  // stay first.
  PlugDescriptionDecorator::Serialize(ar);
  ar >> name_;
}

void Plug_decorator_namable::setName(IPlug* pin, const CString& name) {
  name_ = name;
  IDocument* doc = document_of(pin);
  if (!doc || !doc->isLoaded()) return;  // during loading only the name is stored
  // Listeners get the address of the stored name, not a copy. Past the check above the document
  // exists, so the pin and its owner do too.
  pin->notify(DN_TITLE, reinterpret_cast<intptr_t>(&name_));
  owner_of(pin)->OnPlugsChanged(pin);
  doc->SetModified(true);
}

// ---- Plug_decorator_default ----

void Plug_decorator_default::Serialize(CArchive& ar) {
  PlugDescriptionDecorator::Serialize(ar);
  ar >> default_;
}

void Plug_decorator_default::setDefault(IPlug* pin, const CString& text) { store(pin, text, true); }

void Plug_decorator_default::setDefaultQuiet(IPlug* pin, const CString& text) {
  store(pin, text, false);
}

// Example: over an inner default of 0, a text of 5 is kept here; setting 0 later makes the
// decorator needless, and the pin answers 0 from the inner element.
void Plug_decorator_default::store(IPlug* pin, const CString& text, bool tellModule) {
  default_ = text;
  IPlugOwner* owner = owner_of(pin);
  // Back at the declared default: the decorator goes (this object is deleted here). That is
  // settled before anyone is told, since the module's reaction may set the pin's value again
  // (through this chain, which can remove or replace this decorator); from here on only the pin
  // and its owner are used, never this object.
  if (pin && inner_ && default_ == inner_->getDefault(pin)) pin->removeDecorator(this);
  if (owner) {
    // The quiet form skips only this call; the document is marked as modified and the panel
    // updated either way.
    if (tellModule) owner->OnPlugValueChanged(pin);
    owner->asDocOb()->SetModified();
  }
  apply_default_to_panel(pin);
}

void Plug_decorator_default::setup(IPlug* pin, bool loaded) {
  // Covers a default that came from the archive and so never went through store.
  apply_default_to_panel(pin);
  PlugDescriptionDecorator::setup(pin, loaded);
}

// ---- Plug_decorator_autoduplicate ----

void Plug_decorator_autoduplicate::Serialize(CArchive& ar) {
  PlugDescriptionDecorator::Serialize(ar);
  ar >> plugId_;
}

// ---- Plug_decorator_sdk2 ----

Plug_decorator_sdk2::~Plug_decorator_sdk2() {
  // createBinding makes at most one of the two, and deleting the null one has no effect.
  if (ownsBinding_) {
    delete control_;
    delete variable_;
  }
}

void Plug_decorator_sdk2::Serialize(CArchive& ar) {
  PlugDescriptionDecorator::Serialize(ar);
  // Older documents do not contain this field, and reading it there would take the bytes of
  // whatever follows. The member then keeps its initial value.
  if (get_document_version() >= 111380) ar >> parameterId_;
}

int32_t Plug_decorator_sdk2::getParameterId(IPlug* pin) {
  const int32_t inner = PlugDescriptionDecorator::getParameterId(pin);
  // Only a duplicating pin that is bound to a parameter uses its own id. With an inner id of 2 and
  // an own id of 4, such a pin reports 4 and any other reports 2; an inner -1 stays -1.
  if (inner >= 0 && pin && pin->isAutoDuplicate()) return parameterId_;
  return inner;
}

CString Plug_decorator_sdk2::getValueText(IPlug* pin) {
  // An output shows the live value of its variable. If there is no variable, or it gives no text
  // for this datatype, the inner element answers.
  if (pin && variable_ && pin->getDirection() == DR_OUT) {
    CString text;
    if (gui_variable_text(variable_, pin->getDatatype(), text)) return text;
  }
  return PlugDescriptionDecorator::getValueText(pin);
}

CString Plug_decorator_sdk2::getExtraText(IPlug* pin) {
  if (pin && pin->getDirection() == DR_OUT) {
    // The cast gives null both for a missing variable and for one that is not an enum, and the
    // question then goes inward.
    if (auto* e = dynamic_cast<variable_base<short, MetaData_enum>*>(variable_)) {
      const CString list = e->getMetaData().getEnumList();
      IPlugOwner* owner = owner_of(pin);
      return owner ? owner->GetPlugNamesText(pin, list) : list;
    }
  }
  return PlugDescriptionDecorator::getExtraText(pin);
}

void Plug_decorator_sdk2::releaseGuiBinding(IPlug* pin) {
  // Once detached, the control can be attached again by a later bindGuiVariables, which skips
  // those still attached.
  if (control_) control_->detach();
  PlugDescriptionDecorator::releaseGuiBinding(pin);
}

void Plug_decorator_sdk2::createBinding(IPlug* pin) {
  // Makes the binding once; a repeated setup keeps the existing objects and their attachments.
  if (variable_ || control_ || !pin) return;
  IPlugOwner* owner = owner_of(pin);
  has_features* features = owner ? owner->asDocOb() : nullptr;
  const int32_t datatype = pin->getDatatype();
  if (pin->getDirection() == DR_OUT) {
    // Asks the inner element directly, because the override here answers from the variable that is
    // only now being made.
    const CString extra = inner_ ? inner_->getExtraText(pin) : CString();
    const CString extension = datatype == DT_STRING ? pin->getFileExtension() : CString();
    // An output gets a variable that starts from the pin's default; any other pin gets a control
    // to attach to such a variable.
    variable_ = make_gui_variable(datatype, features, pin->getDefault(), extra, extension);
  } else {
    control_ = make_gui_control(datatype, features);
  }
  // If neither was made, nothing is owned and the next setup tries again.
  ownsBinding_ = variable_ || control_;
}

void Plug_decorator_sdk2::setup(IPlug* pin, bool loaded) {
  // The binding has to exist before bindGuiVariables below, which works only with what was created
  // here.
  createBinding(pin);
  PlugDescriptionDecorator::setup(pin, loaded);
  if (!pin) return;
  IPlugOwner* owner = owner_of(pin);
  // A spare output is left out; it is not mapped until it is in use.
  if (owner && pin->isParameterBound() && pin->getDirection() == DR_OUT && !pin->isSpare()) {
    if (IDocPatchManager* manager = owner->asDocOb()->GetPatchManager())
      manager->CreatePatchMemMapper(pin);
  }
  // Goes through the pin, so the call starts at the outermost element and comes back to the
  // override below.
  pin->bindGuiVariables();
  if (owner && pin->hasAutoEnumList()) owner->RefreshPlugs();
}

// Either end of a connection may be set up first. An end that finds no partner object yet does
// nothing, and the attachment is made when the other end is set up and runs this too.
void Plug_decorator_sdk2::bindGuiVariables(IPlug* pin) {
  if (pin && pin->getDirection() == DR_OUT && variable_) {
    it_plug_destinations it(pin);
    for (it.first(); !it.isDone(); it.next()) {
      IPlug* destination = it.currentItem();
      if (!destination->isSdk2Plug()) continue;
      generic_control* control = destination->getGuiControl();
      // An attached control is left as it is, so repeated calls do no harm.
      if (control && !control->isAttached()) control->attach(variable_);
    }
  } else if (pin && pin->getDirection() == DR_IN && control_ && !control_->isAttached()) {
    it_plug_destinations it(pin);
    // An input attaches to one variable only, that of the first pin the iterator gives; an output
    // serves all its SDK2 destinations.
    it.first();
    if (!it.isDone()) {
      IPlug* destination = it.currentItem();
      generic_feature* variable =
          destination->isSdk2Plug() ? destination->getGuiVariable() : nullptr;
      if (variable) control_->attach(variable);
    }
    // The pin is an input, so this goes straight to its owner. It is sent even if no variable was
    // found.
    if (pin->getDatatype() == DT_ENUM) pin->forwardEventDownstream(pin, DN_PLUG_LIST_CHANGED);
  }
  PlugDescriptionDecorator::bindGuiVariables(pin);
}

// ---- PlugDescriptionSelfContained ----

PlugDescriptionSelfContained::PlugDescriptionSelfContained(int32_t plugId, CString name,
                                                           int32_t datatype, int32_t direction,
                                                           bool minimised)
    : plugId_(plugId),
      minimised_(minimised),
      name_(std::move(name)),
      datatype_(datatype),
      direction_(direction) {}

void PlugDescriptionSelfContained::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // Both branches must keep the same fields in the same order; the flag travels as one byte, and
    // any value but 0 reads as true.
    ar << plugId_ << static_cast<uint8_t>(minimised_ ? 1 : 0) << CStringView(name_) << datatype_
       << direction_;
    return;
  }
  uint8_t minimised = 0;
  ar >> plugId_ >> minimised >> name_ >> datatype_ >> direction_;
  minimised_ = minimised != 0;
}

// This base stores no default, so the text ends up in a decorator on the pin. From then on that
// decorator takes the calls and this one is no longer reached.
void PlugDescriptionSelfContained::setDefault(IPlug* pin, const CString& text) {
  plug_description::base_set_default(pin, CString(), text, false);
}

void PlugDescriptionSelfContained::setDefaultQuiet(IPlug* pin, const CString& text) {
  plug_description::base_set_default(pin, CString(), text, true);
}

// ---- what a base does with a value it does not hold ----

namespace plug_description {

// A base may serve several pins, so it never stores the value itself. A text equal to current adds
// nothing, which keeps the chain short.
void base_set_default(IPlug* pin, const CString& current, const CString& text, bool quiet) {
  if (!pin || text == current) return;
  // The decorator joins the chain before it gets the value, because it compares that with its
  // inner element. It may delete itself during the call below, so it must not be used afterwards.
  IPlugDescriptionDecorator* decorator = pin->addDecorator(new Plug_decorator_default);
  if (!decorator) return;
  if (quiet)
    decorator->setDefaultQuiet(pin, text);
  else
    decorator->setDefault(pin, text);
}

// Works as for the default: the name is stored for this pin alone, and an unchanged name adds no
// decorator.
void base_set_name(IPlug* pin, const CString& current, const CString& name) {
  if (!pin || name == current) return;
  if (IPlugDescriptionDecorator* decorator = pin->addDecorator(new Plug_decorator_namable))
    decorator->setName(pin, name);
}

// Reached, for example, when makeAutoDuplicate numbers a spare: with a base id of 2 and a new id
// of 5, the spare gets a decorator that is given the 5.
void base_set_plug_id(IPlug* pin, int32_t current, int32_t id) {
  if (!pin || id == current) return;
  if (IPlugDescriptionDecorator* decorator = pin->addDecorator(new Plug_decorator_autoduplicate))
    decorator->setPlugId(pin, id);
}

}  // namespace plug_description
