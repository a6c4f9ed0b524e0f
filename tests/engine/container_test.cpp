// Container: processing order, feedback refusal, pass-through removal at container borders.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/modules/ug_io_mod.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "tests/support/engine_test_host.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::TestEngineHost;
using tw_test::ug_test_copy;

// Builds modules directly in a container, without the test bench, so sorting and structure can be
// checked without running audio. The host is declared before the master and the root after it, so
// they are destroyed in the reverse order and the root goes while its master still exists.
class SortTest : public ::testing::Test {
 protected:
  SortTest() : master(host) {
    root.master = &master;
    master.subBlockSize = 32;
  }
  // The module gets its master and its container first, then its plugs, then their buffers. The
  // plugs must exist before a test can wire them.
  ug_test_copy* add() {
    auto* m = new ug_test_copy;
    m->master = &master;
    root.addModule(m);
    m->createPlugsFromPinList();
    m->setupPlugBuffers();
    return m;
  }
  static void wire(ug_base* a, ug_base* b) { connect_plugs(a->getPlug(1), b->getPlug(0)); }

  TestEngineHost host;
  TwAudioMaster master;
  ug_container root;
};

TEST_F(SortTest, ChainIsOrderedUpstreamFirstWhateverTheInsertionOrder) {
  // Each row lists which chain position is inserted first, second and third; {2, 1, 0} inserts the
  // end of the chain first.
  const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& o : orders) {
    // A fresh master and container for each row, so that no sort result carries over from the row
    // before.
    TwAudioMaster d(host);
    ug_container c;
    c.master = &d;
    ug_test_copy* mods[3];
    for (int i = 0; i < 3; ++i) {
      mods[o[i]] = new ug_test_copy;
      mods[o[i]]->master = &d;
    }
    for (int i = 0; i < 3; ++i) {
      c.addModule(mods[o[i]]);
      mods[o[i]]->createPlugsFromPinList();
      mods[o[i]]->setupPlugBuffers();
    }
    wire(mods[0], mods[1]);
    wire(mods[1], mods[2]);
    c.sortModules();
    // Numbers grow upstream: the end of the chain has 0 and each module before it 4 more.
    // Processing upstream first therefore means going from high to low.
    EXPECT_EQ(mods[2]->sortOrder, 0);
    EXPECT_EQ(mods[1]->sortOrder, 4);
    EXPECT_EQ(mods[0]->sortOrder, 8);
  }
}

TEST_F(SortTest, AutomationSourceGetsTwoHundredMore) {
  auto* a = add();
  auto* b = add();
  auto* c = add();
  a->flags |= UG_FLAG_AUTOMATION_SOURCE;
  wire(a, b);
  wire(b, c);
  root.sortModules();
  EXPECT_EQ(b->sortOrder, 4);
  // 4 from b, 4 for the step upstream and 200 for the flag make 208.
  EXPECT_EQ(a->sortOrder, 208);
}

TEST_F(SortTest, IndependentChainsAndFanOutAreOrdered) {
  auto* a = add();
  auto* b = add();
  auto* c = add();
  auto* d = add();
  auto* e = add();
  wire(a, b);
  wire(c, d);
  wire(a, e);  // a feeds two modules
  EXPECT_NO_THROW(root.sortModules());
  // Only the relations along the wires are checked; separate chains have no required order between
  // them.
  EXPECT_GT(a->sortOrder, b->sortOrder);
  EXPECT_GT(a->sortOrder, e->sortOrder);
  EXPECT_GT(c->sortOrder, d->sortOrder);
}

TEST_F(SortTest, FeedbackLoopIsRefusedNamingTwoModulesOnIt) {
  auto* a = add();
  auto* b = add();
  wire(a, b);
  connect_plugs(b->getPlug(1), a->getPlug(0));
  try {
    root.sortModules();
    FAIL() << "no exception";
  } catch (const TwException& e) {
    EXPECT_EQ(e.code, 1);
    // Either order is accepted, since which module of the loop the sort meets first is not part of
    // the rule.
    EXPECT_TRUE((e.first == a && e.second == b) || (e.first == b && e.second == a));
  }
}

TEST_F(SortTest, LongerLoopIsRefused) {
  auto* a = add();
  auto* b = add();
  auto* c = add();
  auto* d = add();
  // Module d feeds the loop from outside, so a's input is already taken when the loop is closed.
  wire(d, a);
  wire(a, b);
  wire(b, c);
  connect_plugs(c->getPlug(1), a->getPlug(2 - 2));  // c -> a joins d through an adder
  EXPECT_THROW(root.sortModules(), TwException);
}

TEST_F(SortTest, SelfLoopIsRefusedWithTheModuleTwice) {
  auto* a = add();
  auto* b = add();
  wire(a, b);
  // The output already feeds b, so the loop must be found among several links of one plug.
  connect_plugs(a->getPlug(1), a->getPlug(0));
  try {
    root.sortModules();
    FAIL() << "no exception";
  } catch (const TwException& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.first, a);
    // With one module on the loop, both fields of the exception name it.
    EXPECT_EQ(e.second, a);
  }
}

TEST_F(SortTest, ChildContainerModulesAreOrderedAcrossTheBorderAfterBypass) {
  // outer a -> [container: io -> inner -> io] -> outer b
  auto* a = add();
  auto* b = add();
  auto* child = new ug_container;
  child->master = &master;
  root.addModule(child);
  auto* inner = new ug_test_copy;
  inner->master = &master;
  child->addModule(inner);
  inner->createPlugsFromPinList();
  inner->setupPlugBuffers();
  ug_base* io = child->getIoMod();
  // Container plug 0 (input) pairs with io output; container plug 1 (output) with io input.
  auto* cin = new UPlug(child, DR_IN, DT_VOLTS);
  auto* cout = new UPlug(child, DR_OUT, DT_VOLTS);
  auto* ioOut = new UPlug(io, DR_OUT, DT_VOLTS);
  auto* ioIn = new UPlug(io, DR_IN, DT_VOLTS);
  for (UPlug* p : {cin, cout}) {
    p->setupBuffer();
    child->addPlug(p);
  }
  for (UPlug* p : {ioOut, ioIn}) {
    p->setupBuffer();
    io->addPlug(p);
  }
  // The pair must point at each other in both directions, since a signal path is followed from
  // either side of the border.
  cin->proxy = ioOut;
  ioOut->proxy = cin;
  cout->proxy = ioIn;
  ioIn->proxy = cout;
  connect_plugs(a->getPlug(1), cin);
  connect_plugs(ioOut, inner->getPlug(0));
  connect_plugs(inner->getPlug(1), ioIn);
  connect_plugs(cout, b->getPlug(0));

  // Replaces each path through a proxy pair with a direct link, so a ends up feeding inner and
  // inner feeding b. It comes before sorting, which then sees neighbours across the border.
  root.prepareStructure();
  ASSERT_EQ(inner->getPlug(0)->links.size(), 1u);
  EXPECT_EQ(inner->getPlug(0)->links.front()->from, a->getPlug(1));
  ASSERT_EQ(b->getPlug(0)->links.size(), 1u);
  EXPECT_EQ(b->getPlug(0)->links.front()->from, inner->getPlug(1));
  // The border plugs must be left without links, or the old path would exist beside the direct
  // one.
  EXPECT_FALSE(cin->isConnected());
  EXPECT_FALSE(ioOut->isConnected());
  root.sortModules();
  EXPECT_GT(a->sortOrder, inner->sortOrder);
  EXPECT_GT(inner->sortOrder, b->sortOrder);
}

TEST(ContainerAudio, SignalCrossesAContainerBorderAfterPreparation) {
  ModuleTestBench bench(44100, 32);
  auto* a = bench.add(new ug_test_copy);
  auto* child = new ug_container;
  child->master = &bench.master();
  bench.root().addModule(child);
  auto* inner = new ug_test_copy;
  inner->master = &bench.master();
  child->addModule(inner);
  inner->createPlugsFromPinList();
  inner->setupPlugBuffers();
  // The gain of 2 tells the inner module's output apart from a signal that merely passed through.
  inner->gain = 2.0f;
  ug_base* io = child->getIoMod();
  auto* cin = new UPlug(child, DR_IN, DT_VOLTS);
  auto* ioOut = new UPlug(io, DR_OUT, DT_VOLTS);
  cin->setupBuffer();
  child->addPlug(cin);
  ioOut->setupBuffer();
  io->addPlug(ioOut);
  cin->proxy = ioOut;
  ioOut->proxy = cin;
  connect_plugs(a->getPlug(1), cin);
  connect_plugs(ioOut, inner->getPlug(0));
  // A ramp that restarts every 50 samples. At t = 75 the source gives 0.25 and the inner module
  // 0.5.
  bench.setStream(0, a, 0, [](uint32_t t) { return 0.01f * static_cast<float>(t % 50); });
  bench.capture(inner, 1);
  bench.run(96);
  const auto& out = bench.samples(inner, 1);
  for (uint32_t t = 0; t < 96; ++t) EXPECT_FLOAT_EQ(out[t], 0.02f * static_cast<float>(t % 50));
}

}  // namespace
