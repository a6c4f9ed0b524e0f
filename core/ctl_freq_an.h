#pragma once
// Ctl_FreqAn: the document module of "Freq Analyser". It owns the two level arrays the audio-side
// analyser writes (core/spectrum_arrays.h): 1024 linear values, -100 dB at construction (the
// analyser writes the first 512), and 528 band values; the panel reads them after each refresh
// the analyser asks for. The arrays are not stored in documents. GUI thread, except the arrays,
// which the audio thread writes while the GUI thread reads them.

#include <atomic>
#include <cstdint>

#include "core/cug.h"
#include "core/spectrum_arrays.h"

class Ctl_FreqAn : public CUG, public SpectrumArrays {
  TW_DECLARE_SERIAL(Ctl_FreqAn)

 public:
  // For the archive: no module type.
  Ctl_FreqAn();
  explicit Ctl_FreqAn(IModuleType* type);

  // Load only: the CUG part, then from document version 111000 the panel rectangle.
  void Serialize(CArchive& ar) override;
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;

  // ---- SpectrumArrays ----
  std::atomic<float>* linearLevels() override { return linear_; }
  std::atomic<float>* bandLevels() override { return bands_; }

 private:
  void initLevels();

  std::atomic<float> linear_[kLinearSize];
  std::atomic<float> bands_[kBandCount];
  DocRect panelRect_;
};

CDocOb* create_Ctl_FreqAn(Module_Info* type);
