#pragma once
// CMyBmpCtrl2: the bitmap control bound through value-binding features instead of a mapper.
// Feature 0 "Animation Position" (float, its value 0..1), 1 "Filename" (text, the skin image's
// name, extension "bmp"), 2 "Mouse Down" (bool, true while pressed), 3 "Frame Count" (int, the
// image's frame count, 0 without one). Knobs and bar graphs are drawn in linear light; without an
// image it shows the missing-image picture at 20 by 20. Nothing in the system makes one yet.
//
// GUI thread, under the panel lock.

#include "core/feature_table.h"
#include "core/metadata.h"
#include "core/value_binding.h"
#include "gui/bmp_ctrl_unit.h"

class CMyBmpCtrl2 : public CBoundBitmapControl, public has_features {
 public:
  enum Feature : int32_t { kAnimationPosition, kFilename, kMouseDown, kFrameCount, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  CMyBmpCtrl2();

  // Fetches the image named by "Filename" unless one is held, then publishes "Frame Count".
  void EnsureImage();
  int32_t ComputePosition() override;

  // ---- has_features ----
  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  // A new "Animation Position" is shown; a new "Filename" while open swaps the image, asks the
  // parent to lay out again and repaints.
  void onControlUpdate(generic_control* control) override;

  control_addin<float, MetaData_none>& AnimationPosition() { return animation_; }
  control_addin<CString, MetaData_filename>& Filename() { return filename_; }
  variable<bool, MetaData_none>& MouseDown() { return mouseDown_; }
  variable<int32_t, MetaData_none>& FrameCount() { return frameCount_; }

  // ---- CVisualOb ----
  CString GetHint() override { return {}; }
  void OnContextMenuCommand(int32_t, int32_t, int32_t) override {}
  void Open() override;
  ui::Size GetPreferredSize() override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  // ---- CPaintObject ----
  void OnDraw(ui::DeviceContext& dc) override;

 protected:
  void PublishValue(float v) override;
  void SetMouseDown(bool down) override { mouseDown_.setValue(down); }

 private:
  control_addin<float, MetaData_none> animation_{this};
  control_addin<CString, MetaData_filename> filename_{this};
  variable<bool, MetaData_none> mouseDown_;
  variable<int32_t, MetaData_none> frameCount_;
};
