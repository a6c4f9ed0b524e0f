// Handle registry: stored handles kept, clashes redrawn (first claimant keeps its number),
// negative handles never keys, removal.

#include <gtest/gtest.h>

#include <deque>

#include "core/handle_registry.h"

namespace {

// A random source that plays back a script, so clashes are reproducible.
HandleRegistry scripted(std::deque<int32_t>& draws) {
  return HandleRegistry([&draws] {
    int32_t v = draws.front();
    draws.pop_front();
    return v;
  });
}

TEST(HandleRegistry, FirstClaimantKeepsAStoredHandle) {
  std::deque<int32_t> draws{100, 7, 200};
  HandleRegistry reg = scripted(draws);
  UniqueSnowflake a, b, c;
  a.setHandle(100);
  b.setHandle(100);
  c.setHandle(7);
  reg.add(&a);
  reg.add(&c);
  reg.add(&b);  // clashes with a: draws 100 (taken), 7 (taken), 200
  EXPECT_EQ(a.getHandle(), 100);
  EXPECT_EQ(c.getHandle(), 7);
  EXPECT_EQ(b.getHandle(), 200);
  EXPECT_EQ(reg.find(100), &a);
  EXPECT_EQ(reg.find(200), &b);
  EXPECT_TRUE(draws.empty());

  reg.add(&a);  // already registered under its handle: nothing changes
  EXPECT_EQ(a.getHandle(), 100);
  EXPECT_EQ(reg.size(), 3u);
}

TEST(HandleRegistry, NegativeHandlesAreNeverKeys) {
  std::deque<int32_t> draws{-5, 3, 4, 9};
  HandleRegistry reg = scripted(draws);
  UniqueSnowflake app, fresh, removed;
  app.setHandle(HandleRegistry::kApplicationHandle);
  reg.add(&app);                           // -4 addresses the application: treated as a clash
  EXPECT_EQ(app.getHandle(), 0x7FFFFFFB);  // -5 masked to 31 bits
  EXPECT_EQ(reg.find(-4), nullptr);
  reg.add(&fresh);  // -1: never registered
  EXPECT_EQ(fresh.getHandle(), 3);
  removed.setHandle(UniqueSnowflake::kRemoved);
  reg.add(&removed);
  EXPECT_EQ(removed.getHandle(), 4);
  for (int32_t h = -4; h < 0; ++h) EXPECT_EQ(reg.find(h), nullptr);
}

TEST(HandleRegistry, RemoveEraseAndLookups) {
  HandleRegistry reg;  // the C library's generator
  UniqueSnowflake a, b;
  reg.addWithNewHandle(&a);
  const int32_t h = a.getHandle();
  EXPECT_GE(h, 0);
  EXPECT_EQ(reg.get(h), &a);

  b.setHandle(h);  // read from a document, clashing, not registered
  EXPECT_TRUE(reg.isTakenByOther(&b));
  reg.remove(&b);  // must not take a's registration with it
  EXPECT_EQ(reg.find(h), &a);

  reg.remove(&a);
  EXPECT_EQ(a.getHandle(), UniqueSnowflake::kRemoved);
  EXPECT_EQ(reg.find(h), nullptr);
  reg.remove(&a);  // already removed: nothing
  EXPECT_EQ(reg.size(), 0u);

  reg.addWithNewHandle(&b);
  reg.erase(b.getHandle());
  EXPECT_EQ(reg.get(b.getHandle()), nullptr);
}

TEST(HandleRegistry, DrawnHandlesAreNonNegativeAndFree) {
  std::deque<int32_t> draws;
  for (int i = 0; i < 50; ++i) draws.push_back(i % 10);  // many repeats
  draws.push_back(-1);
  HandleRegistry reg = scripted(draws);
  UniqueSnowflake objs[11];
  for (auto& o : objs) reg.addWithNewHandle(&o);
  for (auto& o : objs) {
    EXPECT_GE(o.getHandle(), 0);
    EXPECT_EQ(reg.find(o.getHandle()), &o);
  }
  EXPECT_EQ(reg.size(), 11u);
}

}  // namespace
