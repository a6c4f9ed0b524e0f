#pragma once
// Ctl_Text: the document object of "Text Entry", a control module whose value is a text, kept
// in the variable of its panel-side "patchValue" plug (id 9). On the panel it shows an edit box;
// when its "Text Out" feeds a file-name input, a browse button beside it chooses a file into the
// module's patch parameter.
//
// GUI thread only.

#include "gui_modules/control.h"

class Ctl_Text : public CControl {
  TW_DECLARE_SERIAL(Ctl_Text)

 public:
  static constexpr int32_t kValuePlug = 9;

  // For the archive: no module type.
  Ctl_Text();
  explicit Ctl_Text(IModuleType* type);

  // ---- CControl ----
  void SetValueText(int32_t index, const CString& text) override;
  void GetValueText(CString& text, int32_t index) override;
  // A different text is stored and, when the module stores any value, becomes its value.
  void SetText(const CString& text) override;
  const CString& GetText() const { return text_; }

  // "Text Out" feeds a file-name input (its first destination's).
  bool feedsFilename();

  // ---- CUG ----
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  void onVariableChanged(generic_variable* variable) override;

 private:
  CString text_ = u"xxx";
};

CDocOb* create_Ctl_Text(Module_Info* type);
