#pragma once
// Ctl_FreqAn: the document module of "Freq Analyser". It owns the two level arrays the audio-side
// analyser writes (core/spectrum_arrays.h): 1024 linear values, -100 dB at construction (the
// analyser writes the first 512), and 528 band values; the panel reads them after each refresh
// the analyser asks for. The arrays are not stored in documents. It draws itself (a windowed
// owner-drawn panel object, at most 128 by 50, growing with its frame): a decibel grid from +5 dB
// at the top to -70 dB at the bottom, a frequency axis, linear up to half the sample rate or
// logarithmic over 11 octaves from 10 Hz as its "Freq Scale" says, and the levels as a curve.
// GUI thread, except the arrays, which the audio thread writes while the GUI thread reads them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/cug.h"
#include "core/spectrum_arrays.h"
#include "platform/ui/geometry.h"

class Ctl_FreqAn : public CUG, public SpectrumArrays, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(Ctl_FreqAn)

 public:
  // For the archive: no module type.
  Ctl_FreqAn();
  explicit Ctl_FreqAn(IModuleType* type);

  // Load only: the CUG part, then from document version 111000 the panel rectangle.
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  // The analyser wrote new levels: the display repaints (DN_REDRAW).
  void Refresh() override;
  // "Freq Scale" redraws the axis.
  void OnPlugValueChanged(IPlug* plug) override;
  // Makes the frame sizable both ways, then the display in it.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;

  // Above 999 Hz the kilohertz with one decimal ("1.5k"; "20k", a final ".0" dropped), else
  // whole hertz ("440").
  static CString formatFrequency(double hz);
  // One mark of the frequency axis: its frequency, x, and whether it carries its label (else
  // it is a short tick), and where that label's left edge lies. A label is centred on its x,
  // moved inside the width where it would cross an edge, and drawn only where it keeps half the
  // width of the wider of the two clear of the label before it (to its right); so labels are
  // never cut and never crowd each other.
  struct AxisMark {
    int32_t frequency = 0;
    int32_t x = 0;
    bool labelled = false;
    int32_t labelLeft = 0;
  };
  using LabelWidth = std::function<int32_t(const CString&)>;
  static std::vector<AxisMark> frequencyAxis(bool linear, int32_t sampleRate, int32_t width,
                                             const LabelWidth& labelWidth);
  // The axis "Freq Scale" chooses: its value text "0" is linear, anything else logarithmic.
  bool isLinearScale();
  // The sample rate of the linear axis: the document's, 44100 without one.
  int32_t sampleRate();

  // ---- hasOwnerDrawn ----
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  void getDefaultSize(int32_t& width, int32_t& height) override {
    width = 128;
    height = 50;
  }

  // ---- SpectrumArrays ----
  std::atomic<float>* linearLevels() override { return linear_; }
  std::atomic<float>* bandLevels() override { return bands_; }

 private:
  void initLevels();

  std::atomic<float> linear_[kLinearSize];
  std::atomic<float> bands_[kBandCount];
  // The curve's points, kept between paints so that painting allocates once.
  std::vector<ui::Point> curve_;
  DocRect panelRect_;
};

CDocOb* create_Ctl_FreqAn(Module_Info* type);
