#include "gui_modules/ui_converters.h"

#include "core/automation_kind.h"
#include "core/conversion.h"
#include "core/enum_list.h"
#include "engine/midi_helpers.h"

namespace {

// Writes a value through an input pin as that pin's own change: the variable and its other
// controls hear it, the pin's delegates (its converter) do not.
template <class T>
void write_back(GuiPinIn<T>& pin, const T& value) {
  if (pin.isAttached()) pin.typedVariable()->setValue(value, &pin);
}

struct Busy {
  explicit Busy(bool& flag) : flag_(flag) { flag_ = true; }
  ~Busy() { flag_ = false; }
  bool& flag_;
};

}  // namespace

// ---- ui_conv_automation_text ----

ui_conv_automation_text::ui_conv_automation_text() {
  id_.initialize(this, 0, new GuiPinUpdateDelegate_C(this, 0));
}

void ui_conv_automation_text::onGuiPinUpdate(int32_t, int32_t) {
  text_.setValue(textOf(id_.getValue()));
}

CString ui_conv_automation_text::textOf(int32_t id) {
  // The learning state's kind reads as -1 like "no assignment", so it goes first.
  if (id == kAutomationLearning) return u"<waiting...>";
  const int32_t kind = id >> 24;
  const int32_t number = id & 0xFFFF;
  switch (kind) {
    case -2: return u"<waiting...>";
    case AK_NONE: return u"<none>";
    case AK_CC: {
      it_enum_list it(midi_controller_list());
      return it.findValue(number) ? it.currentItem()->name : CString();
    }
    case AK_RPN: return text::wformat("RPN %d", number);
    case AK_NRPN: return text::wformat("NRPN %d", number);
    case AK_SYSEX: return u"SYSEX";
    case AK_BENDER: return u"Bender";
    case AK_VOICE_PITCH: return u"Pitch";
    case AK_VOICE_GATE: return u"Key Gate (On/Off)";
    case AK_VELOCITY_KEY_ON: return u"Velocity-KeyOn";
    case AK_VELOCITY_KEY_OFF: return u"Velocity-KeyOff";
    case AK_POLY_AFTERTOUCH: return u"Poly Aftertouch";
    case AK_VOICE_TRIGGER: return u"Key Trigger";
    case AK_VOICE_ACTIVE: return u"Poly Voice Active";
    case AK_VIRTUAL_VOICE_ID: return u"Poly Virtual VoiceId";
    default: return text::wformat("ERROR: CT%d", kind);
  }
}

// ---- ui_conv_bool_int ----

ui_conv_bool_int::ui_conv_bool_int() {
  bool_.initialize(this, kBool, new GuiPinUpdateDelegate_C(this, kBool));
  int_.initialize(this, kInt, new GuiPinUpdateDelegate_C(this, kInt));
}

void ui_conv_bool_int::onGuiPinUpdate(int32_t pinIndex, int32_t) {
  if (busy_) return;
  Busy busy(busy_);
  if (pinIndex == kBool)
    int_.setValue(bool_.getValue() ? 1 : 0);
  else
    write_back(bool_, int_.getValue() != 0);
}

// ---- ui_conv_float_text ----

ui_conv_float_text::ui_conv_float_text() {
  float_.initialize(this, kFloat, new GuiPinUpdateDelegate_C(this, kFloat));
  text_.initialize(this, kText, new GuiPinUpdateDelegate_C(this, kText));
  decimals_.initialize(this, kDecimals, new GuiPinUpdateDelegate_C(this, kDecimals));
}

void ui_conv_float_text::onGuiPinUpdate(int32_t pinIndex, int32_t) {
  if (busy_) return;
  Busy busy(busy_);
  if (pinIndex == kText) {
    // Text that reads as the value shown (the same text typed back, or one with more digits
    // than are shown) changes nothing, so the stored value keeps its precision.
    // The value typed becomes the one shown: typing the former value back then restores it.
    const float typed = static_cast<float>(string_to_double(text_.getValue()));
    if (typed == shown_) return;
    shown_ = typed;
    write_back(float_, typed);
    return;
  }
  const CString text = float_to_string(float_.getValue(), decimals_.getValue());
  shown_ = static_cast<float>(string_to_double(text));
  text_.setValue(text);
}

// ---- ui_conv_int_text ----

ui_conv_int_text::ui_conv_int_text() {
  int_.initialize(this, kInt, new GuiPinUpdateDelegate_C(this, kInt));
  text_.initialize(this, kText, new GuiPinUpdateDelegate_C(this, kText));
}

void ui_conv_int_text::onGuiPinUpdate(int32_t pinIndex, int32_t) {
  if (busy_) return;
  Busy busy(busy_);
  if (pinIndex == kInt)
    text_.setValue(int_to_string(int_.getValue()));
  else
    write_back(int_, string_to_int(text_.getValue(), 10));
}
