#pragma once
// ui_file_dialog ("TW FileDialog"): a panel object without a picture that opens the
// application's file chooser when its "Trigger" is released (on to off): the open form, or the
// save form when "Save Mode" is on, filtered by "File Extension" and starting from "File
// Name"; a chosen file becomes the new "File Name", a cancelled choice changes nothing.
//
// GUI thread only.

#include <memory>

#include "core/gui_pin_table.h"
#include "gui_modules/gui_object_non_visible_base.h"

class Module_Info;

class ui_file_dialog : public GuiObjectNonVisibleBase {
 public:
  enum Pin : int32_t { kFileName, kFileExtension, kTrigger, kSaveMode, kPinCount };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

  ui_file_dialog();

  // After every update of "Trigger".
  void onTrigger();

 private:
  GuiPinIn<CString> fileName_;
  GuiPinIn<CString> fileExtension_;
  GuiPinOut<bool> trigger_;
  GuiPinIn<bool> saveMode_;
  bool previous_ = false;
  // Lets an answer that comes after the object is gone find nothing.
  std::shared_ptr<ui_file_dialog*> self_ = std::make_shared<ui_file_dialog*>(this);
};

CVisualOb* create_ui_file_dialog(Module_Info* type);
