#include "gui_modules/ctl_env_edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/conversion.h"
#include "core/document_version.h"
#include "core/gui_pin_values.h"
#include "core/interface_object.h"
#include "core/module_info.h"
#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "gui/skin_font_scope.h"
#include "gui_modules/axis_labels.h"
#include "platform/ui/dc.h"
#include "platform/ui/keys.h"

TW_IMPLEMENT_SERIAL(Ctl_Env_Edit, CUG, 1)

CDocOb* create_Ctl_Env_Edit(Module_Info* type) { return new Ctl_Env_Edit(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Multistage Env", create_Ctl_Env_Edit);

Ctl_Env_Edit::Ctl_Env_Edit()
    : hasOwnerDrawn(this, true),
      points_{{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}},
      sustain_(1),
      text_(kDefaultText) {}

Ctl_Env_Edit::Ctl_Env_Edit(IModuleType* type)
    : CUG(type),
      hasOwnerDrawn(this, true),
      points_{{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}},
      sustain_(1),
      text_(kDefaultText) {}

void Ctl_Env_Edit::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  if (get_document_version() >= 111000) {
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  }
}

namespace {

constexpr char16_t kShapePin[] = u"Shape";
// The two zoom buttons in the top-right corner, together.
constexpr int32_t kZoomButtonsWidth = 24;
constexpr int32_t kZoomButtonsHeight = 12;
// The row of time labels starts this far below the horizontal axis (clear of the longest tick).
constexpr int32_t kTimeLabelGap = 5;
// Half the size of a point's marker: the levels 1 and -1 lie this far inside the top and bottom
// edges, so that their markers are whole.
constexpr int32_t kMarkerHalf = 3;
// Rows between a point's marker and the "S" of the sustain point.
constexpr int32_t kSustainGap = 3;
// The longest tick of the time axis reaches this many rows above and below it.
constexpr int32_t kTickHalf = 4;

// Pixels per unit of level in a picture h pixels high (level 0 on the middle row).
float level_scale(int32_t h) { return std::max(h / 2.0f - kMarkerHalf, 1.0f); }

}  // namespace

void Ctl_Env_Edit::Setup(bool loaded) {
  // Modules stored before the text had a pin of its own lack it: it is added from the type.
  if (!GetPlugByName(kShapePin)) {
    IModuleType* type = GetModuleInfo();
    for (int32_t n = 0; InterfaceObject* pin = type ? type->GetPlugAt(n) : nullptr; ++n) {
      if (pin->getName() == kShapePin) {
        InsertPlug(CreatePlug(pin));
        break;
      }
    }
  }
  CUG::Setup(loaded);
  takeTextValue();
}

void Ctl_Env_Edit::onVariableChanged(generic_variable* variable) {
  if (variable && static_cast<generic_feature*>(variable) == textValue()) {
    if (!storing_) takeTextValue();
    return;
  }
  CUG::onVariableChanged(variable);
}

generic_feature* Ctl_Env_Edit::textValue() {
  IPlug* plug = GetPlugByName(kShapePin);
  return plug ? plug->getGuiVariable() : nullptr;
}

void Ctl_Env_Edit::storeText() {
  generic_feature* value = textValue();
  CString stored;
  if (!value || (gui_variable_text(value, DT_STRING, stored) && stored == text_)) return;
  storing_ = true;
  set_gui_variable_from_text(value, DT_STRING, text_);
  storing_ = false;
}

void Ctl_Env_Edit::takeTextValue() {
  generic_feature* value = textValue();
  CString text;
  if (!value || !gui_variable_text(value, DT_STRING, text)) return;
  text_ = text.empty() ? CString(kDefaultText) : text;
  if (text.empty()) storeText();
  applyText();
}

DocRect Ctl_Env_Edit::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_Env_Edit::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

ug_base* Ctl_Env_Edit::CreateDspUnit() {
  ug_base* twin = CUG::CreateDspUnit();
  if (twin) sendSegmentsToDsp();
  return twin;
}

void Ctl_Env_Edit::SetShape(std::vector<env_point> points, int32_t sustain) {
  points_ = std::move(points);
  sustain_ = sustain >= 0 && sustain < static_cast<int32_t>(points_.size()) ? sustain : -1;
  sendSegmentsToDsp();
}

void Ctl_Env_Edit::sendSegmentsToDsp() {
  if (!GetDspUnit()) return;
  tables_.publish(build_env_segment_table(points_, sustain_));
  SendUiNotify(UN_SEGMENTS_CHANGED, 0);
}

// ---- text form ----

namespace {

// A finite value of the text between two positions (anything else, a number beyond the float
// range included, counts as 0).
float number_between(CStringView text, size_t from, size_t to) {
  const double v = to > from ? string_to_double(text.substr(from, to - from)) : 0.0;
  return std::fabs(v) <= std::numeric_limits<float>::max() ? static_cast<float>(v) : 0.0f;
}

constexpr float kLastTime = 999.0f;

}  // namespace

void env_parse_text(CStringView text, std::vector<env_point>& points, int32_t& sustain) {
  points.clear();
  sustain = -1;
  while (!text.empty()) {
    const size_t open = text.find(u'(');
    const size_t comma = text.find(u',');
    const size_t close = text.find(u')');
    if (close == CStringView::npos || close == 0) break;
    const size_t from = open == CStringView::npos ? 0 : open + 1;
    const size_t mid = comma == CStringView::npos ? 0 : comma;
    const float time = mid >= from && mid <= close ? number_between(text, from, mid) : 0.0f;
    const float level = mid < close ? number_between(text, mid + 1, close) : 0.0f;
    points.push_back({time, level});
    if (!text.empty() && text[0] == u'S') sustain = static_cast<int32_t>(points.size()) - 1;
    text = text.substr(close + 1);
  }
}

CString env_format_text(const std::vector<env_point>& points, int32_t sustain) {
  CString out;
  for (size_t i = 0; i < points.size(); ++i) {
    if (static_cast<int32_t>(i) == sustain) out += u"S";
    out += text::wformat("(%f,%f)", static_cast<double>(points[i].time),
                         static_cast<double>(points[i].level));
  }
  return out;
}

// ---- the editor ----

void Ctl_Env_Edit::SetText(const CString& text) {
  text_ = text.empty() ? CString(kDefaultText) : text;
  storeText();
  applyText();
}

void Ctl_Env_Edit::applyText() {
  const int32_t keep = selected_;
  std::vector<env_point> points;
  int32_t sustain = -1;
  env_parse_text(text_, points, sustain);
  selected_ = keep >= 0 && keep < static_cast<int32_t>(points.size()) ? keep : -1;
  SetShape(std::move(points), sustain);
  redraw();
}

void Ctl_Env_Edit::redraw() { notify(DN_REDRAW); }

void Ctl_Env_Edit::publishEdit(bool store) {
  SetShape(points_, sustain_);
  if (!store) return;
  text_ = env_format_text(points_, sustain_);
  storeText();
}

void Ctl_Env_Edit::panelSize(CVisualOb* object, int32_t& w, int32_t& h) {
  PanelBridge* bridge = object ? panel_bridge() : nullptr;
  const DocRect r = bridge ? bridge->localRect(object) : DocRect{0, 0, 100, 50};
  w = std::max(r.right - r.left, 1);
  h = std::max(r.bottom - r.top, 1);
}

int32_t Ctl_Env_Edit::hitTest(int32_t x, int32_t y, int32_t w, int32_t h) const {
  const float mx = x - offset_ * w / span_;
  for (size_t i = 0; i < points_.size(); ++i) {
    const auto px = static_cast<int32_t>(std::floor(points_[i].time * w / span_));
    const auto py = static_cast<int32_t>(std::floor(h / 2 - points_[i].level * level_scale(h)));
    if (mx >= px - 3 && mx < px + 4 && y >= py - 3 && y < py + 4) return static_cast<int32_t>(i);
  }
  return -1;
}

void Ctl_Env_Edit::moveSelected(float timeDelta, float levelDelta) {
  const auto n = static_cast<int32_t>(points_.size());
  if (selected_ < 0 || selected_ >= n) return;
  env_point& p = points_[selected_];
  const bool last = selected_ == n - 1;
  float level = last ? 0.0f : p.level - levelDelta;
  const float upper = last ? kLastTime : points_[selected_ + 1].time;
  const float lower = selected_ == 0 ? 0.0f : points_[selected_ - 1].time;
  float time = std::min(p.time + timeDelta, upper);
  time = std::max(time, lower);
  p.time = time;
  p.level = std::clamp(level, -1.0f, 1.0f);
}

void Ctl_Env_Edit::onLButtonDown(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  lastX_ = x;
  lastY_ = y;
  repeat_ = 0;
  dragging_ = false;
  // The pressed editor takes the mouse and the keys.
  if (PanelBridge* bridge = object ? panel_bridge() : nullptr) {
    bridge->captureMouse(object);
    bridge->setKeySink(object);
  }
  const int32_t hit = hitTest(x, y, w, h);
  if (hit >= 0) {
    dragging_ = true;
    if (hit != selected_) {
      selected_ = hit;
      redraw();
    }
    edgeStep_ = span_ * 5.0f / w;
    return;
  }
  if (y < 12 && x > w - 24) {
    if (x > w - 12) {
      span_ *= 1.1f;
      repeat_ = 1;
    } else {
      span_ /= 1.1f;
      repeat_ = 2;
    }
    redraw();
    StartIdle();
  }
}

void Ctl_Env_Edit::onMouseMove(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  PanelBridge* bridge = object ? panel_bridge() : nullptr;
  if (object && (!bridge || !bridge->hasMouseCapture(object))) return;
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  if (!dragging_) {
    offset_ -= (lastX_ - x) * span_ / w;
    offset_ = std::min(offset_, span_ * 10.0f / w);
    redraw();
    lastX_ = x;
    lastY_ = y;
    return;
  }
  if (x < 10 && lastX_ > 9) {
    repeat_ = 3;
    StartIdle();
  } else if (x > w - 10 && lastX_ < w - 9) {
    repeat_ = 4;
    StartIdle();
  } else if (x > 10 && x < w - 9) {
    repeat_ = 0;
  }
  if (selected_ < 0 || selected_ >= static_cast<int32_t>(points_.size())) return;
  const float timeDelta = (span_ * x / w - offset_) - points_[selected_].time;
  const float levelDelta = (y - lastY_) / level_scale(h);
  moveSelected(timeDelta, levelDelta);
  redraw();
  lastX_ = x;
  lastY_ = y;
  publishEdit(false);  // the text is stored when the drag ends
}

void Ctl_Env_Edit::onLButtonUp(CVisualOb*, uint32_t, int32_t, int32_t) {
  StopIdle();
  repeat_ = 0;
  if (!dragging_) return;
  dragging_ = false;
  redraw();
  publishEdit();  // with what edge scrolling moved since the last move
}

bool Ctl_Env_Edit::onIdle() {
  const auto n = static_cast<int32_t>(points_.size());
  switch (repeat_) {
    case 1: span_ *= 1.1f; break;
    case 2: span_ /= 1.1f; break;
    case 3:
    case 4: {
      if (selected_ < 0 || selected_ >= n) return true;
      env_point& p = points_[selected_];
      float step = 0.0f;
      if (repeat_ == 3) {
        const float lower = selected_ == 0 ? 0.0f : points_[selected_ - 1].time;
        step = std::max(lower, p.time - edgeStep_) - p.time;
        if (!(step < 0.0f)) return true;
      } else {
        const float upper = selected_ == n - 1 ? kLastTime : points_[selected_ + 1].time;
        step = std::min(upper, p.time + edgeStep_) - p.time;
        if (!(step > 0.0f)) return true;
      }
      offset_ -= step;
      p.time += step;
      break;
    }
    default: return false;
  }
  redraw();
  return true;
}

void Ctl_Env_Edit::onKeyDown(CVisualOb* object, int32_t key, int32_t, uint32_t flags) {
  if (flags & ui::KF_REPEAT) return;
  const auto n = static_cast<int32_t>(points_.size());
  // An arrow key moves the point by one pixel of the panel it is drawn on.
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  // On a panel, Shift or Ctrl held makes Tab step back.
  if (PanelBridge* bridge = object ? panel_bridge() : nullptr)
    back_ = bridge->keyHeld(object, ui::VK_SHIFT) || bridge->keyHeld(object, ui::VK_CONTROL);
  switch (key) {
    case ui::VK_TAB: {
      if (selected_ < 0) return;
      const int32_t next = back_ ? selected_ - 1 : selected_ + 1;
      if (next < 0 || next >= n) return;
      selected_ = next;
      break;
    }
    case ui::VK_LEFT: moveSelected(-span_ / static_cast<float>(w), 0.0f); break;
    case ui::VK_RIGHT: moveSelected(span_ / static_cast<float>(w), 0.0f); break;
    case ui::VK_UP: moveSelected(0.0f, -2.0f / static_cast<float>(h)); break;
    case ui::VK_DOWN: moveSelected(0.0f, 2.0f / static_cast<float>(h)); break;
    default: return;
  }
  if (key != ui::VK_TAB) publishEdit();
  redraw();
}

std::vector<Ctl_Env_Edit::MenuEntry> Ctl_Env_Edit::menuEntries(int32_t x, int32_t y, int32_t w,
                                                               int32_t h) {
  const int32_t hit = hitTest(x, y, w, h);
  if (hit < 0) return {};
  if (hit != selected_) {
    selected_ = hit;
    redraw();
  }
  std::vector<MenuEntry> out;
  if (hit != static_cast<int32_t>(points_.size()) - 1)
    out.push_back({kDelSegment, u"Del Segment", false});
  out.push_back({kInsSegment, u"Ins Segment", false});
  out.push_back({kSustainSeg, u"Sustain Seg", hit == sustain_});
  return out;
}

void Ctl_Env_Edit::addContextMenuItems(CVisualOb* object, IContextMenuBuilder* builder, int32_t x,
                                       int32_t y) {
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  PanelBridge* bridge = panel_bridge();
  for (const MenuEntry& e : menuEntries(x, y, w, h))
    if (bridge) bridge->addContextMenuItem(builder, object, e.id, e.text, kMenuGroup, e.checked);
}

int32_t Ctl_Env_Edit::OnCommand(int32_t viewKind, int32_t command) {
  const auto n = static_cast<int32_t>(points_.size());
  const bool valid = selected_ >= 0 && selected_ < n;
  switch (command) {
    case kDelSegment:
      if (!valid) return 1;
      if (selected_ == sustain_)
        sustain_ = -1;
      else if (sustain_ > selected_)
        --sustain_;
      points_.erase(points_.begin() + selected_);
      selected_ = -1;
      publishEdit();
      redraw();
      return 1;
    case kInsSegment: {
      if (!valid) return 1;
      const env_point before = selected_ > 0 ? points_[selected_ - 1] : env_point{0.0f, 0.0f};
      const env_point& at = points_[selected_];
      const env_point mid{(at.time + before.time) * 0.5f, (at.level + before.level) * 0.5f};
      points_.insert(points_.begin() + selected_, mid);
      if (sustain_ >= selected_) ++sustain_;
      ++selected_;
      publishEdit();
      redraw();
      return 1;
    }
    case kSustainSeg:
      if (!valid) return 1;
      sustain_ = sustain_ == selected_ ? -1 : selected_;
      redraw();
      publishEdit();
      return 1;
    default: return CUG::OnCommand(viewKind, command);
  }
}

void Ctl_Env_Edit::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  CVisualOb* holder = bridge->controlsHolder(view);
  if (!holder) return;
  // Drawn at the size the module is given on the panel (100 by 50 when new).
  bridge->setFlag(holder, kOwnerDrawnSizableFlags, true);
  if (CVisualOb* object = createPanelObject(holder)) bridge->setDocObject(object, this);
}

void Ctl_Env_Edit::paint(CVisualOb* object, ui::DeviceContext& dc) {
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  const ui::Pen old = dc.selectPen(ui::Pen{1, ui::rgb(0, 100, 0)});
  dc.moveTo(0, h / 2);
  dc.lineTo(w, h / 2);
  dc.moveTo(w / 2, 0);
  dc.lineTo(w / 2, h);
  {
    // The numbers sit on the black of the picture (a grid line never runs through one), whole
    // inside it and never over each other or the zoom buttons. Right of the vertical axis the
    // levels: "0.0" just above the horizontal axis, the ends of the scale, then (moved a little
    // where the time labels leave no room) the halves. Just below the horizontal axis a row of
    // time labels. What finds no room is left out.
    SkinFontScope font(dc, object, u"tty");
    const int32_t oldMode = dc.setBkMode(ui::OPAQUE);
    const ui::Colour oldBk = dc.setBkColour(ui::rgb(0, 0, 0));
    AxisLabels labels(dc, {0, 0, w, h});
    labels.reserve({w - kZoomButtonsWidth - 1, 0, w, kZoomButtonsHeight + 1});
    auto level = [&](int32_t v, int32_t slack) {
      const CString label = text::wformat("%2.1f", static_cast<double>(v));
      const int32_t th = labels.extent(label).cy;
      const int32_t top =
          v == 0 ? h / 2 - 1 - th : h / 2 - static_cast<int32_t>(v * level_scale(h) / 10) - th / 2;
      labels.placeNear(label, w / 2 + 2, top, slack);
    };
    for (int32_t v : {0, 10, -10}) level(v, 0);
    const float u = w / span_;
    const bool fine = u > 400.0f;
    const float tick = fine ? 0.01f : 0.1f;
    const int32_t c = (static_cast<int32_t>(50.0f / (u * tick)) + 3) / 5;
    const int32_t every = c < 1 ? 1 : 5 * c;
    for (int32_t i = 0; i < 100000; ++i) {
      const float t = i * tick;
      const auto x = static_cast<int32_t>(u * (offset_ + t));
      if (x >= w) break;
      const int32_t d = i % 10 == 0 ? kTickHalf : 2;
      dc.moveTo(x, h / 2 + d);
      dc.lineTo(x, h / 2 - d);
      if (i % every == 0) {
        const CString label = text::wformat(fine ? "%2.2f" : "%2.1f", static_cast<double>(t));
        labels.place(label, x - labels.extent(label).cx / 2, h / 2 + kTimeLabelGap);
      }
    }
    const int32_t halfLine = labels.extent(u"0").cy / 2;
    for (int32_t v : {5, -5}) level(v, halfLine);
    dc.setBkColour(oldBk);
    dc.setBkMode(oldMode);
  }
  const ui::Pen green{1, ui::rgb(0, 255, 0)}, white{1, ui::rgb(255, 255, 255)};
  const ui::Brush oldBrush = dc.selectBrush(ui::Brush{ui::rgb(0, 0, 0), true});
  int32_t px = static_cast<int32_t>(offset_ * w / span_), py = h / 2;
  for (size_t i = 0; i < points_.size(); ++i) {
    const bool selected = static_cast<int32_t>(i) == selected_;
    dc.selectPen(selected ? white : green);
    const auto x = static_cast<int32_t>((offset_ + points_[i].time) * w / span_);
    const auto y = static_cast<int32_t>(h / 2 - points_[i].level * level_scale(h));
    dc.moveTo(px, py);
    dc.lineTo(x, y);
    dc.rectangle({x - kMarkerHalf, y - kMarkerHalf, x + kMarkerHalf, y + kMarkerHalf});
    if (static_cast<int32_t>(i) == sustain_) {
      // A small "S", 7 rows high, above the marker with a gap of kSustainGap rows: clear of the
      // marker and, for a point on it, of the time axis and its ticks. Below the marker where
      // above it there is no room or it would touch the axis (a point just below it).
      const int32_t above = y - kMarkerHalf - kSustainGap - 7;
      const int32_t below = y + kMarkerHalf + kSustainGap;
      auto clear_of_axis = [&](int32_t top) {
        return top + 6 < h / 2 - kTickHalf || top > h / 2 + kTickHalf;
      };
      const bool aboveFits = above >= 0 && clear_of_axis(above);
      const bool belowFits = below + 6 < h && clear_of_axis(below);
      const int32_t top = aboveFits || (!belowFits && above >= 0) ? above : below;
      const ui::Point s[6] = {{x + 3, top},     {x - 3, top},     {x - 3, top + 3},
                              {x + 3, top + 3}, {x + 3, top + 6}, {x - 3, top + 6}};
      dc.polyline(s, 6);
    }
    px = x;
    py = y;
  }
  // The zoom buttons: narrow ("-") and widen ("+") in the top-right corner.
  dc.selectPen(green);
  dc.rectangle({w - kZoomButtonsWidth, 0, w - 12, kZoomButtonsHeight});
  dc.rectangle({w - 12, 0, w, kZoomButtonsHeight});
  dc.moveTo(w - 21, 6);
  dc.lineTo(w - 15, 6);
  dc.moveTo(w - 9, 6);
  dc.lineTo(w - 3, 6);
  dc.moveTo(w - 6, 3);
  dc.lineTo(w - 6, 9);
  dc.selectBrush(oldBrush);
  dc.selectPen(old);
}
