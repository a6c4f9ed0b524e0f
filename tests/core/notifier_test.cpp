// Notifier and Notifiable: ordering, lists that change during a pass, and the destroying pass
// that must end even when a subscriber does not honour it.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/notifier.h"

namespace {

// A recording subscriber. Several instances can share one order vector, which then shows the
// sequence of calls across them, while codes stays private to each. The call is recorded before
// extra runs, so a hook that edits the subscriber list cannot hide it.
struct Sub : Notifiable {
  std::vector<int>* order = nullptr;
  int id = 0;
  bool leaveOn8 = true;
  std::function<void(Notifier*, int32_t)> extra;
  std::vector<int32_t> codes;

  void onNotify(Notifier* source, int32_t code, intptr_t) override {
    codes.push_back(code);
    if (order) order->push_back(id);
    if (extra) extra(source, code);
    if (code == DN_DESTROYING && leaveOn8) source->unsubscribe(this);
  }
};

TEST(Notifier, DestroyingCallsTheLastSubscriberFirstUntilEmpty) {
  std::vector<int> order;
  Sub a, b, c;
  a.order = b.order = c.order = &order;
  a.id = 1, b.id = 2, c.id = 3;
  {
    // The inner scope exists to run the destructor of n while a, b and c are still alive. Nothing
    // here calls notify, so the recorded order comes from the destroying pass alone.
    Notifier n;
    n.subscribe(&a);
    n.subscribe(&b);
    n.subscribe(&c);
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_TRUE(a.sources().empty());
}

TEST(Notifier, SubscribersRemovedDuringAPassAreSkipped) {
  std::vector<int> order;
  Notifier n;
  Sub a, b, c;
  a.order = b.order = c.order = &order;
  a.id = 1, b.id = 2, c.id = 3;
  // a is called first and removes b while the pass is under way, so id 2 is never recorded and c
  // is still reached: {1, 3}.
  a.extra = [&](Notifier* s, int32_t) { s->unsubscribe(&b); };
  n.subscribe(&a);
  n.subscribe(&b);
  n.subscribe(&c);
  n.notify(7, 0);
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  EXPECT_TRUE(b.sources().empty());
  EXPECT_EQ(n.subscribers().size(), 2u);
}

TEST(Notifier, UnsubscribingAStrangerChangesNothingAndPairsCanRepeat) {
  Notifier n;
  Sub a, stranger;
  n.subscribe(&a);
  // A second subscribe adds a second entry on both sides, so one notify reaches a twice. One
  // unsubscribe takes away one entry, leaving 1 subscriber and 1 source.
  n.subscribe(&a);
  n.unsubscribe(&stranger);
  EXPECT_EQ(n.subscribers().size(), 2u);
  EXPECT_TRUE(stranger.sources().empty());
  n.notify(31, 0);
  EXPECT_EQ(a.codes.size(), 2u);
  n.unsubscribe(&a);
  EXPECT_EQ(n.subscribers().size(), 1u);
  EXPECT_EQ(a.sources().size(), 1u);
}

TEST(Notifier, DestroyingSubscriberLeavesEverySource) {
  Notifier n1, n2;
  {
    Sub a;
    // a is in n1 twice and in n2 once, so its destructor has to remove repeated entries as well.
    n1.subscribe(&a);
    n2.subscribe(&a);
    n1.subscribe(&a);
  }
  EXPECT_TRUE(n1.subscribers().empty());
  EXPECT_TRUE(n2.subscribers().empty());
}

TEST(Notifier, UntilEmptyEndsWhenSubscribersDoNotHonourIt) {
  Sub stubborn, polite, selfish;
  stubborn.leaveOn8 = false;
  selfish.leaveOn8 = false;
  // Re-subscribes itself every time: only the bound ends this one.
  selfish.extra = [&](Notifier* s, int32_t) { s->subscribe(&selfish); };
  {
    Notifier n;
    n.subscribe(&polite);
    n.subscribe(&stubborn);
    n.subscribe(&selfish);
    // stubborn stays subscribed yet hears the code once, so the pass itself has to drop it.
    n.notifyUntilEmpty(DN_DESTROYING);
    EXPECT_TRUE(n.subscribers().empty());
  }
  // Every subscriber heard DN_DESTROYING at least once and none keeps a pointer to the notifier.
  EXPECT_EQ(polite.codes, (std::vector<int32_t>{DN_DESTROYING}));
  EXPECT_EQ(stubborn.codes, (std::vector<int32_t>{DN_DESTROYING}));
  // Only a lower bound is checked, which leaves the exact number of repeat calls free to change.
  EXPECT_GE(selfish.codes.size(), 1u);
  EXPECT_TRUE(stubborn.sources().empty());
  EXPECT_TRUE(selfish.sources().empty());
}

}  // namespace
