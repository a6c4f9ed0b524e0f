#include "gui/std_control.h"

#include "gui/panel_lock.h"
#include "platform/ui/window.h"

CStdControl::~CStdControl() { DestroyWnd(); }

void CStdControl::DestroyWnd() {
  ui::Window* w = window_;
  window_ = nullptr;
  DropToolTip();
  if (w) w->display().deleteLater(w);
}

void CStdControl::OnFocusLost() {
  if (GetFocusObject() == this) SetFocusObject(nullptr);
}

ui::Window* CStdControl::HostWindow(ui::Rect& inWindow) {
  CWndOb* above = GetWndOb();
  ui::Window* host = above ? above->GetWnd() : nullptr;
  if (!host) return nullptr;
  inWindow = GetRectInWindow();
  return host;
}

void CStdControl::Adopt(ui::Window* window) {
  DestroyWnd();
  window_ = window;
  EnableToolTips();
}

const SkinFontInfo* CStdControl::Category(CStringView name) {
  SkinInfo* skin = GetSkin();
  if (skin) return skin->GetFontInfo(name);
  static SkinFontInfo fallback;
  return &fallback;
}

const SkinFontInfo* CStdControl::CategoryByIndex(int32_t n) {
  return font_category_by_index(GetSkin(), n);
}

ui::FontRef CStdControl::FontOf(const SkinFontInfo* category) {
  ui::FontRef f = category ? category->GetFont() : nullptr;
  return f ? f : ui::default_ui_font();
}

void CStdControl::NotifyClicked() {
  // A control that cannot be the panel's focus object (slider, spin button) keeps the window
  // focus it has: its ancestors hear of the click without taking the focus from it.
  if (CVisualOb* p = GetParent()) p->OnChildClicked(this, IsFocusable());
}

const SkinFontInfo* font_category_by_index(SkinInfo* skin, int32_t n) {
  if (skin) return skin->GetFontInfoByIndex(n);
  static SkinFontInfo fallback;
  return &fallback;
}
