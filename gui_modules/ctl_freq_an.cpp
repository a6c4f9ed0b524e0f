#include "gui_modules/ctl_freq_an.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/doc_interfaces.h"
#include "core/document_version.h"
#include "core/module_info.h"
#include "core/module_registry.h"
#include "core/panel_bridge.h"
#include "core/plug.h"
#include "gui/skin_font_scope.h"
#include "gui_modules/axis_labels.h"
#include "platform/ui/dc.h"

TW_IMPLEMENT_SERIAL(Ctl_FreqAn, CUG, 1)

CDocOb* create_Ctl_FreqAn(Module_Info* type) { return new Ctl_FreqAn(type); }

TW_REGISTER_DOCUMENT_CLASS(u"Freq Analyser", create_Ctl_FreqAn);

Ctl_FreqAn::Ctl_FreqAn() : hasOwnerDrawn(this, true) { initLevels(); }

Ctl_FreqAn::Ctl_FreqAn(IModuleType* type) : CUG(type), hasOwnerDrawn(this, true) { initLevels(); }

void Ctl_FreqAn::initLevels() {
  for (auto& v : linear_) v.store(-100.0f, std::memory_order_relaxed);
  // Silence: both curves lie below the bottom edge until the analyser writes.
  for (auto& v : bands_) v.store(-100.0f, std::memory_order_relaxed);
}

void Ctl_FreqAn::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  if (get_document_version() >= 111000) {
    ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
  }
}

DocRect Ctl_FreqAn::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_FreqAn::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

void Ctl_FreqAn::Refresh() { notify(DN_REDRAW); }

void Ctl_FreqAn::OnPlugValueChanged(IPlug* plug) {
  CUG::OnPlugValueChanged(plug);
  if (plug && plug->getName() == u"Freq Scale") notify(DN_REDRAW);
}

void Ctl_FreqAn::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  CVisualOb* holder = bridge->controlsHolder(view);
  bridge->setFlag(view, kOwnerDrawnSizableFlags, true);
  bridge->setFlag(holder, kOwnerDrawnSizableFlags, true);
  if (CVisualOb* object = createPanelObject(holder)) bridge->setDocObject(object, this);
}

CString Ctl_FreqAn::formatFrequency(double hz) {
  char buffer[64];
  if (hz > 999) {
    std::snprintf(buffer, sizeof buffer, "%.1f", hz / 1000.0);
    std::string text = buffer;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0)
      text.resize(text.size() - 2);
    return text::from_utf8(text + "k");
  }
  std::snprintf(buffer, sizeof buffer, "%.0f", hz);
  return text::from_utf8(buffer);
}

bool Ctl_FreqAn::isLinearScale() {
  IPlug* plug = GetPlugByName(u"Freq Scale");
  return plug && plug->getValueText() == u"0";
}

int32_t Ctl_FreqAn::sampleRate() {
  IDocument* document = GetDocument();
  const double rate = document ? document->GetSampleRate() : 44100.0;
  // A rate outside what any host runs at falls back to 44100 (the axis divides by it).
  if (!(rate >= 1000.0 && rate <= 10000000.0)) return 44100;
  return static_cast<int32_t>(rate);
}

std::vector<Ctl_FreqAn::AxisMark> Ctl_FreqAn::frequencyAxis(bool linear, int32_t fs, int32_t width,
                                                            const LabelWidth& labelWidth) {
  std::vector<AxisMark> marks;
  // The left edge and width of the last label drawn (none yet: room up to the right edge).
  int64_t previousLeft = -1, previousWidth = 0;
  auto place = [&](int32_t f, int64_t x) {
    AxisMark mark{f, static_cast<int32_t>(x), false, 0};
    const int64_t cx = labelWidth ? labelWidth(formatFrequency(f)) : 0;
    const int64_t left = std::clamp<int64_t>(x - cx / 2, 0, std::max<int64_t>(0, width - cx));
    const bool fits = cx <= width && (previousLeft < 0 ||
                                      left + cx + std::max(cx, previousWidth) / 2 <= previousLeft);
    if (fits) {
      mark.labelled = true;
      mark.labelLeft = static_cast<int32_t>(left);
      previousLeft = left;
      previousWidth = cx;
    }
    marks.push_back(mark);
  };
  if (linear) {
    if (fs <= 0) return marks;
    for (int32_t f = (fs / 10000) * 5000; f > 10; f -= 1000) place(f, 2 * int64_t{f} * width / fs);
    return marks;
  }
  for (int32_t f = 20000; f > 10;) {
    place(f, static_cast<int64_t>(width * std::log2(f / 10.0) / 11.0 + 0.5));
    f -= f > 1000 ? 1000 : f > 100 ? 100 : 10;
  }
  return marks;
}

namespace {

// The line of the i-th level (0, -20, -40, -60 dB) with +5 dB at the top and 75 dB over the
// height.
int32_t levelLineY(int32_t i, int32_t height) {
  return static_cast<int32_t>((5 * int64_t{height} + 20 * int64_t{height} * i) / 75);
}

}  // namespace

void Ctl_FreqAn::paint(CVisualOb* object, ui::DeviceContext& dc) {
  PanelBridge* bridge = panel_bridge();
  const DocRect box = bridge ? bridge->localRect(object) : DocRect{0, 0, 128, 50};
  const int32_t W = box.right - box.left, H = box.bottom - box.top;
  if (W <= 0 || H <= 0) return;
  const ui::Pen bright{1, ui::rgb(0, 255, 0)};
  const ui::Pen dark{1, ui::rgb(0, 0x50, 0)};
  const ui::Pen oldPen = dc.selectPen(dark);
  {
    SkinFontScope font(dc, object, u"tty");
    const bool linear = isLinearScale();
    auto width = [&](const CString& label) { return dc.textExtent(label).cx; };
    const std::vector<AxisMark> marks = frequencyAxis(linear, sampleRate(), W, width);
    // Level grid: 0, -20, -40 and -60 dB.
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t y = levelLineY(i, H);
      dc.moveTo(15, y);
      dc.lineTo(W, y);
    }
    // Frequency grid: a line up to its label along the top edge, else a short tick.
    int32_t labelHeight = 0;
    for (const AxisMark& mark : marks) {
      dc.moveTo(mark.x, H);
      if (mark.labelled) {
        labelHeight = dc.textExtent(formatFrequency(mark.frequency)).cy;
        dc.lineTo(mark.x, labelHeight);
      } else {
        dc.lineTo(mark.x, H - 8);
      }
    }
    // The labels on black, so that no grid line runs through one: the frequencies, then the
    // levels that fit whole below the row of frequencies and clear of each other.
    const int32_t oldMode = dc.setBkMode(ui::OPAQUE);
    const ui::Colour oldBk = dc.setBkColour(ui::rgb(0, 0, 0));
    const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
    for (const AxisMark& mark : marks)
      if (mark.labelled) dc.textOut(mark.labelLeft, 0, formatFrequency(mark.frequency));
    AxisLabels levels(dc, {0, 0, W, H});
    levels.reserve({0, 0, W, labelHeight});
    for (int32_t i = 0; i < 4; ++i)
      levels.place(text::wformat("%d", -20 * i), 5, levelLineY(i, H) - 5);
    dc.setTextAlign(oldAlign);
    dc.setBkColour(oldBk);
    dc.setBkMode(oldMode);
  }
  // The curve: a level v lies at (5 - v) * H / 75, +5 dB at the top edge. One path, so that the
  // many points that share a pixel column still draw as a line.
  dc.selectPen(bright);
  auto level_y = [H](float v) {
    double y = (5.0 - static_cast<double>(v)) * H / 75.0 + 0.5;
    if (std::isnan(y)) y = 1.0e6;  // a level the analyser could not measure lies off the box
    return static_cast<int32_t>(std::clamp(y, -1.0e6, 1.0e6));
  };
  std::vector<ui::Point>& curve = curve_;
  curve.clear();
  auto add = [&curve](int32_t x, int32_t y) {
    if (curve.empty() || curve.back() != ui::Point{x, y}) curve.push_back({x, y});
  };
  if (!isLinearScale()) {
    add(-100, H);
    for (int32_t i = 0; i < kBandCount; ++i)
      add(static_cast<int32_t>(int64_t{i} * W / kBandCount),
          level_y(bands_[i].load(std::memory_order_relaxed)));
  } else {
    add(-1, H);
    for (int32_t i = 0; i < kLinearBins; ++i)
      add(static_cast<int32_t>(int64_t{i} * W / kLinearBins),
          level_y(linear_[i].load(std::memory_order_relaxed)));
  }
  dc.polyline(curve);
  dc.selectPen(oldPen);
}
