#include "core/gui_pin.h"

#include <iterator>
#include <utility>

#include "core/gui_array_pin.h"

void GuiPinUpdateDelegate_C::onPinUpdate(int32_t voice) {
  if (owner_) owner_->onGuiPinUpdate(index_, voice);
}

// ---- GuiPin ----

GuiPin::~GuiPin() {
  for (IGuiPinUpdateDelegate* d : delegates_) d->release();
  delegates_.clear();
}

void GuiPin::initialize(HasGuiPins* owner, int32_t pinIndex, IGuiPinUpdateDelegate* delegate) {
  if (owner) owner->registerGuiPin(pinIndex, this, false);
  if (delegate) addUpdateDelegate(delegate);
}

void GuiPin::addUpdateDelegate(IGuiPinUpdateDelegate* delegate) {
  if (delegate) delegates_.push_back(delegate);
}

void GuiPin::notifyVoice(int32_t voice) {
  for (size_t i = 0; i < delegates_.size(); ++i) delegates_[i]->onPinUpdate(voice);
}

void GuiPin::notifyDisconnect() {
  for (size_t i = 0; i < delegates_.size(); ++i) {
    // True: the delegate destroyed this pin; nothing of it may be touched any more.
    if (delegates_[i]->onPinDisconnect()) return;
  }
}

// ---- HasGuiPins ----

IGuiPin* HasGuiPins::getGuiPin(int32_t pinIndex) const {
  auto it = pins_.find(pinIndex);
  return it == pins_.end() ? nullptr : it->second.pin;
}

bool HasGuiPins::registerGuiPin(int32_t pinIndex, IGuiPin* pin, bool owned) {
  if (!pin) return false;
  return pins_.emplace(pinIndex, Entry{pin, owned}).second;
}

void HasGuiPins::clearGuiPins() {
  // The map is emptied first: deleting a pin may reach code that looks pins up.
  std::map<int32_t, Entry> pins;
  pins.swap(pins_);
  for (auto& [index, entry] : pins) {
    if (entry.owned) delete entry.pin;
  }
}

IGuiPin* HasGuiPins::getGuiPinAt(int32_t n) const {
  if (n < 0 || n >= getGuiPinCount()) return nullptr;
  return std::next(pins_.begin(), n)->second.pin;
}

// ---- The factory table ----

namespace {

ClassFactoryImp<int> int_factory;
ClassFactoryImp<int> enum_factory;
ClassFactoryImp<CString> text_factory;
ClassFactoryImp<double> double_factory;
ClassFactoryImp<bool> bool_factory;
ClassFactoryImp<float> float_factory;
ClassFactoryImp<MpBlob> blob_factory;

// Indexed by datatype code.
ClassFactory* const kGuiPinTypeTable[11] = {
    &enum_factory,    // DT_ENUM
    &text_factory,    // DT_STRING
    nullptr,          // DT_MIDI
    &double_factory,  // DT_DOUBLE
    &bool_factory,    // DT_BOOL
    nullptr,          // DT_VOLTS
    &float_factory,   // DT_FLOAT
    nullptr,          // no datatype
    &int_factory,     // DT_INT
    nullptr,          // no datatype
    &blob_factory,    // DT_BLOB
};

}  // namespace

ClassFactory* gui_pin_factory_for_datatype(int32_t code) {
  if (code < 0 || code >= static_cast<int32_t>(std::size(kGuiPinTypeTable))) return nullptr;
  return kGuiPinTypeTable[code];
}
