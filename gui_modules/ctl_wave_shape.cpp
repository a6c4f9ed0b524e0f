#include "gui_modules/ctl_wave_shape.h"

#include <algorithm>

#include "core/document_version.h"
#include "core/gui_pin_values.h"
#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "core/value_binding.h"
#include "gui/skin_font_scope.h"
#include "gui/visual_ob.h"
#include "gui_modules/axis_labels.h"
#include "platform/ui/dc.h"

TW_IMPLEMENT_SERIAL(Ctl_WaveShape, Ctl_SelfDrawing2, 1)

CDocOb* create_Ctl_WaveShape(Module_Info* type) { return new Ctl_WaveShape(type); }

TW_REGISTER_DOCUMENT_CLASS(u"WaveShaper", create_Ctl_WaveShape);

namespace {

// Documents from this version store the panel rectangle after the module.
constexpr int32_t kSelfDrawingVersion = 95271;
// Pixels between an axis and its labels.
constexpr int32_t kLabelGap = 4;
constexpr char16_t kIdentityCurve[] =
    u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)(3.0,3.0)"
    u"(4.0,4.0)(5.0,5.0)";

// The last pointer position of a drag, shared by every editor of the process (one pointer).
ui::Point& last_mouse() {
  static ui::Point point;
  return point;
}

}  // namespace

Ctl_WaveShape::Ctl_WaveShape() = default;

Ctl_WaveShape::Ctl_WaveShape(IModuleType* type) : Ctl_SelfDrawing2(type) {}

void Ctl_WaveShape::Serialize(CArchive& ar) {
  if (get_document_version() >= kSelfDrawingVersion) {
    Ctl_SelfDrawing2::Serialize(ar);
  } else {
    CUG::Serialize(ar);
  }
}

void Ctl_WaveShape::Setup(bool loaded) {
  CUG::Setup(loaded);
  UpdateShape();
}

generic_variable* Ctl_WaveShape::shapeVariable() {
  IPlug* plug = GetPlugByName(u"shape");
  return plug ? dynamic_cast<generic_variable*>(plug->getGuiVariable()) : nullptr;
}

void Ctl_WaveShape::onVariableChanged(generic_variable* variable) {
  if (variable && variable == shapeVariable()) return UpdateShape();
  CUG::onVariableChanged(variable);
}

CString Ctl_WaveShape::DefaultShape() const { return kIdentityCurve; }

CString Ctl_WaveShape::ShapeText() {
  CString text;
  IPlug* plug = GetPlugByName(u"shape");
  if (plug) gui_variable_text(plug->getGuiVariable(), DT_STRING, text);
  return text;
}

void Ctl_WaveShape::SetShapeText(const CString& text) {
  if (IPlug* plug = GetPlugByName(u"shape"))
    set_gui_variable_from_text(plug->getGuiVariable(), DT_STRING, text);
}

void Ctl_WaveShape::UpdateShape() {
  if (!shapeVariable()) return;
  if (ShapeText().empty()) SetShapeText(DefaultShape());
  points_ = {};
  wave_shape_parse_points(points_, ShapeText());
  notify(DN_REDRAW);
}

void Ctl_WaveShape::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  CVisualOb* holder = bridge->controlsHolder(view);
  if (!holder) return;
  bridge->setFlag(holder, kOwnerDrawnSizableFlags, true);
  if (CVisualOb* object = createPanelObject(holder)) bridge->setDocObject(object, this);
}

void Ctl_WaveShape::panelSize(CVisualOb* object, int32_t& w, int32_t& h) {
  const ui::Rect r = object ? object->GetLocalRect() : ui::Rect{0, 0, 100, 100};
  w = r.width();
  h = r.height();
}

void Ctl_WaveShape::onLButtonDown(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  dragged_ = -1;
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  for (int32_t i = kWaveShapePoints - 1; i >= 0; --i) {
    const auto px = static_cast<int32_t>(points_[i].x * w * 0.01f);
    const auto py = static_cast<int32_t>(points_[i].y * h * 0.01f);
    if (x >= px - 3 && x < px + 3 && y >= py - 3 && y < py + 3) {
      dragged_ = i;
      last_mouse() = {x, y};
      if (object) object->CaptureMouse();
      break;
    }
  }
  if (object) object->SetSelected(true);
}

void Ctl_WaveShape::onMouseMove(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  if (dragged_ < 0) return;
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  if (w <= 0 || h <= 0) return;
  const int32_t last = kWaveShapePoints - 1;
  float lower = dragged_ == 0 ? 0.0f : points_[dragged_ - 1].x + 1.0f;
  float upper = dragged_ == last ? 100.0f : points_[dragged_ + 1].x - 1.0f;
  if (dragged_ == 0) upper = 0.0f;
  if (dragged_ == last) lower = 100.0f;
  WaveShapePoint& p = points_[dragged_];
  p.x += static_cast<float>((x - last_mouse().x) / (w * 0.02));
  p.y += static_cast<float>((y - last_mouse().y) / (h * 0.02));
  if (!(p.x > lower)) p.x = lower;
  if (!(p.x < upper)) p.x = upper;
  p.y = std::clamp(p.y, 0.0f, 100.0f);
  last_mouse() = {x, y};
  CString text;
  for (const WaveShapePoint& q : points_)
    text += text::wformat("(%3.1f,%3.1f)", q.x / 10.0 - 5.0, 5.0 - q.y / 10.0);
  SetShapeText(text);
  UpdateShape();
}

void Ctl_WaveShape::onLButtonUp(CVisualOb* object, uint32_t, int32_t, int32_t) {
  if (dragged_ < 0) return;
  if (object) object->ReleaseMouse();
  notify(DN_REDRAW);
  dragged_ = -1;
}

void Ctl_WaveShape::paintGrid(CVisualOb* object, ui::DeviceContext& dc, int32_t w, int32_t h,
                              double s) {
  const ui::Pen old = dc.selectPen(ui::Pen{1, ui::rgb(0, 100, 0)});
  dc.moveTo(0, h / 2);
  dc.lineTo(w, h / 2);
  dc.moveTo(w / 2, 0);
  dc.lineTo(w / 2, h);
  dc.moveTo(0, h);
  dc.lineTo(w, 0);
  for (int32_t i = -10; i <= 10; i += 2) {
    const int32_t len = (i == -10 || i == 0 || i == 10) ? 4 : 2;
    const auto ty = static_cast<int32_t>(h / 2 + i * h * s / 20);
    dc.moveTo(w / 2 - len, ty);
    dc.lineTo(w / 2 + len, ty);
    const auto tx = static_cast<int32_t>(w / 2 + i * w * s / 20);
    dc.moveTo(tx, h / 2 + len);
    dc.lineTo(tx, h / 2 - len);
  }
  dc.selectPen(old);
  // The numbers go where a rising curve (the identity, the default formula, the diagonal) does
  // not: the positive ones of the vertical axis left of it, the negative ones right of it; the
  // negative ones of the horizontal axis above it, the positive ones and the origin's 0 below
  // it. Each is whole inside the picture on black (no grid line through it); one that would
  // come near another is left out, in this order of importance: the outer labels of the
  // horizontal axis, the middle ones of each half of the vertical axis, the inner ones of the
  // horizontal axis and its 0, then the rest of the vertical axis.
  SkinFontScope font(dc, object, u"tty");
  const int32_t oldMode = dc.setBkMode(ui::OPAQUE);
  const ui::Colour oldBk = dc.setBkColour(ui::rgb(0, 0, 0));
  AxisLabels labels(dc, {0, 0, w, h}, kLabelGap);
  auto label_of = [](int32_t v) {
    CString text = text::wformat("%2.0f", static_cast<double>(v));
    text.erase(0, text.find_first_not_of(u' '));  // drawn from its first figure
    return text;
  };
  auto vertical = [&](int32_t v) {
    const CString text = label_of(v);
    const ui::Size e = labels.extent(text);
    const int32_t x = v > 0 ? w / 2 - kLabelGap - e.cx : w / 2 + kLabelGap;
    labels.place(text, x, static_cast<int32_t>(h / 2 - e.cy / 2 - v * h * s / 10));
  };
  auto horizontal = [&](int32_t v) {
    const CString text = label_of(v);
    const ui::Size e = labels.extent(text);
    const int32_t y = v < 0 ? h / 2 - kLabelGap - e.cy : h / 2 + kLabelGap;
    const int32_t x = v == 0 ? w / 2 + kLabelGap : static_cast<int32_t>(w / 2 + v * w * s / 10);
    labels.place(text, v == 0 ? x : x - e.cx / 2, y);
  };
  horizontal(-4);
  horizontal(4);
  vertical(3);
  vertical(-3);
  for (int32_t v : {-2, 2, 0}) horizontal(v);
  for (int32_t v : {1, 5, -5}) vertical(v);
  dc.setBkColour(oldBk);
  dc.setBkMode(oldMode);
}

void Ctl_WaveShape::paint(CVisualOb* object, ui::DeviceContext& dc) {
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  paintGrid(object, dc, w, h, 1.0);
  const ui::Pen old = dc.selectPen(ui::Pen{1, ui::rgb(0, 255, 0)});
  std::array<ui::Point, kWaveShapePoints> line;
  for (int32_t i = 0; i < kWaveShapePoints; ++i) {
    const WaveShapePoint& p = points_[kWaveShapePoints - 1 - i];
    line[i] = {static_cast<int32_t>(p.x * w * 0.01f), static_cast<int32_t>(p.y * h * 0.01f)};
  }
  dc.polyline(line.data(), line.size());
  const ui::Brush oldBrush = dc.selectBrush(ui::Brush{ui::rgb(0, 0, 0), true});
  for (const ui::Point& p : line) dc.rectangle({p.x - 3, p.y - 3, p.x + 3, p.y + 3});
  dc.selectBrush(oldBrush);
  dc.selectPen(old);
  if (dragged_ >= 0) {
    const WaveShapePoint& p = points_[dragged_];
    SkinFontScope font(dc, object, u"tty");
    // Over the labels of that corner.
    const int32_t oldMode = dc.setBkMode(ui::OPAQUE);
    const ui::Colour oldBk = dc.setBkColour(ui::rgb(0, 0, 0));
    const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
    dc.textOut(0, 0,
               text::wformat("%3.1f,%3.1f", static_cast<int32_t>(p.x) / 10.0 - 5.0,
                             5.0 - static_cast<int32_t>(p.y) / 10.0));
    dc.setTextAlign(oldAlign);
    dc.setBkColour(oldBk);
    dc.setBkMode(oldMode);
  }
}
