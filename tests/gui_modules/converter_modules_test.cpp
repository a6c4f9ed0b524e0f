// The non-visual converter and stepping modules played as small patches: each is loaded from a
// stored project with its neighbours, a value is set on the neighbour's variable (as the
// neighbour's own widget would) and what arrives at the other end is read back.

#include <gtest/gtest.h>

#include <optional>

#include "gui_modules/gui_pin_module.h"
#include "gui_modules/ui_bools_to_enum.h"
#include "gui_modules/ui_control2.h"
#include "gui_modules/ui_enum_to_bools.h"
#include "gui_modules/ui_incrementor.h"
#include "gui_modules/ui_incrementor2.h"
#include "tests/gui_modules/control_module_fixtures.h"
#include "tests/support/objmodel_fakes.h"

using namespace gui_pin_types;

namespace {

// A project written by `build` into the container "Synth" and loaded.
struct Patch {
  // The loaded project is built on this document. Members are destroyed in reverse order, so it
  // has to stay declared before the project in order to outlive it.
  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  // The modules that build receives belong to the local builder, which goes away when this
  // constructor returns. The project is serialised to bytes and loaded again, so a test must look
  // its modules up by title afterwards and not keep pointers from inside build.
  explicit Patch(const std::function<void(tw_test::ContainerBuilder&)>& build) {
    tw_test::ProjectBuilder b;
    build(b.container(u"Synth"));
    project = tw_test::load_project(b.bytes(), doc);
  }
  // Null when the title finds no module, and also when the module found is not a GuiPinModule, so
  // a check for null covers both cases.
  GuiPinModule* module(CStringView title) {
    return dynamic_cast<GuiPinModule*>(ctltest::module_titled(project, title));
  }
  // V has to be the variable type the pin really has. A missing module gives null here instead of
  // a crash, and the tests check their pointers with ASSERT_TRUE before the first use.
  template <class V>
  V* var(CStringView title, int32_t pin) {
    GuiPinModule* m = module(title);
    return m ? m->pinVariable<V>(pin) : nullptr;
  }
};

// Each converter of a registry type loads as its own document class.
TEST(ConverterModules, StoredProjectsLoadEachAsItsDocumentClass) {
  // Each string serves twice, as the type to create and as the title to find it by after loading.
  const char16_t* ids[] = {u"UiAnimationScaleDb",
                           u"Bool Splitter",
                           u"Bools to List",
                           u"List To Bools",
                           u"Sdk2 Enum To IntText",
                           u"Sdk2 IntText to Enum",
                           u"Text To Float",
                           u"UiFloatScaler",
                           u"PatchMemListIn_B",
                           u"Increment",
                           u"Increment2"};
  Patch p([&](tw_test::ContainerBuilder& c) {
    for (const char16_t* id : ids) c.module(id, id);
    // This module is stored under the type "Button" but made by the given creation function, so
    // the check at the end shows that the stored class decides what is loaded, not just the type.
    c.moduleOfClass(u"Button", &create_ui_control2, u"Legacy");
  });
  for (const char16_t* id : ids) {
    GuiPinModule* m = p.module(id);
    ASSERT_NE(m, nullptr) << text::to_utf8(id);
    // A class without a runtime class of its own would still report the base's name here, although
    // the cast in module() had succeeded. The std::string on the right makes this a comparison of
    // characters, not of pointers.
    EXPECT_NE(m->GetRuntimeClass()->m_className, std::string("CUG")) << text::to_utf8(id);
  }
  EXPECT_NE(dynamic_cast<ui_control2*>(ctltest::module_titled(p.project, u"Legacy")), nullptr);
}

// The scale is not one straight line. From -8.75 to -3 dB the samples rise by 0.05 per dB (-6
// gives 0.25, 3 dB more gives 0.4), but the last 3 dB up to 0 add 0.3. At -20 and below the
// position rests at 0, and 10 dB reaches 1.
TEST(ConverterModules, DecibelsBecomeAnAnimationPosition) {
  // "Value Out" of a float scaler stands for a meter's level output.
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* level = c.module(u"UiFloatScaler", u"Level");
    CUG* scale = c.module(u"UiAnimationScaleDb", u"Scale");
    c.connect(level, u"Value Out", scale, u"Db");
  });
  auto* level = p.var<FloatVar>(u"Level", 0);
  auto* position = p.var<FloatVar>(u"Scale", 0);
  ASSERT_TRUE(level && position);
  const struct {
    float db, position;
  } cases[] = {{0.0f, 0.7f},  {-6.0f, 0.25f},    {-30.0f, 0.0f}, {10.0f, 1.0f},
               {-3.0f, 0.4f}, {-8.75f, 0.1125f}, {-20.0f, 0.0f}};
  for (const auto& k : cases) {
    // The new level crosses the connection within this call, so the position can be read on the
    // next line without running a message loop.
    level->setValue(k.db);
    EXPECT_NEAR(position->getValue(), k.position, 1e-5) << k.db << " dB";
  }
}

// Outward the scaler computes (in - Add) / Multiply, and back inward out * Multiply + Add. With
// Multiply 0.1 and Add 1, an input of 3 gives 2 / 0.1 = 20, and an output of 5 gives 0.5 + 1 =
// 1.5.
TEST(ConverterModules, FloatScalerScalesBothWaysAndAZeroFactorPassesNothingInward) {
  // The float scaler's "Value In" follows the "Animation Position" variable of a db scaler.
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* source = c.module(u"UiAnimationScaleDb", u"Source");
    CUG* scaler = c.module(u"UiFloatScaler", u"Scaler");
    c.connect(source, u"Animation Position", scaler, u"Value In");
  });
  auto* in = p.var<FloatVar>(u"Source", 0);
  auto* out = p.var<FloatVar>(u"Scaler", 0);
  auto* multiply = p.var<FloatVar>(u"Scaler", 1);
  auto* add = p.var<FloatVar>(u"Scaler", 2);
  ASSERT_TRUE(in && out && multiply && add);
  EXPECT_FLOAT_EQ(multiply->getValue(), 0.1f) << "a new scaler multiplies by 0.1";
  add->setValue(1.0f);
  in->setValue(3.0f);
  EXPECT_FLOAT_EQ(out->getValue(), 20.0f);
  out->setValue(5.0f);
  EXPECT_FLOAT_EQ(in->getValue(), 1.5f);

  // A factor of 0 would divide by zero on the way out, so that direction stops and the output
  // keeps the 5 written last. The way back needs no division: 9 * 0 + 1 = 1.
  multiply->setValue(0.0f);
  in->setValue(7.0f);
  EXPECT_FLOAT_EQ(out->getValue(), 5.0f) << "nothing passes from Value In";
  out->setValue(9.0f);
  EXPECT_FLOAT_EQ(in->getValue(), 1.0f) << "Value Out still passes back, as Add";
}

TEST(ConverterModules, BoolsToListMakesOnePinPerEntryAndSwitchesTheList) {
  // The list variable is the "Value (List)" of an "Sdk2 IntText to Enum".
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* list = c.module(u"Sdk2 IntText to Enum", u"List");
    CUG* bools = c.module(u"Bools to List", u"Bools");
    c.connect(list, u"Value (List)", bools, u"Value");
  });
  auto* list = p.var<EnumVar>(u"List", 2);
  GuiPinModule* bools = p.module(u"Bools");
  ASSERT_TRUE(list && bools);
  // The entries are changed on the live variable after loading, so the module has to rebuild its
  // pins from a change of metadata alone, while the value stays as it is.
  list->getMetaData().setEnumList(u"Lo=0,Mid=5,Hi=9");
  // Plug 0 is "Value" and the three entries follow it, so entry n sits on plug n + 1.
  ASSERT_EQ(bools->GetPlugCount(), 4);
  EXPECT_EQ(bools->GetPlug(1)->getName(), u"Lo");
  EXPECT_EQ(bools->GetPlug(2)->getName(), u"Mid");
  EXPECT_EQ(bools->GetPlug(3)->getName(), u"Hi");

  bools->pinVariable<BoolVar>(1)->setValue(true);
  EXPECT_EQ(list->getValue(), 0);
  // The pin writes its entry's number, 5, and not its position, 1. The changed value then comes
  // back to the pins and switches "Lo" off, which keeps at most one of them on.
  bools->pinVariable<BoolVar>(2)->setValue(true);
  EXPECT_EQ(list->getValue(), 5) << "the second entry's value";
  EXPECT_FALSE(bools->pinVariable<BoolVar>(1)->getValue());
  EXPECT_TRUE(bools->pinVariable<BoolVar>(2)->getValue());
  EXPECT_FALSE(bools->pinVariable<BoolVar>(3)->getValue());
  // Only switching on writes to the list. After this the list still holds 5 although no pin is on,
  // so the pins alone do not tell the current value.
  bools->pinVariable<BoolVar>(2)->setValue(false);
  EXPECT_EQ(list->getValue(), 5) << "switching off changes nothing";

  list->setValue(9);
  EXPECT_TRUE(bools->pinVariable<BoolVar>(3)->getValue()) << "the list's value switches its pin";

  // A shorter list drops the unconnected pins at the end and keeps one spare.
  list->getMetaData().setEnumList(u"One");
  // The three plugs are "Value", "One" and the spare.
  ASSERT_EQ(bools->GetPlugCount(), 3);
  EXPECT_EQ(bools->GetPlug(1)->getName(), u"One");
}

TEST(ConverterModules, BoolsToListPinsComeBackWithAStoredProject) {
  // The list's entries come from a stored text ("Text" of a "Text To Float") through the list
  // holder's "Item List"; the loaded module has its pins, named and working.
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* text = c.module(u"Text To Float", u"Entries");
    c.set(text, u"Text", u"Lo,Mid,Hi");
    CUG* list = c.module(u"Sdk2 IntText to Enum", u"List");
    // Only "Item List" and "Value" are connected in the stored project. The entries have to travel
    // over both connections during loading before the last module can name its pins.
    c.connect(text, u"Text", list, u"Item List");
    CUG* bools = c.module(u"Bools to List", u"Bools");
    c.connect(list, u"Value (List)", bools, u"Value");
  });
  GuiPinModule* bools = p.module(u"Bools");
  ASSERT_NE(bools, nullptr);
  ASSERT_EQ(bools->GetPlugCount(), 4);
  EXPECT_EQ(bools->GetPlug(3)->getName(), u"Hi");
  bools->pinVariable<BoolVar>(3)->setValue(true);
  // Entries without a number count up from 0, so "Hi", the third, has the value 2.
  EXPECT_EQ(p.var<EnumVar>(u"List", 2)->getValue(), 2);
}

TEST(ConverterModules, ListToBoolsSwitchesThePinOfTheValue) {
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* bools = c.module(u"List To Bools", u"Bools");
    for (const char16_t* t : {u"A", u"B", u"C"}) {
      CUG* s = c.module(u"Bool Splitter", t);
      // The same name works three times because each connection uses up the spare pin and a new
      // one takes its place. The order of connecting therefore fixes the positions: A is 0, B is 1
      // and C is 2.
      c.connect(s, u"In", bools, u"Spare");
    }
  });
  auto* value = p.var<EnumVar>(u"Bools", 0);
  auto* a = p.var<BoolVar>(u"A", 0);
  auto* b = p.var<BoolVar>(u"B", 0);
  auto* c = p.var<BoolVar>(u"C", 0);
  ASSERT_TRUE(value && a && b && c);
  value->setValue(1);
  EXPECT_FALSE(a->getValue());
  EXPECT_TRUE(b->getValue());
  value->setValue(2);
  EXPECT_FALSE(b->getValue()) << "the pin on before goes off";
  EXPECT_TRUE(c->getValue());
  // No pin stands for -1, so C stays on from the step before. A value without a pin does not clear
  // the others.
  value->setValue(-1);
  EXPECT_TRUE(c->getValue()) << "-1 changes no pin";
  EXPECT_FALSE(a->getValue());
  // Position 3 is the spare left after three connections. It exists as a pin but is not counted as
  // a choice.
  value->setValue(3);
  EXPECT_TRUE(c->getValue()) << "the unconnected spare is no choice";

  // The value stands at 3 from the step above, so the 0 read below cannot be left over from an
  // earlier setting.
  c->setValue(false);
  a->setValue(true);
  EXPECT_EQ(value->getValue(), 0) << "a pin switched on sets the value to its position";
}

// Number and entries leave "Split" on two separate pins and are put together again in "Join", so
// both have to arrive for the joined list to equal the first one. The entries travel as plain
// text, with their "=3" and "=4" unchanged.
TEST(ConverterModules, ListConvertersPassNumberAndEntries) {
  // list holder -> number and entries -> list holder again.
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* list = c.module(u"Sdk2 IntText to Enum", u"List");
    CUG* split = c.module(u"Sdk2 Enum To IntText", u"Split");
    CUG* join = c.module(u"Sdk2 IntText to Enum", u"Join");
    c.connect(list, u"Value (List)", split, u"Value (List)");
    c.connect(split, u"Choice", join, u"Choice");
    c.connect(split, u"Item List", join, u"Item List");
  });
  auto* list = p.var<EnumVar>(u"List", 2);
  auto* joined = p.var<EnumVar>(u"Join", 2);
  ASSERT_TRUE(list && joined);
  list->getMetaData().setEnumList(u"x=3,y=4");
  list->setValue(4);
  EXPECT_EQ(p.var<IntVar>(u"Split", 1)->getValue(), 4);
  EXPECT_EQ(p.var<TextVar>(u"Split", 2)->getValue(), u"x=3,y=4");
  EXPECT_EQ(joined->getValue(), 4);
  EXPECT_EQ(joined->getMetaData().getEnumList(), u"x=3,y=4");
  // The way back runs from Join's list to its "Choice", then to Split's "Choice", and from there
  // to the first list.
  joined->setValue(3);
  EXPECT_EQ(list->getValue(), 3) << "a new number travels back to the list";
}

TEST(ConverterModules, TextToFloatWritesAndReadsTheNumber) {
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* source = c.module(u"UiAnimationScaleDb", u"Source");
    CUG* text = c.module(u"Text To Float", u"Text");
    // The number is read and written on the neighbour's variable, so each check of it also covers
    // the connection to "Value".
    c.connect(source, u"Animation Position", text, u"Value");
  });
  auto* number = p.var<FloatVar>(u"Source", 0);
  auto* text = p.var<TextVar>(u"Text", 1);
  auto* decimals = p.var<EnumVar>(u"Text", 2);
  ASSERT_TRUE(number && text && decimals);
  EXPECT_EQ(decimals->getValue(), -1);
  // Counting goes on from the -1 given to "<auto>", so the entry named 0 has the value 0, and a
  // value of n from 0 up means n decimals.
  EXPECT_EQ(decimals->getMetaData().getEnumList(), u"<auto>=-1,0,1,2,3,4,5,6,7,8,9,10");
  text->setValue(u"3.25");
  EXPECT_FLOAT_EQ(number->getValue(), 3.25f);
  // The decimals are set before the number, so the text checked next is written from 2.5 with one
  // decimal already in force.
  decimals->setValue(1);
  number->setValue(2.5f);
  EXPECT_EQ(text->getValue(), u"2.5");
  decimals->setValue(3);
  EXPECT_EQ(text->getValue(), u"2.500") << "new decimals rewrite the text";
}

// Stepping through A (0), B (1), C (2): both stepping modules, one table.
TEST(SteppingModules, StepThroughTheListOnRelease) {
  // Start and expected are values, not positions: from 20 in "A=10,B=20,C=30" a step up gives 30.
  // A start that is no entry, such as 7, goes to the first entry on the way up and to the last on
  // the way down, even without wrapping. An empty list leaves the value alone.
  struct Case {
    const char16_t* list;
    int start;
    bool up, wrap;
    int expected;
  } cases[] = {
      {u"A,B,C", 1, true, false, 2},  {u"A,B,C", 1, false, false, 0},
      {u"A,B,C", 2, true, false, 2},  {u"A,B,C", 2, true, true, 0},
      {u"A,B,C", 0, false, false, 0}, {u"A,B,C", 0, false, true, 2},
      {u"A,B,C", 7, true, false, 0},  {u"A,B,C", 7, false, false, 2},
      {u"", 5, true, true, 5},        {u"A=10,B=20,C=30", 20, true, false, 30},
  };
  Patch p([](tw_test::ContainerBuilder& c) {
    CUG* list = c.module(u"Sdk2 IntText to Enum", u"List");
    // "Increment" is triggered through two splitters connected to it, while "Increment2" is
    // triggered on its own pins. Each has its own list, so that a step of one cannot move the
    // value of the other.
    CUG* inc = c.module(u"Increment", u"Inc");
    CUG* up = c.module(u"Bool Splitter", u"Up");
    CUG* down = c.module(u"Bool Splitter", u"Down");
    c.connect(list, u"Value (List)", inc, u"Value");
    c.connect(up, u"In", inc, u"Increment");
    c.connect(down, u"In", inc, u"Decrement");
    CUG* list2 = c.module(u"Sdk2 IntText to Enum", u"List2");
    CUG* inc2 = c.module(u"Increment2", u"Inc2");
    c.connect(list2, u"Value (List)", inc2, u"Value");
  });
  auto* up = p.var<BoolVar>(u"Up", 0);
  auto* down = p.var<BoolVar>(u"Down", 0);
  ASSERT_TRUE(up && down);
  for (const Case& k : cases) {
    for (const char16_t* lt : {u"List", u"List2"}) {
      const bool second = CStringView(lt) == u"List2";
      auto* list = p.var<EnumVar>(lt, 2);
      ASSERT_NE(list, nullptr);
      // The list and the start value are both set anew for each case, because the variables still
      // hold what the case before left there.
      list->getMetaData().setEnumList(k.list);
      list->setValue(static_cast<short>(k.start));
      BoolVar* trigger;
      if (second) {
        p.var<BoolVar>(u"Inc2", ui_incrementor2::kWrap)->setValue(k.wrap);
        trigger = p.var<BoolVar>(u"Inc2",
                                 k.up ? ui_incrementor2::kIncrement : ui_incrementor2::kDecrement);
      } else {
        p.var<BoolVar>(u"Inc", ui_incrementor::kWrap)->setValue(k.wrap);
        trigger = k.up ? up : down;
      }
      // The step comes when the trigger goes from true to false. Each round ends with the trigger
      // at false, so the next press is a real change again.
      trigger->setValue(true);
      EXPECT_EQ(list->getValue(), k.start) << "a press alone changes nothing";
      trigger->setValue(false);
      EXPECT_EQ(list->getValue(), k.expected)
          << text::to_utf8(lt) << " list " << text::to_utf8(k.list) << " from " << k.start
          << (k.up ? " up" : " down") << (k.wrap ? " wrapping" : "");
    }
  }
}

}  // namespace

namespace {

// The legacy control configures itself from its first connection to a pin at the far end.
struct LegacyPatch {
  // The module types, the document and the patch manager are declared before root, so they are
  // still there when root is destroyed.
  objfake::FakeModuleType legacy{u"Legacy"}, target{u"Target"};
  objfake::FakeDocument doc;
  objfake::FakePatchManager patches;
  objfake::FakeContainer root{&objfake::container_type(), &objfake::io_module_type(), u"Main"};
  ui_control2* control = nullptr;
  objfake::FakeModule* sink = nullptr;

  LegacyPatch() {
    // Root gets its document and patch manager before the first child is added, so they are in
    // place when the children are set up.
    root.document = &doc;
    root.patchManager = &patches;
    legacy.addPin(0, u"Value", DR_OUT, DT_FLOAT);
    legacy.addPin(1, u"Choice", DR_OUT, DT_ENUM);
    legacy.addPin(2, u"MIDI Out", DR_OUT, DT_MIDI);
    legacy.addPin(3, u"Ignore Program Change", DR_IN, DT_BOOL, 0, u"0");
    // This pin carries the two things the control takes over: the flag that turns into "Ignore
    // Program Change", and the four numbers that become its range. "File" below has neither and
    // offers a file extension instead.
    target.addPin(0, u"Cutoff", DR_IN, DT_FLOAT, PF_IGNORE_PATCH_CHANGE, u"2.5", u"5,-5,5,-5");
    target.addPin(1, u"File", DR_IN, DT_STRING, PF_FILENAME, u"a.wav", u"wav");
    target.addPin(2, u"MIDI In", DR_IN, DT_MIDI);
    target.addPin(3, u"Mode", DR_IN, DT_ENUM, 0, u"1", u"x,y");
    // Both modules are added to root before their Setup, and both are set up before a test
    // connects them.
    control = new ui_control2(&legacy);
    root.AddChild(control);
    control->Setup(false);
    sink = new objfake::FakeModule(&target, u"Sink");
    root.AddChild(sink);
    sink->Setup(false);
  }
  IPlug* pin(CStringView name) { return control->GetPlugByName(CString(name)); }
  // The mode is kept as the pin's default text, so it is read as "0" or "1" and not as a bool.
  CString ignoreProgramChange() { return pin(u"Ignore Program Change")->getDefault(); }
};

TEST(LegacyControl, TakesRangeTextAndProgramModeFromItsFirstConnection) {
  {
    LegacyPatch p;
    p.root.Connect(p.pin(u"Value"), p.sink->plugNamed(u"Cutoff"));
    EXPECT_EQ(p.control->GetRange(), PinRange(5, -5, 5, -5));
    EXPECT_EQ(p.control->GetText(), u"") << "a number has no file extension";
    EXPECT_EQ(p.ignoreProgramChange(), u"1") << "the far pin ignores program changes";
    // A second connection of the same output changes nothing.
    p.root.Connect(p.pin(u"Value"), p.sink->plugNamed(u"File"));
    EXPECT_EQ(p.control->GetText(), u"");
    EXPECT_EQ(p.control->GetRange(), PinRange(5, -5, 5, -5));
  }
  {
    // Only the first connection configures the output, so "File" needs a new patch to show its own
    // effect. It lacks the program change flag, hence the mode stays "0".
    LegacyPatch p;
    p.root.Connect(p.pin(u"Value"), p.sink->plugNamed(u"File"));
    EXPECT_EQ(p.control->GetText(), u"wav");
    EXPECT_EQ(p.ignoreProgramChange(), u"0");
  }
  {
    // A list output keeps its range; a MIDI output configures nothing.
    LegacyPatch p;
    // "Mode" has the list text "x,y", which must not be taken for a range, so the default range
    // remains.
    p.root.Connect(p.pin(u"Choice"), p.sink->plugNamed(u"Mode"));
    EXPECT_EQ(p.control->GetRange(), PinRange());
    p.root.Connect(p.pin(u"MIDI Out"), p.sink->plugNamed(u"MIDI In"));
    EXPECT_EQ(p.control->GetRange(), PinRange());
    EXPECT_EQ(p.ignoreProgramChange(), u"0");
  }
}

}  // namespace
