/*
 * Registers a knob painted in a single colour taken from its pins. A change on a tint pin
 * recomputes the stored colour and asks for a repaint, and drawing only uses that stored colour.
 * Pin numbers below the tint pins are answered by the base module.
 */
#include "gui/bmp_ctrl3_tinted.h"

#include <algorithm>
#include <cmath>

#include "core/module_registry.h"
#include "gui/bitmap_control_parts.h"

namespace {

CVisualOb* image_tinted_create(Module_Info*) { return new CMyBmpCtrl3Tinted; }

constinit const PanelSideRegistration g_registration(u"ImageTinted", &image_tinted_get_pin,
                                                     &image_tinted_create);
TW_ENLIST_REGISTRATION(g_registration);

// Takes c in 0..1, which the clamps in tint_colour ensure: 0.5 becomes about 0.73 after the power,
// and so byte 186.
uint32_t channel_byte(float c) {
  return uint32_t(std::pow(c, 0.45454543828964233f) * 255.0f + 0.5f) & 0xFF;
}

}  // namespace

uint32_t tint_colour(float h, float s, float v) {
  h = bitmap_control::clamp_unit(h);
  s = bitmap_control::clamp_unit(s);
  v = bitmap_control::clamp_unit(v);
  float r = v, g = v, b = v;
  // With no saturation the three channels stay equal to v and the hue has no effect.
  if (s != 0.0f) {
    const float h6 = h * 6.0f;
    // The colour circle has six sectors, 0 to 5. A hue of exactly 1 gives h6 = 6, which is held to
    // sector 5 with f = 1; q then equals p, the same red as hue 0.
    const int32_t i = std::min(int32_t(std::floor(h6)), 5);
    const float f = h6 - float(i);
    const float p = v * (1.0f - s);
    const float q = v * (1.0f - s * f);
    const float t = v * (1.0f - s * (1.0f - f));
    // Hue 0.5 with s = v = 1 gives sector 3 and f = 0, so p = 0 and q = 1: red 0, green and blue
    // 1, packed as 0x00FFFF00.
    switch (i) {
      case 0: r = v, g = t, b = p; break;
      case 1: r = q, g = v, b = p; break;
      case 2: r = p, g = v, b = t; break;
      case 3: r = p, g = q, b = v; break;
      case 4: r = t, g = p, b = v; break;
      default: r = v, g = p, b = q; break;
    }
  }
  return channel_byte(r) | (channel_byte(g) << 8) | (channel_byte(b) << 16);
}

bool image_tinted_get_pin(int32_t index, PinDescriptor& pin) {
  using T = CMyBmpCtrl3Tinted;
  // Inputs and outputs share their names, so only the number tells them apart.
  switch (index) {
    case T::kHueOut: pin = {u"Hue", DR_OUT, DT_FLOAT, u"", u"", PF_PRIVATE, u""}; return true;
    case T::kSaturationOut:
      pin = {u"Saturation", DR_OUT, DT_FLOAT, u"", u"", PF_PRIVATE, u""};
      return true;
    case T::kBrightnessOut:
      pin = {u"Brightness", DR_OUT, DT_FLOAT, u"", u"", PF_PRIVATE, u""};
      return true;
    case T::kHueIn: pin = {u"Hue", DR_IN, DT_FLOAT, u"", u"", 0, u""}; return true;
    case T::kSaturationIn: pin = {u"Saturation", DR_IN, DT_FLOAT, u"1", u"", 0, u""}; return true;
    case T::kBrightnessIn: pin = {u"Brightness", DR_IN, DT_FLOAT, u"1", u"", 0, u""}; return true;
    default: return image2_get_pin(index, pin);
  }
}

CMyBmpCtrl3Tinted::CMyBmpCtrl3Tinted() {
  using D = GuiPinUpdateDelegate_A<CMyBmpCtrl3Tinted>;
  const auto tint = &CMyBmpCtrl3Tinted::OnTintPin;
  hueOut_.initialize(this, kHueOut, new D(this, tint));
  saturationOut_.initialize(this, kSaturationOut, new D(this, tint));
  brightnessOut_.initialize(this, kBrightnessOut, new D(this, tint));
  hueIn_.initialize(this, kHueIn, new D(this, tint));
  saturationIn_.initialize(this, kSaturationIn, new D(this, tint));
  brightnessIn_.initialize(this, kBrightnessIn, new D(this, tint));
  SetPinDefaults(&image_tinted_get_pin);
  // Makes tint_ match the defaults whether or not setting them ran the handler.
  ComputeTint();
}

CMyBmpCtrl3Tinted::~CMyBmpCtrl3Tinted() { clearGuiPins(); }

void CMyBmpCtrl3Tinted::ComputeTint() {
  auto pick = [](GuiPinOut<float>& out, GuiPinIn<float>& in) {
    // The choice is made for each component alone, so hue may come from its output while
    // saturation comes from its input.
    return out.hasControls() ? out.getValue() : in.getValue();
  };
  tint_ = tint_colour(pick(hueOut_, hueIn_), pick(saturationOut_, saturationIn_),
                      pick(brightnessOut_, brightnessIn_));
}

void CMyBmpCtrl3Tinted::OnTintPin() {
  ComputeTint();
  InvalidateInParent();
}

void CMyBmpCtrl3Tinted::OnDraw(ui::DeviceContext& dc) {
  const AnimBitmapRef& image = GetImage();
  if (!image) {
    draw_missing_image(dc, GetLocalRect());
    return;
  }
  if (image->controlType != ANIM_KNOB) return;
  // The base uses the same offset as its frame origin for hit testing, so picture and mouse area
  // agree.
  const ui::Point origin = GetHandleOffset();
  image->DrawTinted(dc, origin.x, origin.y, image->frameSize.cx, image->frameSize.cy, 0,
                    GetPosition(), tint_);
}
