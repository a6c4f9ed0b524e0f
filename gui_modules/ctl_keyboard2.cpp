#include "gui_modules/ctl_keyboard2.h"

#include <algorithm>

#include "core/module_info.h"
#include "core/module_registry.h"
#include "gui/panel_lock.h"
#include "gui/skin_font_scope.h"
#include "gui/visual_ob.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"

TW_IMPLEMENT_SERIAL(Ctl_Keyboard2, CUG, 1)

CDocOb* create_Ctl_Keyboard2(Module_Info* type) { return new Ctl_Keyboard2(type); }

TW_REGISTER_DOCUMENT_CLASS(u"KeyBoard", create_Ctl_Keyboard2);

namespace {

// Semitones of the seven white keys of an octave, and whether a black key follows each.
constexpr int32_t kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr bool kBlackAfter[7] = {true, true, false, true, true, true, false};

struct KeyNote {
  char key;
  int32_t note;
};
constexpr KeyNote kTypingKeys[] = {
    {'Z', 48}, {'S', 49}, {'X', 50}, {'D', 51}, {'C', 52}, {'V', 53}, {'G', 54}, {'B', 55},
    {'H', 56}, {'N', 57}, {'J', 58}, {'M', 59}, {'Q', 60}, {'2', 61}, {'W', 62}, {'3', 63},
    {'E', 64}, {'R', 65}, {'5', 66}, {'T', 67}, {'6', 68}, {'Y', 69}, {'7', 70}, {'U', 71},
    {'I', 72}, {'9', 73}, {'O', 74}, {'0', 75}, {'P', 76},
};

// The smallest em height of the toggle button's "T".
constexpr int32_t kSmallestToggleEm = 6;

ui::Rect local_rect(CVisualOb* object) {
  return object ? object->GetLocalRect() : ui::Rect{0, 0, 120, 19};
}

}  // namespace

Ctl_Keyboard2::Ctl_Keyboard2() : hasOwnerDrawn(this, true) {}

Ctl_Keyboard2::Ctl_Keyboard2(IModuleType* type) : CUG(type), hasOwnerDrawn(this, true) {}

void Ctl_Keyboard2::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
}

DocRect Ctl_Keyboard2::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_Keyboard2::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

void Ctl_Keyboard2::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  if (!view) return;
  PanelScope scope;
  CVisualOb* holder = view;
  if (PanelBridge* bridge = panel_bridge()) holder = bridge->controlsHolder(view);
  view->SetFlag(kOwnerDrawnSizableFlags, true);
  holder->SetFlag(kOwnerDrawnSizableFlags, true);
  if (CVisualOb* object = createPanelObject(holder)) object->SetDocObject(this);
}

void Ctl_Keyboard2::ClearDspUnit() {
  held_.fill(0);
  currentKey_ = -1;
  redraw();
  CUG::ClearDspUnit();
}

void Ctl_Keyboard2::Refresh() { redraw(); }

void Ctl_Keyboard2::onVisualCreated(CVisualOb* object) { CVisualOb::SetKeySink(object); }

// ---- Geometry ----

int32_t Ctl_Keyboard2::noteAt(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t w = whiteKeyWidth(width);
  // Far outside the keyboard the note is clamped anyway; keep the sums in range.
  x = std::clamp(x, -(1 << 24), 1 << 24);
  auto div = [](int32_t a, int32_t b) { return a / b; };  // truncating, as the layout counts
  const int32_t e = 2 * div(x + w / 2, w) - 1;            // the nearest key boundary, in half keys
  int32_t s = 2 * div(x, w);  // the white key under the point, in half keys
  const int32_t boundary = ((e % 14) + 14) % 14;
  if (y < height / 2 && boundary != 5 && boundary != 13) s = e;
  const int32_t octave = div(s, 14);
  int32_t r = s - 14 * octave;
  if (r > 4) --r;
  if (r > 11) --r;
  return std::clamp(r + 12 * octave + kLowestNote, 0, 127);
}

int32_t Ctl_Keyboard2::noteOfKey(int32_t key) {
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (const KeyNote& k : kTypingKeys)
    if (k.key == key) return k.note;
  return -1;
}

// ---- Playing ----

void Ctl_Keyboard2::send(int32_t code, int32_t note) { SendUiNotify(code, note); }

void Ctl_Keyboard2::pressDown(int32_t note) {
  if (note < 0 || note > 127 || !GetDspUnit()) return;
  currentKey_ = note;
  if (toggle_ && held_[note]) {
    held_[note] = 0;
    send(UN_KEY_UP, note);
  } else {
    held_[note] = 1;
    send(UN_KEY_DOWN, note);
  }
  redraw();
}

void Ctl_Keyboard2::pressUp(int32_t note) {
  if (toggle_) return;
  release(note);
}

void Ctl_Keyboard2::release(int32_t note) {
  if (!isHeld(note) || !GetDspUnit()) return;
  held_[note] = 0;
  send(UN_KEY_UP, note);
  redraw();
}

void Ctl_Keyboard2::releaseAll() {
  for (int32_t note = 0; note < 128; ++note) release(note);
}

void Ctl_Keyboard2::onLButtonDown(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  if (x > kToggleCorner || y > kToggleCorner) {
    const ui::Rect r = local_rect(object);
    // Right of the last whole key there is no key to press.
    if (x >= keysWidth(r.width())) return;
    const int32_t note = noteAt(x, y, r.width(), r.height());
    if (object) {
      PanelScope scope;
      object->CaptureMouse();
    }
    pressDown(note);
    return;
  }
  const bool wasOn = toggle_;
  toggle_ = !toggle_;
  if (wasOn) releaseAll();
  redraw();
}

void Ctl_Keyboard2::onMouseMove(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  if (!object || CVisualOb::GetMouseCaptor() != object) return;
  const ui::Rect r = local_rect(object);
  const int32_t note = noteAt(x, y, r.width(), r.height());
  if (note == currentKey_) return;
  const int32_t before = currentKey_;
  pressDown(note);
  if (!toggle_ && before >= 0) release(before);
  currentKey_ = note;
}

void Ctl_Keyboard2::onLButtonUp(CVisualOb*, uint32_t, int32_t, int32_t) {
  if (!toggle_ && currentKey_ >= 0) release(currentKey_);
  currentKey_ = -1;
}

bool Ctl_Keyboard2::modifierHeld(CVisualOb* object) {
  ui::Window* window = object ? object->GetParentWnd() : nullptr;
  if (!window) return false;
  const ui::Display& display = window->display();
  return display.isKeyDown(ui::VK_SHIFT) || display.isKeyDown(ui::VK_CONTROL);
}

void Ctl_Keyboard2::onKeyDown(CVisualOb* object, int32_t key, int32_t, uint32_t flags) {
  if ((flags & ui::KF_REPEAT) || modifierHeld(object)) return;
  const int32_t note = noteOfKey(key);
  if (note >= 0) pressDown(note);
}

void Ctl_Keyboard2::onKeyUp(CVisualOb* object, int32_t key, int32_t, uint32_t) {
  if (modifierHeld(object)) return;
  const int32_t note = noteOfKey(key);
  if (note >= 0) pressUp(note);
}

// ---- Drawing ----

void Ctl_Keyboard2::paint(CVisualOb* object, ui::DeviceContext& dc) {
  const ui::Rect r = local_rect(object);
  const int32_t W = r.width(), H = r.height();
  const int32_t k = whiteKeyWidth(W), b = 2 * k / 3;
  // Whole keys only: the white keys that fit, and a black key only between two of them.
  const int32_t keys = keysWidth(W), whites = keys / k;
  const ui::Colour red = ui::rgb(255, 0, 0);
  const ui::Pen oldPen = dc.selectPen(ui::Pen{1, ui::rgb(0, 0, 0)});
  dc.fillSolidRect({0, 0, keys, H}, ui::rgb(255, 255, 255));
  if (keys < W) {
    // Right of the last key, a plain face that no one takes for a key; a line closes the key.
    dc.fillSolidRect({keys, 0, W, H}, ui::sys_colour(ui::COLOR_BTNFACE));
    dc.moveTo(keys, 0);
    dc.lineTo(keys, H);
  }
  for (int32_t n = 0, x = 0; n < whites; ++n, x += k) {
    const int32_t note = kLowestNote + 12 * (n / 7) + kWhiteSemitones[n % 7];
    dc.moveTo(x, 0);
    dc.lineTo(x, H);
    if (isHeld(note)) dc.fillSolidRect({x, 0, x + k, H}, red);
  }
  for (int32_t n = 0; n + 1 < whites; ++n) {
    if (!kBlackAfter[n % 7]) continue;
    const int32_t note = kLowestNote + 12 * (n / 7) + kWhiteSemitones[n % 7] + 1;
    const int32_t left = n * k + b;
    dc.fillSolidRect({left, 0, n * k + 2 * b, H / 2}, isHeld(note) ? red : ui::rgb(0, 0, 0));
  }
  {
    // The toggle button's "T", on the first white key between its left edge and the black key
    // with a column clear of each (drawn smaller where the skin's does not fit, as long as a
    // smaller one does; on a keyboard too small for any it overlaps the black key); nothing
    // behind it is painted over.
    SkinFontScope font(dc, object, u"tty");
    dc.setTextColour(toggle_ ? ui::rgb(0, 0xF0, 0) : ui::rgb(0x64, 0x64, 0x64));
    const int32_t oldMode = dc.setBkMode(ui::TRANSPARENT);
    const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
    const int32_t room = (whites > 1 ? b : k) - 3;
    ui::FontRef previous;
    bool smaller = false;
    if (dc.textExtent(u"T").cx > room) {
      ui::LogicalFont lf = dc.font()->logical();
      for (int32_t em = dc.font()->ascent(); em >= kSmallestToggleEm && !smaller; --em) {
        lf.height = -em;
        ui::FontRef f = ui::FontSystem::instance().create(lf);
        if (f->textExtent(u"T").cx > room) continue;
        previous = dc.selectFont(f);
        smaller = true;
      }
    }
    dc.textOut(2 + std::max(0, (room - dc.textExtent(u"T").cx) / 2), 0, u"T");
    if (smaller) dc.selectFont(previous);
    dc.setTextAlign(oldAlign);
    dc.setBkMode(oldMode);
  }
  dc.selectPen(oldPen);
}
