#include "gui_modules/ui_file_dialog.h"

#include "core/doc_interfaces.h"
#include "core/module_registry.h"
#include "gui/gui_pin_write.h"
#include "gui/panel_lock.h"

namespace {

constexpr PinDescriptor kFileDialogPins[] = {
    {u"File Name", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"File Extension", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Trigger", DR_OUT, DT_BOOL, u"", u"", 0, u""},
    {u"Save Mode", DR_IN, DT_BOOL, u"", u"", 0, u""},
};

}  // namespace

ui_file_dialog::ui_file_dialog() {
  SetFlag(84402, true);
  fileName_.initialize(this, kFileName, nullptr);
  fileExtension_.initialize(this, kFileExtension, nullptr);
  trigger_.initialize(this, kTrigger,
                      new GuiPinUpdateDelegate_A<ui_file_dialog>(this, &ui_file_dialog::onTrigger));
  saveMode_.initialize(this, kSaveMode, nullptr);
}

void ui_file_dialog::onTrigger() {
  const bool now = trigger_.getValue();
  const bool released = previous_ && !now;
  previous_ = now;
  if (!released) return;
  IDocument* document = GetDocument();
  if (!document) return;
  std::weak_ptr<ui_file_dialog*> self = self_;
  document->BrowseForFile(!saveMode_.getValue(), fileExtension_.getValue(), fileName_.getValue(),
                          [self](bool chosen, const CString& name) {
                            PanelScope scope;
                            auto alive = self.lock();
                            if (alive && chosen) write_gui_input((*alive)->fileName_, name);
                          });
}

CVisualOb* create_ui_file_dialog(Module_Info*) { return new ui_file_dialog; }

TW_REGISTER_PANEL_SIDE(u"TW FileDialog", kFileDialogPins, &create_ui_file_dialog);
