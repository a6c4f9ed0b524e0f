// The panel's bindings to patch parameters: parameter watchers, the GUI patch automator (shared
// pins, voices, changes from both sides without echo), the patch-memory mappers of external
// modules' GUI plugs, and a running document whose parameter is bound to a GUI pin.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/gui_array_pin.h"
#include "core/gui_pin.h"
#include "core/gui_pin_values.h"
#include "core/interface_object.h"
#include "patch/gui_patch_automator.h"
#include "patch/param_watcher.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "tests/support/param_test_module.h"
#include "tests/support/patch_fakes.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using patchfake::parameter_info;
using patchfake::PatchWorld;

constexpr uint32_t kPersistent = 0x1000000;
// Added to kPersistent by the tests that give one parameter different values per voice. Without it
// floatParameter makes a parameter whose tests use voice 0 alone.
constexpr uint32_t kPolyphonic = 0x400000;

// Counts the update and disconnect calls of a pin's delegate, keeping the voices.
class Counter final : public GuiPinDelegateBase {
 public:
  // Only a reference to the vector and the bare counter pointer are kept, so both must stay alive
  // for as long as the pin can call this delegate.
  explicit Counter(std::vector<int32_t>& voices, int* disconnects = nullptr)
      : voices_(voices), disconnects_(disconnects) {}
  void onPinUpdate(int32_t voice) override { voices_.push_back(voice); }
  bool onPinDisconnect() override {
    // The counter is optional: most tests leave it null and look only at the voices.
    if (disconnects_) ++*disconnects_;
    return false;
  }

 private:
  std::vector<int32_t>& voices_;
  int* disconnects_;
};

// ---- parameter watchers ----

class Source : public generic_parameter {
 public:
  // Announced from the destructor body, while the Source part still exists, so a watcher that
  // reacts can still call its overrides. The watcher tests rely on this to have the control's
  // pointer cleared before the object is gone.
  ~Source() override { notifyDestroying(); }
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return true; }
  bool isWritable() override { return true; }
  CString getValueText() override { return value; }
  // Stores the text without notifying anyone. The tests change the value and then send the code
  // themselves, so each log entry can be traced to one explicit call.
  void setValueText(const CString& t) override { value = t; }
  CString getName() override { return u"source"; }
  void setName(const CString&) override {}
  int32_t getDatatype() override { return DT_STRING; }
  CString getEnumList() override { return {}; }
  CString getHint() override { return {}; }
  CString getExtraText() override { return {}; }
  bool isFilename() override { return false; }
  CString value = u"first";
};

// Writes each callback into one log, so a test checks the kind, the number and the order of the
// calls with a single comparison.
class Shown : public ParamWatcher {
 public:
  // Reads the parameter watched now, not the one that sent the call. The watched pointer can be
  // null once a parameter has been destroyed, and that case is logged as a dash.
  void onValueChanged() override { log.push_back(watched() ? watched()->getValueText() : u"-"); }
  void onAppearanceChanged() override { log.push_back(u"appearance"); }
  void onWritabilityChanged() override { log.push_back(u"writable"); }
  std::vector<CString> log;
};

TEST(ParamWatcherTest, ShowsAtOnceAndFollowsTheCodes) {
  Source p;
  Shown c;
  c.watch(&p);
  EXPECT_EQ(c.log, (std::vector<CString>{u"first"})) << "the value right after watch";
  p.value = u"second";
  // Arrives as a value change, which makes the control read the text again and log "second".
  p.notifyCleared();
  p.notifyAppearanceChanged();
  p.notify(DN_WRITABILITY_CHANGED);
  // A code with no callback of its own must be ignored, so the expected log ends at the four
  // entries before it.
  p.notify(99);
  EXPECT_EQ(c.log, (std::vector<CString>{u"first", u"second", u"appearance", u"writable"}));
}

TEST(ParamWatcherTest, DestroyedParameterLeavesTheControlWatchingNothing) {
  // Held by pointer so that the test can destroy the control at a chosen moment, after the
  // parameter it watched.
  auto c = std::make_unique<Shown>();
  {
    Source p;
    c->watch(&p);
    c->watch(&p);  // subscribed twice: DN_DESTROYING still ends every subscription
  }
  EXPECT_EQ(c->watched(), nullptr);
  // The destructor must not try to unsubscribe from the parameter, which no longer exists at this
  // point.
  c.reset();  // nothing left to leave

  // An earlier object stays subscribed until it goes; its going leaves the new one watched.
  Shown w;
  Source current;
  {
    Source old;
    w.watch(&old);
    w.watch(&current);
    // Drops the entries that the two watch calls logged at once, so that the next check sees only
    // what the old object sends.
    w.log.clear();
    old.notifyCleared();
    EXPECT_EQ(w.log, (std::vector<CString>{u"first"})) << "the old object still reaches it";
  }
  // The old object was destroyed at the end of the block. Its notice must clear the watched
  // pointer only when it comes from the watched object itself; otherwise the control would lose
  // the current one here.
  EXPECT_EQ(w.watched(), &current);
  EXPECT_EQ(current.subscribers().size(), 1u);
}

// ---- the automator ----

class AutomatorTest : public ::testing::Test {
 protected:
  // The initialisers use world, so it has to be declared before osc and automator. Members are
  // destroyed in reverse, which also lets this automator leave a manager that still exists. It is
  // the fixture's own object, apart from the one the manager hands out.
  AutomatorTest() : osc(world.addModule(u"Osc")), automator(world.manager.get()) {}
  PatchParameterFloat* floatParameter(int32_t id, uint32_t flags = kPersistent) {
    // The downcast holds because the parameter is requested as DT_FLOAT. The text "1" is its
    // default, which the tests then expect as 1.0 in a newly connected pin. An id that already
    // exists for the module would give back the existing parameter.
    return static_cast<PatchParameterFloat*>(
        world.manager->GetOrCreateParameter(osc, parameter_info(id, DT_FLOAT, u"F", u"1", flags)));
  }
  // The FT_VALUE updates the listener heard for the parameter.
  int valueUpdates(PatchParameter_base* p) {
    int n = 0;
    // Each comparison adds 0 or 1, so updates for other fields or other parameters leave the count
    // alone.
    for (const auto& u : world.listener.updates)
      n += u.handle == p->getHandle() && u.field == FT_VALUE;
    return n;
  }
  PatchWorld world;
  objfake::FakeModule* osc;
  GuiPatchAutomator automator;
};

TEST_F(AutomatorTest, ControlsOnOneFieldShareAPinAndFollowEachOther) {
  auto* p = floatParameter(0);
  std::vector<int32_t> aCalls, bCalls;
  GuiPinIn<float> a, b;
  a.addUpdateDelegate(new Counter(aCalls));
  b.addUpdateDelegate(new Counter(bCalls));
  ASSERT_TRUE(automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &a, false));
  // This call names no datatype, while the one above passes DT_FLOAT. Both must end at the same
  // pin, because the handle and field are the same, which is why the count stays at one.
  ASSERT_TRUE(automator.connectControl(p->getHandle(), FT_VALUE, &b, false));
  EXPECT_EQ(automator.pinCount(), 1);
  EXPECT_FLOAT_EQ(a.getValue(), 1.0f) << "filled from the parameter";
  EXPECT_EQ(aCalls.size(), 1u) << "attaching tells the control at once";

  // The panel writes through one control: the parameter takes it once, the other follows, the
  // writer is not called back.
  world.listener.updates.clear();
  aCalls.clear();
  bCalls.clear();
  // The value travels from control a through the shared pin to the parameter, and from there to b.
  // An echo would show up as a second FT_VALUE update or as an entry in aCalls.
  a.setValue(3.0f);
  EXPECT_FLOAT_EQ(p->getValue(), 3.0f);
  EXPECT_EQ(valueUpdates(p), 1);
  EXPECT_FLOAT_EQ(b.getValue(), 3.0f);
  EXPECT_TRUE(aCalls.empty());
  EXPECT_EQ(bCalls.size(), 1u);

  // The parameter changes elsewhere: every control follows.
  const float eight = 8.0f;
  p->setField(FT_VALUE, &eight, 4, 0, -1);
  EXPECT_FLOAT_EQ(a.getValue(), 8.0f);
  EXPECT_FLOAT_EQ(b.getValue(), 8.0f);
  // The list was last cleared before the panel's write, so the two updates are that write and this
  // change. Controls following the parameter must not write it again.
  EXPECT_EQ(valueUpdates(p), 2);
}

TEST_F(AutomatorTest, PolyphonicParameterPerVoiceOrAtVoiceZero) {
  auto* p = floatParameter(0, kPersistent | kPolyphonic);
  // All voices are filled before the pin is connected, so connecting has to read every one of
  // them. Voice 5 holds 2.5 and voice 127 holds 63.5, which makes a mixed-up voice visible.
  for (int32_t voice = 0; voice < 128; ++voice) {
    const float v = 0.5f * voice;
    p->setField(FT_VALUE, &v, 4, voice, -1);
  }
  GuiArrayPin<float, StoragePolicyInput> voices;
  std::vector<int32_t> calls;
  voices.addUpdateDelegate(new Counter(calls));
  ASSERT_TRUE(automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &voices, true));
  // Attaching reports each voice separately, one call for each of the 128.
  EXPECT_EQ(calls.size(), 128u);
  for (int32_t voice : {0, 5, 127}) {
    void* data = nullptr;
    int32_t size = 0;
    // A result of 0 means success. The call hands over a newly allocated block, which the caller
    // must release with free once the value is copied out.
    ASSERT_EQ(voices.getValueRaw(&data, &size, voice), 0);
    float v = 0;
    std::memcpy(&v, data, 4);
    std::free(data);
    EXPECT_FLOAT_EQ(v, 0.5f * voice) << voice;
  }
  GuiPinIn<float> single;
  EXPECT_FALSE(automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &single, false))
      << "a single-value control cannot share the per-voice pin";
  GuiPinIn<float> normalised;  // another field, bound as one value: voice 0
  ASSERT_TRUE(automator.connectPin(p->getHandle(), FT_NORMALIZED, DT_FLOAT, &normalised, false));

  // A voice written on the panel reaches that voice of the parameter; a voice changed on the
  // parameter reaches that voice of the pin only.
  calls.clear();
  const float two = 2.0f;
  // The raw write goes through the array pin itself and does call its delegate, unlike setValue on
  // a single-value control, so 9 is expected in the list below.
  ASSERT_EQ(voices.setValueRaw(&two, 4, 9), 0);
  EXPECT_FLOAT_EQ(p->getValue(9), 2.0f);
  const float nine = 9.0f;
  p->setField(FT_VALUE, &nine, 4, 77, -1);
  // The exact list also rules out echoes: a write that came back would add a second 9, and a
  // change sent to all voices would add far more than 77.
  EXPECT_EQ(calls, (std::vector<int32_t>{9, 77}));
}

// Voices 0 and 127 get different values before connecting, so the pin's 4.0 can only come from
// voice 0 and not from the voice written last. The later write to voice 5 must then pass the pin
// by.
TEST_F(AutomatorTest, SingleValuePinsFollowVoiceZeroOnly) {
  auto* p = floatParameter(0, kPersistent | kPolyphonic);
  const float v0 = 4.0f, v127 = 9.0f;
  p->setField(FT_VALUE, &v0, 4, 0, -1);
  p->setField(FT_VALUE, &v127, 4, 127, -1);
  GuiPinIn<float> pin;
  ASSERT_TRUE(automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &pin, false));
  EXPECT_FLOAT_EQ(pin.getValue(), 4.0f) << "read at voice 0";
  const float v5 = 6.0f;
  p->setField(FT_VALUE, &v5, 4, 5, -1);
  EXPECT_FLOAT_EQ(pin.getValue(), 4.0f);
}

// The first, second and last attempts use the same pin, so the final check proves that none of
// these refusals left it half attached. The other cases each spoil one part of an otherwise valid
// connection: the datatype, the direction or the pin pointer.
TEST_F(AutomatorTest, RefusedConnections) {
  auto* p = floatParameter(0);
  GuiPinIn<float> pin;
  EXPECT_FALSE(automator.connectPin(123456, FT_VALUE, DT_FLOAT, &pin, false)) << "no parameter";
  EXPECT_FALSE(automator.connectPin(p->getHandle(), 40, DT_MIDI, &pin, false))
      << "a field without a datatype, and none given that has pins";
  GuiPinIn<int> wrongType;
  // A float parameter's value field is float, so asking for DT_INT is refused even though the pin
  // and the requested datatype agree with each other.
  EXPECT_FALSE(automator.connectPin(p->getHandle(), FT_VALUE, DT_INT, &wrongType, false));
  GuiPinOut<float> output;
  EXPECT_FALSE(automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &output, false));
  EXPECT_FALSE(automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, nullptr, false));
  // An automator can be built without a manager. It then has nowhere to look up a handle and
  // refuses the connection.
  GuiPatchAutomator detached(nullptr);
  EXPECT_FALSE(detached.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &pin, false));
  EXPECT_FALSE(pin.isAttached());
}

TEST_F(AutomatorTest, DestroyingTheAutomatorLeavesTheHostAndDisconnectsItsControls) {
  auto* p = floatParameter(0);
  int disconnects = 0;
  std::vector<int32_t> calls;
  GuiPinIn<float> pin;
  pin.addUpdateDelegate(new Counter(calls, &disconnects));
  {
    // A second automator on the same manager, limited to this block, so that its destructor runs
    // while the parameter and the pin still exist.
    GuiPatchAutomator local(world.manager.get());
    ASSERT_TRUE(local.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, &pin, false));
  }
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(pin.isAttached());
  const float v = 5.0f;
  p->setField(FT_VALUE, &v, 4, 0, -1);  // the host no longer calls the gone automator
  // The one call is from connecting. The write after the block must not add another.
  EXPECT_EQ(calls.size(), 1u);
}

// ---- patch-memory mappers ----

// A module of an external module type with one GUI output plug bound to parameter 0.
class MapperTest : public ::testing::Test {
 protected:
  MapperTest() { type.kind = 1; }
  // The plug's parameter exists first (with the given default and metadata), then the module
  // is set up: the plug gets its panel-side variable and its mapper.
  IPlug* makeModule(PlugDatatype datatype, CString parameterDefault, CString metadata = {},
                    int32_t field = FT_VALUE) {
    // The metadata text is copied here and moved into the parameter's description further down, so
    // this use has to come first. The plug's own default "0" differs from the defaults the tests
    // pass, which shows that the value came from the parameter.
    InterfaceObject* d =
        type.addGuiPin(0, u"Value", DR_OUT, datatype, PF_SDK2 | PF_PARAMETER, u"0", metadata);
    d->setParameterIdField(0);
    d->setParameterFieldField(field);
    module = world.addModule(u"Ext", nullptr, &type);
    parameter = world.manager->GetOrCreateParameter(
        module, parameter_info(0, datatype, u"V", std::move(parameterDefault), kPersistent,
                               std::move(metadata)));
    // Setup creates the mapper, and the mapper looks for the parameter, so the parameter has to be
    // created before this call.
    module->Setup(true);
    return module->GetPlug(0);
  }
  // The mappers connect through the manager's own automator, so the tests in this fixture look for
  // pins here.
  GuiPatchAutomator& automator() { return *world.manager->GetGuiPatchAutomator(); }
  // Declared before world so that it is destroyed after it: the modules in world are built from
  // this type.
  objfake::FakeModuleType type{u"Ext Type"};
  PatchWorld world;
  objfake::FakeModule* module = nullptr;
  PatchParameter_base* parameter = nullptr;
};

// Counts what the module's own panel controls hear on the plug's variable.
template <class T, class Meta>
class PanelProbe : public control_std<T, Meta> {
 public:
  void onValueChanged() override { ++values; }
  void onMetaDataChanged() override { ++metadata; }
  int values = 0, metadata = 0;
};

// Does not use makeModule, because the range has to be set after the parameter exists and before
// Setup binds the plug. The plug's default is 2 and the parameter's is 4, so reading 4 shows which
// one won.
TEST_F(MapperTest, FloatPlugTakesValueAndRangeAndFollowsRangeChangesQuietly) {
  using Variable = variable_base<float, MetaData_ranged<float>>;
  // The parameter's range is set before the module is set up.
  InterfaceObject* d = type.addGuiPin(0, u"Cutoff", DR_OUT, DT_FLOAT, PF_SDK2 | PF_PARAMETER, u"2");
  d->setParameterIdField(0);
  module = world.addModule(u"Ext", nullptr, &type);
  parameter = world.manager->GetOrCreateParameter(module, parameter_info(0, DT_FLOAT, u"C", u"4"));
  const float lo = -5.0f, hi = 20.0f;
  parameter->setField(FT_RANGE_LO, &lo, 4, 0, -1);
  parameter->setField(FT_RANGE_HI, &hi, 4, 0, -1);
  module->Setup(true);

  // The cast checks the variable's exact kind: a float whose metadata carries a range.
  auto* v = dynamic_cast<Variable*>(module->GetPlug(0)->getGuiVariable());
  ASSERT_NE(v, nullptr);
  EXPECT_FLOAT_EQ(v->getValue(), 4.0f) << "the parameter's value at once";
  EXPECT_FLOAT_EQ(v->getMetaData().minimum, -5.0f);
  EXPECT_FLOAT_EQ(v->getMetaData().maximum, 20.0f);
  const int32_t h = parameter->getHandle();
  EXPECT_NE(automator().pinFor(h, FT_RANGE_LO), nullptr);
  EXPECT_NE(automator().pinFor(h, FT_RANGE_HI), nullptr);

  PanelProbe<float, MetaData_ranged<float>> panel;
  ASSERT_TRUE(panel.attach(v));
  // Attaching may already call the probe, so the counters are set back to zero before the change
  // under test.
  panel.values = panel.metadata = 0;
  const float top = 50.0f;
  parameter->setField(FT_RANGE_HI, &top, 4, 0, -1);
  EXPECT_FLOAT_EQ(v->getMetaData().maximum, 50.0f);
  EXPECT_FLOAT_EQ(v->getMetaData().minimum, -5.0f);
  EXPECT_EQ(panel.values + panel.metadata, 0) << "the panel is not told";

  // Moving the module's control writes the parameter once and nothing comes back.
  world.listener.updates.clear();
  // A second control on the same variable makes the move, so that the writer and the listener can
  // be counted apart.
  PanelProbe<float, MetaData_ranged<float>> mover;
  ASSERT_TRUE(mover.attach(v));
  mover.values = 0;
  mover.setValue(7.0f);
  EXPECT_FLOAT_EQ(static_cast<PatchParameterFloat*>(parameter)->getValue(), 7.0f);
  int writes = 0;
  // The handle is not compared, because this test creates a single parameter.
  for (const auto& u : world.listener.updates) writes += u.field == FT_VALUE;
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(mover.values, 0) << "no second update back to the writer";
  EXPECT_EQ(panel.values, 1) << "the other panel control hears the move once";
}

// With the plug set to FT_DEFAULT the mapper still binds the parameter's value, but neither the
// default nor the range. The total of one pin shows that nothing else was bound.
TEST_F(MapperTest, FloatPlugOnAnotherFieldBindsOnlyItsValue) {
  makeModule(DT_FLOAT, u"3", {}, FT_DEFAULT);
  const int32_t h = parameter->getHandle();
  EXPECT_NE(automator().pinFor(h, FT_VALUE), nullptr);
  EXPECT_EQ(automator().pinFor(h, FT_DEFAULT), nullptr);
  EXPECT_EQ(automator().pinFor(h, FT_RANGE_LO), nullptr);
  EXPECT_EQ(automator().pinFor(h, FT_RANGE_HI), nullptr);
  EXPECT_EQ(automator().pinCount(), 1);
}

TEST_F(MapperTest, EnumerationKeepsTheLow16BitsAndNeverTakesTheList) {
  using Variable = variable_base<short, MetaData_enum>;
  IPlug* plug = makeModule(DT_ENUM, u"1", u"a,b,c");
  auto* v = dynamic_cast<Variable*>(plug->getGuiVariable());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getValue(), 1);
  EXPECT_NE(automator().pinFor(parameter->getHandle(), FT_ENUM_LIST), nullptr);
  // The parameter holds 32 bits and the variable 16. 70000 - 65536 gives 4464. 40000 is above the
  // largest short, so it reads as 40000 - 65536 = -25536. Values that fit, negative ones included,
  // pass unchanged.
  const struct {
    int32_t value;
    short shown;
  } cases[] = {{70000, 4464}, {40000, -25536}, {-1, -1}, {5, 5}};
  for (const auto& c : cases) {
    parameter->setField(FT_VALUE, &c.value, 4, 0, -1);
    EXPECT_EQ(v->getValue(), c.shown) << c.value;
  }
  // The parameter's list does not reach the panel; the panel's list reaches the parameter.
  const CString list = u"x,y";
  // The size is in bytes, two for each UTF-16 unit and no terminator: "x,y" is 6 bytes.
  parameter->setField(FT_ENUM_LIST, list.data(), static_cast<int32_t>(list.size() * 2), 0, -1);
  EXPECT_EQ(v->getMetaData().getEnumList(), u"a,b,c");
  v->getMetaData().setEnumList(u"p,q,r,s");
  EXPECT_EQ(static_cast<PatchParameterEnum*>(parameter)->metadata().getEnumList(), u"p,q,r,s");
  // The panel's value goes to the parameter widened with its sign.
  v->setValue(-3);
  // Widening without the sign would store 65533 here.
  EXPECT_EQ(static_cast<PatchParameterEnum*>(parameter)->getValue(), -3);
}

// Copies the object's bytes as they lie in memory, the form in which setField takes a value. T
// must be trivially copyable.
template <class T>
std::vector<uint8_t> raw(const T& v) {
  std::vector<uint8_t> b(sizeof(T));
  std::memcpy(b.data(), &v, sizeof(T));
  return b;
}

// Two bytes for each UTF-16 unit, without a terminator, so "b.wav" becomes 10 bytes. Empty text
// gives an empty vector and skips the copy, since its data pointer may be null.
std::vector<uint8_t> raw_text(const CString& t) {
  std::vector<uint8_t> b(t.size() * 2);
  if (!t.empty()) std::memcpy(b.data(), t.data(), b.size());
  return b;
}

TEST_F(MapperTest, EveryMapperTypeCarriesValuesBothWays) {
  // Each row changes the value at every step, so a step that does nothing is noticed. The texts on
  // the two sides can differ for the same value: a bool is "1" on the plug and "true" on the
  // parameter, and an enumeration shows its number on the plug but its item name on the parameter,
  // so 0 in "a,b,c" is stored as "a".
  const struct {
    PlugDatatype datatype;
    const char16_t* metadata;
    const char16_t* parameterDefault;
    const char16_t* shownFirst;          // the plug's value text once it is bound
    std::vector<uint8_t> fromParameter;  // FT_VALUE set on the parameter
    const char16_t* shownAfter;
    const char16_t* fromPanel;    // set on the plug's variable as text
    const char16_t* storedAfter;  // the parameter's value text afterwards
  } cases[] = {
      {DT_BOOL, u"", u"1", u"1", {0}, u"0", u"1", u"true"},
      {DT_INT, u"", u"3", u"3", raw<int32_t>(-9), u"-9", u"12", u"12"},
      {DT_STRING, u"wav", u"a.wav", u"a.wav", raw_text(u"b.wav"), u"b.wav", u"c.wav", u"c.wav"},
      {DT_FLOAT, u"", u"1", u"1.00", raw(2.5f), u"2.50", u"7.5", u"7.50"},
      {DT_ENUM, u"a,b,c", u"2", u"2", raw<int32_t>(1), u"1", u"0", u"a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "datatype " << c.datatype);
    // A new type for each row, living only for one pass of the loop. The module made from it is
    // therefore deleted at the end of the pass, before the type goes.
    objfake::FakeModuleType t{u"T"};
    t.kind = 1;
    InterfaceObject* d =
        t.addGuiPin(0, u"V", DR_OUT, c.datatype, PF_SDK2 | PF_PARAMETER, u"", c.metadata);
    d->setParameterIdField(0);
    auto* m = world.addModule(u"M", nullptr, &t);
    auto* p = world.manager->GetOrCreateParameter(
        m, parameter_info(0, c.datatype, u"P", c.parameterDefault, kPersistent, c.metadata));
    ASSERT_NE(p, nullptr);
    m->Setup(true);
    generic_feature* v = m->GetPlug(0)->getGuiVariable();
    CString text;
    ASSERT_TRUE(gui_variable_text(v, c.datatype, text));
    EXPECT_EQ(text, c.shownFirst) << "the parameter's value at once";
    // The host interface takes the voice right after the field, and then the data and size, unlike
    // the setField of the parameter itself.
    p->guiHostParameter()->setField(FT_VALUE, 0, c.fromParameter.data(),
                                    static_cast<int32_t>(c.fromParameter.size()));
    ASSERT_TRUE(gui_variable_text(v, c.datatype, text));
    EXPECT_EQ(text, c.shownAfter);
    ASSERT_TRUE(set_gui_variable_from_text(v, c.datatype, c.fromPanel));
    EXPECT_EQ(p->getValueText(), c.storedAfter);
    m->Delete();
  }
}

TEST_F(MapperTest, DestroyingThePatchManagerEndsEveryMapperOnce) {
  IPlug* plug = makeModule(DT_FLOAT, u"6");
  auto* v = plug->getGuiVariable();
  ASSERT_EQ(v->controls().size(), 1u) << "the mapper's control";
  world.manager.reset();
  // The root holds its own plain pointer to the manager that has just been destroyed, so it is
  // cleared before anything can follow it.
  world.root->patchManager = nullptr;
  EXPECT_TRUE(v->controls().empty());
  CString text;
  // The variable outlives the mapper, so its text can still be read after the manager is gone.
  ASSERT_TRUE(gui_variable_text(v, DT_FLOAT, text));
  EXPECT_EQ(text, u"6.00") << "the plug keeps the last value it was given";
}

TEST_F(MapperTest, PlugsWithoutParameterOrMapperGetNone) {
  // A blob plug has no mapper; a pin without a parameter binds nothing.
  makeModule(DT_FLOAT, u"1");
  // Counted after an ordinary plug is bound, so the test compares against a working automator and
  // not an empty one.
  const int32_t before = automator().pinCount();
  world.manager->CreatePatchMemMapper(nullptr);
  objfake::FakeModuleType other{u"Other"};
  InterfaceObject* d = other.addGuiPin(0, u"Blob", DR_OUT, DT_BLOB, PF_SDK2 | PF_PARAMETER);
  d->setParameterIdField(0);
  auto* m = world.addModule(u"B", nullptr, &other);
  // The parameter does exist for this plug, so the missing mapper is due to the blob datatype
  // alone. The module is never set up, and the mapper is requested directly instead.
  world.manager->GetOrCreateParameter(m, parameter_info(0, DT_BLOB, u"B"));
  world.manager->CreatePatchMemMapper(m->GetPlug(0));
  d->setParameterIdField(3);  // no parameter 3
  world.manager->CreatePatchMemMapper(m->GetPlug(0));
  EXPECT_EQ(automator().pinCount(), before);
  m->Delete();  // before its type goes
}

// ---- a running document ----

std::vector<uint8_t> gain_project() {
  // The module type has to be registered before the builder can create a module by its id.
  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.connect(osc, u"Audio Out", gain, u"Input");
  synth.output(gain, u"Output");
  // Receives the synth's MIDI input, which the controller part of the test needs.
  CUG* a = synth.module(u"TW Patch Automator", u"Automator");
  synth.input(a, u"MIDI In");
  return b.bytes();
}

TEST(RunningGuiBinding, PinFollowsTheHostAndItsWritesReachTheAudioSide) {
  tw_test::TestAudioApp app(gain_project());
  PatchParameter_base* gain = app.patchManager().FindParameter(app.module(u"Gain"), 0);
  ASSERT_NE(gain, nullptr);
  GuiPatchAutomator* automator = app.patchManager().GetGuiPatchAutomator();
  GuiPinIn<float> a, b;
  ASSERT_TRUE(automator->connectPin(gain->getHandle(), FT_VALUE, DT_FLOAT, &a, false));
  ASSERT_TRUE(automator->connectPin(gain->getHandle(), FT_VALUE, DT_FLOAT, &b, false));
  EXPECT_FLOAT_EQ(a.getValue(), 5.0f);
  // Comes before the lookup of the audio-side twin, which the test needs for its log of received
  // gains.
  app.resume();
  auto* module = dynamic_cast<tw_test::ug_param_gain*>(app.twin(u"Gain"));
  ASSERT_NE(module, nullptr);
  app.run(1024);

  // The third argument marks a call on the GUI thread, so both pins show the value without an
  // audio run in between. The gain runs from 0 to 10, so 0.25 becomes 2.5.
  app.hostParameters().setParameter(app.hostIndex(u"Gain"), 0.25f, true, app.master());
  EXPECT_FLOAT_EQ(a.getValue(), 2.5f);
  EXPECT_FLOAT_EQ(b.getValue(), 2.5f);

  module->gainLog.clear();
  a.setValue(7.5f);  // the panel writes
  EXPECT_FLOAT_EQ(b.getValue(), 7.5f);
  app.run(2048);
  // No audio ran between the host's 2.5 and the panel's 7.5, yet the log holds one entry with the
  // later value.
  ASSERT_EQ(module->gainLog.size(), 1u) << "one \"ppc\" reached the module";
  EXPECT_FLOAT_EQ(module->gainLog[0].second, 7.5f);

  // A controller learned through MIDI drives the parameter from the audio side: every bound
  // pin follows, and nothing is sent back.
  const int32_t learn = 1;
  gain->setField(FT_MENU_SELECTION, &learn, 4, 0, -1);
  app.run(1024);
  // A MIDI control change on the first channel: controller 7 with its highest value, 127. Once
  // learned, 127 maps to the top of the range, 10.0, and the 0 sent later maps to 0.0.
  app.queueMidi(10, {0xB0, 7, 127});
  app.run(1024);
  // The audio side's change reaches the GUI pins during idle, so the checks have to come after it.
  app.idle();
  EXPECT_EQ(gain->getAutomationId(), 0x02000007);
  EXPECT_FLOAT_EQ(a.getValue(), 10.0f);
  EXPECT_FLOAT_EQ(b.getValue(), 10.0f);
  app.queueMidi(10, {0xB0, 7, 0});
  app.run(1024);
  app.idle();
  EXPECT_FLOAT_EQ(a.getValue(), 0.0f);
  EXPECT_FLOAT_EQ(b.getValue(), 0.0f);
  // Cleared after the controller's own changes have been logged. The two runs with an idle between
  // them give an echo time to travel from the GUI back to the module, where it would appear in
  // this log.
  module->gainLog.clear();
  app.run(2048);
  app.idle();
  app.run(2048);
  EXPECT_TRUE(module->gainLog.empty()) << "no echo of the audio side's change";
}

}  // namespace
