/*
 * Receives printed texts as messages and shows them as a short scrolling list on the panel. A
 * message is checked, decoded and queued, then Refresh moves the queue through addLine, which
 * interprets commands and limits the length, and asks for a redraw. Painting only reads the
 * finished lines.
 */
#include "gui_modules/ctl_tty.h"

#include <algorithm>
#include <cstring>

#include "core/conversion.h"
#include "core/document_version.h"
#include "core/module_info.h"
#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "gui/skin_font_scope.h"
#include "platform/ui/dc.h"

TW_IMPLEMENT_SERIAL(Ctl_tty, CUG, 1)

CDocOb* create_Ctl_tty(Module_Info* type) { return new Ctl_tty(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Monitor", create_Ctl_tty);
TW_REGISTER_DOCUMENT_CLASS(u"MIDI Monitor", create_Ctl_tty);

void Ctl_tty::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  // Older documents hold no rectangle here, so reading one would consume the data that follows.
  if (get_document_version() >= 111000) {
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  }
}

DocRect Ctl_tty::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_tty::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  // An unchanged rectangle sends no placement notice.
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

void Ctl_tty::OnMessage(int32_t messageId, std::span<const uint8_t> payload) {
  if (messageId != read_fourcc("prnt")) return CUG::OnMessage(messageId, payload);
  // An int32 count of UTF-16 units, then the units; a count the payload does not hold is refused.
  int32_t count = 0;
  // Must come before the copy and the subtraction below: the size is unsigned, so size - 4 would
  // wrap for a shorter payload.
  if (payload.size() < 4) return;
  std::memcpy(&count, payload.data(), 4);
  // Dividing the space avoids multiplying an unchecked count. A 10-byte payload has room for (10 -
  // 4) / 2 = 3 units; bytes beyond the count are ignored.
  if (count < 0 || static_cast<size_t>(count) > (payload.size() - 4) / 2) return;
  CString text(static_cast<size_t>(count), u'\0');
  if (count > 0) std::memcpy(text.data(), payload.data() + 4, static_cast<size_t>(count) * 2);
  // Removes line feeds only; a carriage return stays in the text.
  text.erase(std::remove(text.begin(), text.end(), u'\n'), text.end());
  pending_.push_back(std::move(text));
  Refresh();
}

void Ctl_tty::Refresh() {
  for (const CString& line : pending_) addLine(line);
  pending_.clear();
  notify(DN_REDRAW);
}

void Ctl_tty::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  if (CVisualOb* object = createPanelObject(bridge->controlsHolder(view)))
    bridge->setDocObject(object, this);
}

void Ctl_tty::paint(CVisualOb* object, ui::DeviceContext& dc) {
  SkinFontScope font(dc, object, u"tty");
  const int32_t oldMode = dc.setBkMode(ui::TRANSPARENT);
  const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
  int32_t y = 0;
  for (const CString& line : lines_) {
    dc.textOut(0, y, line);
    y += kLineSpacing;
  }
  dc.setTextAlign(oldAlign);
  dc.setBkMode(oldMode);
}

void Ctl_tty::addLine(const CString& text) {
  // Commands never become lines, so ordinary text starting with "<" is not shown either.
  if (!text.empty() && text[0] == u'<') {
    if (text == u"<CLS>") lines_.clear();
    return;
  }
  lines_.push_back(text);
  // The limit is applied after adding, so an eighth line pushes out the oldest.
  if (lines_.size() > kMaxLines) lines_.pop_front();
}
