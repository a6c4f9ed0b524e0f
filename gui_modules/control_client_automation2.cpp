/*
 * Builds a grid of widgets over a module's parameters and leaves the traffic of values to the
 * automator. The constructor sets the column widths, adds the headings as row 0 and then collects,
 * sorts and lays out the parameters, one row each. A cell's pin is bound straight to a parameter
 * field where the types agree; otherwise a converter in a column of width 0 stands between them.
 * Rows are built once, so a later change in the host's set of parameters does not add or remove
 * any here.
 */
#include "gui_modules/control_client_automation2.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/plug_types.h"
#include "gui/bmp_ctrl3.h"
#include "gui/browse_button.h"
#include "gui/panel_lock.h"
#include "gui_modules/ui_converters.h"
#include "gui_modules/ui_list_entry3.h"
#include "gui_modules/ui_menu_popup.h"
#include "gui_modules/ui_text_entry3.h"
#include "patch/gui_patch_automator.h"

namespace {

const char16_t* const kHeadings[ControlClient_automation2::kColumnCount] = {
    u"Path",      u"",        u"Label", u"", u"Value", u"Lo", u"Hi", u"Controller",
    u"Ignore PC", u"Private", u"",      u"", u"",      u"",   u"",   u""};

// The field's bytes are copied as 16-bit characters, and an odd last byte is dropped: 7 bytes give
// 3 characters. An empty field gives an empty text.
CString field_text(IGuiHostParameter* p, int32_t field) {
  std::vector<uint8_t> bytes;
  p->getField(field, 0, &bytes);
  CString text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

// The answer is -1 when the host leaves the type unset.
int32_t field_type(IGuiHostParameter* p, int32_t field) {
  int32_t type = -1;
  p->getFieldType(field, &type);
  return type;
}

// Builds one row's cells: each is placed, owned by the table and, unless it is a converter,
// takes the next tab index.
class RowBuilder {
 public:
  // The tab counter is held by reference, so the numbering runs on from one row's builder to the
  // next.
  RowBuilder(CTableGroup& table, GuiPatchAutomator& automator, int32_t handle, int32_t row,
             int32_t& tabIndex)
      : table_(table), automator_(automator), handle_(handle), row_(row), tab_(tabIndex) {}

  template <class T>
  T* cell(T* object, int32_t column) {
    object->SetFlag(VO_OWNED, true);
    object->SetTabIndex(tab_++);
    table_.AddItem(object, row_, column);
    return object;
  }
  template <class T>
  T* converter(T* object, int32_t column) {
    object->SetFlag(VO_OWNED, true);
    table_.AddItem(object, row_, column);
    return object;
  }
  void bind(int32_t field, IGuiPin* pin) { automator_.connectControl(handle_, field, pin, false); }

  ui_text_entry3* textEntry(int32_t column, bool writeable) {
    auto* entry = cell(new ui_text_entry3, column);
    if (writeable) entry->getGuiPin(ui_text_entry3::kWriteable)->setValueFromText(u"1");
    return entry;
  }
  // A writeable text entry showing the text side of a converter made next, whose pin 0 is
  // bound to the field (a float converter with 3 decimals).
  template <class Converter>
  void textPair(int32_t column, int32_t converterColumn, int32_t field) {
    // The entry is made before the converter and attached to its text side; the converter's own
    // pin then carries the field's value. The decimals are set before the binding, so they are in
    // place when a value arrives.
    ui_text_entry3* entry = textEntry(column, true);
    auto* conv = converter(new Converter, converterColumn);
    if constexpr (std::is_same_v<Converter, ui_conv_float_text>)
      conv->decimalsPin().setValueFromText(u"3");
    attach(entry->getGuiPin(ui_text_entry3::kText), &conv->textOut());
    bind(field, conv->getGuiPin(0));
  }
  // A "false,true" list whose choice goes through a bool-int converter bound to the field.
  void boolList(int32_t column, int32_t converterColumn, int32_t field, bool writeable) {
    auto* list = cell(new ui_list_entry3, column);
    list->getGuiPin(ui_list_entry3::kItemList)->setValueFromText(u"false,true");
    if (writeable) list->getGuiPin(ui_list_entry3::kWriteable)->setValueFromText(u"1");
    auto* conv = converter(new ui_conv_bool_int, converterColumn);
    attach(list->getGuiPin(ui_list_entry3::kChoice), &conv->intOut());
    bind(field, &conv->boolPin());
  }

  static void attach(IGuiPin* input, generic_feature* output) {
    // A missing pin, or one that is not a control, is skipped without a report and stays
    // unattached.
    if (generic_control* control = input ? input->asControl() : nullptr) control->attach(output);
  }

 private:
  CTableGroup& table_;
  GuiPatchAutomator& automator_;
  int32_t handle_;
  int32_t row_;
  int32_t& tab_;
};

}  // namespace

const int32_t ControlClient_automation2::kColumnWidths[kColumnCount] = {
    180, 12, 160, 40, 80, 80, 80, 100, 80, 60, 0, 0, 0, 0, 0, 0};

bool ControlClient_automation2::ShownInCompact(int32_t column) {
  return column != kPath && column != kLo && column != kHi && column != kIgnorePc &&
         column != kPrivate;
}

ControlClient_automation2::ControlClient_automation2(GuiPatchAutomator* automator,
                                                     int32_t moduleHandle, bool compact)
    : automator_(automator), compact_(compact) {
  text_.setValueQuiet(u"user 1");
  // The full form adds up to 872 pixels. The compact form keeps spacer, label, knob, value and
  // controller: 12 + 160 + 40 + 80 + 100 = 392.
  for (int32_t c = 0; c < kColumnCount; ++c)
    SetColumnWidth(c, compact && !ShownInCompact(c) ? 0 : kColumnWidths[c]);
  SetFlag(VO_OWNED | VO_FILL_X, true);

  for (int32_t c = 0; c < kColumnCount; ++c) {
    if (compact && !ShownInCompact(c)) continue;
    auto* heading = new ui_text_entry3;
    heading->getGuiPin(ui_text_entry3::kText)->setValueFromText(kHeadings[c]);
    heading->getGuiPin(ui_text_entry3::kStyle)->setValueFromText(u"properties_heading");
    heading->SetFlag(VO_OWNED, true);
    AddItem(heading, 0, c);
  }
  // Without an automator or a host the table keeps just its headings.
  if (automator_ && automator_->host()) BuildRows(moduleHandle);
}

ControlClient_automation2::~ControlClient_automation2() {
  PanelScope scope;
  // Reset here so that it happens while the panel scope is alive; the member's own destruction
  // would come after the scope had ended.
  automator_.reset();
}

ui::Size ControlClient_automation2::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  // The earlier state is put back rather than false, so a call nested in Open does not end the
  // outer one's hold on layout.
  const bool was = layingOut_;
  layingOut_ = true;
  const ui::Size size = CTableGroup::RecalcExtent(maxWidth, maxHeight);
  layingOut_ = was;
  return size;
}

void ControlClient_automation2::Open() {
  const bool was = layingOut_;
  layingOut_ = true;
  CTableGroup::Open();
  layingOut_ = was;
  // Only the outermost call asks for the layout, once the flag is down again; it stands for all
  // the size changes made by cells during the base Open.
  if (!was) CTableGroup::OnChildRectChanged(this);
}

CVisualOb* ControlClient_automation2::CellAt(int32_t row, int32_t column) const {
  for (const group_item& c : Cells())
    if (c.row == row && c.column == column) return c.child;
  return nullptr;
}

void ControlClient_automation2::BuildRows(int32_t moduleHandle) {
  IGuiHostParameterIterator* it = nullptr;
  automator_->host()->createParameterIterator(moduleHandle, &it);
  if (!it) return;
  struct Named {
    CString name;
    IGuiHostParameter* parameter;
  };
  std::vector<Named> parameters;
  // Starts as true, so an isDone that sets nothing ends the loop instead of running forever.
  bool done = true;
  for (it->first(); it->isDone(&done), !done; it->next()) {
    IGuiHostParameter* p = nullptr;
    it->current(&p);
    if (p) parameters.push_back({field_text(p, FT_LONG_NAME), p});
  }
  // Equal names keep the host's order.
  std::stable_sort(parameters.begin(), parameters.end(),
                   [](const Named& a, const Named& b) { return a.name < b.name; });

  int32_t row = 1;
  // Tab order follows creation, not columns. For a first row with a plain float: knob 0, value 1,
  // lo 2, hi 3, path 4, label 5, controller 6, "Ignore PC" 7, "Private" 8; the next row starts at
  // 9.
  int32_t tab = 0;
  for (const Named& n : parameters) {
    IGuiHostParameter* p = n.parameter;
    bool polyphonic = false, flag3 = false;
    int32_t handle = -1;
    p->isPolyphonic(&polyphonic);
    p->getFlag3(&flag3);
    p->getHandle(&handle);
    const int32_t datatype = field_type(p, FT_VALUE);
    std::vector<uint8_t> hidden;
    p->getField(FT_FIELD_16, 0, &hidden);
    // Leaves before the row number advances, so no gap appears: of three parameters with the
    // second hidden, the others take rows 1 and 2.
    if (!hidden.empty() && hidden[0]) continue;
    // Also true for a datatype the switch below does not handle; such a row has a knob but no
    // value cell.
    const bool knob = !polyphonic && datatype != DT_STRING && datatype != DT_BLOB;
    const CString extension = datatype == DT_STRING ? field_text(p, FT_FILE_EXTENSION) : CString();

    RowBuilder b(*this, *automator_, handle, row, tab);
    // The button can share the Lo column because text parameters get no range cells.
    if (!extension.empty()) {
      auto* browse = b.cell(new CMyBrowseButton2, kLo);
      // In the compact form its column has no width, and neither has the button.
      if (compact_) browse->SetFlag(VO_FILL_X, true);
      b.bind(FT_VALUE, &browse->FileNamePin());
      browse->ExtensionPin().setValueFromText(extension);
    } else if (knob) {
      auto* control = b.cell(new CMyBmpCtrl3, kKnob);
      control->FilenamePin().setValueFromText(u"knob_sm");
      b.bind(FT_NORMALIZED, &control->AnimationPositionPin());
    }

    // Polyphonic parameters get no value cell, yet float and plain integer ones still show their
    // range.
    switch (datatype) {
      case DT_STRING:
        if (!polyphonic)
          b.bind(FT_VALUE, b.textEntry(kValue, !compact_)->getGuiPin(ui_text_entry3::kText));
        break;
      case DT_BOOL:
        if (!polyphonic) b.boolList(kValue, kValueConverter, FT_VALUE, false);
        break;
      case DT_FLOAT:
        if (!polyphonic) b.textPair<ui_conv_float_text>(kValue, kValueConverter, FT_VALUE);
        b.textPair<ui_conv_float_text>(kLo, kLoConverter, FT_RANGE_LO);
        b.textPair<ui_conv_float_text>(kHi, kHiConverter, FT_RANGE_HI);
        break;
      case DT_INT:
        // An integer with a text enumeration list is edited by choice, and its items come from the
        // parameter too; it gets no range cells.
        if (field_type(p, FT_ENUM_LIST) == DT_STRING) {
          if (!polyphonic) {
            auto* list = b.cell(new ui_list_entry3, kValue);
            list->getGuiPin(ui_list_entry3::kWriteable)->setValueFromText(u"1");
            b.bind(FT_VALUE, list->getGuiPin(ui_list_entry3::kChoice));
            b.bind(FT_ENUM_LIST, list->getGuiPin(ui_list_entry3::kItemList));
          }
        } else {
          if (!polyphonic) b.textPair<ui_conv_int_text>(kValue, kValueConverter, FT_VALUE);
          b.textPair<ui_conv_int_text>(kLo, kLoConverter, FT_RANGE_LO);
          b.textPair<ui_conv_int_text>(kHi, kHiConverter, FT_RANGE_HI);
        }
        break;
      default: break;
    }

    ui_text_entry3* path = b.textEntry(kPath, false);
    // The hint carries the same name, so a path too long for its cell can still be read.
    b.bind(FT_LONG_NAME, path->getGuiPin(ui_text_entry3::kText));
    b.bind(FT_LONG_NAME, path->getGuiPin(ui_text_entry3::kHint));
    ui_text_entry3* label = b.textEntry(kLabel, true);
    b.bind(FT_SHORT_NAME, label->getGuiPin(ui_text_entry3::kText));
    b.bind(FT_SHORT_NAME, label->getGuiPin(ui_text_entry3::kHint));

    if (!flag3) {
      auto* popup = b.cell(new ui_menu_popup, kController);
      popup->getGuiPin(ui_menu_popup::kMomentary)->setValueFromText(u"1");
      b.bind(FT_MENU_ITEMS, popup->getGuiPin(ui_menu_popup::kItemList));
      b.bind(FT_MENU_SELECTION, popup->getGuiPin(ui_menu_popup::kChoice));
      // The pop-up's heading is not a field of its own: the converter makes it from the automation
      // id, so it follows a new assignment.
      auto* conv = b.converter(new ui_conv_automation_text, kControllerConverter);
      RowBuilder::attach(popup->getGuiPin(ui_menu_popup::kHeading), &conv->textOut());
      b.bind(FT_AUTOMATION, &conv->idPin());
    }
    b.boolList(kIgnorePc, kIgnorePcConverter, FT_IGNORE_PROGRAM_CHANGE, true);
    b.boolList(kPrivate, kPrivateConverter, FT_PRIVATE, true);
    ++row;
  }
  // The iterator is kept until the collected parameter pointers have had their last use.
  it->release();
}
