// Default normalised, display and text forms of generic parameters, including the differing
// index rules of setNormalised (floor of (n - 0.00001) x) and textOfNormalised (x n truncated).

#include <gtest/gtest.h>

#include <vector>

#include "core/generic_parameter.h"
#include "core/plug_types.h"

namespace {

// A parameter that is nothing but a datatype, a value text and a list text, so the normalised and
// display forms under test are the base class's own work on these three.
class TestParameter : public generic_parameter {
 public:
  TestParameter(int32_t datatype, CString value, CString list = {})
      : datatype_(datatype), value_(std::move(value)), list_(std::move(list)) {}
  // Sent from this destructor because the overrides still work here; once the base destructor
  // runs, a subscriber calling back would no longer reach them.
  ~TestParameter() override { notifyDestroying(); }

  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return true; }
  bool isWritable() override { return true; }
  CString getValueText() override { return value_; }
  void setValueText(const CString& t) override {
    value_ = t;
    writes.push_back(t);
  }
  CString getName() override { return u"p"; }
  void setName(const CString&) override {}
  int32_t getDatatype() override { return datatype_; }
  CString getEnumList() override { return list_; }
  CString getHint() override { return {}; }
  CString getExtraText() override { return {}; }
  bool isFilename() override { return false; }

  // Written texts in order. A write that repeats the current value is recorded too, which a look
  // at the value alone would miss.
  std::vector<CString> writes;

 private:
  int32_t datatype_;
  CString value_;
  CString list_;
};

TEST(GenericParameter, BooleanForms) {
  const struct {
    const char16_t* text;
    float normalised;
    const char16_t* display;
  } cases[] = {{u"1", 1.0f, u"true"},
               {u"0", 0.0f, u"false"},
               {u"2", 0.0f, u"false"},
               {u"true", 0.0f, u"false"}};
  for (const auto& c : cases) {
    TestParameter p(DT_BOOL, c.text);
    EXPECT_FLOAT_EQ(p.getNormalised(), c.normalised);
    EXPECT_EQ(p.getDisplayText(), c.display);
  }
  TestParameter p(DT_BOOL, u"0");
  // Exactly 0.5 still counts as false; only something above it gives "1".
  p.setNormalised(0.5f);
  p.setNormalised(0.500001f);
  EXPECT_EQ(p.writes, (std::vector<CString>{u"0", u"1"}));
  EXPECT_EQ(p.textOfNormalised(0.5f), u"false");
  EXPECT_EQ(p.textOfNormalised(0.6f), u"true");
}

TEST(GenericParameter, EnumerationIndexRulesDiffer) {
  TestParameter p(DT_ENUM, u"20", u"a=10,b=20,c=30,d=40");
  // 20 is entry 1 of 0 to 3, hence 1 / 3. The minimum and maximum below are the entries' values,
  // not their indexes.
  EXPECT_NEAR(p.getNormalised(), 1.0f / 3.0f, 1e-6);
  EXPECT_EQ(p.getDisplayText(), u"b");
  EXPECT_EQ(p.getEnumMinimum(), 10);
  EXPECT_EQ(p.getEnumMaximum(), 40);
  // floor(3.99999 * 1.0) = 3, the last entry; a plain factor of 4 would give index 4, past the
  // end.
  p.setNormalised(1.0f);
  p.setNormalised(0.0f);
  p.setNormalised(0.5f);  // floor(3.99999 * 0.5) = 1: the second entry
  EXPECT_EQ(p.writes, (std::vector<CString>{u"40", u"10", u"20"}));
  EXPECT_EQ(p.textOfNormalised(0.5f), u"c");  // 0.5 * 4 = 2: the third entry
  // 1.0 * 4 = 4 is past the end, so this rule has to hold the top of the range to the last entry.
  EXPECT_EQ(p.textOfNormalised(1.0f), u"d");
  // Outside 0..1 (and NaN) no entry is selected and nothing is written.
  p.writes.clear();
  p.setNormalised(5.0f);
  p.setNormalised(-1.0f);
  // 1e30 does not fit an int32_t and NaN has no integer value; converting either to an index
  // before a range check would be undefined behaviour.
  p.setNormalised(1e30f);
  p.setNormalised(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(p.writes.empty());
  EXPECT_EQ(p.textOfNormalised(-3.0f), u"");

  TestParameter absent(DT_ENUM, u"25", u"a=10,b=20");
  // A value missing from the list reads 0, just like the first entry; only the empty display text
  // tells them apart.
  EXPECT_FLOAT_EQ(absent.getNormalised(), 0.0f);
  EXPECT_EQ(absent.getDisplayText(), u"");
  TestParameter range(DT_ENUM, u"300", u"range 0,127");
  // 300 lies outside the range, yet it is shown as it stands, not limited to 127.
  EXPECT_EQ(range.getDisplayText(), u"300");
  TestParameter empty(DT_ENUM, u"3", u"");
  EXPECT_FLOAT_EQ(empty.getNormalised(), 0.0f);
  EXPECT_EQ(empty.getEnumMinimum(), 0);
  EXPECT_EQ(empty.getEnumMaximum(), 0);
}

TEST(GenericParameter, DoubleAndOtherDatatypes) {
  TestParameter d(DT_DOUBLE, u"7.5");
  // The normalised form is a tenth of the value: 7.5 / 10.
  EXPECT_FLOAT_EQ(d.getNormalised(), 0.75f);
  d.setNormalised(0.2f);
  EXPECT_TRUE(d.writes.empty());
  // The argument has no effect for this datatype; the current value text comes back.
  EXPECT_EQ(d.textOfNormalised(0.9f), u"7.5");
  TestParameter junk(DT_DOUBLE, u"abc");
  EXPECT_FLOAT_EQ(junk.getNormalised(), 0.0f);
  TestParameter text(DT_STRING, u"hello");
  EXPECT_FLOAT_EQ(text.getNormalised(), 0.0f);
  EXPECT_EQ(text.getDisplayText(), u"hello");
}

struct Watcher : Notifiable {
  std::vector<std::pair<int32_t, intptr_t>> heard;
  void onNotify(Notifier* s, int32_t code, intptr_t data) override {
    heard.emplace_back(code, data);
    // Unsubscribes from inside the notification, so the notifier's loop has to bear losing the
    // subscriber it is calling; the second watcher must still hear the notice.
    if (code == DN_DESTROYING) s->unsubscribe(this);
  }
};

TEST(GenericParameter, NotificationsAndDestruction) {
  // Declared outside the block so that the watchers outlive p, whose destructor still calls them.
  Watcher w1, w2;
  {
    TestParameter p(DT_BOOL, u"1");
    p.subscribe(&w1);
    p.subscribe(&w2);
    p.notifyCleared();
    p.notifySet();
    p.notifyAppearanceChanged();
  }
  // Cleared and set share one code and differ only in the data, 0 or 1; the last pair comes from
  // the end of the block.
  const std::vector<std::pair<int32_t, intptr_t>> expected{
      {DN_VALUE_CHANGED, 0}, {DN_VALUE_CHANGED, 1}, {DN_APPEARANCE_CHANGED, 0}, {DN_DESTROYING, 0}};
  EXPECT_EQ(w1.heard, expected);
  EXPECT_EQ(w2.heard, expected);
}

}  // namespace
