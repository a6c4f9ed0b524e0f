/*
 * Draws one line of text, with a background fill unless the label is transparent, and takes that
 * text from setters, title notifications or a watched parameter. Open settles the text colour
 * before drawing, and measuring and drawing both go by the same font category. The module title
 * adds colours and icon bits driven by its module's notifications. It holds a plain pointer to
 * that module and clears it when the module announces its destruction.
 */
#include "gui/text_label.h"

#include <algorithm>

#include "core/cug.h"
#include "gui/skin.h"
#include "platform/ui/dc.h"

CMyTextLabel::CMyTextLabel(CString text, const ui::Rect& rect, bool transparent)
    : text_(std::move(text)) {
  style_ = transparent ? uint32_t(kTransparent) : 0u;
  CPaintObject::SetRect(rect);
}

void CMyTextLabel::SetStyleBit(uint32_t bit, bool on) {
  style_ = on ? (style_ | bit) : (style_ & ~bit);
  InvalidateInParent();
}

void CMyTextLabel::SetTransparent(bool on) { SetStyleBit(kTransparent, on); }
void CMyTextLabel::SetCentred(bool on) { SetStyleBit(kCentred, on); }

void CMyTextLabel::SetText(CString text) {
  text_ = std::move(text);
  InvalidateInParent();
}

void CMyTextLabel::SetTextColour(ui::Colour c) {
  textColour_ = c;
  InvalidateInParent();
}

void CMyTextLabel::SetBackgroundColour(ui::Colour c) {
  backgroundColour_ = c;
  InvalidateInParent();
}

void CMyTextLabel::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  CPaintObject::OnNotify(source, code, data);
  if (code == DN_TITLE && data) SetText(*reinterpret_cast<const CString*>(data));
}

void CMyTextLabel::Open() {
  // The marker is an ordinary colour value, 0xFFFFFF, so white set explicitly before Open is
  // replaced as well. The result overwrites the marker, and a later Open then keeps that colour
  // unless it is itself 0xFFFFFF. Without a skin the text is black.
  if (textColour_ == kCategoryColour) {
    SkinInfo* skin = GetSkin();
    textColour_ = skin ? skin->GetFontInfo(category_)->colour : 0;
  }
  CPaintObject::Open();
}

ui::Size CMyTextLabel::TextExtent() {
  SkinInfo* skin = GetSkin();
  ui::FontRef font = skin ? skin->GetFont(category_) : nullptr;
  if (!font) font = ui::default_ui_font();
  // Measuring a blank gives an empty label the height of a text line instead of letting it
  // collapse.
  return font->textExtent(text_.empty() ? CStringView(u" ") : CStringView(text_));
}

ui::Size CMyTextLabel::RecalcExtent(int32_t, int32_t) {
  extent_ = TextExtent();
  return extent_;
}

void CMyTextLabel::DrawLabel(ui::DeviceContext& dc) {
  const ui::Rect local = GetLocalRect();
  const bool centred = style_ & kCentred;
  FontSelector selector(GetSkin(), dc, category_, centred ? int32_t(ui::TA_CENTER) : -1);
  const ui::Colour oldBk = dc.setBkColour(backgroundColour_);
  dc.setTextColour(textColour_);
  // Opaque: the whole rectangle takes the background colour first.
  if (!(style_ & kTransparent)) dc.fillSolidRect(local, backgroundColour_);
  // The saved state confines the clip to this one call to textOut. The clip stops text longer than
  // the label from painting over its neighbours. When centred, x is the middle of the text, so a
  // label 100 wide draws at 50.
  dc.save();
  dc.intersectClip(local);
  dc.textOut(centred ? local.width() / 2 : 0, 0, text_);
  dc.restore();
  dc.setBkColour(oldBk);
  selector.restore(dc);
}

void CMyTextLabel::OnDraw(ui::DeviceContext& dc) { DrawLabel(dc); }

void CMyTextLabel::onValueChanged() {
  if (!watched()) return;
  text_ = watched()->getDisplayText();
  InvalidateInParent();
}

// ---- CUGWndTitle ----

CUGWndTitle::CUGWndTitle(CUG* module) : CMyTextLabel({}, {}, false), module_(module) {
  SetFlag(VO_FILL_X | VO_MENU_TO_PARENT, true);
}

CUGWndTitle::~CUGWndTitle() {
  // The pointer is already null if the module went first, so a destroyed module is not called.
  if (module_) module_->unsubscribe(this);
}

void CUGWndTitle::SelectionColours() {
  if (GetViewType() != kStructureViewType) return;
  const bool selected = module_ && module_->IsSelected();
  textColour_ = ui::sys_colour(selected ? ui::COLOR_CAPTIONTEXT : ui::COLOR_INACTIVECAPTIONTEXT);
  backgroundColour_ =
      ui::sys_colour(selected ? ui::COLOR_ACTIVECAPTION : ui::COLOR_INACTIVECAPTION);
  InvalidateInParent();
}

void CUGWndTitle::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  switch (code) {
    case DN_DESTROYING:
      // The source arrives as a Notifier pointer, so the module is converted to that base before
      // the addresses are compared. Other sources leave the pointer alone.
      if (module_ && static_cast<Notifier*>(module_) == source) module_ = nullptr;
      CMyTextLabel::OnNotify(source, code, data);
      break;
    case DN_SELECTION:
      CMyTextLabel::OnNotify(source, code, data);
      SelectionColours();
      break;
    // Only the low byte counts: 0x100 switches the bit off. The icon codes end here and do not
    // reach the label's handler.
    case DN_SHOW_ICON: SetStyleBit(kIconRoom, (data & 0xFF) != 0); break;
    case DN_PANEL_FILLED: SetStyleBit(kIcon141, (data & 0xFF) != 0); break;
    default: CMyTextLabel::OnNotify(source, code, data); break;
  }
}

void CUGWndTitle::Open() {
  CMyTextLabel::Open();
  // Runs after the label's Open, which may put the category colour into textColour_; in a
  // structure view the caption colours must win.
  SelectionColours();
}

ui::Size CUGWndTitle::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  ui::Size s = CMyTextLabel::RecalcExtent(maxWidth, maxHeight);
  // The minimum applies to the text alone and the icon is added afterwards: text 4 wide with an
  // icon gives 6 + 16 = 22.
  s.cx = std::max(s.cx, 6);
  if (iconId_ != 0 || (style_ & kIconRoom)) s.cx += kSmallIcon;
  extent_ = s;
  return extent_;
}

void CUGWndTitle::OnDraw(ui::DeviceContext& dc) {
  DrawLabel(dc);
  // The icon room bit takes precedence over the icon 141 bit, and both over the title's own icon
  // id.
  const int32_t icon = (style_ & kIconRoom) ? 139 : (style_ & kIcon141) ? 141 : iconId_;
  if (!icon || !GetParent()) return;
  // The small icons are drawn as plain marks: 139 (disabled) a grey square with a bar, 141 an
  // outlined square, any other id a filled square.
  const int32_t x = GetParent()->GetLocalRect().width() - kSmallIcon - GetRect().left;
  // The icon sits at the parent's right edge, expressed in the label's coordinates. With a parent
  // 200 wide and the label's left at 10, x is 174, which is 184 in the parent. Three pixels off
  // each side leave a 10 by 10 mark.
  const ui::Rect box{x + 3, 3, x + kSmallIcon - 3, kSmallIcon - 3};
  if (icon == 139) {
    dc.fillSolidRect(box, ui::sys_colour(ui::COLOR_BTNSHADOW));
    dc.fillSolidRect({box.left + 2, box.top + 4, box.right - 2, box.top + 6},
                     ui::rgb(255, 255, 255));
  } else if (icon == 141) {
    dc.frameRect(box, ui::Brush{ui::sys_colour(ui::COLOR_BTNTEXT), false});
  } else {
    dc.fillSolidRect(box, ui::sys_colour(ui::COLOR_BTNTEXT));
  }
}
