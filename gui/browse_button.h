#pragma once
// CMyBrowseButton2: a small window button that lets the user choose a file for a module that
// offers a file choice. Pin 0 is the file name, pin 1 the file extension (both text inputs).
// Releasing the button asks the application's file dialog (IDocument::BrowseForFile) for a
// file of that extension starting from the name; when the answer comes, a chosen file is written
// into pin 0, which reaches the connected module. While the chooser is open a release asks
// nothing more. It is 20 by 20 and shows a 21 by 21 picture in every state.
//
// GUI thread, under the panel lock.

#include <memory>

#include "core/gui_pin.h"
#include "gui/wnd_ob.h"

class CMyBrowseButton2 : public CWndOb, public HasGuiPins {
 public:
  enum Pin : int32_t { kFileName = 0, kExtension = 1 };
  static constexpr int32_t kControlId = 1;
  static constexpr int32_t kPictureSize = 21;

  CMyBrowseButton2();
  ~CMyBrowseButton2() override;

  GuiPinIn<CString>& FileNamePin() { return fileName_; }
  GuiPinIn<CString>& ExtensionPin() { return extension_; }
  bool IsPressed() const { return pressed_; }

  ui::Window* GetWnd() override;
  void DestroyWnd() override;
  // Makes the button window (a child of the nearest window above) at the object's place.
  void Open() override;
  bool WantsMouse() override { return true; }
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = {20, 20}; }

  // The button's own press: pressed look and capture, then the parent hears of the click.
  void OnLButtonDown(uint32_t flags, int32_t x, int32_t y);
  // The release: unless a dialog this button opened is showing, the file choice.
  void OnLButtonUp(uint32_t flags, int32_t x, int32_t y);

 private:
  class ButtonWindow;

  std::unique_ptr<ButtonWindow> window_;
  GuiPinIn<CString> fileName_;
  GuiPinIn<CString> extension_;
  bool pressed_ = false;
  bool browsing_ = false;
  // Held by the button alone: an answer arriving after the button went finds it expired.
  std::shared_ptr<CMyBrowseButton2*> self_{std::make_shared<CMyBrowseButton2*>(this)};
};

// The button's picture (its own, drawn): a raised face with a folder, 21 by 21 at (x, y).
void draw_browse_picture(ui::DeviceContext& dc, int32_t x, int32_t y);
