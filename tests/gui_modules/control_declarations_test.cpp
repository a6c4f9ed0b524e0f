// What panel controls declare, pinned: the features of every control that offers features (name,
// datatype, metadata, flags, control or variable, in order) and the GUI pins of the registered
// panel types stored projects know (name, direction, datatype, default, list text, flags, in
// order). Hosts and stored projects bind to these by name and place, so any change must show
// here first; a new panel type needs no entry to pass, and gets one when it ships. The objects
// every registered type's factory makes hold a pin of the registered direction and datatype
// under every registered index. The controls that offer features, which no registered type
// makes alone, are swept with hostile values like the registered types
// (tests/support/panel_sweep.h); a new one is added to both lists of them below.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/cug.h"
#include "core/module_registry.h"
#include "core/visual_ob_flags.h"
#include "gui/bmp_ctrl2.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/text_label2.h"
#include "gui/value_controls.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_sweep.h"
#include "tests/support/panel_test_bench.h"

namespace {

// Names, metadata and types are compared as UTF-8 `std::string`, so the expected lists can be
// plain literals and a failed comparison prints readable text.
std::string narrow(CStringView t) { return text::to_utf8(CString(t)); }

// A datatype without a case here still gets a line of its own with its number in it, so it can't
// be mistaken for a listed one. DT_ENUM and DT_INT stay apart, as do DT_FLOAT and DT_DOUBLE.
std::string datatype_name(int32_t d) {
  switch (d) {
    case DT_ENUM: return "enum";
    case DT_STRING: return "text";
    case DT_MIDI: return "midi";
    case DT_DOUBLE: return "double";
    case DT_BOOL: return "bool";
    case DT_VOLTS: return "volts";
    case DT_FLOAT: return "float";
    case DT_INT: return "int";
    case DT_BLOB: return "blob";
    default: return "datatype " + std::to_string(d);
  }
}

// Writes one line per feature, in index order, and checks the lookups by name on the way. Parts
// that are empty, zero or null are left out, so their absence is pinned as well: a text control
// with flag 1, no metadata and no flags gives "Text text flag 1 control", and gaining metadata
// would change that line.
std::vector<std::string> feature_lines(has_features& owner) {
  std::vector<std::string> lines;
  FeatureInfo info;
  // The walk ends at the first index `getFeatureInfo` refuses. `info` is made new before each
  // further call, so a field that call leaves unset can't carry over from the feature before and
  // show up in the wrong line.
  for (int32_t i = 0; owner.getFeatureInfo(i, info); ++i, info = FeatureInfo{}) {
    std::string s = narrow(info.name) + " " + datatype_name(info.datatype);
    if (!info.metadata.empty()) s += " [" + narrow(info.metadata) + "]";
    if (info.flag) s += " flag " + std::to_string(info.flag);
    if (info.flags) s += " flags " + std::to_string(info.flags);
    if (info.control) s += " control";
    if (info.variable) s += " variable";
    lines.push_back(s);
    // Found by name as panel code finds it.
    EXPECT_EQ(owner.findControl(info.name), info.control) << s;
    // Both lookups run for each feature, whichever kind it is: a name that offers just a control
    // must give no variable, and the other way round. Two features of one name with different
    // controls would fail here too, since a lookup can return only one of them.
    EXPECT_EQ(owner.findVariable(info.name), info.variable) << s;
  }
  return lines;
}

// Compared character by character, so the spaces before "User 2" and "User 3" are part of what is
// pinned.
constexpr const char* kFonts = "[Normal,Heading 1,Heading 2,Heading 3,User 1, User 2, User 3]";

// `make` returns a new object that the caller must delete; the test does so through a
// `unique_ptr`.
struct FeatureCase {
  const char* control;
  std::function<has_features*()> make;
  std::vector<std::string> features;
};

TEST(ControlDeclarations, FeaturesOfEveryControlThatOffersThem) {
  const std::string style = std::string("Style enum ") + kFonts + " control";
  const std::vector<FeatureCase> cases = {
      {"CMyEdit2", [] { return new CMyEdit2; }, {"Text text flag 1 control", style}},
      {"CMyComboBox2", [] { return new CMyComboBox2; }, {"List enum flag 1 control", style}},
      {"CMyTextLabel2",
       [] { return new CMyTextLabel2; },
       {"Text text flag 1 control", style, "Mode enum [Normal,Read-Only] control",
        "Multiline bool control"}},
      {"CMyTextLabel3",
       [] { return new CMyTextLabel3; },
       {"Text text flag 1 control", style, "Mode enum [Normal,Read-Only] control",
        "Multiline bool control"}},
      {"CMyListEntry", [] { return new CMyListEntry; }, {"List enum flag 1 control", style}},
      {"CMyButton", [] { return new CMyButton(u"B", {}); }, {"Position float control"}},
      {"CMyBmpCtrl2",
       [] { return new CMyBmpCtrl2; },
       {"Animation Position float flag 1 control", "Filename text [bmp] control",
        "Mouse Down bool variable", "Frame Count int flag 1 variable"}},
  };
  // A fresh control for each case, so the lines show what its constructor declares and nothing an
  // earlier case has set.
  for (const FeatureCase& c : cases) {
    SCOPED_TRACE(c.control);
    PanelScope scope;
    // Declared after the scope and so deleted before it: the control is made and destroyed while
    // the `PanelScope` stands. The tests below that make panel objects keep the same order.
    std::unique_ptr<has_features> control(c.make());
    EXPECT_EQ(feature_lines(*control), c.features);
  }
}

// (ParamMsgMap's "AUTO_ID" is pinned in tests/gui/param_editing_test.cpp.)
TEST(ControlDeclarations, FeaturesOfModules) {
  // The slider's feature has no flags where the other two have 256, so its line has no flags part.
  for (const auto& [type, feature] : std::vector<std::pair<const char16_t*, std::string>>{
           {u"Oscillator", "Short Name text flags 256 variable"},
           {u"List Entry", "Short Name text flags 256 variable"},
           {u"Slider", "Short Name text variable"}}) {
    SCOPED_TRACE(narrow(type));
    Module_Info* info = ModuleRegistry::instance().find(type);
    ASSERT_TRUE(info);
    std::unique_ptr<CDocOb> module(info->CreateDocOb());
    // `CreateDocOb` gives a `CDocOb`, and the features are reached by a cast across to
    // `has_features`. `module` stays the owner; `owner` is only another view of the same object
    // and must not be deleted.
    auto* owner = dynamic_cast<has_features*>(module.get());
    ASSERT_TRUE(owner);
    // The whole list is compared, so a second feature fails this as surely as a changed one.
    EXPECT_EQ(feature_lines(*owner), std::vector<std::string>{feature});
  }
}

// Writes the pins the registry lists for a type, without making its panel object. The place in the
// result is the pin's index: "Container" gives four lines, and the last, "Ignore Program Change",
// is pin 3.
std::vector<std::string> registered_gui_pins(Module_Info* info) {
  std::vector<std::string> lines;
  // Stops at the first index without a pin, so a pin listed after a gap in the indices would not
  // be seen.
  for (int32_t n = 0; InterfaceObject* p = info->GetGuiPlugAt(n); ++n) {
    std::string s = std::string(p->getDirection() == DR_IN ? "in " : "out ") +
                    datatype_name(p->getDatatype()) + " " + narrow(p->getName());
    // An empty default leaves no part, while a default of "1" shows as "=1". Default and list text
    // come in that order, as in "in text Filename =knob_sm [bmp] flags 0x410".
    if (!p->getDefault().empty()) s += " =" + narrow(p->getDefault());
    if (!p->getExtraText().empty()) s += " [" + narrow(p->getExtraText()) + "]";
    if (p->getFlags()) {
      char hex[24];  // " flags 0x" and up to eight digits
      // Nine characters, at most eight digits and the closing zero make 18, which fits the 24.
      // `%X` takes an unsigned argument, hence the cast.
      std::snprintf(hex, sizeof hex, " flags 0x%X", static_cast<unsigned>(p->getFlags()));
      s += hex;
    }
    lines.push_back(s);
  }
  return lines;
}

TEST(ControlDeclarations, GuiPinsOfEveryRegisteredPanelType) {
  // Keyed by the registered id. The order within each list matters, because a pin's place is its
  // index: putting a new pin between two others moves the ones after it and fails, where one added
  // at the end shows as a single extra line.
  const std::map<std::string, std::vector<std::string>> expected = {
      {"Container",
       {
           "out bool Controls on Parent flags 0x41400",
           "in bool Controls on Module flags 0x2400",
           "in bool Controls on Parent flags 0x1400",
           "in bool Ignore Program Change flags 0x2400",
       }},
      {"Image2",
       {
           "in float Animation Position flags 0x400",
           "in text Filename =knob_sm [bmp] flags 0x410",
           "in text Hint flags 0x400",
           "in text Menu Items flags 0x400",
           "in int Menu Selection flags 0x400",
           "out bool Mouse Down flags 0x500",
           "in bool Mouse Down flags 0x400",
           "in int Frame Count flags 0x500",
           "out int Frame Count flags 0x400",
       }},
      {"ImageJoystick",
       {
           "in float Animation Position flags 0x400",
           "in text Filename =joystick_knob [bmp] flags 0x410",
           "in text Hint flags 0x400",
           "in text Menu Items flags 0x400",
           "in int Menu Selection flags 0x400",
           "out bool Mouse Down flags 0x500",
           "in bool Mouse Down flags 0x400",
           "in int Frame Count flags 0x500",
           "out int Frame Count flags 0x400",
           "in float Position X flags 0x400",
           "in float Position Y flags 0x400",
       }},
      {"ImageTinted",
       {
           "in float Animation Position flags 0x400",
           "in text Filename =knob_sm [bmp] flags 0x410",
           "in text Hint flags 0x400",
           "in text Menu Items flags 0x400",
           "in int Menu Selection flags 0x400",
           "out bool Mouse Down flags 0x500",
           "in bool Mouse Down flags 0x400",
           "in int Frame Count flags 0x500",
           "out int Frame Count flags 0x400",
           "out float Hue flags 0x500",
           "out float Saturation flags 0x500",
           "out float Brightness flags 0x500",
           "in float Hue flags 0x400",
           "in float Saturation =1 flags 0x400",
           "in float Brightness =1 flags 0x400",
       }},
      {"ListEntry3",
       {
           "in int Choice flags 0x400",
           "in text Item List flags 0x400",
           "in text Style =normal flags 0x400",
           "in bool Writeable =1 flags 0x400",
           "in bool Greyed flags 0x400",
           "in text Hint flags 0x400",
           "in text Menu Items flags 0x400",
           "in int Menu Selection flags 0x400",
       }},
      {"Panel Group2",
       {
           "in text Text =Group flags 0x400",
       }},
      {"TW FileDialog",
       {
           "in text File Name flags 0x400",
           "in text File Extension flags 0x400",
           "out bool Trigger flags 0x400",
           "in bool Save Mode flags 0x400",
       }},
      {"TW Patch Automator",
       {
           "in int Program flags 0x200500",
           "in text ProgramName flags 0x200500",
           "out int Program flags 0x500",
           "out text Program Name flags 0x500",
           "in bool I flags 0x500",
           "in bool D flags 0x500",
           "in text ProgramNamesList flags 0x200500",
           "out text Program Names List flags 0x500",
           "out int Channel flags 0x400",
           "out text Channel Item List flags 0x400",
           "in int MidiChannelIn flags 0x200500",
           "out bool Copy Button flags 0x500",
           "out int File Dropdown flags 0x500",
           "in text PatchCommands flags 0x200500",
           "in int PatchCommands flags 0x200500",
           "out text PatchCommands flags 0x500",
       }},
      {"TW Popup Menu",
       {
           "in int Choice flags 0x400",
           "in text Item List flags 0x400",
           "in text Style =normal flags 0x400",
           "in bool Writeable =1 flags 0x400",
           "in bool Greyed flags 0x400",
           "in text Hint flags 0x400",
           "in text Menu Items flags 0x400",
           "in int Menu Selection flags 0x400",
           "in text Heading =Menu flags 0x400",
           "in bool Momentary flags 0x400",
       }},
      {"TextEntry3",
       {
           "in text Text flags 0x400",
           "in text Style =normal flags 0x400",
           "in bool Multiline flags 0x400",
           "in bool Writeable =1 flags 0x400",
           "in bool Greyed flags 0x400",
           "in text Hint flags 0x400",
           "in text Menu Items flags 0x400",
           "in int Menu Selection flags 0x400",
           "out bool Mouse Down flags 0x400",
       }},
  };
  // Holds only types with at least one GUI pin. A type that is expected above but has lost all its
  // pins is therefore missed by the lookup below, just like one that is no longer registered, and
  // the message covers both.
  std::map<std::string, std::vector<std::string>> actual;
  for (const CString& id : tw_test::registered_panel_types()) {
    Module_Info* info = ModuleRegistry::instance().find(id);
    ASSERT_TRUE(info);
    std::vector<std::string> pins = registered_gui_pins(info);
    if (!pins.empty()) actual[narrow(id)] = pins;
  }
  // Each type above is registered with these pins (none gone, none changed); a type registered
  // since may join.
  for (const auto& [type, pins] : expected) {
    const auto registered = actual.find(type);
    // Ends the test, since `registered` can't be read when nothing was found. A difference in the
    // pins themselves lets the loop go on, so one run shows every changed type up to that point.
    ASSERT_NE(registered, actual.end()) << type << " is no registered panel type with GUI pins";
    EXPECT_EQ(registered->second, pins) << type;
  }
}

// What the objects hold agrees with what the registry lists: a pin under every registered
// index, of the registered direction and datatype, and none besides; but for the pins below.
TEST(ControlDeclarations, ObjectsHoldTheRegisteredPins) {
  // A registered pin whose object departs from the registry. With `held` false the object must
  // have no pin under that index; with `held` true it must have one, of the opposite direction.
  // `why` is printed when an entry no longer applies, which is the sign to take it off the list.
  struct Otherwise {
    const char* type;
    int32_t pin;
    bool held;  // held, of another direction
    const char* why;
  };
  const std::vector<Otherwise> otherwise = {
      {"Container", 3, false,
       "the panel group holds pins 0 to 2; \"Ignore Program Change\" is listed for the "
       "connections stored projects make to it"},
      {"TW Patch Automator", 11, true,
       "\"Copy Button\" is declared an output, but the decorator reads it: its object is an "
       "input"},
  };
  for (const CString& id : tw_test::registered_panel_types()) {
    Module_Info* info = ModuleRegistry::instance().find(id);
    // A type without a GUI factory makes no panel object, so there is nothing to compare with its
    // registered pins.
    if (!info->GetGuiFactory()) continue;
    SCOPED_TRACE(narrow(id));
    PanelScope scope;
    std::unique_ptr<CVisualOb> made(info->GetGuiFactory()(info));
    auto* owner = dynamic_cast<HasGuiPins*>(made.get());
    ASSERT_TRUE(owner);
    int32_t n = 0;
    // Counts the pins the object really has under registered indices, which can be fewer than `n`:
    // for "Container" `n` ends at 4 and `held` at 3.
    int32_t held = 0;
    for (; InterfaceObject* p = info->GetGuiPlugAt(n); ++n) {
      IGuiPin* pin = owner->getGuiPin(n);
      const auto other = std::find_if(otherwise.begin(), otherwise.end(), [&](const Otherwise& o) {
        return narrow(id) == o.type && o.pin == n;
      });
      // Adds one for a pin and nothing for null. It stands before the exceptions are handled
      // because a pin held with the other direction counts too: pin 11 of "TW Patch Automator" is
      // one of those in `getGuiPinCount`.
      held += pin != nullptr;
      if (other != otherwise.end()) {
        EXPECT_EQ(pin != nullptr, other->held) << n << ": " << other->why;
        if (pin) {
          // An object's direction is 1 for an output. Pin 11 is registered as an output, so the
          // right side is 1 and the object must answer something else.
          EXPECT_NE(pin->getDirection(), p->getDirection() == DR_OUT ? 1 : 0) << other->why;
        }
        // The pins on the list skip the checks below, so their datatype is not compared.
        continue;
      }
      ASSERT_TRUE(pin) << n;
      EXPECT_EQ(pin->getDirection(), p->getDirection() == DR_OUT ? 1 : 0) << n;
      // An enum is registered as DT_ENUM, but the object's pin carries its value as DT_INT. Every
      // other datatype must be the same on both sides.
      const int32_t datatype = p->getDatatype() == DT_ENUM ? DT_INT : p->getDatatype();
      EXPECT_EQ(pin->getDatatype(), datatype) << n;
    }
    // Catches pins the registry doesn't list. The loop asks only for registered indices, so an
    // extra pin after the last of them would go unseen but for this count.
    EXPECT_EQ(owner->getGuiPinCount(), held);
  }
}

// The panel object of every registered panel type is a sub-control and sets kSubControlFlags
// (core/visual_ob_flags.h) when it is made: sizable and filling its place, owned by its parent,
// focusable, with a tool tip; but for the types below, which lay out otherwise.
TEST(ControlDeclarations, RegisteredPanelObjectsAreSubControls) {
  // The text says why the type differs and is printed when it stops doing so. Only registered
  // types are looked up here, so an entry for a type that isn't registered is never checked.
  const std::map<std::string, const char*> otherwise = {
      {"Container", "a group that sizes itself to the controls it holds"},
      {"Image2", "an image of the skin's size that takes no keyboard focus"},
      {"ImageJoystick", "an image control that takes no keyboard focus"},
      {"ImageTinted", "an image of the skin's size that takes no keyboard focus"},
      {"Panel Group2", "a frame around other controls that takes no keyboard focus"},
      {"TW Patch Automator", "decorates the program's name; it takes no place of its own"},
      {"TW Que Monitor", "a display of a fixed size, centred, that takes no keyboard focus"},
  };
  for (const CString& id : tw_test::registered_panel_types()) {
    Module_Info* info = ModuleRegistry::instance().find(id);
    if (!info->GetGuiFactory()) continue;
    const std::string name = narrow(id);
    PanelScope scope;
    std::unique_ptr<CVisualOb> made(info->GetGuiFactory()(info));
    // The whole mask must be set. Testing for a nonzero result would pass an object that has just
    // one of the flags.
    const bool sub = (made->GetFlags() & kSubControlFlags) == kSubControlFlags;
    if (const auto other = otherwise.find(name); other != otherwise.end()) {
      // The list is checked in both directions: a listed type that now sets all the flags fails as
      // well, so no entry can stay after its reason is gone.
      EXPECT_FALSE(sub) << name << " sets kSubControlFlags now: take it off the list ("
                        << other->second << ")";
    } else {
      EXPECT_TRUE(sub) << name << ": its constructor leaves out kSubControlFlags (flags 0x"
                       << std::hex << made->GetFlags() << ")";
    }
  }
}

// An `IGuiPin` is asked only for its direction and datatype here, so the lines have no names and a
// pin is known by its index alone.
TEST(ControlDeclarations, GuiPinsOfTheListEditor) {
  CMyComboBox3 combo;
  std::vector<std::string> pins;
  for (int32_t n = 0; n < combo.getGuiPinCount(); ++n) {
    IGuiPin* p = combo.getGuiPin(n);
    // Ends the test before a null pin is used: each index below the count must have a pin.
    ASSERT_TRUE(p) << n;
    pins.push_back((p->getDirection() ? "out " : "in ") + datatype_name(p->getDatatype()));
  }
  EXPECT_EQ(pins, (std::vector<std::string>{"in int", "in text", "in text"}));
}

// The controls that offer features and that no registered type makes alone, each on a panel
// with its features bound to variables of their own, fed every kind of hostile value and used.
TEST(ControlDeclarations, FeatureControlsKeepTheRulesWithHostileValues) {
  use_test_fonts();
  // The same seven classes as in the feature cases above, but made as `CVisualOb`, since here they
  // are placed on a panel instead of only being asked for their features.
  const std::vector<std::pair<const char*, std::function<CVisualOb*()>>> controls = {
      {"CMyEdit2", [] { return new CMyEdit2; }},
      {"CMyComboBox2", [] { return new CMyComboBox2; }},
      {"CMyTextLabel2", [] { return new CMyTextLabel2; }},
      {"CMyTextLabel3", [] { return new CMyTextLabel3; }},
      {"CMyListEntry", [] { return new CMyListEntry; }},
      {"CMyButton", [] { return new CMyButton(u"Press", {}); }},
      {"CMyBmpCtrl2", [] { return new CMyBmpCtrl2; }},
  };
  for (const auto& [name, make] : controls) {
    SCOPED_TRACE(name);
    // A bench for each control, so what the hostile values leave behind in one sweep can't reach
    // the next.
    PanelTestBench bench({0, 0, 240, 120});
    auto* group = bench.add(new guitest::Group, {0, 0, 240, 120});
    // The control goes inside the group, not straight onto the bench, so it is swept as the child
    // of a container. The test keeps plain pointers and deletes neither.
    CVisualOb* control = bench.add(make(), {20, 20, 180, 60}, group);
    // An empty result means no rule was broken. Otherwise all the findings for this control are
    // printed together, and the loop goes on to the next one.
    const auto findings = tw_test::sweep_panel_object(bench, control, name);
    EXPECT_TRUE(findings.empty()) << tw_test::describe(findings);
  }
}

}  // namespace
