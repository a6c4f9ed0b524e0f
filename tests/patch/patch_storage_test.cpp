// Patch storage: fixed-size and variable-size slots, change detection, resizing and flags.

#include <gtest/gtest.h>

#include <cstring>

#include "patch/patch_storage.h"

namespace {

// The slot must be in range: data() returns null otherwise, and the copy would read from it.
int32_t int_at(const PatchStorageBase& s, int32_t slot) {
  int32_t v = 0;
  std::memcpy(&v, s.data(slot), 4);
  return v;
}

// A slot that is out of range or was never set has null data and gives an empty text. size()
// counts bytes, hence the division by 2.
std::u16string text_at(const PatchStorageBase& s, int32_t slot) {
  const auto* d = reinterpret_cast<const char16_t*>(s.data(slot));
  return d ? std::u16string(d, static_cast<size_t>(s.size(slot)) / 2) : std::u16string();
}

bool set_text(PatchStorageBase& s, std::u16string_view t, int32_t slot) {
  return s.set(t.data(), static_cast<int32_t>(t.size() * 2), slot);
}

TEST(PatchStorage, FixedSizeReportsChangesOnly) {
  // 128 slots of 4 bytes each.
  PatchStorageFixedSize s(128, 4);
  const int32_t v = 7;
  EXPECT_TRUE(s.set(&v, 4, 3));
  EXPECT_FALSE(s.set(&v, 4, 3));
  EXPECT_EQ(int_at(s, 3), 7);
  EXPECT_EQ(s.size(3), 4);
  // Only one element is compared and copied, whatever size is passed.
  const int32_t pair[2] = {8, 99};
  // Of the 8 bytes passed, just the first 4 are stored. If 99 were copied too, it would land in
  // slot 4.
  EXPECT_TRUE(s.set(pair, 8, 3));
  EXPECT_EQ(int_at(s, 3), 8);
  EXPECT_EQ(int_at(s, 4), 0);
}

TEST(PatchStorage, OutOfRangeSlotsAreNeverTouched) {
  PatchStorageFixedSize fixed(128, 4);
  PatchStorageVariableSize variable(1);
  const int32_t v = 5;
  // One past the end, negative, and huge: 1 << 30 times the 4-byte element is 2^32, which wraps to
  // 0 in 32 bits, so a check made on the offset could mistake it for slot 0.
  for (int32_t slot : {128, -1, 1 << 30}) {
    EXPECT_FALSE(fixed.set(&v, 4, slot)) << slot;
    EXPECT_EQ(fixed.data(slot), nullptr);
  }
  for (int32_t slot : {1, -1, 1 << 30}) {
    EXPECT_FALSE(set_text(variable, u"x", slot)) << slot;
    EXPECT_EQ(variable.data(slot), nullptr);
    EXPECT_EQ(variable.size(slot), 0);
  }
  // A value shorter than an element would be read past its end: refused.
  const uint8_t one = 1;
  EXPECT_FALSE(fixed.set(&one, 1, 0));
  EXPECT_EQ(int_at(fixed, 0), 0);
}

TEST(PatchStorage, VariableSizeChangeRules) {
  PatchStorageVariableSize s(2);
  EXPECT_EQ(s.data(0), nullptr);
  EXPECT_TRUE(s.set(nullptr, 0, 0)) << "the first set is a change, even of an empty value";
  EXPECT_FALSE(s.set(nullptr, 0, 0));
  EXPECT_TRUE(set_text(s, u"abc", 1));
  EXPECT_FALSE(set_text(s, u"abc", 1));
  // The first 4 bytes match the stored "abc", so the sizes must be compared as well as the
  // contents.
  EXPECT_TRUE(set_text(s, u"ab", 1)) << "a shorter prefix is a change";
  EXPECT_TRUE(set_text(s, u"ax", 1));
  EXPECT_EQ(text_at(s, 1), u"ax");
  EXPECT_EQ(s.size(1), 4);
}

TEST(PatchStorage, FixedResizeCopiesSlotZeroAndKeepsFlags) {
  PatchStorageFixedSize s(1, 4);
  const int32_t v = 42;
  s.set(&v, 4, 0);
  s.setFlag(0, true);
  s.resize(128);
  ASSERT_EQ(s.count(), 128);
  for (int32_t i = 0; i < 128; ++i) EXPECT_EQ(int_at(s, i), 42) << i;
  EXPECT_TRUE(s.getFlag(0)) << "a surviving slot keeps its flag";
  EXPECT_FALSE(s.getFlag(1)) << "added slots start unflagged";

  const int32_t w = 9;
  s.set(&w, 4, 5);
  s.setFlag(5, true);
  // Without the early exit for an equal count, slot 5 would be refilled with 42 from slot 0.
  s.resize(128);  // same count: nothing changes
  EXPECT_EQ(int_at(s, 5), 9);
  EXPECT_TRUE(s.getFlag(5));
  s.resize(1);
  EXPECT_EQ(s.count(), 1);
  EXPECT_EQ(int_at(s, 0), 42);
  EXPECT_EQ(s.data(5), nullptr);
  EXPECT_FALSE(s.getFlag(5));
}

TEST(PatchStorage, FixedResizeGrowingFillsOldSlotsFromSlotZeroToo) {
  PatchStorageFixedSize s(3, 4);
  for (int32_t i = 0; i < 3; ++i) s.set(&i, 4, i);
  s.setFlag(2, true);
  s.resize(5);
  // Growing overwrites surviving slots too: 0, 1, 2 becomes five zeros, while the flag on slot 2
  // stays.
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(int_at(s, i), 0) << i;
  EXPECT_TRUE(s.getFlag(2));
}

TEST(PatchStorage, VariableResizeCopiesSlotZero) {
  PatchStorageVariableSize s(1);
  set_text(s, u"hello", 0);
  s.resize(128);
  ASSERT_EQ(s.count(), 128);
  for (int32_t i = 0; i < 128; ++i) EXPECT_EQ(text_at(s, i), u"hello") << i;
  // Each slot owns its own copy.
  set_text(s, u"bye", 3);
  EXPECT_EQ(text_at(s, 4), u"hello");
  // An equal count must keep "bye" in slot 3 instead of spreading slot 0 again.
  s.resize(128);
  EXPECT_EQ(text_at(s, 3), u"bye");
  s.resize(2);
  EXPECT_EQ(s.count(), 2);
  EXPECT_EQ(text_at(s, 0), u"hello");
  EXPECT_EQ(s.data(3), nullptr);
}

TEST(PatchStorage, NegativeCountsMakeEmptyStorage) {
  // A negative count is treated as 0. Growing from there has no slot 0 to copy, so fixed slots
  // start as zeros and variable ones stay unset, with null data.
  PatchStorageFixedSize fixed(-5, 4);
  PatchStorageVariableSize variable(-1);
  EXPECT_EQ(fixed.count(), 0);
  EXPECT_EQ(variable.count(), 0);
  fixed.resize(3);  // nothing to copy from: zeros
  EXPECT_EQ(int_at(fixed, 2), 0);
  variable.resize(2);
  EXPECT_EQ(variable.data(1), nullptr);
}

}  // namespace
