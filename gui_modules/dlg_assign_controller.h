#pragma once
// "Assign Controller": the dialog in which a parameter gets its MIDI controller, voice signal
// or system-exclusive text. It binds two GUI pins to the parameter's automation fields through
// a patch automator of its own, so every change the user makes is assigned at once while the
// dialog is open; Cancel puts back what the parameter had when the dialog opened. Patch
// parameters open it from their "Edit..." menu entry (installed as the parameters' assignment
// dialog when the library loads), over the editor of their document.
//
// GUI thread only.

#include <cstdint>

#include "core/gui_pin.h"
#include "gui_modules/assign_controller_text.h"
#include "patch/gui_patch_automator.h"
#include "platform/text.h"
#include "platform/ui/dialog.h"

class IGuiHost;
class IGuiHostParameter;

class dlg_assign_controller : public ui::Dialog, public HasGuiPins {
 public:
  enum Ids {
    kNumber = 1044,
    kSpin = 1029,
    kTypeList = 1061,
    kSysex = 1075,
    kControllerList = 1076,
  };
  static ui::DialogTemplate Template();

  dlg_assign_controller(ui::Window& owner, IGuiHost* host, IGuiHostParameter* parameter);
  ~dlg_assign_controller() override;

  // Opens the dialog over the owner (nothing happens after Cancel or OK but the assignment).
  // Without an owner window it answers Cancel at once and tells the user.
  static void Run(ui::Window* owner, IGuiHost* host, IGuiHostParameter* parameter);

  int32_t TypeRow() const { return typeRow_; }
  int32_t Number() const { return number_; }

 protected:
  void onInitDialog() override;
  bool onCommand(int32_t id, int32_t code) override;
  void onOK() override;
  void onCancel() override;

 private:
  void onPinsChanged();
  void onTypeChanged();
  void onNumberChanged();
  void readControls();
  void writeControls();
  void apply();

  GuiPinIn<int> idPin_;
  GuiPinIn<CString> sysexPin_;
  IGuiHostParameter* parameter_;
  GuiPatchAutomator automator_;
  int32_t typeRow_ = 0;
  int32_t number_ = 0;
  CString sysexText_;
  int32_t keptId_ = -1;
  CString keptSysex_;
  bool initialising_ = false;
};
