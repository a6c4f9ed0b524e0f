#pragma once
// GuiPatchAutomator: binds panel-side GUI pins to fields of the parameters an IGuiHost offers
// (a patch manager, or a hosted plug-in's parameter host). For each (parameter handle, field) it
// keeps one output pin of its own holding the field's value (per voice when asked); the panel's
// input pins attach to it. A change made on the panel is written into the parameter's field, and
// a change of the field (from anywhere) is written into the pin, without echo.
//
// The patch manager owns one, made on first need; each PatchAutomationDecorator_ui owns one for
// the controls inside it. GUI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "core/gui_pin.h"
#include "patch/gui_host.h"

class GuiPatchAutomator : public IPluginGui, public HasGuiPins {
 public:
  // Registers with the host as a listener (no host: nothing can be bound).
  explicit GuiPatchAutomator(IGuiHost* host);
  // Leaves the host, then deletes its pins, last first: attached inputs lose their source.
  ~GuiPatchAutomator() override;
  GuiPatchAutomator(const GuiPatchAutomator&) = delete;
  GuiPatchAutomator& operator=(const GuiPatchAutomator&) = delete;

  // Attaches the target (an input pin) to the automator's pin for (handle, field), made on the
  // first connection: an output pin of the field's datatype (the host's; `datatype` when the
  // host gives the field none), per voice when `array` is set, filled from the parameter
  // (voices 0 to 127 for a polyphonic parameter bound per voice, otherwise voice 0). False when
  // the host has no such parameter, the datatype has no pin, or the target cannot attach.
  bool connectPin(int32_t handle, int32_t field, int32_t datatype, IGuiPin* target, bool array);
  // connectPin with the control's own pin and datatype.
  bool connectControl(int32_t handle, int32_t field, IGuiPin* control, bool array);

  // A parameter field changed: its pin takes the value (unless the change is the pin's own
  // write coming back). A single-value pin follows voice 0 only.
  void onParameterUpdate(int32_t handle, int32_t field, int32_t voice, const void* data,
                         int32_t size) override;

  // Forgets the host: nothing is bound or written through it from now on.
  void onHostGone() override { host_ = nullptr; }

  IGuiHost* host() const { return host_; }
  // The pin kept for (handle, field), or null.
  IGuiPin* pinFor(int32_t handle, int32_t field) const;
  int32_t pinCount() const { return static_cast<int32_t>(pins_.size()); }

 private:
  struct Entry {
    std::unique_ptr<IGuiPin> pin;
    bool array = false;
    bool updating = false;
  };
  using Key = std::pair<int32_t, int32_t>;

  // The panel changed a pin: the value goes into the parameter's field.
  void onPinChanged(int32_t handle, int32_t field) { onVoiceChanged(handle, field, 0); }
  void onVoiceChanged(int32_t handle, int32_t field, int32_t voice);

  std::map<Key, Entry> pins_;
  IGuiHost* host_;
  int32_t nextIndex_ = 0;
};
