/*
 * Shows a folder button in its own window and writes the file name the user picks to a pin. Press
 * and release reach the button through window messages, and a completed click asks the document
 * for a file. The answer comes through a callback that first checks whether the button still
 * exists. Window messages, the answer and destruction each take the panel lock.
 */
#include "gui/browse_button.h"

#include "core/doc_interfaces.h"
#include "gui/gui_pin_write.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"

void draw_browse_picture(ui::DeviceContext& dc, int32_t x, int32_t y) {
  const ui::Rect face{x, y, x + CMyBrowseButton2::kPictureSize, y + CMyBrowseButton2::kPictureSize};
  dc.fillSolidRect(face, ui::sys_colour(ui::COLOR_BTNFACE));
  dc.draw3dRect(face, ui::rgb(255, 255, 255), ui::rgb(64, 64, 64));
  const ui::Colour outline = ui::rgb(120, 90, 20), body = ui::rgb(235, 195, 70);
  dc.fillSolidRect({x + 4, y + 6, x + 10, y + 8}, outline);
  dc.fillSolidRect({x + 4, y + 8, x + 17, y + 16}, outline);
  dc.fillSolidRect({x + 5, y + 9, x + 16, y + 15}, body);
}

class CMyBrowseButton2::ButtonWindow : public ui::Window {
 public:
  ButtonWindow(CMyBrowseButton2& button, ui::Display& d, ui::Window* parent, const ui::Rect& r)
      : ui::Window(d, parent, r), button_(button) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    PanelScope scope;
    switch (m.type) {
      case T::Paint:
        // A pressed button is drawn one pixel right and down.
        draw_browse_picture(*m.dc, button_.pressed_ ? 1 : 0, button_.pressed_ ? 1 : 0);
        return true;
      case T::LButtonDown: button_.OnLButtonDown(m.keyFlags, m.point.x, m.point.y); return true;
      case T::LButtonUp: button_.OnLButtonUp(m.keyFlags, m.point.x, m.point.y); return true;
      default: return false;
    }
  }

 private:
  CMyBrowseButton2& button_;
};

CMyBrowseButton2::CMyBrowseButton2() {
  // Neither pin needs a handler, as their values are read when the chooser is started.
  fileName_.initialize(this, kFileName, nullptr);
  extension_.initialize(this, kExtension, nullptr);
  fileName_.setValueFromText(u"");
  extension_.setValueFromText(u"");
}

CMyBrowseButton2::~CMyBrowseButton2() {
  PanelScope scope;
  // The window goes first, since it holds a reference to this button.
  DestroyWnd();
  clearGuiPins();
}

ui::Window* CMyBrowseButton2::GetWnd() { return window_.get(); }

void CMyBrowseButton2::DestroyWnd() {
  DropToolTip();
  window_.reset();
}

void CMyBrowseButton2::Open() {
  CWndOb* above = GetWndOb();
  ui::Window* parentWindow = above ? above->GetWnd() : nullptr;
  // Without a parent window the button opens with no window of its own, and a window already made
  // is kept.
  if (parentWindow && !window_)
    window_ = std::make_unique<ButtonWindow>(*this, parentWindow->display(), parentWindow,
                                             GetRectInWindow());
  CVisualOb::Open();
}

void CMyBrowseButton2::OnLButtonDown(uint32_t, int32_t, int32_t) {
  pressed_ = true;
  if (window_) {
    window_->setCapture();
    window_->invalidate();
  }
  if (CVisualOb* parent = GetParent()) parent->OnChildClicked(this, true);
}

void CMyBrowseButton2::OnLButtonUp(uint32_t, int32_t, int32_t) {
  const bool wasPressed = pressed_;
  // Cleared before the early returns below, so the button is drawn raised whatever follows.
  pressed_ = false;
  if (window_) {
    if (window_->hasCapture()) window_->releaseCapture();
    window_->invalidate();
  }
  // A release with no press before it, or one while a chooser is still pending, starts nothing.
  if (!wasPressed || browsing_) return;
  IDocument* document = GetDocument();
  if (!document) return;
  // The chooser answers later (or at once when there is none); the button may be gone by then.
  browsing_ = true;
  // Holding this weakly lets the callback outlive the button without keeping anything of it alive.
  std::weak_ptr<CMyBrowseButton2*> self = self_;
  document->BrowseForFile(true, extension_.getValue(), fileName_.getValue(),
                          [self](bool chosen, const CString& name) {
                            PanelScope scope;
                            auto alive = self.lock();
                            if (!alive) return;
                            CMyBrowseButton2& button = **alive;
                            // Cleared on cancel too, or later clicks would be ignored; the file
                            // name changes only when a file was chosen.
                            button.browsing_ = false;
                            if (chosen) write_gui_input(button.fileName_, name);
                          });
}
