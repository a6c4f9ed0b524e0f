// Shared lookup tables: shared by name, keyed by sample rate; the interpolation table.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/lookup_table.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;

TEST(LookupTables, SharedByNameAndKeyedBySampleRate) {
  ModuleTestBench bench(44100, 64);
  auto* a = bench.add(new ug_test_copy);
  auto* b = bench.add(new ug_test_copy);
  ULookup* ta = nullptr;
  ULookup* tb = nullptr;
  a->getSharedTable(u"db Curve", ta, 44100);
  ASSERT_NE(ta, nullptr);
  EXPECT_FALSE(ta->ready);
  ta->allocate(514);
  ta->setValue(1, 0.5f);
  ta->ready = 1;
  b->getSharedTable(u"db Curve", tb, 44100);
  EXPECT_EQ(ta, tb);
  EXPECT_TRUE(tb->ready);  // computed once
  EXPECT_EQ(tb->getValue(1), 0.5f);

  b->getSharedTable(u"db Curve", tb, 48000);
  EXPECT_EQ(ta, tb);
  EXPECT_FALSE(tb->ready);  // another rate: the asker recomputes

  ULookup_Integer* ti = nullptr;
  a->getSharedIntTable(u"osc pitch lookup", ti, -1);
  ASSERT_NE(ti, nullptr);
  EXPECT_EQ(bench.host().tables.count(), 2u);
  // A name already used by a float table is not handed out as an integer table.
  a->getSharedIntTable(u"db Curve", ti, 44100);
  EXPECT_EQ(ti, nullptr);
}

TEST(LookupTables, TinyValuesAreStoredAsZero) {
  ULookup t;
  t.allocate(4);
  t.setValue(0, 1e-21f);
  t.setValue(1, -1e-21f);
  t.setValue(2, 1e-19f);
  EXPECT_EQ(t.getValue(0), 0.0f);
  EXPECT_EQ(t.getValue(1), 0.0f);
  EXPECT_EQ(t.getValue(2), 1e-19f);
  EXPECT_EQ(t.getValue(3), 0.0f);  // new entries are 0
}

TEST(LookupTables, InterpolatedReadFollowsTheEntries) {
  ULookup t;
  t.allocate(514);
  for (int i = 0; i < 514; ++i) t.setValue(i, static_cast<float>(i));
  EXPECT_EQ(t.getInterpolated(0.5f), 256.0f);
  EXPECT_EQ(t.getInterpolated(-1.0f), 0.0f);
  EXPECT_FLOAT_EQ(t.getInterpolated(1.5f / 512.0f), 1.5f);
}

TEST(LookupTables, SincTableGroupsSumToOne) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_test_copy);
  ULookup* t = m->getSincTable();
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(t->ready);
  ASSERT_EQ(t->size, 320);
  EXPECT_EQ(m->getSincTable(), t);
  for (int g = 0; g < 33; ++g) {
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) sum += t->getValue(8 * g + k);
    EXPECT_NEAR(sum, 1.0f, 2e-7f) << "group " << g;
  }
  // Phase 0 is the unit tap at offset 0; group 32 is group 0 shifted by one tap.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(t->getValue(k), k == 3 ? 1.0f : 0.0f) << k;
  EXPECT_EQ(t->getValue(256), 0.0f);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(t->getValue(257 + k), t->getValue(k));
  for (int i = 0; i < 264; ++i) {
    EXPECT_NE(std::fpclassify(t->getValue(i)), FP_SUBNORMAL);
  }
}

}  // namespace
