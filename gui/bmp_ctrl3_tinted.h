#pragma once
// CMyBmpCtrl3Tinted: the panel module "ImageTinted", a knob whose image is a grey map (a
// coverage map) painted in one colour given by hue, saturation and brightness, each 0..1: the
// outputs "Hue", "Saturation", "Brightness" (pins 9 to 11) when something reads them, else the
// inputs of those names (pins 12 to 14; saturation and brightness default to 1). Only knob
// images are drawn.
//
// GUI thread, under the panel lock.

#include "gui/bmp_ctrl3.h"

class CMyBmpCtrl3Tinted : public CMyBmpCtrl3 {
 public:
  enum TintPin : int32_t {
    kHueOut = kPinCount,
    kSaturationOut,
    kBrightnessOut,
    kHueIn,
    kSaturationIn,
    kBrightnessIn
  };

  CMyBmpCtrl3Tinted();
  ~CMyBmpCtrl3Tinted() override;

  // The tint from the pins, as 0x00BBGGRR (each channel c^(1/2.2) × 255, rounded).
  void ComputeTint();
  uint32_t GetTint() const { return tint_; }
  GuiPinIn<float>& HueIn() { return hueIn_; }
  GuiPinIn<float>& SaturationIn() { return saturationIn_; }
  GuiPinIn<float>& BrightnessIn() { return brightnessIn_; }
  GuiPinOut<float>& HueOut() { return hueOut_; }

  bool IsTinted() override { return true; }
  void OnDraw(ui::DeviceContext& dc) override;

 private:
  void OnTintPin();

  GuiPinOut<float> hueOut_;
  GuiPinOut<float> saturationOut_;
  GuiPinOut<float> brightnessOut_;
  GuiPinIn<float> hueIn_;
  GuiPinIn<float> saturationIn_;
  GuiPinIn<float> brightnessIn_;
  uint32_t tint_ = 0;
};

bool image_tinted_get_pin(int32_t index, PinDescriptor& pin);

// Hue, saturation and brightness (each held to 0..1) as a colour 0x00BBGGRR, each channel taken
// to the power 0.45454544 (the float nearest 1/2.2) in single precision.
uint32_t tint_colour(float hue, float saturation, float brightness);
