#pragma once
// CPatchSelDecorator: the panel side of "TW Patch Automator", a panel object without a picture
// that owns sixteen GUI pins. Its host-connected inputs follow the patch manager's host controls
// (program, program name, program names, MIDI channel, patch commands); its outputs offer the
// same values to the panel controls a patch connects, and it turns their writes, "I" and "D"
// presses and "Copy Button" into program steps and patch commands. Program steps stay within 0
// to 127, and the patch memory takes only the programs the host sees (the output then keeps the
// program there is); a step or a copy acts when its button is released (true, then false).
//
// GUI thread, under the panel lock.

#include <cstdint>

#include "core/gui_pin.h"
#include "gui/paint_object.h"

class Module_Info;

class CPatchSelDecorator : public CPaintObject, public HasGuiPins {
 public:
  enum Pin : int32_t {
    kProgramIn,
    kProgramNameIn,
    kProgramOut,
    kProgramNameOut,
    kIncrement,
    kDecrement,
    kProgramNamesListIn,
    kProgramNamesListOut,
    kChannelOut,
    kChannelItemList,
    kMidiChannelIn,
    kCopyButton,
    kFileDropdown,
    kPatchCommandListIn,
    kPatchCommandIn,
    kPatchCommandListOut,
    kPinCount
  };
  static constexpr char16_t kChannelList[] = u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16";

  CPatchSelDecorator();
  ~CPatchSelDecorator() override;

 private:
  void OnProgramIn() { programOut_.updateValue(programIn_.getValue()); }
  void OnProgramOut();
  void OnProgramNameIn() { programNameOut_.updateValue(programNameIn_.getValue()); }
  void OnProgramNameOut() { write(programNameIn_, programNameOut_.getValue()); }
  void OnProgramNamesList() { programNamesOut_.updateValue(programNamesIn_.getValue()); }
  void OnMidiChannelIn() { channelOut_.updateValue(midiChannelIn_.getValue()); }
  void OnChannelOut() { write(midiChannelIn_, channelOut_.getValue()); }
  void OnPatchCommand() { commandListOut_.updateValue(commandListIn_.getValue()); }
  void OnFileDropdown();
  void OnCopyButton();
  void OnIncrement();
  void OnDecrement();
  // Writes the input's variable with the pin itself as sender (a detached pin's dummy keeps
  // nothing).
  template <class T>
  static void write(GuiPinIn<T>& pin, const T& value) {
    pin.typedVariable()->setValue(value, &pin);
  }
  void runCommand(int32_t command);

  GuiPinIn<int> programIn_;
  GuiPinIn<CString> programNameIn_;
  GuiPinOut<int> programOut_;
  GuiPinOut<CString> programNameOut_;
  GuiPinIn<bool> increment_;
  GuiPinIn<bool> decrement_;
  GuiPinIn<CString> programNamesIn_;
  GuiPinOut<CString> programNamesOut_;
  GuiPinOut<int> channelOut_;
  GuiPinOut<CString> channelItemList_;
  GuiPinIn<int> midiChannelIn_;
  GuiPinIn<bool> copyButton_;
  GuiPinOut<int> fileDropdown_;
  GuiPinIn<CString> commandListIn_;
  GuiPinIn<int> commandIn_;
  GuiPinOut<CString> commandListOut_;
  bool incrementDown_ = false;
  bool decrementDown_ = false;
  bool copyDown_ = false;
};

// The panel factory of "TW Patch Automator".
CVisualOb* create_patch_sel_decorator(Module_Info* type);
