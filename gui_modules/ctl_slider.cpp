/*
 * Keeps the slider's number in the value plug's GUI variable and offers it as a number, as text
 * and as a position from 0 to 1. Setters write the variable and then tell the watchers; getters
 * read it afresh, so there is no second copy to fall out of step. CreatePanelControls picks at
 * most one widget from the "Appearance" code, stacks an optional readout with it in a group, and
 * connects both to this object.
 */
#include "gui_modules/ctl_slider.h"

#include <cmath>
#include <iterator>

#include "core/conversion.h"
#include "core/metadata.h"
#include "core/module_registry.h"
#include "gui/bmp_ctrl3.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/value_controls.h"
#include "gui_modules/control_widgets.h"
#include "platform/text.h"

TW_IMPLEMENT_SERIAL(Ctl_Slider, CControl, 1)

namespace {

// The skin image of each "Appearance" code (the plain ones have none) and whether it latches.
struct SkinnedLook {
  const char16_t* image;
  bool latching;
};
// Indexed directly by the appearance code, so each row must sit at its enum value; the assertion
// below checks the count, not the order.
constexpr SkinnedLook kLooks[] = {
    {nullptr, false},         // SA_PLAIN_SLIDER: a window slider
    {u"vslider_med", false},  // SA_VERT_SLIDER
    {u"hslider_med", false},  // SA_HORIZ_SLIDER
    {u"knob_med", false},     // SA_KNOB
    {u"button", false},       // SA_BUTTON
    {u"button", true},        // SA_BUTTON_TOGGLE
    {nullptr, false},         // SA_PLAIN_BUTTON: a window push button
    {u"knob_sm", false},      // SA_SMALL_KNOB
    {u"button_sm", false},    // SA_SMALL_BUTTON
    {u"button_sm", true},     // SA_SMALL_BUTTON_TOGGLE
};
static_assert(std::size(kLooks) == Ctl_Slider::SA_COUNT);

bool is_button(int32_t appearance) {
  using S = Ctl_Slider;
  return appearance == S::SA_BUTTON || appearance == S::SA_BUTTON_TOGGLE ||
         appearance == S::SA_PLAIN_BUTTON || appearance == S::SA_SMALL_BUTTON ||
         appearance == S::SA_SMALL_BUTTON_TOGGLE;
}

}  // namespace

Ctl_Slider::Ctl_Slider() { SetDatatype(DT_DOUBLE); }

Ctl_Slider::Ctl_Slider(IModuleType* type) : CControl(type) { SetDatatype(DT_DOUBLE); }

CDocOb* create_Ctl_Slider(Module_Info* type) { return new Ctl_Slider(type); }

variable_base<float, MetaData_ranged<float>>* Ctl_Slider::valueVariable() {
  IPlug* plug = GetPlugById(kValuePlug);
  // Null when the plug is absent or its variable is not a ranged float; each caller checks for
  // that.
  return plug ? dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(plug->getGuiVariable())
              : nullptr;
}

float Ctl_Slider::Lo() {
  auto* v = valueVariable();
  return v ? v->getMetaData().minimum : 0.0f;
}

float Ctl_Slider::Hi() {
  auto* v = valueVariable();
  return v ? v->getMetaData().maximum : 10.0f;
}

void Ctl_Slider::SetValueDouble(int32_t, double value) {
  if (auto* v = valueVariable()) v->setValue(static_cast<float>(value));
  NotifyValueWatchers(true);
}

void Ctl_Slider::SetValueText(int32_t index, const CString& text) {
  SetValueDouble(index, string_to_double(text));
}

double Ctl_Slider::GetValueDouble(int32_t) {
  auto* variable = valueVariable();
  if (!variable) return 0.0;
  const float v = variable->getValue();
  // Only the reported value snaps; the variable keeps what was set. With a range of 0 to 10, a
  // button holding 4 reports 0 and one holding 5 reports 10.
  if (!is_button(control_widgets::plug_int(this, u"Appearance", 0))) return v;
  const float lo = variable->getMetaData().minimum;
  const float hi = variable->getMetaData().maximum;
  return std::fabs(hi - v) > std::fabs(lo - v) ? lo : hi;
}

float Ctl_Slider::getNormalised() {
  if (GetValueDatatype() != DT_DOUBLE) return CControl::getNormalised();
  const float lo = Lo();
  const float hi = Hi();
  // An empty range has no position in it: its value sits at the start.
  if (!(hi != lo)) return 0.0f;
  // With a range of 2 to 10, a value of 4 gives (4 - 2) / 8 = 0.25; a value outside the range is
  // held at 0 or 1 below. Buttons arrive already snapped, so they give exactly an end.
  const float n = (static_cast<float>(GetValueDouble(-1)) - lo) / (hi - lo);
  if (n > 1.0f) return 1.0f;
  if (n < 0.0f) return 0.0f;
  return n;
}

void Ctl_Slider::setNormalised(float x) {
  if (GetValueDatatype() != DT_DOUBLE) return CControl::setNormalised(x);
  const float lo = Lo();
  const float hi = Hi();
  // The reverse of the step in getNormalised: with a range of 2 to 10, 0.25 stores 4.
  if (auto* v = valueVariable()) v->setValue(lo + (hi - lo) * x);
  NotifyValueWatchers(true);
}

CString Ctl_Slider::textOfNormalised(float x) {
  if (GetValueDatatype() != DT_DOUBLE) return CControl::textOfNormalised(x);
  const float lo = Lo();
  const float hi = Hi();
  // Formats the position passed in, not the current value, and does not snap it for buttons: 0.25
  // in a range of 2 to 10 gives "4.000".
  return text::wformat("%.3f", static_cast<double>(lo + (hi - lo) * x));
}

bool Ctl_Slider::getFeatureInfo(int32_t index, FeatureInfo& info) {
  if (!CUG::getFeatureInfo(index, info)) return false;
  // The base class fills in the rest; only the flags are cleared.
  info.flags = 0;
  return true;
}

void Ctl_Slider::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  NotifyValueWatchers(true);
}

void Ctl_Slider::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  CVisualOb* parent = control_widgets::holder_of(view);
  if (!parent) return;
  PanelScope scope;
  // On the panel the knob (or slider, or button) and its readout stand centred in the box the
  // module was placed in, whatever the width of its title.
  if (auto* frame = dynamic_cast<control_frame_grab*>(view)) frame->SetCentredInPlacement(true);
  auto* root = new CGroupStack;
  root->SetSpacing(0, 0);
  root->SetFlag(VO_HINT_FROM_PARENT | VO_OWNED | VO_CENTRE_X, true);
  parent->AddChild(root);

  const int32_t appearance = control_widgets::plug_int(this, u"Appearance", 0);
  CVisualOb* widget = nullptr;
  if (appearance == SA_PLAIN_SLIDER) {
    auto* slider = new CMySliderCtrl;
    slider->watch(this);
    widget = slider;
  } else if (appearance == SA_PLAIN_BUTTON) {
    auto* button = new CMyButton(CString(), ui::Rect{});
    button->watch(this);
    widget = button;
  } else if (appearance > SA_PLAIN_SLIDER && appearance < SA_COUNT) {
    // The branches above have taken both plain codes, so the image is never null here, and the
    // upper bound keeps the index inside kLooks.
    auto* control = new CMyBmpCtrl3;
    control->FilenamePin().setValueFromText(kLooks[appearance].image);
    control->toggleMode = kLooks[appearance].latching;
    IPlug* hint = GetPlugByName(u"Hint");
    if (IGuiPin* pin = control->getGuiPin(CMyBmpCtrl3::kHint); pin && hint)
      pin->setValueFromText(hint->getValueText());
    using control_widgets::bind_to_parameter;
    // These three pins are bound to parameter 0, whereas the plain widgets and the readout watch
    // this object.
    bind_to_parameter(this, 0, root, &control->AnimationPositionPin(), FT_NORMALIZED);
    bind_to_parameter(this, 0, root, &control->MenuItemsPin(), FT_MENU_ITEMS);
    bind_to_parameter(this, 0, root, &control->MenuSelectionPin(), FT_MENU_SELECTION);
    widget = control;
  }
  // SA_NONE, or a code past the table, leaves no widget; the readout can still follow.
  if (widget) {
    root->AddOwnedChild(widget);
    widget->SetTabIndex(1);
  }

  if (control_widgets::plug_int(this, u"Show Readout", 1) != 1) return;
  auto* readout = new CMyEdit(DT_DOUBLE);
  readout->SetWidthInChars(5);
  root->AddOwnedChild(readout);
  readout->watch(this);
  readout->SetTabIndex(2);
}

TW_REGISTER_DOCUMENT_CLASS(u"Slider", create_Ctl_Slider);
