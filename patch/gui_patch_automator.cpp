/*
 * Holds one pin per handle and field in a map and carries values both ways between pin and
 * parameter. connectPin creates and fills the pin, then gives it a delegate, which brings panel
 * edits to onVoiceChanged and from there to setField. Field changes arrive in onParameterUpdate
 * and are written into the pin with the entry's updating flag raised; both directions return early
 * while it is up, which ends the circle. Since onHostGone clears host_, the code tests it before
 * use.
 */
#include "patch/gui_patch_automator.h"

#include <cstdlib>
#include <vector>

#include "core/gui_array_pin.h"

GuiPatchAutomator::GuiPatchAutomator(IGuiHost* host) : host_(host) {
  if (host_) host_->addClient(this);
}

GuiPatchAutomator::~GuiPatchAutomator() {
  if (host_) host_->removeClient(this);
  // Emptied first: what deleting a pin sets off finds no pin of this automator.
  std::map<Key, Entry> pins;
  pins.swap(pins_);
  clearGuiPins();
  // Reverse key order, so the highest handle and field go first, whatever the order of connection.
  for (auto it = pins.rbegin(); it != pins.rend(); ++it) it->second.pin.reset();
}

bool GuiPatchAutomator::connectPin(int32_t handle, int32_t field, int32_t datatype, IGuiPin* target,
                                   bool array) {
  generic_control* control = target ? target->asControl() : nullptr;
  if (!control) return false;
  // The first connection fixes the pin's datatype and array form; later ones for the same pair
  // only attach, and their datatype and array arguments are not looked at.
  auto it = pins_.find({handle, field});
  if (it == pins_.end()) {
    IGuiHostParameter* parameter = nullptr;
    if (!host_ || host_->getParameter(handle, &parameter) != 0 || !parameter) return false;
    int32_t type = -1;
    parameter->getFieldType(field, &type);
    ClassFactory* factory = gui_pin_factory_for_datatype(type);
    if (!factory) factory = gui_pin_factory_for_datatype(datatype);
    if (!factory) {
      parameter->release();
      return false;
    }
    std::unique_ptr<IGuiPin> pin(factory->create(1, array));
    bool polyphonic = false;
    parameter->isPolyphonic(&polyphonic);
    const int32_t voices = array && polyphonic ? kGuiPinVoices : 1;
    std::vector<uint8_t> bytes;
    for (int32_t voice = 0; voice < voices; ++voice) {
      bytes.clear();
      parameter->getField(field, voice, &bytes);
      pin->setValueRaw(bytes.data(), static_cast<int32_t>(bytes.size()), voice);
    }
    parameter->release();
    IGuiPin* made = pin.get();
    it = pins_.emplace(Key{handle, field}, Entry{std::move(pin), array, false}).first;
    IGuiPinUpdateDelegate* delegate = nullptr;
    if (array)
      delegate = new GuiPinUpdateDelegate_D<GuiPatchAutomator>(
          this, &GuiPatchAutomator::onVoiceChanged, handle, field);
    else
      delegate = new GuiPinUpdateDelegate_B<GuiPatchAutomator>(
          this, &GuiPatchAutomator::onPinChanged, handle, field);
    // Comes after the fill and the map insertion: the starting values reach no delegate, and the
    // delegate's first call finds its entry.
    made->initialize(this, nextIndex_++, delegate);
  }
  generic_feature* source = it->second.pin->asFeature();
  return source && control->attach(source);
}

bool GuiPatchAutomator::connectControl(int32_t handle, int32_t field, IGuiPin* control,
                                       bool array) {
  if (!control) return false;
  return connectPin(handle, field, control->getDatatype(), control, array);
}

void GuiPatchAutomator::onParameterUpdate(int32_t handle, int32_t field, int32_t voice,
                                          const void* data, int32_t size) {
  auto it = pins_.find({handle, field});
  if (it == pins_.end() || it->second.updating) return;
  if (!it->second.array && voice != 0) return;
  // onVoiceChanged does not raise this flag, so a panel edit that the host reports back is written
  // into the pin once more; the delegate call from that write is what gets stopped.
  it->second.updating = true;
  it->second.pin->setValueRaw(data, size, voice);
  it->second.updating = false;
}

void GuiPatchAutomator::onVoiceChanged(int32_t handle, int32_t field, int32_t voice) {
  auto it = pins_.find({handle, field});
  if (it == pins_.end() || it->second.updating || !host_) return;
  void* data = nullptr;
  int32_t size = 0;
  if (it->second.pin->getValueRaw(&data, &size, voice) != 0) return;
  IGuiHostParameter* parameter = nullptr;
  if (host_->getParameter(handle, &parameter) == 0 && parameter) {
    parameter->setField(field, voice, data, size);
    parameter->release();
  }
  // The buffer from getValueRaw belongs to the caller and is released with free, so setField must
  // be done with it by now.
  std::free(data);
}

IGuiPin* GuiPatchAutomator::pinFor(int32_t handle, int32_t field) const {
  auto it = pins_.find({handle, field});
  return it == pins_.end() ? nullptr : it->second.pin.get();
}
