/*
 * Connects a text value held in a plug's variable with an edit box on the panel. Setting the value
 * writes the variable, and a variable change notifies the value watchers, among them the edit box.
 * The panel layout depends on what the text output feeds when the controls are created.
 */
#include "gui_modules/ctl_text.h"

#include "core/doc_iterators.h"
#include "core/gui_pin_values.h"
#include "core/module_registry.h"
#include "gui/browse_button.h"
#include "gui/group.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui_modules/control_widgets.h"

TW_IMPLEMENT_SERIAL(Ctl_Text, CControl, 1)

Ctl_Text::Ctl_Text() { SetDatatype(DT_STRING); }

Ctl_Text::Ctl_Text(IModuleType* type) : CControl(type) { SetDatatype(DT_STRING); }

CDocOb* create_Ctl_Text(Module_Info* type) { return new Ctl_Text(type); }

void Ctl_Text::SetValueText(int32_t, const CString& text) {
  IPlug* plug = GetPlugById(kValuePlug);
  // Without the plug the text is dropped; GetValueText then returns an empty text.
  if (plug) set_gui_variable_from_text(plug->getGuiVariable(), DT_STRING, text);
}

void Ctl_Text::GetValueText(CString& text, int32_t) {
  text.clear();
  IPlug* plug = GetPlugById(kValuePlug);
  if (plug) gui_variable_text(plug->getGuiVariable(), DT_STRING, text);
}

void Ctl_Text::SetText(const CString& text) {
  // An equal text ends here, so the plug's variable is not written again.
  if (text == text_) return;
  text_ = text;
  if (GetValueCount() > 0) SetValueText(0, text);
}

bool Ctl_Text::feedsFilename() {
  IPlug* out = GetPlugByName(u"Text Out");
  if (!out) return false;
  it_plug_destinations it(out);
  it.first();
  // Only the first destination counts; an unconnected output gives false.
  return !it.isDone() && it.currentItem()->isFilename();
}

void Ctl_Text::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  NotifyValueWatchers(true);
}

void Ctl_Text::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  CVisualOb* parent = control_widgets::holder_of(view);
  if (!parent) return;
  PanelScope scope;
  auto* edit = new CMyEdit(DT_STRING);
  edit->SetFlag(VO_OWNED, true);
  parent->SetFlag(VO_SIZABLE_X | VO_SIZABLE_Y, true);
  edit->watch(this);
  // Decided once, as the controls are built: this function does not revisit the layout when the
  // output is connected differently later.
  if (!feedsFilename()) {
    parent->AddChild(edit);
    return;
  }
  auto* group = new CGroup;
  group->SetSpacing(0, 0);
  group->AddItem(edit, 0, 0);
  group->SetFlag(VO_OWNED | VO_FILL_X, true);
  auto* browse = new CMyBrowseButton2;
  browse->SetFlag(VO_OWNED, true);
  group->AddItem(browse, 0, 1);
  parent->AddChild(group);
  // Both pins belong to parameter 0: one carries the file name as its value, the other the file
  // extension.
  control_widgets::bind_to_parameter(this, 0, group, &browse->FileNamePin(), FT_VALUE);
  control_widgets::bind_to_parameter(this, 0, group, &browse->ExtensionPin(), FT_FILE_EXTENSION);
}

TW_REGISTER_DOCUMENT_CLASS(u"Text Entry", create_Ctl_Text);
