#pragma once
// The invisible converters between a parameter field and the cell that shows it (the automation
// table): each keeps a pin bound to the field and a pin a cell attaches to, and carries a change
// from either side to the other. A write back to an input pin names that pin as its sender, so
// the change is not echoed to the converter.
//
//   ui_conv_automation_text  pin 0 int in (an automation id); its text output is not a
//                            registered pin: a cell attaches to textOut()
//   ui_conv_bool_int         pin 0 bool in, pin 1 int out (0 or 1)
//   ui_conv_float_text       pin 0 float in, pin 1 text out, pin 2 int in (decimals)
//   ui_conv_int_text         pin 0 int in, pin 1 text out ("%d")
//
// GUI thread only.

#include <cstdint>

#include "gui_modules/gui_object_non_visible_base.h"

class ui_conv_automation_text : public GuiObjectNonVisibleBase {
 public:
  ui_conv_automation_text();
  GuiPinIn<int>& idPin() { return id_; }
  GuiPinOut<CString>& textOut() { return text_; }

  // The text of an automation id, (kind << 24) | number: "<none>" (-1), "<waiting...>" (-2,
  // waiting for MIDI learn), a controller's name for kind 2, "RPN n", "NRPN n", the names of
  // the other kinds, else "ERROR: CTkind".
  static CString textOf(int32_t id);

 private:
  void onGuiPinUpdate(int32_t pinIndex, int32_t voice) override;
  GuiPinIn<int> id_;
  GuiPinOut<CString> text_;
};

class ui_conv_bool_int : public GuiObjectNonVisibleBase {
 public:
  enum Pin { kBool, kInt };
  ui_conv_bool_int();
  GuiPinIn<bool>& boolPin() { return bool_; }
  GuiPinOut<int>& intOut() { return int_; }

 private:
  void onGuiPinUpdate(int32_t pinIndex, int32_t voice) override;
  GuiPinIn<bool> bool_;
  GuiPinOut<int> int_;
  bool busy_ = false;
};

class ui_conv_float_text : public GuiObjectNonVisibleBase {
 public:
  enum Pin { kFloat, kText, kDecimals };
  ui_conv_float_text();
  GuiPinIn<float>& floatPin() { return float_; }
  GuiPinOut<CString>& textOut() { return text_; }
  GuiPinIn<int>& decimalsPin() { return decimals_; }
  // What the text last written reads back as (0 before any).
  float shownValue() const { return shown_; }

 private:
  void onGuiPinUpdate(int32_t pinIndex, int32_t voice) override;
  GuiPinIn<float> float_;
  GuiPinOut<CString> text_;
  GuiPinIn<int> decimals_;
  float shown_ = 0.0f;
  bool busy_ = false;
};

class ui_conv_int_text : public GuiObjectNonVisibleBase {
 public:
  enum Pin { kInt, kText };
  ui_conv_int_text();
  GuiPinIn<int>& intPin() { return int_; }
  GuiPinOut<CString>& textOut() { return text_; }

 private:
  void onGuiPinUpdate(int32_t pinIndex, int32_t voice) override;
  GuiPinIn<int> int_;
  GuiPinOut<CString> text_;
  bool busy_ = false;
};
