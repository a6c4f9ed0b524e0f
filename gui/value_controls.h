#pragma once
// Panel controls that turn a press, a drag or an arrow click into a value for one watched
// generic_parameter:
//   CMyButton          a push button: 1.0 while pressed (mouse or space bar), 0.0 on release;
//                      it also drives its "Position" feature; it never shows the value;
//   CMySliderCtrl      a vertical trackbar over 0 to 100, top 1.0 and bottom 0.0;
//   CMySpinButtonCtrl  up and down arrows that step the number in a buddy CMyEdit and push it;
//   CMyTextButton      a text label that acts as a push button and colours its text by the value.
// Each calls the parameter only through the watcher's current one (none after it went away).
//
// Same thread rule as CVisualOb.

#include <cstdint>

#include "core/feature_table.h"
#include "core/value_binding.h"
#include "gui/std_control.h"
#include "gui/text_label.h"
#include "patch/param_watcher.h"

namespace ui {
class PushButton;
class Trackbar;
class UpDown;
}  // namespace ui

class CMyEdit;

class CMyButton : public CStdControl, public ParamWatcher, public has_features {
 public:
  enum Feature : int32_t { kPosition, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  CMyButton(CString caption, const ui::Rect& rect);

  void Press();
  void Release();
  control_std<float, MetaData_ranged<float>>& PositionControl() { return position_; }
  const CString& GetCaption() const { return caption_; }
  ui::PushButton* Button() const;

  void Open() override;
  // 20 by 15 without a caption, else its extent in "control_edit" plus 8 by 4.
  ui::Size GetPreferredSize() override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  // It sends values; it never shows them.
  void onValueChanged() override {}

  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;

 private:
  class ButtonWindow;
  friend class ButtonWindow;
  CString caption_;
  control_std<float, MetaData_ranged<float>> position_;
};

class CMySliderCtrl : public CStdControl, public ParamWatcher {
 public:
  CMySliderCtrl();

  // Sends percent / 100 as the normalised value.
  void SetPercent(int32_t percent);
  // (range maximum - position) / 100 to the parameter.
  void OnScroll();
  ui::Trackbar* Trackbar() const;

  void Open() override;
  ui::Size GetPreferredSize() override { return {30, 56}; }
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = GetPreferredSize(); }

  void onValueChanged() override;

 private:
  class TrackbarWindow;
  friend class TrackbarWindow;
};

class CMySpinButtonCtrl : public CStdControl, public ParamWatcher {
 public:
  CMySpinButtonCtrl();

  // The edit box whose number the arrows step (not owned).
  void SetBuddy(CMyEdit* buddy);
  CMyEdit* GetBuddy() const { return buddy_; }
  ui::UpDown* UpDown() const;
  // The buddy pushes its text to its own parameter.
  void OnScroll();

  void Open() override;
  // The average character size of "control_edit", at least 18 by 20.
  ui::Size GetPreferredSize() override;

  void onValueChanged() override;
  void onWritabilityChanged() override;

 private:
  class UpDownWindow;
  friend class UpDownWindow;
  CMyEdit* buddy_ = nullptr;
};

class CMyTextButton : public CMyTextLabel {
 public:
  // The caption is centred on the system's button face (the label's default background, a
  // saturated blue, would make any text colour hard to read).
  CMyTextButton(CString caption, const ui::Rect& rect, ui::Colour on, ui::Colour off);

  void Press();
  ui::Colour OnColour() const { return on_; }
  ui::Colour OffColour() const { return off_; }

  bool WantsMouse() override { return true; }
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
  void DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) override;
  void DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) override;

  // The text takes the on colour above 0.5, else the off colour.
  void onValueChanged() override;

 private:
  ui::Colour on_, off_;
};
