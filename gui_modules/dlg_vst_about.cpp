/*
 * Shows the given text in a read-only box, with its line breaks reduced to line feeds and the
 * focus on the OK button.
 */
#include "gui_modules/dlg_vst_about.h"

#include "platform/ui/edit_box.h"

ui::DialogTemplate dlg_vst_about::Template() {
  using K = ui::DialogItem::Kind;
  using E = ui::EditBox;
  ui::DialogTemplate t;
  t.fontFace = u"MS Sans Serif";
  t.pointSize = 8;
  t.width = 186;
  t.height = 167;
  t.items = {
      {K::Edit, kText, u"", 7, 7, 172, 139, E::kMultiline | E::kReadOnly | E::kCentre},
      {K::DefPushButton, ui::IDOK, u"OK", 160, 151, 23, 14},
      {K::Static, -1, u"VST Plugin Technology by Steinberg", 0, 159, 156, 8},
  };
  return t;
}

dlg_vst_about::dlg_vst_about(ui::Window& owner, CStringView text)
    : ui::Dialog(owner, Template()), text_(text) {}

void dlg_vst_about::onInitDialog() {
  edit(kText)->setLimit(ui::EditBox::kDefaultLimit);
  // The box shows line breaks of either kind.
  CString shown;
  // Dropping the carriage returns turns both CR LF and a bare LF into one LF; a CR standing alone
  // vanishes and joins its two lines.
  for (char16_t c : text_)
    if (c != u'\r') shown += c;
  setItemText(kText, shown);
  item(ui::IDOK)->setFocus();
}
