#include "gui_modules/ctl_wave_shape2.h"

#include <algorithm>
#include <vector>

#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "gui/group.h"
#include "gui/panel_lock.h"
#include "gui/text_label2.h"
#include "gui/visual_ob.h"
#include "platform/ui/dc.h"

TW_IMPLEMENT_SERIAL(Ctl_WaveShape2, Ctl_WaveShape, 1)

CDocOb* create_Ctl_WaveShape2(Module_Info* type) { return new Ctl_WaveShape2(type); }

TW_REGISTER_DOCUMENT_CLASS(u"WaveShaper2", create_Ctl_WaveShape2);

namespace {
// Where the +-5 ticks sit, as a share of the panel object's size.
constexpr double kGridScale = 0.95;
// Columns of the curve worked out beyond each side of the painted area: more than a mitred
// join of the one-pixel line reaches.
constexpr int32_t kCurveMargin = 16;
}  // namespace

CString Ctl_WaveShape2::DefaultShape() const { return u"5 * sin(x/PI)"; }

void Ctl_WaveShape2::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  CVisualOb* holder = bridge->controlsHolder(view);
  if (!holder) return;
  PanelScope scope;
  holder->SetFlag(kOwnerDrawnSizableFlags, true);
  auto* group = new CGroupStack;  // the curve above the formula
  group->SetSpacing(0, 0);
  group->SetFlag(VO_CENTRE_X | VO_FILL_X | VO_OWNED | VO_FILL_Y | VO_HINT_FROM_PARENT, true);
  holder->AddOwnedChild(group);
  if (CVisualOb* curve = createPanelObject(group)) bridge->setDocObject(curve, this);
  auto* label = new CMyTextLabel3;
  label->SetFlag(VO_OWNED, true);
  group->AddChild(label);
  IPlug* shape = GetPlugByName(u"shape");
  if (generic_feature* variable = shape ? shape->getGuiVariable() : nullptr)
    label->TextControl().attach(variable);
}

void Ctl_WaveShape2::onLButtonDown(CVisualOb* object, uint32_t, int32_t, int32_t) {
  if (object) object->SetSelected(true);
}

void Ctl_WaveShape2::paint(CVisualOb* object, ui::DeviceContext& dc) {
  int32_t w = 0, h = 0;
  panelSize(object, w, h);
  paintGrid(object, dc, w, h, kGridScale);
  if (w <= 0) return;
  // The curve is worked out only for the columns being painted (and a few beside them, so that
  // the line's joins there are drawn as in the whole curve): a paint costs what it shows, however
  // wide the object is.
  const ui::Rect clip = dc.clipBox();
  const int32_t first = std::clamp(clip.left - kCurveMargin, 0, w);
  const int32_t last = std::clamp(clip.right + kCurveMargin, first, w);
  const CString formula = ShapeText();
  std::vector<ui::Point> line;
  line.reserve(static_cast<size_t>(last - first));
  for (int32_t i = first; i < last; ++i) {
    const double x = (i - w / 2) * 10.0 / (w * kGridScale);
    const double y = wave_shape_eval_formula(formula, x);
    // An infinite value (10/x at 0) draws at the edge of the drawable range.
    const double row = std::clamp(h / 2 - y * 0.2 * h * kGridScale * 0.5 + 0.5, -32768.0, 32767.0);
    line.push_back({i, static_cast<int32_t>(row)});
  }
  const ui::Pen old = dc.selectPen(ui::Pen{1, ui::rgb(0, 255, 0)});
  dc.polyline(line);
  dc.selectPen(old);
}
