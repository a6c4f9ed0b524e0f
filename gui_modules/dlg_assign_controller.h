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
#include "patch/gui_patch_automator.h"
#include "platform/text.h"
#include "platform/ui/dialog.h"

class IGuiHost;
class IGuiHostParameter;

// The type list: text and automation kind of each row.
struct ControllerType {
  const char16_t* text;
  int32_t code;
};
inline constexpr ControllerType kControllerTypes[] = {
    {u"<none>", -1},
    {u"CC", 2},
    {u"RPN", 3},
    {u"NRPN", 4},
    {u"SYSEX", 5},
    {u"Poly Trigger", 24},
    {u"Poly Gate", 20},
    {u"Poly Pitch", 7},
    {u"Poly Velocity Key On", 21},
    {u"Poly Velocity Key Off", 22},
    {u"Poly Aftertouch", 23},
    {u"Voice ID", 27},
    {u"Bender", 6},
};
inline constexpr int32_t kControllerTypeCount = 13;

namespace assign_controller {
// The row of a kind, or -1 when no row has it.
int32_t row_of_kind(int32_t kind);
// The number a dialog shows for an id: 0 for kinds -1, 5, 6 and 27, the low 8 bits for 2, the
// low 16 for 3 and 4, the low 7 for 7 and 20 to 24; other kinds keep `previous`.
int32_t number_of_id(int32_t id, int32_t previous);
// The id of a type code and number: the number masked (0xFFFF for 3 and 4, 0 for 6, 27 and
// none, else 0xFF) below the code in the top byte; "<none>" is the id of no assignment, -1.
int32_t id_of(int32_t code, int32_t number);
// A typed system-exclusive text as the parameter keeps it: a to f in capitals, blanks removed.
CString sysex_from_typed(CStringView typed);
// As the dialog shows it: a blank after every second character.
CString sysex_for_display(CStringView stored);
}  // namespace assign_controller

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
