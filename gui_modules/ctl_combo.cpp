/*
 * Stores the chosen list entry in the short variable behind the value plug, and builds the panel
 * widgets that show and change it. Reads, writes and text input all pass through value_variable(),
 * so a missing plug reads as 0 and drops writes. The entries come from the plug that the choice
 * output feeds; LED, button and rotary widgets copy them when built, which is why
 * HandleNotification has to act when the list changes. For the rotary switch, LayoutRotary
 * computes geometry alone, and BuildRotary turns it into a knob, labels and leader lines.
 */
#include "gui_modules/ctl_combo.h"

#include <algorithm>
#include <cmath>

#include "core/conversion.h"
#include "core/enum_list.h"
#include "core/metadata.h"
#include "core/module_registry.h"
#include "gui/bmp_ctrl.h"
#include "gui/control_mapper.h"
#include "gui/group.h"
#include "gui/multi_line.h"
#include "gui/my_combo_box.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/text_label.h"
#include "gui_modules/control_widgets.h"
#include "gui_modules/sub_control.h"

TW_IMPLEMENT_SERIAL(Ctl_Combo, CControl, 1)

namespace {

using EnumVariable = variable_base<short, MetaData_enum>;

// Modes handed to the mapper through bitmap(). kSelect comes with the value of an entry; stepping
// needs none.
constexpr int32_t kSelect = 0;
constexpr int32_t kStepBack = -1;

CMyBmpCtrl* bitmap(CString image, generic_parameter* parameter, int32_t mode, CString value = {}) {
  return new CMyBmpCtrl(std::move(image),
                        new control_mapper_bmc_enum(parameter, mode, std::move(value)));
}

// A label that shows the current entry of the parameter's list, as wide as its widest entry,
// so that stepping to a longer name does not cut it.
class EntryLabel final : public CMyTextLabel {
 public:
  EntryLabel() : CMyTextLabel({}, ui::Rect{}, true) {}
  // Puts each entry's name into text_ in turn, because TextExtent() measures that member; the
  // shown text must be put back before returning. It is measured first, so an unwatched label or
  // an empty list still gets a size.
  ui::Size RecalcExtent(int32_t, int32_t) override {
    const CString shown = text_;
    ui::Size widest = TextExtent();
    if (generic_parameter* p = watched()) {
      it_enum_list it(p->getEnumList());
      for (it.first(); !it.isDone(); it.next()) {
        text_ = it.currentItem()->name;
        const ui::Size e = TextExtent();
        widest = {std::max(widest.cx, e.cx), std::max(widest.cy, e.cy)};
      }
    }
    text_ = shown;
    return extent_ = widest;
  }
};

// Labels draw on the panel's own background.
CMyTextLabel* selector_label(CString text, uint32_t flags) {
  auto* label = new CMyTextLabel(std::move(text), ui::Rect{}, true);
  label->SetFlag(flags, true);
  label->SetFontCategory(u"selector_text");
  return label;
}

CMyTextLabel* entry_label(generic_parameter* parameter, uint32_t flags) {
  auto* label = new EntryLabel;
  label->SetFlag(flags, true);
  label->SetFontCategory(u"selector_text");
  // Gives EntryLabel the parameter whose list it measures; without it only the label's own text
  // would count.
  label->watch(parameter);
  return label;
}

}  // namespace

// Both constructors set the datatype, since an object made by the archive passes only through this
// one.
Ctl_Combo::Ctl_Combo() { SetDatatype(DT_ENUM); }

Ctl_Combo::Ctl_Combo(IModuleType* type) : CControl(type) { SetDatatype(DT_ENUM); }

CDocOb* create_Ctl_Combo(Module_Info* type) { return new Ctl_Combo(type); }

namespace {
// Null when the plug is missing or its variable is not a short enum, so callers must test the
// result.
EnumVariable* value_variable(CUG* module) {
  IPlug* plug = module->GetPlugById(Ctl_Combo::kValuePlug);
  return plug ? dynamic_cast<EnumVariable*>(plug->getGuiVariable()) : nullptr;
}
}  // namespace

int32_t Ctl_Combo::GetValueInt(int32_t) {
  EnumVariable* v = value_variable(this);
  return v ? v->getValue() : 0;
}

// The index is ignored, as the module holds a single value. Watchers are notified even if no
// variable took it.
void Ctl_Combo::SetValueInt(int32_t, int32_t value) {
  if (EnumVariable* v = value_variable(this)) v->setValue(static_cast<short>(value));
  NotifyValueWatchers(true);
}

// The text is an entry's decimal value, not its name: "3" stores 3.
void Ctl_Combo::setValueText(const CString& text) { SetValueInt(-1, string_to_int(text, 10)); }

CString Ctl_Combo::getEnumList() {
  IPlug* choice = GetPlugById(kChoicePlug);
  // Only the first connection counts; if the output feeds several plugs, the lists of the others
  // are ignored.
  IPlug* to =
      choice && choice->getConnectionCount() > 0 ? choice->getFirstConnectedPlug() : nullptr;
  CString list = to ? to->getEnumList() : CString();
  return list.empty() ? CString(u"<none>") : list;
}

void Ctl_Combo::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  NotifyValueWatchers(true);
}

void Ctl_Combo::HandleNotification(const PlugNotification& n) {
  switch (n.code) {
    case DN_PLUG_LIST_CHANGED:
      // Every widget but the combo box is built from the list: rebuild it.
      if (control_widgets::plug_int(this, u"Appearance", 0) != 0) {
        // The cast to CDocOb* must come first: with several base classes that address can differ
        // from this, and the integer carries no type to correct it.
        if (IDocContainer* parent = GetParent())
          parent->asDocOb()->notify(DN_PLUGS_CHANGED,
                                    reinterpret_cast<intptr_t>(static_cast<CDocOb*>(this)));
      } else {
        notifyAppearanceChanged();
      }
      break;
    case DN_PLUG_DEFAULT_CHANGED:
      // n.other takes precedence over n.plug; with neither, the value stays as it is.
      if (IPlug* from = n.other ? n.other : n.plug) setValueText(from->getDefault());
      break;
    default: CUG::HandleNotification(n); break;
  }
}

// Tries one column right of the knob and splits into two if its outer rows would lie beyond the
// label radius. Angles run clockwise from 3 o'clock, since y grows downwards. With n = 4 and s =
// 10, half is 15, so one column stays; the spacing widens to 70 / 4 = 17.5, half becomes 26.25,
// and the entries span -0.85 to 0.85 radians.
Ctl_Combo::RotaryLayout Ctl_Combo::LayoutRotary(int32_t n, float s) {
  RotaryLayout l;
  float& half = l.half;
  half = float(n - 1) * s * 0.5f;
  int32_t p = n;
  if (half > kLabelRadius) {
    l.twoColumns = true;
    // Rounding down leaves the middle entry of an odd count outside both columns: 9 entries give p
    // = 4.
    p = int32_t(std::floor(float(n) * 0.5f));
    half = float(p - 1) * s * 0.5f;
    // Long columns enlarge the circle: 20 entries at s = 10 give half = 45 and a radius of 50.
    if (half > kLabelRadius - s) l.radius = half + s * 0.5f;
  }
  l.perColumn = p;
  l.spacing = s;
  // Rows spread over the whole diameter when that gives them more room than the font size. An
  // empty list has p = 0, hence the test before dividing.
  const float d = p > 0 ? 2.0f * l.radius / float(p) : 0.0f;
  if (d > s) {
    l.spacing = d;
    half = d * float(p - 1) * 0.5f;
  }
  constexpr float kPi = 3.1415927f;
  if (l.twoColumns) {
    // An odd count needs one more slot for the entry at the bottom. 9 entries step by 36 degrees
    // from -54, which puts entry 4 at 90; 12 entries step by 30 degrees from -75.
    const int32_t m = 2 * p != n ? p + 1 : p;
    l.step = kPi / float(m);
    l.start = -float(p - 1) * l.step * 0.5f;
  } else if (n > 1) {
    // The outer entries get the angles at which their rows meet the circle, and the others divide
    // the arc evenly, so inner angles can miss their rows. A single entry keeps start and step at
    // 0, which avoids dividing by n - 1.
    l.start = -std::asin(std::min(half / l.radius, 1.0f));
    l.step = -2.0f * l.start / float(n - 1);
  }
  return l;
}

void Ctl_Combo::BuildRotary(CVisualOb* root, bool labelled) {
  it_enum_list it(getEnumList());
  std::vector<enum_entry> entries;
  for (it.first(); !it.isDone(); it.next()) entries.push_back(*it.currentItem());
  const int32_t n = static_cast<int32_t>(entries.size());
  const SkinFontInfo* font = sub_control::category_of(*root, u"switch_label");
  const RotaryLayout l = LayoutRotary(n, float(font->size));
  constexpr float kTurn = 6.2831855f;

  auto* knob = bitmap(u"switch_rotary", this, control_mapper_bmc_enum::kDirect);
  knob->SetFlag(VO_OWNED, true);
  knob->SetTabIndex(1);
  auto setRotary = [&] {
    knob->enumItemCount = n;
    // Both are fractions of a full turn. 12 entries at s = 10 start at -75 degrees and span 11
    // steps of 30, giving -0.208 and 330 / 360 = 0.917.
    knob->rotationOffset = l.start / kTurn;
    knob->rotationScale = l.step * float(n - 1) / kTurn;
  };
  setRotary();
  if (!labelled) {
    root->AddOwnedChild(knob);
    return;
  }
  auto* group = new GroupLoose;
  group->SetFlag(VO_OWNED | VO_FILL_Y | VO_FILL_X, true);
  root->AddOwnedChild(group);
  group->AddOwnedChild(knob);
  const ui::Size k = knob->GetPreferredSize();
  // The knob's centre is (0, 0) for all positions below, so labels and lines can have negative
  // coordinates until MoveChildrenToOrigin() runs, which must come after the last one is placed.
  knob->SetRect({-k.cx / 2, -k.cy / 2, k.cx / 2, k.cy / 2});
  // Leader lines start 0.4 of the knob's width from its centre, just inside its half-width.
  const float a = 0.4f * float(k.cx);
  const float r = l.radius;
  const float s = l.spacing;
  const int32_t p = l.perColumn;
  for (int32_t i = 0; i < n; ++i) {
    auto* label = new CMyTextLabel(entries[size_t(i)].name, ui::Rect{}, true);
    label->SetFontCategory(u"switch_label");
    label->SetFlag(VO_FILL_Y | VO_OWNED, true);
    group->AddOwnedChild(label);
    const ui::Size ls = label->RecalcExtent(20000, 20000);
    const int32_t lw = ls.cx, lh = ls.cy;

    // The right column fills downwards and the left one upwards, so the order follows the circle.
    // With 9 entries, p = 4 and s = 17.5, entry 4 gets y = (4 - 1.5) * 17.5 = 43.75, one row below
    // both columns.
    float y;
    if (i < p)
      y = s * (float(i) - float(p - 1) * 0.5f);
    else if (float(i) > float(n - p) - 1.5f)
      y = (float(n - i - 1) - float(p - 1) * 0.5f) * s;
    else
      y = r;
    // A row at or beyond the bottom of the circle has no point on it, and the root would be of a
    // negative number, so the label goes on the vertical axis.
    float x = y >= r ? 0.0f : std::sqrt(r * r - y * y);
    if (l.twoColumns && float(i) > float(n - 1) * 0.5f) x = -x;

    const float theta = float(i) * l.step + l.start;
    const float px = r * std::cos(theta), py = r * std::sin(theta);
    const float qx = px * a / r, qy = py * a / r;
    auto* line = new MultiLine;
    line->colour = ui::Colour(font->colour);
    line->SetStart(int32_t(qx), int32_t(qy));
    // Where the ray would overshoot the label's row, it stops at its crossing with that row, px *
    // y / py, and runs level to the label. The second test requires the row to lie beyond the
    // line's start, so the line does not double back.
    if ((py < y - 0.8f && y < qy) || (py > y + 0.8f && qy < y)) {
      line->AddPoint(int32_t(px * y / py), int32_t(y));
      if (x != 0.0f && y != 0.0f) line->AddPoint(int32_t(x), int32_t(y));
    } else {
      line->AddPoint(int32_t(px), int32_t(py));
    }
    group->AddOwnedChild(line);

    float lx, ly;
    // Labels on the vertical axis are centred above or below it; the others extend outwards with a
    // gap of 4. On the left the width is subtracted too: x = -30 and lw = 40 give lx = -74.
    if (x > -1.0f && x < 1.0f) {
      lx = x - float(lw / 2);
      ly = y > 0.0f ? y + 4.0f - float(lh / 2) : y - 2.0f * float(lh / 2);
    } else if (x >= 1.0f) {
      lx = x + 4.0f;
      ly = y - float(lh / 2);
    } else {
      lx = x - float(lw) - 4.0f;
      ly = y - float(lh / 2);
    }
    label->SetRect({int32_t(lx), int32_t(ly), int32_t(lx) + lw, int32_t(ly) + lh});
  }
  setRotary();
  group->MoveChildrenToOrigin();
}

void Ctl_Combo::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  CVisualOb* parent = control_widgets::holder_of(view);
  if (!parent) return;
  // Lives until the function returns, so the widgets below are all created within it.
  PanelScope scope;
  auto* root = new CGroupStack;
  root->SetSpacing(0, 0);
  root->SetFlag(VO_HINT_FROM_PARENT | VO_OWNED, true);
  parent->AddChild(root);
  const int32_t appearance = control_widgets::plug_int(this, u"Appearance", 0);
  root->SetFlag(VO_SIZABLE_X, true);
  if (appearance < 0 || appearance > 7) return;

  switch (appearance) {
    case 0: {
      root->SetFlag(VO_FILL_X, true);
      parent->SetFlag(VO_SIZABLE_X | VO_FILL_X, true);
      auto* combo = new CMyCombobox(ui::Rect{});
      combo->SetFlag(VO_SIZABLE_X | VO_FILL_X, true);
      root->AddOwnedChild(combo);
      combo->watch(this);
      break;
    }
    case 3: {
      CMyTextLabel* label = entry_label(this, VO_FILL_X | VO_OWNED);
      auto* button = bitmap(u"button_sm", this, control_mapper_bmc_enum::kStepForward);
      button->SetFlag(VO_OWNED, true);
      button->SetTabIndex(1);
      auto* group = new CGroup;
      group->SetFlag(VO_OWNED | VO_FILL_X, true);
      root->AddOwnedChild(group);
      group->AddItem(button, 0, 0);
      group->AddItem(label, 0, 1);
      break;
    }
    case 1:
    case 2:
    case 4: {
      auto* stack = new CGroup;
      stack->SetFlag(VO_OWNED | VO_FILL_Y, true);
      const bool buttons = appearance == 4;
      it_enum_list it(getEnumList());
      int32_t row = 0;
      for (it.first(); !it.isDone(); it.next(), ++row) {
        const enum_entry& e = *it.currentItem();
        // An entry is identified by its value, not its row, so gaps in the list's numbering do not
        // matter.
        auto* control =
            bitmap(buttons ? u"button_sm" : u"led", this, kSelect, int_to_string(e.value));
        control->toggleMode = buttons;
        // LEDs only display, and the step button added below changes the value. Latching buttons
        // select directly, so that case leaves before the step button is made.
        control->SetFlag(buttons ? VO_OWNED : VO_OWNED | VO_READ_ONLY, true);
        control->SetTabIndex(e.value);
        stack->AddItem(control, row, 0);
        if (appearance != 1) stack->AddItem(selector_label(e.name, VO_FILL_Y | VO_OWNED), row, 1);
      }
      if (buttons) {
        root->AddOwnedChild(stack);
        break;
      }
      auto* step = bitmap(u"button_sm", this, control_mapper_bmc_enum::kStepForward);
      step->SetFlag(VO_OWNED, true);
      step->SetTabIndex(1);
      auto* group = new CGroup;
      group->SetFlag(VO_OWNED | VO_FILL_Y, true);
      root->AddOwnedChild(group);
      group->AddItem(step, 0, 0);
      group->AddItem(stack, 0, 1);
      break;
    }
    case 5:
    case 6: BuildRotary(root, appearance == 5); break;
    case 7: {
      CMyTextLabel* label = entry_label(this, VO_SIZABLE_X | VO_FILL_X | VO_OWNED);
      auto* right = bitmap(u"arrow_right", this, control_mapper_bmc_enum::kStepForward);
      auto* left = bitmap(u"arrow_left", this, kStepBack);
      for (CMyBmpCtrl* b : {right, left}) {
        b->SetFlag(VO_OWNED, true);
        b->SetTabIndex(1);
      }
      auto* group = new CGroup;
      group->SetFlag(VO_OWNED | VO_FILL_X, true);
      root->AddOwnedChild(group);
      // The arrows come before the label, so its width does not shift them.
      group->AddItem(left, 0, 0);
      group->AddItem(right, 0, 1);
      group->AddItem(label, 0, 2);
      root->SetFlag(VO_SIZABLE_X | VO_FILL_X, true);
      parent->SetFlag(VO_SIZABLE_X | VO_FILL_X, true);
      break;
    }
    default: break;
  }
}

TW_REGISTER_DOCUMENT_CLASS(u"List Entry", create_Ctl_Combo);
