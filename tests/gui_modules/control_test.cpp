// The control module base: its value as text both ways, how many values it stores and which
// one is current, its panel placement, the plugs that refresh the panel, its archive form and
// its end.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/gui_pin.h"
#include "core/notifier.h"
#include "gui_modules/control.h"
#include "patch/param_watcher.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/patch_fakes.h"

namespace {

// A control module that keeps one double and logs the value operations.
class ValueControl : public CControl {
 public:
  using CControl::CControl;
  // The setters only log and leave `value` as it was, so a test sees which setter the base chose,
  // with which index and number. `std::to_string` writes a double with six decimals, hence "double
  // -1 2.500000".
  void SetValueInt(int32_t index, int32_t v) override {
    log.push_back("int " + std::to_string(index) + " " + std::to_string(v));
  }
  void SetValueDouble(int32_t index, double v) override {
    log.push_back("double " + std::to_string(index) + " " + std::to_string(v));
  }
  // The index is ignored: every program reads the same value.
  double GetValueDouble(int32_t) override { return value; }
  int32_t GetValueInt(int32_t) override { return static_cast<int32_t>(value); }
  double value = 0;
  std::vector<std::string> log;
};

// Logs "<code> <data>" of what it hears.
class Listener : public Notifiable {
 public:
  // Code and data go into one string, so a single comparison pins both, along with the number and
  // order of the notices.
  void onNotify(Notifier*, int32_t code, intptr_t data) override {
    heard.push_back(std::to_string(code) + " " + std::to_string(data));
  }
  std::vector<std::string> heard;
};

// The size is judged without the sign, and a limit belongs to the finer format: -8 gives "-8.00",
// 10 still has two decimals and 100 still has one, while -500 has none. A datatype the base can't
// show gives a fixed text and no error.
TEST(ControlModule, ValueAsText) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    int32_t datatype;
    double value;
    const char16_t* text;
  } cases[] = {
      // The host's display format: two decimals up to 10, one up to 100, none above, four
      // below 0.1, and "0.0" for zero.
      {DT_DOUBLE, 0.5, u"0.50"},
      {DT_DOUBLE, 0.0, u"0.0"},
      {DT_DOUBLE, 10.0, u"10.00"},
      {DT_DOUBLE, -8.0, u"-8.00"},
      {DT_DOUBLE, 12.5, u"12.5"},
      {DT_FLOAT, 100.0, u"100.0"},
      {DT_FLOAT, -500.0, u"-500"},
      {DT_DOUBLE, 0.05, u"0.0500"},
      {DT_DOUBLE, nan, u"nan"},
      {DT_ENUM, 42.0, u"42"},
      {DT_STRING, 1.0, u"UnSupported Datatype"},
      {DT_INT, 1.0, u"UnSupported Datatype"},
  };
  for (const auto& c : cases) {
    ValueControl control(nullptr);
    control.SetDatatype(c.datatype);
    control.value = c.value;
    EXPECT_EQ(control.getValueText(), c.text) << c.datatype << " " << c.value;
    EXPECT_EQ(control.getDatatype(), c.datatype);
  }
  ValueControl fresh(nullptr);
  // What a control has before anything is set: a double, with room for 128 values.
  EXPECT_EQ(fresh.getDatatype(), DT_DOUBLE);
  EXPECT_EQ(fresh.GetValueCount(), 128);
}

// The number at the start is read and the rest ignored, so "7abc" sets 7. Text without a number
// still sets 0 and is not refused. The setter is called with index -1, and for DT_STRING no setter
// is called at all.
TEST(ControlModule, TextToValue) {
  const struct {
    int32_t datatype;
    const char16_t* text;
    std::vector<std::string> log;
  } cases[] = {
      {DT_ENUM, u"7abc", {"int -1 7"}},
      {DT_ENUM, u"abc", {"int -1 0"}},
      {DT_DOUBLE, u"2.5x", {"double -1 2.500000"}},
      {DT_FLOAT, u"-1e2", {"double -1 -100.000000"}},
      {DT_STRING, u"5", {}},
  };
  for (const auto& c : cases) {
    ValueControl control(nullptr);
    control.SetDatatype(c.datatype);
    control.setValueText(c.text);
    EXPECT_EQ(control.log, c.log) << c.datatype;
  }
}

// Control modules in a container whose patch manager is at program 5.
class ControlInWorld : public ::testing::Test {
 protected:
  // Any program but 0 would do: a control that follows programs then reports index 5, which can't
  // be confused with the 0 of one that doesn't.
  ControlInWorld() { world.manager->SetProgram(5); }
  // A control of `type`, added to the root (which owns it).
  ValueControl* add(objfake::FakeModuleType& type) {
    auto* c = new ValueControl(&type);
    world.root->AddChild(c);
    world.document.registry.addWithNewHandle(c);
    return c;
  }
  // Declared before `world`, so they are destroyed after it: the controls that the root owns were
  // built on these types and go first.
  objfake::FakeModuleType plain{u"Plain"}, ignoring{u"Ignoring"}, single{u"Single"};
  patchfake::PatchWorld world;
};

// The plug "Ignore Program Change" decides: set to 0 the control stores 128 values and follows the
// programs, set to 1 it stores one, and without the plug it stores one as well.
TEST_F(ControlInWorld, StoredValuesAndTheCurrentOne) {
  ignoring.addPin(0, u"Ignore Program Change", DR_IN, DT_BOOL, 0, u"0");
  single.addPin(0, u"Ignore Program Change", DR_IN, DT_BOOL, 0, u"1");
  ValueControl* a = add(plain);
  EXPECT_EQ(a->GetProgramCount(), 1) << "no plug: one value, whatever the count";
  EXPECT_EQ(a->GetValueIndex(), 0);
  EXPECT_FALSE(a->followsPrograms());
  ValueControl* b = add(ignoring);
  EXPECT_EQ(b->GetProgramCount(), 128);
  EXPECT_EQ(b->GetValueIndex(), 5) << "the parent's current program";
  EXPECT_TRUE(b->followsPrograms());
  ValueControl* c = add(single);
  EXPECT_EQ(c->GetProgramCount(), 1);
  EXPECT_EQ(c->GetValueIndex(), 0);

  // A count of 0 does reach a control without the plug: it then stores nothing, and
  // `ApplyValueText` has no value to set.
  a->SetValueCount(0);
  EXPECT_EQ(a->GetProgramCount(), 0);
  a->ApplyValueText(u"3");
  EXPECT_TRUE(a->log.empty());
  b->ApplyValueText(u"3");
  // One call, for index 0, although the current program is 5 and there are 128 values.
  // `setValueText` passes -1 instead.
  EXPECT_EQ(b->log, (std::vector<std::string>{"double 0 3.000000"}));
  // Without a parent nothing is current but 0.
  ValueControl loose(&ignoring);
  EXPECT_EQ(loose.GetValueIndex(), 0);
}

TEST_F(ControlInWorld, PlacementOnThePanel) {
  ValueControl* c = add(plain);
  Listener doc;
  // The control can be subscribed to as a `CDocOb` and as a `generic_parameter`, so the base must
  // be named. Placement is heard on the document side, panel refreshes on the parameter side.
  c->CDocOb::subscribe(&doc);
  const DocRect r{10, 20, 110, 60};
  c->SetPlacement(kPanelView, DocRect{});
  EXPECT_TRUE(doc.heard.empty()) << "the stored rectangle: nothing";
  c->SetPlacement(kPanelView, r);
  c->SetPlacement(kPanelView, r);
  // Two calls with the same rectangle give one notice: only a real change is told.
  EXPECT_EQ(doc.heard, (std::vector<std::string>{"35 128"}));
  EXPECT_EQ(c->GetPlacement(kPanelView), r);
  EXPECT_EQ(c->GetPlacement(kStructureView), DocRect{}) << "other views: the module's";
  c->SetPlacement(kStructureView, r);
  EXPECT_EQ(c->GetPlacement(kStructureView), r);
  EXPECT_EQ(c->GetPlacement(kPanelView), r);
  // `doc` is gone when the test body ends, while the control lives on until the fixture's world is
  // destroyed, so it must not keep the pointer.
  c->CDocOb::unsubscribe(&doc);
}

TEST_F(ControlInWorld, AppearancePlugsRefreshThePanel) {
  plain.addPin(0, u"hint", DR_IN, DT_STRING, 0, u"lower");
  plain.addPin(1, u"Hint", DR_IN, DT_STRING, 0, u"the hint");
  plain.addPin(2, u"Appearance", DR_IN, DT_ENUM, 0, u"1");
  plain.addPin(3, u"Colour", DR_IN, DT_ENUM, 0, u"1");
  ValueControl* c = add(plain);
  // Plug names are matched with their case: "hint" comes first in the list, yet the text is that
  // of "Hint".
  EXPECT_EQ(c->getHint(), u"the hint");
  Listener panel, parent;
  c->generic_parameter::subscribe(&panel);
  world.root->subscribe(&parent);
  const struct {
    const char16_t* plug;
    bool refreshes;
  } cases[] = {{u"hint", false}, {u"Hint", true}, {u"Appearance", true}, {u"Colour", false}};
  for (const auto& k : cases) {
    panel.heard.clear();
    parent.heard.clear();
    // Called directly, with no change to the plug's value: which plug it is decides the refresh,
    // not what it holds.
    c->OnPlugValueChanged(c->GetPlugByName(k.plug));
    if (k.refreshes) {
      EXPECT_EQ(panel.heard, (std::vector<std::string>{"31 1"}));
      ASSERT_EQ(parent.heard.size(), 1u);
      // Only the code is compared; the data that follows it is left open.
      EXPECT_EQ(parent.heard[0].substr(0, 2), "7 ");
    } else {
      EXPECT_TRUE(panel.heard.empty());
      EXPECT_TRUE(parent.heard.empty());
    }
  }
  // Renaming through the parameter view retitles the module and refreshes; the title pin
  // carries the new name to the panel.
  GuiPinIn<CString> title;
  ASSERT_TRUE(title.attach(&c->NameOut()));
  panel.heard.clear();
  c->setName(u"Knob");
  EXPECT_EQ(c->getName(), u"Knob");
  EXPECT_EQ(title.getValue(), u"Knob");
  EXPECT_EQ(panel.heard, (std::vector<std::string>{"31 1"}));
  // A new value reaches the panel under the same code as a new appearance, with data 0 in place of
  // 1.
  c->NotifyValueWatchers(true);
  EXPECT_EQ(panel.heard.back(), "31 0");
  EXPECT_TRUE(c->GetShowTitleOnPanel());
  world.root->unsubscribe(&parent);
}

// The class name is a parameter because several stored classes share this form. The order of the
// writes is the format: a field added or moved here shifts everything after it.
std::vector<uint8_t> control_bytes(const char* className = "CControl") {
  return objfix::build([className](CArchive& ar) {
    objfix::begin(ar, className);
    objfix::docob_fields(ar, 115800, [&] { objfix::module_type(ar, u"Oscillator"); }, 77, {});
    ar << int32_t(0);  // no pins
    ar.WriteString(u"Knob");
    ar << int16_t(0);
    ar << int32_t(1) << int32_t(2) << int32_t(3) << int32_t(4);       // structure view
    ar << int32_t(10) << int32_t(20) << int32_t(110) << int32_t(60);  // panel
  });
}

TEST(ControlModule, ArchiveForm) {
  {
    objfix::LoadSession s(control_bytes(), 115800);
    auto* c = s.read<CControl>();
    EXPECT_EQ(c->GetTitle(), u"Knob");
    EXPECT_EQ(c->GetPlacement(kPanelView), (DocRect{10, 20, 110, 60}));
    EXPECT_EQ(c->GetPlacement(kStructureView), (DocRect{1, 2, 3, 4}));
    // Nothing left over shows that the reader took exactly the fields written; one field too few
    // would leave bytes for the next object to trip over.
    EXPECT_EQ(s.file.BytesRemaining(), 0u);
  }
  auto cut = control_bytes();
  // Two bytes short, the archive ends inside the last number of the panel rectangle. The load must
  // end with an exception and not give a control with half a rectangle.
  cut.resize(cut.size() - 2);
  objfix::LoadSession s(cut, 115800);
  EXPECT_EQ(objfix::archive_error([&] { s.read<CControl>(); }), CArchiveException::endOfFile);
}

// Stored projects hold the built-in panel controls under classes of their own, in the control
// module's archive form.
TEST(ControlModule, StoredPanelControlsLoadAsTheirClasses) {
  for (const char* name : {"Ctl_Slider", "Ctl_Combo", "Ctl_Text"}) {
    objfix::LoadSession s(control_bytes(name), 115800);
    auto* c = s.read<CControl>();
    ASSERT_NE(c, nullptr) << name;
    // The object is read through its base, so only the runtime class shows that the stored class
    // was made and not a plain `CControl`.
    EXPECT_STREQ(c->GetRuntimeClass()->m_className, name);
    EXPECT_EQ(c->GetTitle(), u"Knob");
    EXPECT_EQ(c->GetPlacement(kPanelView), (DocRect{10, 20, 110, 60}));
    EXPECT_EQ(s.file.BytesRemaining(), 0u);
  }
}

TEST(ControlModule, WatchersHearItGoWhileItIsWhole) {
  class Shown : public ParamWatcher {
   public:
    void onValueChanged() override {
      // `watched()` is null once the control has gone, so it is tested before the value is asked
      // for.
      if (watched()) shown = watched()->getValueText();
    }
    CString shown;
  } watcher;
  {
    ValueControl c(nullptr);
    c.value = 2.5;
    watcher.watch(&c);
    // `watch` shows the value at once; nothing was changed or notified in between.
    EXPECT_EQ(watcher.shown, u"2.50");
  }
  // The control was destroyed at the end of the block while the watcher lives on, and the watcher
  // no longer points to it.
  EXPECT_EQ(watcher.watched(), nullptr);
}

}  // namespace
