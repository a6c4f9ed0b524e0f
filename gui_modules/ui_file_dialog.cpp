/*
 * Turns the release of a trigger pin into a file chooser request to the document and puts the
 * chosen name back into the file name pin. The answer arrives through a callback that holds only a
 * weak reference to the object.
 */
#include "gui_modules/ui_file_dialog.h"

#include "core/doc_interfaces.h"
#include "core/module_registry.h"
#include "gui/gui_pin_write.h"
#include "gui/panel_lock.h"

constexpr GuiPinTable<ui_file_dialog::kPinCount> ui_file_dialog::guiPinTable() {
  using C = ui_file_dialog;
  return gui_pins<kPinCount>({
      gui_pin<&C::fileName_>(kFileName, u"File Name"),
      gui_pin<&C::fileExtension_>(kFileExtension, u"File Extension"),
      gui_pin<&C::trigger_>(kTrigger, u"Trigger").onUpdate<&C::onTrigger>(),
      gui_pin<&C::saveMode_>(kSaveMode, u"Save Mode"),
  });
}

ui_file_dialog::ui_file_dialog() {
  SetFlag(kSubControlFlags, true);
  init_gui_pins<&ui_file_dialog::guiPinTable>(this);
}

void ui_file_dialog::onTrigger() {
  const bool now = trigger_.getValue();
  const bool released = previous_ && !now;
  // Stored before any return, so that the next update compares with this one: on, on, off opens
  // the chooser once, at the third.
  previous_ = now;
  if (!released) return;
  IDocument* document = GetDocument();
  if (!document) return;
  std::weak_ptr<ui_file_dialog*> self = self_;
  document->BrowseForFile(!saveMode_.getValue(), fileExtension_.getValue(), fileName_.getValue(),
                          [self](bool chosen, const CString& name) {
                            // The lock is taken before the object is looked up and held through
                            // the write.
                            PanelScope scope;
                            auto alive = self.lock();
                            if (alive && chosen) write_gui_input((*alive)->fileName_, name);
                          });
}

CVisualOb* create_ui_file_dialog(Module_Info*) { return new ui_file_dialog; }

TW_REGISTER_PANEL_SIDE(u"TW FileDialog", gui_pin_descriptors<&ui_file_dialog::guiPinTable>,
                       &create_ui_file_dialog);
