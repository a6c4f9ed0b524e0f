/*
 * Checks the parser for enumeration texts, which are either comma-separated names with optional
 * "=value" parts or a "range low,high" form. The helper walk drives it_enum_list from first() to
 * isDone() and copies what it finds, and the tables state the expected entries through numbered
 * and numbers. Later tests compare count() with real iteration, reposition the iterator by value
 * and by index, and call the free functions that take the list text directly. A text ending in a
 * comma needs care throughout, as count() then exceeds the number of entries by one.
 */
#include "core/enum_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/conversion.h"

namespace {

// Keeps the fields by value with member-wise equality, so whole lists can be compared after the
// iterator has moved on.
struct Entry {
  int32_t index;
  CString name;
  int32_t value;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Entry;
// failed comparisons then print readable entries.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "(" << e.index << ", \"" << text::to_utf8(e.name) << "\", " << e.value << ")";
}

std::vector<Entry> walk(CStringView list) {
  std::vector<Entry> out;
  it_enum_list it(list);
  for (it.first(); !it.isDone(); it.next()) {
    const enum_entry* e = it.currentItem();
    out.push_back({e->index, e->name, e->value});
    // The test follows the insertion, so a longer list is cut at 1001 entries.
    if (out.size() > 1000) break;  // runaway guard
  }
  return out;
}

// Gives each item its position as index, counted from 0.
std::vector<Entry> numbered(std::vector<std::pair<CString, int32_t>> items) {
  std::vector<Entry> out;
  for (size_t i = 0; i < items.size(); ++i)
    out.push_back({static_cast<int32_t>(i), items[i].first, items[i].second});
  return out;
}

// Appends entries named by consecutive numbers to those in before, then indexes them all. For
// numbers(1, 16, 0, {{"All", -1}}), "All" has index 0, "1" has index 1 and value 0, and "16" has
// index 16 and value 15.
std::vector<Entry> numbers(int32_t first_name, int32_t last_name, int32_t first_value,
                           std::vector<std::pair<CString, int32_t>> before = {}) {
  for (int32_t n = first_name; n <= last_name; ++n)
    before.push_back({int_to_string(n), first_value + (n - first_name)});
  return numbered(before);
}

struct ListCase {
  const char16_t* text;
  std::vector<Entry> entries;
  // Stated apart from the entries because the two can differ: "a,b," has two entries and a count
  // of 3.
  int32_t count;
};

TEST(EnumList, TextForms) {
  // An entry without "=" takes the previous value plus one, or 0 at the start, so
  // "Exponential=1,Linear,Decibel,Decibel (old)=0" gives 1, 2, 3, 0. That step wraps from the
  // highest int32 to the lowest, while a written number too large is clamped. The range form needs
  // a lower-case "range" at the very start; a missing high bound repeats the low one.
  const ListCase cases[] = {
      {u"Off,Low,High,Last", numbered({{u"Off", 0}, {u"Low", 1}, {u"High", 2}, {u"Last", 3}}), 4},
      {u"Exponential=1,Linear,Decibel,Decibel (old)=0",
       numbered({{u"Exponential", 1}, {u"Linear", 2}, {u"Decibel", 3}, {u"Decibel (old)", 0}}), 4},
      {u"Regular=2, Fast=5", numbered({{u"Regular", 2}, {u"Fast", 5}}), 2},
      {u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", numbers(1, 16, 0, {{u"All", -1}}), 17},
      {u"None=10,0=0,1,2,3,4,5,6,7", numbers(0, 7, 0, {{u"None", 10}}), 9},
      {u"Internal,MIDI In", numbered({{u"Internal", 0}, {u"MIDI In", 1}}), 2},
      // "=" at position 0 keeps the whole text as the name.
      {u"=5,a", numbered({{u"=5", 0}, {u"a", 1}}), 2},
      {u"a=3,=x", numbered({{u"a", 3}, {u"=x", 4}}), 2},
      {u"a=1=2,b", numbered({{u"a", 1}, {u"b", 2}}), 2},
      // Nothing or no digits after "=" read as 0; blanks around name and value.
      {u"a=,b=xyz,c", numbered({{u"a", 0}, {u"b", 0}, {u"c", 1}}), 3},
      {u" x = 7 ,\ty\t", numbered({{u"x", 7}, {u"y", 8}}), 2},
      {u" =4", numbered({{u"", 4}}), 1},  // the "=" is at position 1
      {u"a,,b", numbered({{u"a", 0}, {u"", 1}, {u"b", 2}}), 3},
      {u"a,b,", numbered({{u"a", 0}, {u"b", 1}}), 3},  // count() answers one more
      {u",", numbered({{u"", 0}}), 2},
      {u"", {}, 0},
      {u"big=2147483647,next",
       numbered({{u"big", std::numeric_limits<int32_t>::max()},
                 {u"next", std::numeric_limits<int32_t>::min()}}),
       2},
      {u"clamped=99999999999", numbered({{u"clamped", std::numeric_limits<int32_t>::max()}}), 1},
      // Range form.
      {u"range 1,16", numbers(1, 16, 1), 16},
      {u"range -3,-1", numbers(-3, -1, -3), 3},
      {u"range 1, 3", numbers(1, 3, 1), 3},
      {u"range5,6", numbers(5, 6, 5), 2},
      {u"range 5", numbers(5, 5, 5), 1},
      {u"range", numbers(0, 0, 0), 1},
      {u"range 2,2", numbers(2, 2, 2), 1},
      {u"range 5,2", {}, 0},  // low above high: empty
      {u"range 0,-1", {}, 0},
      // Not range form.
      {u"Range 1,2", numbered({{u"Range 1", 0}, {u"2", 1}}), 2},
      {u" range 1,2", numbered({{u"range 1", 0}, {u"2", 1}}), 2},
  };
  for (const auto& c : cases) {
    const std::string label = text::to_utf8(c.text);
    EXPECT_EQ(walk(c.text), c.entries) << label;
    // A fresh iterator, to show that count() works without a call to first().
    it_enum_list it(c.text);
    EXPECT_EQ(it.count(), c.count) << label;
  }

  const auto range = walk(u"range 0,127");
  ASSERT_EQ(range.size(), 128u);
  EXPECT_EQ(range.front(), (Entry{0, u"0", 0}));
  EXPECT_EQ(range.back(), (Entry{127, u"127", 127}));
}

// The range from the highest int32 down to the lowest is empty, yet high minus low computed in 32
// bits would wrap to 1 and look like a valid size.
TEST(EnumList, CountAgreesWithIteration) {
  // Every form except a text that ends in a comma: count() and the iteration agree.
  for (const char16_t* text :
       {u"", u"a", u"a,b,c", u"a,,b", u"x=5,y", u"range 0,127", u"range 7", u"range", u"range 5,2",
        u"range 2147483647,-2147483648", u"range -1,-5"}) {
    it_enum_list it(text);
    int32_t n = 0;
    for (it.first(); !it.isDone(); it.next()) ++n;
    EXPECT_EQ(it.count(), n) << text::to_utf8(text);
  }
}

TEST(EnumList, IterationRestartsAndStaysDone) {
  it_enum_list it(u"a=4,b");
  it.first();
  it.next();
  it.next();
  ASSERT_TRUE(it.isDone());
  // Past the end there is still an entry to read, marked by index -1.
  EXPECT_EQ(it.currentItem()->index, -1);
  it.next();
  EXPECT_TRUE(it.isDone());
  it.first();
  EXPECT_EQ(it.currentItem()->name, u"a");
  EXPECT_EQ(it.currentItem()->value, 4);

  it_enum_list r(u"range 3,4");
  // The second round shows that first() also rewinds a range that has run out.
  for (int round = 0; round < 2; ++round) {
    r.first();
    EXPECT_EQ(r.currentItem()->value, 3);
    r.next();
    r.next();
    EXPECT_TRUE(r.isDone());
    r.next();
    EXPECT_TRUE(r.isDone());
  }
}

TEST(EnumList, FindValueAndIndex) {
  it_enum_list it(u"Off,Low=5,High,Dup=5");
  ASSERT_TRUE(it.findValue(5));
  EXPECT_EQ(it.currentItem()->name, u"Low");  // the first with that value
  EXPECT_EQ(it.currentItem()->index, 1);
  ASSERT_TRUE(it.findValue(6));
  EXPECT_EQ(it.currentItem()->name, u"High");
  EXPECT_FALSE(it.findValue(7));
  // A failed search leaves the iterator done, not on its earlier entry.
  EXPECT_TRUE(it.isDone());
  ASSERT_TRUE(it.findIndex(3));
  EXPECT_EQ(it.currentItem()->name, u"Dup");
  EXPECT_FALSE(it.findIndex(4));
  EXPECT_FALSE(it.findIndex(-1));
  EXPECT_TRUE(it.isDone());

  it_enum_list r(u"range 10,20");
  ASSERT_TRUE(r.findIndex(5));
  EXPECT_EQ(r.currentItem()->value, 15);
  EXPECT_EQ(r.currentItem()->name, u"15");
  r.next();  // iteration continues from the found entry
  EXPECT_EQ(r.currentItem()->value, 16);
  EXPECT_EQ(r.currentItem()->index, 6);
  // 10 to 20 is 11 entries, so 10 is the last valid index.
  EXPECT_FALSE(r.findIndex(11));
  ASSERT_TRUE(r.findValue(12));
  EXPECT_EQ(r.currentItem()->index, 2);
  EXPECT_FALSE(r.findValue(21));

  it_enum_list empty(u"range 5,2");
  // The low bound is written in the text, but an empty range contains no value, not even that one.
  EXPECT_FALSE(empty.findIndex(0));
  EXPECT_FALSE(empty.findValue(5));

  // A range spanning the whole int32 range: counted and indexed without walking it.
  it_enum_list full(u"range -2147483648,2147483647");
  // The true size, 2^32, does not fit the result, so the count stops at the int32 maximum.
  EXPECT_EQ(full.count(), std::numeric_limits<int32_t>::max());
  full.first();
  EXPECT_EQ(full.currentItem()->value, std::numeric_limits<int32_t>::min());
  ASSERT_TRUE(full.findIndex(std::numeric_limits<int32_t>::max() - 1));
  EXPECT_EQ(full.currentItem()->value, -2);                           // low + index
  EXPECT_FALSE(full.findIndex(std::numeric_limits<int32_t>::max()));  // as far as count() goes
  ASSERT_TRUE(full.findValue(-7));
  // The index is value minus low: -7 + 2147483648 = 2147483641.
  EXPECT_EQ(full.currentItem()->index, std::numeric_limits<int32_t>::max() - 6);
}

TEST(EnumList, Queries) {
  const struct {
    const char16_t* list;
    // First and last go by position, not by size: "x=4,y=2" gives 4 and 2. An empty list gives 0
    // for both.
    int32_t first, last;
  } bounds[] = {
      {u"a=5,b", 5, 6}, {u"x=4,y=2", 4, 2},   {u"range 3,9", 3, 9}, {u"range 7", 7, 7},
      {u"", 0, 0},      {u"range 9,3", 0, 0}, {u"a,b,", 0, 1},
  };
  for (const auto& c : bounds) {
    EXPECT_EQ(enum_list_first_value(c.list), c.first) << text::to_utf8(c.list);
    EXPECT_EQ(enum_list_last_value(c.list), c.last) << text::to_utf8(c.list);
  }

  const struct {
    const char16_t* list;
    int32_t value;
    // The position of the first entry with the value, divided by the number of entries less one:
    // in "a,b,c" value 1 gives 1 / 2 = 0.5. Unknown values and single entries give 0.
    float normalised;
  } to_norm[] = {
      {u"a,b,c", 0, 0.0f},       {u"a,b,c", 1, 0.5f},      {u"a,b,c", 2, 1.0f},
      {u"a,b,c", 7, 0.0f},       {u"a", 0, 0.0f},          {u"", 0, 0.0f},
      {u"a=5,b=5", 5, 0.0f},     {u"range 0,10", 5, 0.5f}, {u"range 0,10", 11, 0.0f},
      {u"range 0,10", -1, 0.0f}, {u"range 10,0", 5, 0.0f}, {u"x=9,y=3,z", 4, 1.0f},
      {u"a,b,", 1, 1.0f},  // two entries, whatever count() says
  };
  for (const auto& c : to_norm)
    EXPECT_FLOAT_EQ(enum_list_value_to_normalised(c.list, c.value), c.normalised)
        << text::to_utf8(c.list) << " " << c.value;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char16_t* list;
    float x;
    // The expected values split 0 to 1 into equal slices, one per entry: with three entries 0.33 *
    // 3 = 0.99 picks the first and 0.34 * 3 = 1.02 the second. Positions outside are held to the
    // ends, and NaN picks the first entry.
    int32_t value;
  } of_norm[] = {
      {u"a,b,c", 0.0f, 0},      {u"a,b,c", 0.33f, 0},       {u"a,b,c", 0.34f, 1},
      {u"a,b,c", 0.5f, 1},      {u"a,b,c", 0.999f, 2},      {u"a,b,c", 1.0f, 2},
      {u"a,b,c", 7.0f, 2},      {u"a,b,c", -0.5f, 0},       {u"a,b,c", nan, 0},
      {u"x=10,y=20", 0.6f, 20}, {u"range 10,20", 0.5f, 15}, {u"range 10,20", 1.0f, 20},
      {u"", 0.5f, 0},           {u"range 5,2", 0.5f, 0},    {u"a=3,b,", 1.0f, 4},
  };
  for (const auto& c : of_norm)
    EXPECT_EQ(enum_list_value_of_normalised(c.list, c.x), c.value)
        << text::to_utf8(c.list) << " " << c.x;

  const struct {
    const char16_t* list;
    int32_t value;
    // A range answers with the number itself, even outside its bounds, whereas a name list answers
    // with the first match or an empty text.
    const char16_t* text;
  } names[] = {
      {u"range 0,3", 2, u"2"}, {u"range 0,3", 99, u"99"}, {u"range 0,3", -5, u"-5"},
      {u"range 9,3", 4, u"4"}, {u"Off,Low", 1, u"Low"},   {u"Off,Low", 5, u""},
      {u"a=1,b=1", 1, u"a"},   {u"Range 0,3", 1, u"3"},   {u"", 0, u""},
  };
  for (const auto& c : names)
    EXPECT_EQ(enum_list_entry_text(c.list, c.value), c.text) << text::to_utf8(c.list);

  const struct {
    const char16_t* a;
    const char16_t* b;
    // Lists match when they have equally many entries with the same values; names play no part, so
    // "range 0,2" fits "a,b,c".
    bool compatible;
  } pairs[] = {
      {u"a,b,c", u"x,y,z", true},          {u"a,b", u"a,b,c", false},
      {u"a,b,c", u"a,b", false},           {u"a=1,b", u"x=1,y=2", true},
      {u"a=1,b", u"a=2,b", false},         {u"range 0,2", u"a,b,c", true},
      {u"range 0,2", u"range 0,2", true},  {u"range 0,2", u"range 0,3", false},
      {u"range 1,2", u"range 0,2", false}, {u"", u"", true},
      {u"range 5,2", u"", true},           {u"range 5,2", u"range 9,1", true},
      {u"range 5,2", u"a", false},         {u"range 0,2000000000", u"a,b", false},
  };
  for (const auto& c : pairs) {
    EXPECT_EQ(enum_lists_compatible(c.a, c.b), c.compatible)
        << text::to_utf8(c.a) << " / " << text::to_utf8(c.b);
    // The answer must not depend on the order of the arguments.
    EXPECT_EQ(enum_lists_compatible(c.b, c.a), c.compatible);
  }
}

// One object is moved through one base and read through the other, so both have to act on the same
// position.
TEST(EnumList, WorksThroughTheSharedInterface) {
  it_enum_list list(u"p,q,r");
  GenericIterator<enum_entry>& generic = list;
  Iterator& plain = list;
  CString seen;
  for (plain.first(); !plain.isDone(); plain.next()) seen += generic.currentItem()->name;
  EXPECT_EQ(seen, u"pqr");
}

}  // namespace
