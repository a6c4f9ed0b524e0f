/*
 * Binds two GUI pins, the packed controller id and the sysex text, to a patch parameter and keeps
 * them in step with the dialog's controls. A pin update runs onPinsChanged, which unpacks the
 * values into typeRow_, number_ and sysexText_ and fills the controls. A user's edit arrives
 * through onCommand, is read back into those same fields and reaches the pins through apply. Both
 * directions end in apply, which writes a pin when its value differs, so the round trip settles.
 * The pins must be connected before the values for Cancel are kept.
 */
#include "gui_modules/dlg_assign_controller.h"

#include "core/doc_interfaces.h"
#include "core/doc_ob.h"
#include "core/plug_types.h"
#include "engine/midi_helpers.h"
#include "patch/gui_host.h"
#include "patch/patch_parameter.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/list_box.h"
#include "platform/ui/up_down.h"
#include "platform/user_message.h"

using namespace assign_controller;

ui::DialogTemplate dlg_assign_controller::Template() {
  using K = ui::DialogItem::Kind;
  ui::DialogTemplate t;
  t.caption = u"Assign Controller";
  t.fontFace = u"MS Shell Dlg";
  t.pointSize = 8;
  t.width = 252;
  t.height = 159;
  // The number box with its spin, the sysex box and the controller list overlap on the right side
  // of the dialog, so onTypeChanged has to hide the ones that the chosen type doesn't use. The
  // spin follows its edit box directly because an auto-buddy control pairs with the item before
  // it.
  t.items = {
      {K::DefPushButton, ui::IDOK, u"OK", 195, 7, 50, 14},
      {K::PushButton, ui::IDCANCEL, u"Cancel", 195, 24, 50, 14},
      {K::Edit, kNumber, u"", 138, 60, 46, 13, 0},
      {K::UpDown, kSpin, u"", 186, 60, 17, 14,
       ui::DialogItem::kAutoBuddy | ui::DialogItem::kSetBuddyInt | ui::DialogItem::kArrowKeys},
      {K::ListBox, kTypeList, u"", 17, 18, 98, 124},
      {K::Edit, kSysex, u"", 121, 92, 124, 14, 0, true},
      {K::ListBox, kControllerList, u"", 121, 49, 124, 93},
  };
  return t;
}

dlg_assign_controller::dlg_assign_controller(ui::Window& owner, IGuiHost* host,
                                             IGuiHostParameter* parameter)
    : ui::Dialog(owner, Template()), parameter_(parameter), automator_(host) {
  idPin_.addUpdateDelegate(new GuiPinUpdateDelegate_A<dlg_assign_controller>(
      this, &dlg_assign_controller::onPinsChanged));
  sysexPin_.addUpdateDelegate(new GuiPinUpdateDelegate_A<dlg_assign_controller>(
      this, &dlg_assign_controller::onPinsChanged));
}

// The automator goes after the pins (members in reverse order): its pins are left first.
dlg_assign_controller::~dlg_assign_controller() = default;

void dlg_assign_controller::Run(ui::Window* owner, IGuiHost* host, IGuiHostParameter* parameter) {
  if (!owner || !host || !parameter) {
    user_message::show(user_message::Type::info,
                       u"Assign Controller: the dialog opens over the plug-in's editor; open the "
                       u"editor and choose \"Edit...\" again.");
    return;
  }
  (new dlg_assign_controller(*owner, host, parameter))->start(nullptr);
}

void dlg_assign_controller::onInitDialog() {
  initialising_ = true;
  // The rows go in with the order of kControllerTypes, since typeRow_ serves both as the list
  // selection and as the index into that table.
  for (const ControllerType& t : kControllerTypes) listBox(kTypeList)->addItem(t.text, t.code);
  build_controller_names();
  // A row's position is the controller number itself: apply takes the selection as the number, and
  // writeControls selects row number_.
  for (const CString& name : midi_controller_names()) listBox(kControllerList)->addItem(name);
  edit(kSysex)->setLimit(255);
  edit(kNumber)->setLimit(10);
  int32_t handle = -1;
  parameter_->getHandle(&handle);
  automator_.connectControl(handle, FT_AUTOMATION, &idPin_, false);
  automator_.connectControl(handle, FT_AUTOMATION_SYSEX, &sysexPin_, false);
  // Kept before onPinsChanged runs, because its apply may already write a re-encoded id or sysex
  // text to the pins, and Cancel has to return to the values found here.
  keptId_ = idPin_.getValue();
  keptSysex_ = sysexPin_.getValue();
  initialising_ = false;
  onPinsChanged();
}

void dlg_assign_controller::onPinsChanged() {
  // The delegates are attached in the constructor, so a pin can report before the controls exist.
  if (!listBox(kTypeList)) return;
  const int32_t id = idPin_.getValue();
  // The kind is the id's top byte, taken as signed: an id of -1 gives kind -1, not 255. A kind
  // without a row leaves the previous type selected.
  const int32_t row = row_of_kind(static_cast<int8_t>(static_cast<uint32_t>(id) >> 24));
  if (row >= 0) typeRow_ = row;
  number_ = number_of_id(id, number_);
  sysexText_ = sysex_for_display(sysexPin_.getValue());
  // The controls must hold the new values before onTypeChanged, which starts by reading them back;
  // otherwise the old contents would replace what the pins just delivered.
  writeControls();
  onTypeChanged();
}

void dlg_assign_controller::writeControls() {
  listBox(kTypeList)->setCurSel(typeRow_);
  listBox(kControllerList)->setCurSel(number_ >= 0 && number_ < 128 ? number_ : -1);
  setItemInt(kNumber, number_);
  setItemText(kSysex, sysexText_);
}

void dlg_assign_controller::readControls() {
  // A list without a selection or a number that doesn't parse, such as an emptied box, keeps the
  // last good value.
  if (listBox(kTypeList)->curSel() >= 0) typeRow_ = listBox(kTypeList)->curSel();
  int32_t n = 0;
  if (parse_number(itemText(kNumber), n)) number_ = n;
  sysexText_ = itemText(kSysex);
}

void dlg_assign_controller::onTypeChanged() {
  readControls();
  const int32_t code = kControllerTypes[typeRow_].code;
  bool list = false, number = false, sysex = false;
  switch (code) {
    case AK_CC: list = true; break;
    case AK_RPN:
    case AK_NRPN:
      number = true;
      // RPN and NRPN numbers have 14 bits, two 7-bit halves: 127 * 128 + 127 = 16383.
      upDown(kSpin)->setRange(0, 16383);
      break;
    case AK_SYSEX:
      sysex = true;
      number_ = 0;
      break;
    case AK_BENDER:
    case AK_VIRTUAL_VOICE_ID:
    case AK_NONE: number_ = 0; break;
    default:
      number = true;
      upDown(kSpin)->setRange(0, 127);
      break;
  }
  if (typeRow_ == 0) number = list = sysex = false;
  showItem(kControllerList, list);
  showItem(kNumber, number);
  showItem(kSpin, number);
  showItem(kSysex, sysex);
  // Written again because the switch may have set number_ to 0, which the number box has to show
  // before apply.
  writeControls();
  apply();
}

void dlg_assign_controller::onNumberChanged() {
  readControls();
  apply();
}

void dlg_assign_controller::apply() {
  // While onInitDialog connects the pins one after the other, an update from the first must not
  // write back values when the second isn't connected yet.
  if (initialising_) return;
  const int32_t code = kControllerTypes[typeRow_].code;
  int32_t number = number_;
  if (code == AK_CC) number = listBox(kControllerList)->curSel();
  const int32_t id = id_of(code, number);
  if (id != idPin_.getValue()) idPin_.setValue(id);
  const CString sysex = sysex_from_typed(sysexText_);
  if (sysex != sysexPin_.getValue()) sysexPin_.setValue(sysex);
}

bool dlg_assign_controller::onCommand(int32_t id, int32_t code) {
  if (id == kTypeList && code == ui::LBN_SELCHANGE) {
    onTypeChanged();
    return true;
  }
  if (id == kControllerList && code == ui::LBN_SELCHANGE) {
    onNumberChanged();
    return true;
  }
  if ((id == kNumber || id == kSysex) && code == ui::EN_CHANGE) {
    onNumberChanged();
    return true;
  }
  return false;
}

void dlg_assign_controller::onOK() {
  readControls();
  apply();
  end(ui::IDOK);
}

void dlg_assign_controller::onCancel() {
  if (idPin_.getValue() != keptId_) idPin_.setValue(keptId_);
  if (sysexPin_.getValue() != keptSysex_) sysexPin_.setValue(keptSysex_);
  end(ui::IDCANCEL);
}

namespace {

// "Edit..." of a patch parameter: the dialog over the editor of the parameter's document.
void open_assign_controller(IGuiHost* host, IGuiHostParameter* parameter) {
  // A null at any link of the chain leaves the owner null, and Run then tells the user to open the
  // editor.
  ui::Window* owner = nullptr;
  if (PatchParameter_base* p = PatchParameter_base::fromGuiHostParameter(parameter))
    if (CDocOb* module = p->getOwner())
      if (IDocument* doc = module->GetDocument()) owner = doc->GetDialogOwner();
  dlg_assign_controller::Run(owner, host, parameter);
}

struct Install {
  Install() { PatchParameter_base::setAssignControllerDialog(&open_assign_controller); }
} g_install;

}  // namespace
