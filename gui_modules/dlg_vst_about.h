#pragma once
// The about box: the project's about text in a read-only, centred, multi-line box with an OK
// button. It opens over the editor on the GUI thread and waits for nobody.
//
// GUI thread only.

#include "platform/text.h"
#include "platform/ui/dialog.h"

class dlg_vst_about : public ui::Dialog {
 public:
  enum Ids { kText = 1055 };
  static ui::DialogTemplate Template();

  dlg_vst_about(ui::Window& owner, CStringView text);

 protected:
  void onInitDialog() override;

 private:
  CString text_;
};
