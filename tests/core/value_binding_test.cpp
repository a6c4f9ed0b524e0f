// Variables, controls and the GUI bridges: notification order, equality, attach rules and the
// self-releasing converters and splitters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/blob.h"
#include "core/gui_bridges.h"
#include "core/value_binding.h"

namespace {

using Log = std::vector<std::string>;

// A control that writes what it hears into a shared log.
template <class T, class Meta = MetaData_none>
class Recorder : public control_std<T, Meta> {
 public:
  // The log is held by reference and must outlive the recorder. Sharing one log is what lets a
  // test check the order between several controls.
  Recorder(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void onValueChanged() override { log_.push_back(name_ + ":value"); }
  void onMetaDataChanged() override { log_.push_back(name_ + ":meta"); }

 private:
  Log& log_;
  std::string name_;
};

// Plays the owner of an addin variable or control and writes to the same kind of log, so the
// owner's turn can be compared with the controls' turns.
class OwnerLog : public has_features {
 public:
  explicit OwnerLog(Log& log) : log_(log) {}
  void onControlUpdate(generic_control*) override { log_.push_back("owner:update"); }
  void onControlAttached(generic_control*) override { log_.push_back("owner:attached"); }
  void onVariableChanged(generic_variable*) override { log_.push_back("owner:variable"); }

 private:
  Log& log_;
};

TEST(Variable, NotifiesEveryControlButTheSenderInAttachOrder) {
  Log log;
  variable<int, MetaData_none> v;
  Recorder<int> a(log, "A"), b(log, "B"), c(log, "C");
  ASSERT_TRUE(a.attach(&v));
  ASSERT_TRUE(b.attach(&v));
  ASSERT_TRUE(c.attach(&v));
  // Attaching already sends notifications, so the log is emptied before the part under test.
  log.clear();

  // The second argument names the sender. B is skipped because it is taken to know the value
  // already, while A and C keep their attach order.
  v.setValue(5, &b);
  EXPECT_EQ(log, (Log{"A:value", "C:value"}));
  log.clear();
  v.setValueAndNotifyAll(6);
  EXPECT_EQ(log, (Log{"A:value", "B:value", "C:value"}));
  log.clear();
  b.setValue(7);  // through a control: that control is the sender
  EXPECT_EQ(log, (Log{"A:value", "C:value"}));
  EXPECT_EQ(v.getValue(), 7);
}

TEST(Variable, EqualValuesStopAndFloatsUseIeeeEquality) {
  Log log;
  variable<float, MetaData_none> f;
  Recorder<float> r(log, "R");
  r.attach(&f);
  log.clear();

  // A fresh variable already holds 0, so neither this call nor the notify-all variant reports
  // anything: equality is tested before either of them notifies.
  f.setValue(0.0f);
  f.setValueAndNotifyAll(0.0f);
  f.setValue(-0.0f);  // +0 equals -0
  EXPECT_TRUE(log.empty());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  f.setValue(nan);
  f.setValue(nan);  // NaN never equals anything
  f.setValueAndNotifyAll(nan);
  // Each of the three NaN assignments counts as a change, since the comparison with the stored NaN
  // fails every time.
  EXPECT_EQ(log.size(), 3u);
  EXPECT_TRUE(std::isnan(f.getValue()));

  variable<CString, MetaData_none> s;
  Recorder<CString> rs(log, "S");
  rs.attach(&s);
  log.clear();
  s.setValue(u"abc");
  s.setValue(u"abc");
  s.setValue(u"ABC");  // case-sensitive
  // The first "abc" and the "ABC" are reported; the repeated "abc" is not.
  EXPECT_EQ(log.size(), 2u);

  const uint8_t bytes[] = {1, 2, 3};
  variable<MpBlob, MetaData_none> blob;
  Recorder<MpBlob> rb(log, "B");
  rb.attach(&blob);
  log.clear();
  // Blobs compare by length and content: the second one is a separate object with the same three
  // bytes and stays silent, the two-byte one is a change. That makes two entries.
  blob.setValue(MpBlob(3, bytes));
  blob.setValue(MpBlob(3, bytes));
  blob.setValue(MpBlob(2, bytes));
  EXPECT_EQ(log.size(), 2u);
}

TEST(Variable, AddinTellsItsOwnerBeforeAnyControlOnlyThroughSetValue) {
  Log log;
  OwnerLog owner(log);
  variable_addin<bool, MetaData_none> v(&owner);
  Recorder<bool> r(log, "R");
  r.attach(&v);
  log.clear();

  v.setValue(true);
  EXPECT_EQ(log, (Log{"owner:variable", "R:value"}));
  log.clear();
  // This path reaches the controls without telling the owner, so code that relies on
  // onVariableChanged does not hear of it.
  v.setValueAndNotifyAll(false);
  EXPECT_EQ(log, (Log{"R:value"}));
  log.clear();
  // The quiet setter stores the value but tells neither owner nor controls.
  v.setValueQuiet(true);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(v.getValue());
}

TEST(Variable, MetadataChangesRefreshControlsMetaThenValueFrontFirst) {
  Log log;
  variable<short, MetaData_enum> e;
  Recorder<short, MetaData_enum> a(log, "A"), b(log, "B");
  a.attach(&e);
  b.attach(&e);
  e.setEnumList(u"x,y");
  log.clear();
  // An equal list is no change, unlike the file extension further down, which refreshes on every
  // call.
  e.setEnumList(u"x,y");
  EXPECT_TRUE(log.empty());
  e.setEnumList(u"x,y,z");
  // Each control gets its metadata and then its value before the next control is served; the two
  // kinds are not sent in separate rounds.
  EXPECT_EQ(log, (Log{"A:meta", "A:value", "B:meta", "B:value"}));

  variable<CString, MetaData_filename> f;
  Recorder<CString, MetaData_filename> c(log, "C");
  c.attach(&f);
  f.setFileExtension(u"wav");
  log.clear();
  f.setFileExtension(u"wav");  // no comparison: refreshes again
  EXPECT_EQ(log, (Log{"C:meta", "C:value"}));
}

TEST(Variable, EnumerationNormalisedQueries) {
  variable<short, MetaData_enum> e;
  // The entries have gaps on purpose: normalised positions follow the place in the list, not the
  // value. 5 is the middle of three entries and gives 0.5, as 1 / 2.
  e.setEnumList(u"a=1,b=5,c=9");
  MetaData_enum& m = e.getMetaData();
  EXPECT_FLOAT_EQ(m.valueToNormalised(1), 0.0f);
  EXPECT_FLOAT_EQ(m.valueToNormalised(5), 0.5f);
  EXPECT_FLOAT_EQ(m.valueToNormalised(9), 1.0f);
  // 7 lies between two entries but is not in the list, so it falls back to 0.
  EXPECT_FLOAT_EQ(m.valueToNormalised(7), 0.0f);
  const struct {
    float x;
    int32_t value;
  } cases[] = {{0.0f, 1}, {0.5f, 5}, {0.99f, 9}, {1.0f, 9}};
  for (const auto& c : cases) {
    int32_t v = -1;
    EXPECT_TRUE(m.valueOfNormalised(c.x, &v));
    EXPECT_EQ(v, c.value) << c.x;
  }
  EXPECT_EQ(m.firstValue(), 1);
  EXPECT_EQ(m.lastValue(), 9);

  MetaData_enum empty;
  int32_t v = -1;
  // With no entries the output is still written: the -1 put there beforehand becomes 0.
  empty.valueOfNormalised(0.5f, &v);
  EXPECT_EQ(v, 0);
  int32_t dt = -7;
  // An unsupported field returns -1 and leaves the output alone, which the odd start value -7
  // makes visible.
  EXPECT_EQ(empty.getFieldDatatype(FT_FILE_EXTENSION, &dt), -1);
  EXPECT_EQ(dt, -7);
  EXPECT_EQ(empty.getFieldDatatype(FT_ENUM_LIST, &dt), 0);
  EXPECT_EQ(dt, DT_STRING);
}

TEST(Variable, DummyIgnoresSettersButKeepsQuietValue) {
  // The dummy is one shared instance per type pair, so its value is saved here and put back below
  // to keep other tests independent of this one.
  auto& dummy = variable_dummy<int, MetaData_none>::instance();
  const int saved = dummy.getValue();
  dummy.setValue(3);
  dummy.setValueAndNotifyAll(4);
  EXPECT_EQ(dummy.getValue(), saved);
  dummy.setValueQuiet(42);
  EXPECT_EQ(dummy.getValue(), 42);
  control_std<int, MetaData_none> detached;
  EXPECT_EQ(detached.getValue(), 42);  // a detached control reads the dummy
  detached.setValue(9);                // and cannot change it
  EXPECT_EQ(dummy.getValue(), 42);
  dummy.setValueQuiet(saved);
  // Attaching to the dummy is refused even though the types match; otherwise the shared instance
  // would collect controls from all over the program.
  EXPECT_FALSE(detached.attach(&dummy));  // no control ever sits on a dummy's list
  EXPECT_FALSE(dummy.hasControls());
}

TEST(Variable, DestroyingAVariableLeavesItsControlsDetachedAndReusable) {
  Log log;
  Recorder<int> a(log, "A"), b(log, "B");
  {
    // The inner scope destroys the variable while both controls live on. It has to clear their
    // links, or they would keep pointing at a dead object.
    variable<int, MetaData_none> v;
    a.attach(&v);
    b.attach(&v);
    EXPECT_TRUE(a.isAttached());
  }
  EXPECT_FALSE(a.isAttached());
  EXPECT_FALSE(b.isAttached());
  variable<int, MetaData_none> w;
  w.setValueQuiet(11);
  EXPECT_TRUE(a.attach(&w));
  EXPECT_EQ(a.getValue(), 11);
  // Only A was attached again, so B must not show up in the new list.
  EXPECT_EQ(w.controls().size(), 1u);
}

TEST(Control, AttachNeedsExactlyTheValueAndMetadataType) {
  Log log;
  variable<float, MetaData_ranged<float>> ranged;
  Recorder<float> plain(log, "P");
  // The value type matches but the metadata type does not, which is enough to refuse. A refused
  // attach leaves both sides unlinked and sends no notification.
  EXPECT_FALSE(plain.attach(&ranged));
  EXPECT_FALSE(plain.isAttached());
  EXPECT_FALSE(ranged.hasControls());
  EXPECT_TRUE(log.empty());

  Recorder<float, MetaData_ranged<float>> good(log, "G");
  EXPECT_TRUE(good.attach(&ranged));
  // A successful attach brings the control up to date at once, metadata first and value second.
  EXPECT_EQ(log, (Log{"G:meta", "G:value"}));

  OwnerLog owner(log);
  control_addin<float, MetaData_ranged<float>> addin(&owner);
  log.clear();
  EXPECT_TRUE(addin.attach(&ranged));
  // An addin control reports to its owner instead: attached first, then a single update.
  EXPECT_EQ(log, (Log{"owner:attached", "owner:update"}));
}

TEST(Control, AttachingElsewhereLeavesTheFormerList) {
  Log log;
  variable<int, MetaData_none> v1, v2;
  variable<float, MetaData_none> wrong;
  Recorder<int> r(log, "R");
  r.attach(&v1);
  // Attaching to a second variable detaches from the first one implicitly; no detach call is
  // needed.
  r.attach(&v2);
  EXPECT_FALSE(v1.hasControls());
  EXPECT_EQ(v2.controls().size(), 1u);
  r.attach(&v2);  // again to the same variable: no second entry
  EXPECT_EQ(v2.controls().size(), 1u);
  // The refused attach still ends the old link: the control leaves v2 before the type check can
  // fail, so a caller cannot count on keeping the former variable.
  EXPECT_FALSE(r.attach(&wrong));
  EXPECT_FALSE(v2.hasControls());
  log.clear();
  v2.setValue(3);  // the control no longer hears a list it left
  EXPECT_TRUE(log.empty());
}

TEST(Converter, PinsFollowTheParameterAndReachItWithoutEcho) {
  Log log;
  variable<float, MetaData_ranged<float>> param;
  Recorder<float, MetaData_ranged<float>> paramWatcher(log, "W");
  paramWatcher.attach(&param);
  // Set quietly before any pin exists, so a pin can get 0.25 only by taking over the current value
  // while it is being bound.
  param.setValueQuiet(0.25f);

  Recorder<float> pin1(log, "P1"), pin2(log, "P2");
  ASSERT_TRUE(bind_gui_input_to_parameter(DT_FLOAT, &pin1, &param));
  ASSERT_TRUE(bind_gui_input_to_parameter(DT_FLOAT, &pin2, &param));
  // Two converters hang off the parameter now, each with one pin.
  EXPECT_EQ(param.controls().size(), 3u);
  EXPECT_FLOAT_EQ(pin1.getValue(), 0.25f);

  log.clear();
  // The change runs from pin1 through its converter to the parameter, which tells its other
  // controls: the watcher, then the second converter, which passes it to pin2. P1 is missing from
  // the log because a sender is not told of its own change.
  pin1.setValue(0.7f);
  EXPECT_FLOAT_EQ(param.getValue(), 0.7f);
  EXPECT_EQ(log, (Log{"W:value", "P2:value"}));
}

TEST(Converter, PinsSharingOneConverterHearEachOtherOnce) {
  Log log;
  variable<float, MetaData_ranged<float>> param;
  // Created without a matching delete: the converter frees itself when its last control leaves, so
  // it must not live on the stack or be used after pin2.detach() below.
  auto* conv = new in_gui_converter<float, MetaData_ranged<float>>;
  // The inner control sits on the parameter's list, while the pins sit on the converter's own
  // list.
  conv->getControl()->attach(&param);
  Recorder<float> pin1(log, "P1"), pin2(log, "P2");
  pin1.attach(conv);
  pin2.attach(conv);
  log.clear();
  pin1.setValue(0.7f);
  EXPECT_FLOAT_EQ(param.getValue(), 0.7f);
  // P2 is told once by the shared converter. The parameter's change does not come back through the
  // inner control, which would have logged it twice.
  EXPECT_EQ(log, (Log{"P2:value"}));

  // The last pin leaving releases the converter and its inner control leaves the parameter.
  pin1.detach();
  // The remaining entry is the converter's inner control, kept because pin2 still uses the
  // converter.
  EXPECT_EQ(param.controls().size(), 1u);
  pin2.detach();
  EXPECT_FALSE(param.hasControls());
  EXPECT_FLOAT_EQ(param.getValue(), 0.7f);
}

TEST(Converter, StripsMetadataForEnumAndFileNameParameters) {
  Log log;
  variable<short, MetaData_enum> e;
  e.setValueQuiet(3);
  control_std<short, MetaData_none> pin;
  // The pin has no metadata and could not attach to the parameter directly; the converter has the
  // parameter's type on one side and the pin's type on the other.
  ASSERT_TRUE(bind_gui_input_to_parameter(DT_ENUM, &pin, &e));
  EXPECT_EQ(pin.getValue(), 3);
  pin.setValue(2);
  EXPECT_EQ(e.getValue(), 2);

  variable<CString, MetaData_filename> f;
  control_std<CString, MetaData_none> textPin;
  ASSERT_TRUE(bind_gui_input_to_parameter(DT_STRING, &textPin, &f));
  // Here the change starts at the parameter, covering the opposite direction to the enumeration
  // pin above.
  f.setValue(u"a.wav");
  EXPECT_EQ(textPin.getValue(), u"a.wav");
}

TEST(Converter, RefusedPinReleasesTheConverterAtOnce) {
  // A 32-bit pin cannot follow an enumeration parameter's 16-bit converter; the converter has
  // no control then and must not be left behind (the leak checker sees it otherwise).
  variable<short, MetaData_enum> e;
  control_std<int, MetaData_none> intPin;
  EXPECT_FALSE(bind_gui_input_to_parameter(DT_ENUM, &intPin, &e));
  EXPECT_FALSE(intPin.isAttached());
  EXPECT_FALSE(e.hasControls());
  EXPECT_FALSE(bind_gui_input_to_parameter(DT_DOUBLE, &intPin, &e));
}

TEST(Splitter, OutputPinsDriveTheParameterControlAndEachOther) {
  Log log;
  // Two output pins drive one parameter control, so a splitter stands between them: it is the
  // variable the control attaches to, and it has an inner control on each output.
  variable<float, MetaData_none> out1, out2;
  Recorder<float> out2Watcher(log, "O2");
  out2Watcher.attach(&out2);
  Recorder<float, MetaData_ranged<float>> paramControl(log, "C");

  ASSERT_TRUE(bind_gui_output_to_parameter(DT_FLOAT, &paramControl, &out1));
  // Remembered to show that the second bind finds and reuses the splitter the control is already
  // attached to.
  auto* splitter = paramControl.getVariable();
  ASSERT_TRUE(bind_gui_output_to_parameter(DT_FLOAT, &paramControl, &out2));
  EXPECT_EQ(paramControl.getVariable(), splitter);  // the second pin joined the same splitter

  log.clear();
  out1.setValue(0.5f);
  // The splitter hears its own change first (passing it to the other sources), then its
  // controls.
  EXPECT_EQ(log, (Log{"O2:value", "C:value"}));
  EXPECT_FLOAT_EQ(out2.getValue(), 0.5f);
  EXPECT_EQ(out1.controls().size(), 1u);  // only the splitter's inner control

  // The parameter's control setting the value reaches both sources.
  paramControl.setValue(0.9f);
  EXPECT_FLOAT_EQ(out1.getValue(), 0.9f);
  EXPECT_FLOAT_EQ(out2.getValue(), 0.9f);

  // Detaching the parameter control releases the splitter and its inner controls.
  paramControl.detach();
  EXPECT_FALSE(out1.hasControls());
  EXPECT_EQ(out2.controls().size(), 1u);  // the watcher
}

TEST(Splitter, TakesANewSourcesValueAtOnce) {
  variable<int, MetaData_none> out1, out2;
  // Set quietly before binding, so the values below can come only from the moment each source
  // joins.
  out1.setValueQuiet(4);
  out2.setValueQuiet(8);
  control_std<int, MetaData_none> paramControl;
  bind_gui_output_to_parameter(DT_INT, &paramControl, &out1);
  EXPECT_EQ(paramControl.getValue(), 4);
  bind_gui_output_to_parameter(DT_INT, &paramControl, &out2);
  EXPECT_EQ(paramControl.getValue(), 8);
  // The source that joined last wins and its value is passed back to the earlier one, so 4 is
  // overwritten by 8.
  EXPECT_EQ(out1.getValue(), 8);
}

TEST(Splitter, RefusedParameterControlReleasesTheSplitter) {
  variable<short, MetaData_none> out;
  control_std<int, MetaData_none> wrongControl;  // DT_ENUM splitters carry 16-bit values
  // The splitter's value type is chosen by the data type argument. The 32-bit control cannot
  // attach to it, so the splitter must go and take its inner control off the output.
  EXPECT_FALSE(bind_gui_output_to_parameter(DT_ENUM, &wrongControl, &out));
  EXPECT_FALSE(out.hasControls());
}

}  // namespace
