#pragma once
// The shared iterator interface and the enumeration list text.
//
// An enumeration list text names the choices of every enumeration pin, control and parameter:
//   list form   "Off,Low=5,High"  entries split at commas; "name=value" sets the value, an entry
//                                 without one takes the previous value + 1 (the first 0)
//   range form  "range 0,127"     every whole number from the low to the high bound, named by
//                                 its decimal text; a low bound above the high bound is empty
// Iterators are plain objects owned by their user; they hold no locks and may be used on any
// thread, one thread per iterator.

#include <cstdint>

#include "platform/text.h"

// The interface every iterator of the system shares.
class Iterator {
 public:
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool isDone() const = 0;
  virtual ~Iterator() = default;
};

// An iterator whose current item is a T (valid until the next first()/next()).
template <class T>
class GenericIterator : public Iterator {
 public:
  virtual T* currentItem() = 0;
};

struct enum_entry {
  int32_t index = -1;  // ordinal from 0; -1 past the end
  int32_t value = 0;
  CString name;
};

class it_enum_list : public GenericIterator<enum_entry> {
 public:
  // Keeps its own copy of the list text.
  explicit it_enum_list(CStringView list);

  void first() override;
  void next() override;
  bool isDone() const override { return entry_.index == -1; }
  enum_entry* currentItem() override { return &entry_; }

  // Position on the first entry with that value / that ordinal; false when there is none
  // (the iterator is then done).
  bool findValue(int32_t value);
  bool findIndex(int32_t index);

  // Range form: the number of whole numbers in the range (0 when low > high, limited to the
  // int32 range). List form: 0 for an empty text, else the number of commas + 1 (a text
  // ending in a comma answers one more than the iteration yields).
  int32_t count() const;

  bool isRange() const { return range_; }
  // Bounds of a range-form text (both 0 for list form).
  int32_t rangeLow() const { return low_; }
  int32_t rangeHigh() const { return high_; }

 private:
  bool positionRange(int64_t offset);
  void nextListEntry();

  CString text_;
  enum_entry entry_;
  bool range_ = false;
  int32_t low_ = 0;
  int32_t high_ = 0;
  size_t pos_ = 0;  // list form: start of the next entry in text_
};

// True when the text begins with exactly "range".
bool is_range_enum_list(CStringView list);

// Queries over a list text; "entries" are the entries the iteration yields, in order.
// First entry's value (the low bound of a range); 0 for an empty list.
int32_t enum_list_first_value(CStringView list);
// The high bound of a range, else the last entry's value; 0 for an empty list.
int32_t enum_list_last_value(CStringView list);
// Position of the first entry with that value / (entries - 1); 0.0 when there are fewer than
// two entries or no entry has the value.
float enum_list_value_to_normalised(CStringView list, int32_t value);
// Value of the entry at position entries * x (truncated, limited to 0 .. entries - 1); 0 for
// an empty list.
int32_t enum_list_value_of_normalised(CStringView list, float x);
// The entry index enum_list_value_of_normalised takes for `count` entries (count above 0).
int32_t enum_list_index_of_normalised(int32_t count, float x);
// Range form: the value as "%d" (inside the range or not). List form: the name of the first
// entry with that value, or empty text.
CString enum_list_entry_text(CStringView list, int32_t value);
// True when both lists hold the same values in the same order (names do not matter).
bool enum_lists_compatible(CStringView a, CStringView b);
