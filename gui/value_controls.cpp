/*
 * Connects a push button, a slider, a spin button and a drawn text button to a watched parameter.
 * For the three with windows, a nested window class enters the panel scope, relays the message to
 * the tool tip and calls its owner. The button and slider owners write a normalised value to the
 * parameter, while the spin button pushes its buddy edit instead. Parameter changes come back
 * through onValueChanged to the slider, spin button and text button. A control may have no
 * parameter or no window, so both are tested before use.
 */
#include "gui/value_controls.h"

#include <algorithm>
#include <cmath>

#include "core/conversion.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/push_button.h"
#include "platform/ui/trackbar.h"
#include "platform/ui/up_down.h"

// ---- CMyButton ----

class CMyButton::ButtonWindow : public ui::PushButton {
 public:
  ButtonWindow(CMyButton& owner, ui::Window* parent, const ui::Rect& r)
      : ui::PushButton(parent->display(), parent, r, owner.caption_), owner_(owner) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    PanelScope scope;
    owner_.RelayToolTipMessage(m);
    const bool space = m.code == ui::VK_SPACE;
    switch (m.type) {
      // The value is set to 1 before the button's own handling, and on release it returns to 0
      // only after that handling, so it is still 1 while the button processes the release.
      case T::LButtonDown: owner_.Press(); return ui::PushButton::onMessage(m);
      case T::LButtonUp:
        ui::PushButton::onMessage(m);
        owner_.Release();
        return true;
      case T::KeyDown:
        // An auto-repeated key down is the same press.
        if (space && !(m.keyFlags & ui::KF_REPEAT)) owner_.Press();
        return ui::PushButton::onMessage(m);
      case T::KeyUp:
        if (space) owner_.Release();
        return ui::PushButton::onMessage(m);
      case T::Char:
        // Tab and Return go to the panel's key handling and do not reach the button window.
        if (m.code == '\t' || m.code == '\r') {
          owner_.HandleTabKey(m.code);
          return true;
        }
        return ui::PushButton::onMessage(m);
      case T::SetFocus:
        ui::PushButton::onMessage(m);
        // Gaining the focus counts as a click however it came about, so the parent also learns of
        // focus that arrived by keyboard.
        owner_.NotifyClicked();
        return true;
      case T::KillFocus:
        ui::PushButton::onMessage(m);
        owner_.OnFocusLost();
        return true;
      default: return ui::PushButton::onMessage(m);
    }
  }

 private:
  CMyButton& owner_;
};

CMyButton::CMyButton(CString caption, const ui::Rect& rect) : caption_(std::move(caption)) {
  SetFlag(VO_HINT_FROM_PARENT | VO_FOCUSABLE | VO_TOOLTIP | VO_MENU_TO_PARENT | VO_CENTRE_X, true);
  CVisualOb::SetRect(rect);
}

ui::PushButton* CMyButton::Button() const {
  // GetWnd is not const, hence the cast. The result is null while the button has no window.
  return dynamic_cast<ui::PushButton*>(const_cast<CMyButton*>(this)->GetWnd());
}

void CMyButton::Press() {
  // The parameter and the Position feature are two separate outputs; Position follows the press
  // even when no parameter is watched.
  if (generic_parameter* p = watched()) p->setNormalised(1.0f);
  position_.setValue(1.0f);
}

void CMyButton::Release() {
  if (generic_parameter* p = watched()) p->setNormalised(0.0f);
  position_.setValue(0.0f);
}

void CMyButton::Open() {
  ui::Rect r;
  // Without a host window the object still opens, but has no window of its own. Adopt schedules
  // any earlier window for deletion before it takes the new one.
  if (ui::Window* host = HostWindow(r)) {
    auto* w = new ButtonWindow(*this, host, r);
    Adopt(w);
    w->setFont(FontOf(Category(u"control_edit")));
  }
  CVisualOb::Open();
}

ui::Size CMyButton::GetPreferredSize() {
  if (caption_.empty()) return {20, 15};
  const ui::Size e = FontOf(Category(u"control_edit"))->textExtent(caption_);
  // Leaves 4 pixels left and right of the caption and 2 above and below: text of 30 by 12 gives a
  // button of 38 by 16.
  return {e.cx + 8, e.cy + 4};
}

ui::Size CMyButton::RecalcExtent(int32_t, int32_t) { return extent_ = GetPreferredSize(); }

constexpr FeatureTable<CMyButton::kFeatureCount> CMyButton::featureTable() {
  return feature_table<kFeatureCount>({
      feature<&CMyButton::position_>(kPosition, u"Position"),
  });
}

bool CMyButton::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CMyButton::featureTable>(this, index, info);
}

// ---- CMySliderCtrl ----

class CMySliderCtrl::TrackbarWindow : public ui::Trackbar {
 public:
  TrackbarWindow(CMySliderCtrl& owner, ui::Window* parent, const ui::Rect& r)
      : ui::Trackbar(parent->display(), parent, r), owner_(owner) {}

  bool onMessage(const ui::Message& m) override {
    PanelScope scope;
    owner_.RelayToolTipMessage(m);
    if (m.type == ui::MessageType::SetFocus) {
      ui::Trackbar::onMessage(m);
      owner_.NotifyClicked();
      return true;
    }
    if (m.type == ui::MessageType::KillFocus) {
      ui::Trackbar::onMessage(m);
      owner_.OnFocusLost();
      return true;
    }
    return ui::Trackbar::onMessage(m);
  }

 protected:
  void onScroll(int32_t, int32_t) override {
    PanelScope scope;
    owner_.OnScroll();
  }

 private:
  CMySliderCtrl& owner_;
};

CMySliderCtrl::CMySliderCtrl() { SetFlag(VO_CENTRE_X, true); }

ui::Trackbar* CMySliderCtrl::Trackbar() const {
  return dynamic_cast<ui::Trackbar*>(const_cast<CMySliderCtrl*>(this)->GetWnd());
}

void CMySliderCtrl::SetPercent(int32_t percent) {
  // The percentage is not limited here: 25 becomes 0.25 and 150 becomes 1.5.
  if (generic_parameter* p = watched()) p->setNormalised(float(percent) / 100.0f);
}

void CMySliderCtrl::OnScroll() {
  ui::Trackbar* t = Trackbar();
  generic_parameter* p = watched();
  if (!t || !p) return;
  // Trackbar positions grow downwards while the value grows upwards, so the position is subtracted
  // from the maximum: position 30 gives 0.7. The divisor relies on the range of 0 to 100 set in
  // Open.
  p->setNormalised(float(t->rangeMax() - t->pos()) / 100.0f);
}

void CMySliderCtrl::Open() {
  ui::Rect r;
  if (ui::Window* host = HostWindow(r)) {
    auto* w = new TrackbarWindow(*this, host, r);
    Adopt(w);
    w->setTickFreq(10);
    w->setRange(0, 100, false);
  }
  CVisualOb::Open();
  // Comes after the range is set, so that the first position is placed on the 0 to 100 scale.
  onValueChanged();
}

void CMySliderCtrl::onValueChanged() {
  ui::Trackbar* t = Trackbar();
  generic_parameter* p = watched();
  if (!t || !p) return;
  // A value out of 0 to 1 shows at the nearer end, one that is not a number at the bottom.
  const float x =
      std::clamp(std::isnan(p->getNormalised()) ? 0.0f : p->getNormalised(), 0.0f, 1.0f);
  // Inverts the scale as OnScroll does, and adding a half rounds to the nearest step: 0.704 gives
  // 29.6, which becomes position 30.
  t->setPos(int32_t(100.0f - 100.0f * x + 0.5f), true);
}

// ---- CMySpinButtonCtrl ----

class CMySpinButtonCtrl::UpDownWindow : public ui::UpDown {
 public:
  UpDownWindow(CMySpinButtonCtrl& owner, ui::Window* parent, const ui::Rect& r)
      : ui::UpDown(parent->display(), parent, r, true, true), owner_(owner) {}

  bool onMessage(const ui::Message& m) override {
    PanelScope scope;
    owner_.RelayToolTipMessage(m);
    if (m.type == ui::MessageType::LButtonDown) {
      // The ancestors hear of the click before the up-down handles the press and can start to
      // scroll.
      owner_.NotifyClicked();
      return ui::UpDown::onMessage(m);
    }
    return ui::UpDown::onMessage(m);
  }

 protected:
  void onScroll(int32_t code, int32_t) override {
    // The end of a scroll brings no new position, so it must not cause another push.
    if (code == ui::SB_ENDSCROLL) return;
    PanelScope scope;
    owner_.OnScroll();
  }

 private:
  CMySpinButtonCtrl& owner_;
};

CMySpinButtonCtrl::CMySpinButtonCtrl() = default;

ui::UpDown* CMySpinButtonCtrl::UpDown() const {
  return dynamic_cast<ui::UpDown*>(const_cast<CMySpinButtonCtrl*>(this)->GetWnd());
}

void CMySpinButtonCtrl::SetBuddy(CMyEdit* buddy) {
  // The buddy is not owned. It may be set before the window exists, in which case Open makes the
  // link; null removes it.
  buddy_ = buddy;
  if (ui::UpDown* u = UpDown()) u->setBuddy(buddy ? buddy->Edit() : nullptr);
}

void CMySpinButtonCtrl::OnScroll() {
  ui::UpDown* u = UpDown();
  // The buddy's window goes with the buddy: without it there is no buddy to push.
  if (u && buddy_ && u->buddy()) buddy_->Push();
}

void CMySpinButtonCtrl::Open() {
  ui::Rect r;
  if (ui::Window* host = HostWindow(r)) {
    auto* w = new UpDownWindow(*this, host, r);
    Adopt(w);
    if (buddy_ && buddy_->Edit()) w->setBuddy(buddy_->Edit());
  }
  onWritabilityChanged();
  if (ui::UpDown* u = UpDown()) {
    if (generic_parameter* p = watched()) {
      // The parameter's limits are narrowed to 16 bits, so they must lie within -32768 to 32767.
      // Without a parameter the control runs from 1 to 128 and starts at 1.
      u->setRange(int16_t(p->getEnumMinimum()), int16_t(p->getEnumMaximum()));
    } else {
      u->setRange(1, 128);
      u->setPos(1);
    }
  }
  CVisualOb::Open();
  // The position is set after the range, so the parameter's value is not measured against the
  // limits of a new control.
  onValueChanged();
}

ui::Size CMySpinButtonCtrl::GetPreferredSize() {
  const ui::Size avg = Category(u"control_edit")->GetAverageCharSize();
  // The font can only enlarge the control: an average character of 8 by 24 gives 18 by 24.
  return {std::max(avg.cx, 18), std::max(avg.cy, 20)};
}

void CMySpinButtonCtrl::onValueChanged() {
  ui::UpDown* u = UpDown();
  generic_parameter* p = watched();
  // The position comes from the value's text read as a decimal number, not from the normalised
  // value, so it is on the same scale as the range: text "12" gives position 12.
  if (u && p) u->setPos(string_to_int(p->getValueText(), 10));
}

void CMySpinButtonCtrl::onWritabilityChanged() {
  ui::UpDown* u = UpDown();
  generic_parameter* p = watched();
  if (u && p) u->enable(p->isWritable());
}

// ---- CMyTextButton ----

CMyTextButton::CMyTextButton(CString caption, const ui::Rect& rect, ui::Colour on, ui::Colour off)
    : CMyTextLabel(std::move(caption), rect, false), on_(on), off_(off) {
  SetBackgroundColour(ui::sys_colour(ui::COLOR_BTNFACE));
  SetCentred(true);
}

void CMyTextButton::Press() {
  if (generic_parameter* p = watched()) p->setNormalised(1.0f);
}

void CMyTextButton::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  // A read-only button does not capture the mouse, so the release that follows writes nothing
  // either. The common handling of the press still runs.
  if (!TestFlag(VO_READ_ONLY)) {
    CaptureMouse();
    Press();
  }
  HandleLButtonDown(flags, x, y);
}

void CMyTextButton::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  // Only a press that captured the mouse is ended here. The pointer may have left the button by
  // then; the value still returns to 0.
  if (GetMouseCaptor() != this) return;
  ReleaseMouse();
  if (generic_parameter* p = watched()) p->setNormalised(0.0f);
}

void CMyTextButton::DoKeyDown(int32_t key, int32_t, uint32_t) {
  // Key repeats are not filtered out; each one writes 1 again until the key is released.
  if (key == ui::VK_SPACE) Press();
}

void CMyTextButton::DoKeyUp(int32_t key, int32_t, uint32_t) {
  if (key != ui::VK_SPACE) return;
  if (generic_parameter* p = watched()) p->setNormalised(0.0f);
}

void CMyTextButton::onValueChanged() {
  generic_parameter* p = watched();
  if (!p) return;
  // Replaces the label's behaviour of showing the parameter's display text, so the caption stays
  // and only its colour changes. Exactly 0.5 still counts as off, and SetTextColour requests the
  // repaint.
  SetTextColour(p->getNormalised() > 0.5f ? on_ : off_);
}
