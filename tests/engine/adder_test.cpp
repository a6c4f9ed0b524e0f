// Several wires into one audio input are summed by an adder the engine inserts; only outputs
// feed inputs.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/module_factory.h"
#include "engine/modules/ug_adder2.h"
#include "engine/modules/ug_adder_midi.h"
#include "engine/modules/ug_io_mod.h"
#include "engine/tw_exception.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;

// Three copies feed the input of one more; returns the adder that joined them.
struct Joined {
  ug_test_copy* src[3];
  ug_test_copy* dst;
  ug_adder2* adder;
};

// The first wire is a plain link, the second makes the engine insert an adder, and the third joins
// that same adder. The fed input therefore ends with a single link, whose source plug belongs to
// the adder.
Joined join_three(ModuleTestBench& bench) {
  Joined j{};
  for (auto& s : j.src) s = bench.add(new ug_test_copy);
  j.dst = bench.add(new ug_test_copy);
  for (auto* s : j.src) bench.connect(s, 1, j.dst, 0);
  UPlug* in = j.dst->getPlug(0);
  EXPECT_EQ(in->links.size(), 1u);
  // Gives null if the source is not an adder, so callers assert on it before use.
  j.adder = dynamic_cast<ug_adder2*>(in->links.front()->from->owner);
  return j;
}

TEST(Adder, SourcesLandOnPlugsOneTwoThreeOfOneAdder) {
  ModuleTestBench bench(44100, 64);
  Joined j = join_three(bench);
  ASSERT_NE(j.adder, nullptr);
  // Plug 0 is the output; the three inputs follow it.
  ASSERT_EQ(j.adder->plugList().size(), 4u);
  EXPECT_EQ(j.adder->getPlug(1)->links.front()->from, j.src[1]->getPlug(1));  // newest first
  EXPECT_EQ(j.adder->getPlug(2)->links.front()->from, j.src[0]->getPlug(1));
  EXPECT_EQ(j.adder->getPlug(3)->links.front()->from, j.src[2]->getPlug(1));
  // The fed input keeps a redirect to the adder's first input, plug 1, not to its output.
  EXPECT_EQ(j.dst->getPlug(0)->redirect, j.adder->getPlug(1));
}

TEST(Adder, StreamPlusStaticQuarterAndHalfGivesStreamPlusThreeQuarters) {
  ModuleTestBench bench(44100, 64);
  Joined j = join_three(bench);
  auto stream = [](uint32_t t) { return 0.001f * static_cast<float>(t); };
  bench.setStream(0, j.src[0], 0, stream);
  bench.setStatic(0, j.src[1], 0, 0.25f);
  bench.setStatic(0, j.src[2], 0, 0.5f);
  bench.capture(j.dst, 1);
  // 441 % 64 is 57, so the second argument comes to 64, the same number the bench was constructed
  // with.
  bench.run(512, 441 % 64 + 7);
  const auto& out = bench.samples(j.dst, 1);
  for (uint32_t t = 1; t < 512; ++t) {
    // Static inputs are summed first, then the stream is added to that constant.
    EXPECT_EQ(out[t], 0.75f + stream(t)) << t;
  }
  // One streaming input is enough to keep the adder running.
  EXPECT_TRUE(j.adder->inActiveList);
}

TEST(Adder, AllStaticInputsGiveAConstantAndTheAdderSleeps) {
  ModuleTestBench bench(44100, 64);
  Joined j = join_three(bench);
  // Eighths add without rounding, so 0.875 can be compared exactly.
  bench.setStatic(0, j.src[0], 0, 0.125f);
  bench.setStatic(0, j.src[1], 0, 0.25f);
  bench.setStatic(0, j.src[2], 0, 0.5f);
  bench.capture(j.adder, 0);
  bench.run(256);
  const auto& out = bench.samples(j.adder, 0);
  EXPECT_EQ(out[0], 0.875f);
  EXPECT_EQ(out[255], 0.875f);
  // With a constant output there is nothing left to compute, so the adder leaves the active list;
  // the samples after that must still read 0.875.
  EXPECT_FALSE(j.adder->inActiveList);
  const auto states = bench.states(j.adder, 0);
  ASSERT_FALSE(states.empty());
  // The last state sent must be static, so that modules downstream know that the signal has
  // stopped changing.
  EXPECT_EQ(states.back().second, ST_STATIC);
}

TEST(Adder, StaticInputsSummingToZeroUseThePlainSum) {
  ModuleTestBench bench(44100, 64);
  Joined j = join_three(bench);
  // The value is constant but the input is declared a stream, so it counts as running and not as
  // static.
  bench.setStream(0, j.src[0], 0, [](uint32_t t) { return 0.5f; });
  bench.setStream(0, j.src[1], 0, [](uint32_t t) { return 0.25f; });
  bench.setStatic(0, j.src[2], 0, 0.0f);
  bench.capture(j.dst, 1);
  bench.run(128);
  EXPECT_EQ(bench.samples(j.dst, 1)[100], 0.75f);
  // A static sum of 0 adds nothing, so the adder picks the process method without a constant even
  // though one input is static.
  EXPECT_TRUE(j.adder->isProcess<&ug_adder2::processSum>());
}

TEST(Adder, AnInputWithSeveralSourcesAlreadyTakesThemAllThroughOneAdder) {
  ModuleTestBench bench(44100, 64);
  ug_test_copy* src[3];
  for (auto& s : src) s = bench.add(new ug_test_copy);
  auto* dst = bench.add(new ug_test_copy);
  // Wires made while the module had no container to hold an adder are plain links.
  for (int i = 0; i < 2; ++i) {
    // Linked by hand, since connect_plugs would insert an adder at the second wire. A link has to
    // be in the lists of both its ends.
    auto* link = new plug_link{src[i]->getPlug(1), dst->getPlug(0)};
    src[i]->getPlug(1)->links.push_back(link);
    dst->getPlug(0)->links.push_back(link);
  }
  ASSERT_EQ(dst->getPlug(0)->links.size(), 2u);
  // This call must move the two existing links and the new one to a single adder: three inputs and
  // one output make the four plugs checked below.
  bench.connect(src[2], 1, dst, 0);
  UPlug* in = dst->getPlug(0);
  ASSERT_EQ(in->links.size(), 1u);
  auto* adder = dynamic_cast<ug_adder2*>(in->links.front()->from->owner);
  ASSERT_NE(adder, nullptr);
  EXPECT_EQ(adder->plugCount(), 4);
  EXPECT_EQ(in->redirect, adder->getPlug(1));

  bench.setStatic(0, src[0], 0, 0.125f);
  bench.setStatic(0, src[1], 0, 0.25f);
  bench.setStatic(0, src[2], 0, 0.5f);
  bench.capture(dst, 1);
  bench.run(128);
  EXPECT_EQ(bench.samples(dst, 1)[100], 0.875f);
}

TEST(Adder, StreamsAddInOneFixedOrderWhateverTheirNumber) {
  // Magnitudes far apart make the result depend on the order of the additions: the output plug's
  // last input first, then the others from the first on, one after another.
  for (int n : {2, 3, 5, 6, 7, 8, 9, 13, 16}) {
    ModuleTestBench bench(44100, 64);
    std::vector<ug_test_copy*> src;
    for (int i = 0; i < n; ++i) src.push_back(bench.add(new ug_test_copy));
    auto* dst = bench.add(new ug_test_copy);
    for (auto* s : src) bench.connect(s, 1, dst, 0);
    auto* adder = dynamic_cast<ug_adder2*>(dst->getPlug(0)->links.front()->from->owner);
    ASSERT_NE(adder, nullptr);
    // Near 3e7 neighbouring floats are 2 apart, so adding 1.0 or 0.3 there loses digits, and a
    // different order of additions gives a different sum.
    const float scale[] = {3e7f, 1.0f, -3e7f, 0.3f, 7.0f, -0.7f, 1e7f};
    std::map<ug_base*, int> index;
    for (int i = 0; i < n; ++i) {
      index[src[i]] = i;
      // The seven magnitudes repeat with a growing factor, so source 7 gets 3e7 * 2 and does not
      // equal source 0.
      const float k = scale[i % 7] * static_cast<float>(1 + i / 7);
      bench.setStream(0, src[i], 0, [k](uint32_t t) { return k * (1.0f + 0.001f * t); });
    }
    bench.capture(dst, 1);
    bench.run(256, 37);
    auto value = [&](int plug, uint32_t t) {
      // Sources do not land on the adder's plugs in connection order, so the source behind a plug
      // is looked up through its link.
      const int i = index[adder->getPlug(plug)->links.front()->from->owner];
      const float k = scale[i % 7] * static_cast<float>(1 + i / 7);
      return k * (1.0f + 0.001f * t);
    };
    const auto& out = bench.samples(dst, 1);
    for (uint32_t t = 1; t < 256; ++t) {
      // Repeats the adder's order exactly: with three inputs it is plug 3, then plug 1, then plug
      // 2. The comparison allows no tolerance, so a faster summing loop must keep this order.
      float expected = value(n, t);
      for (int plug = 1; plug < n; ++plug) expected += value(plug, t);
      ASSERT_EQ(out[t], expected) << n << " inputs, sample " << t;
    }
  }
}

TEST(Connections, OnlyAnOutputFeedsAnInput) {
  struct Case {
    const char* what;
    int32_t fromPlug, toPlug;
  };
  // An output into an output that already feeds a module used to put adders in front of it
  // without end.
  const Case cases[] = {
      {"output to output", 1, 1}, {"input to input", 0, 0}, {"input to output", 0, 1}};
  for (const Case& c : cases) {
    ModuleTestBench bench(44100, 64);
    auto* a = bench.add(new ug_test_copy);
    auto* b = bench.add(new ug_test_copy);
    auto* fed = bench.add(new ug_test_copy);
    // Gives b's output a link beforehand, so that the refusal can be checked on a plug already in
    // use.
    bench.connect(b, 1, fed, 0);
    try {
      connect_plugs(a->getPlug(c.fromPlug), b->getPlug(c.toPlug));
      // Reports the failure without leaving the test, so the state checks below and the other
      // cases still run.
      ADD_FAILURE() << c.what << ": no exception";
    } catch (const TwException& e) {
      EXPECT_EQ(e.code, TW_EXCEPTION_BAD_CONNECTION) << c.what;
      EXPECT_EQ(e.first, a) << c.what;
      EXPECT_EQ(e.second, b) << c.what;
    }
    // The connection must be refused before anything is linked; a half-made link would show up
    // here.
    EXPECT_FALSE(a->getPlug(0)->isConnected() || a->getPlug(1)->isConnected()) << c.what;
    EXPECT_FALSE(b->getPlug(0)->isConnected()) << c.what;
    // The link to the third module must survive the refused attempt.
    EXPECT_EQ(b->getPlug(1)->links.size(), 1u) << c.what;
  }
}

TEST(EngineModules, TheEngineCreatesItsOwnModulesById) {
  for (const char16_t* id : {u"Float Adder2", u"MIDI Adder2", u"IO Mod"}) {
    std::unique_ptr<ug_base> m(create_audio_module(id));
    EXPECT_NE(m, nullptr) << text::to_utf8(id);
  }
  EXPECT_EQ(find_audio_factory(u"No Such Module"), nullptr);
  std::unique_ptr<ug_base> io(create_ug_io_mod());
  // Masking with both flags and comparing with both requires each to be set; a plain non-zero test
  // would pass with one.
  EXPECT_EQ(io->flags & (UG_FLAG_IO_MOD | UG_FLAG_POLYPHONIC_AGGREGATOR),
            UG_FLAG_IO_MOD | UG_FLAG_POLYPHONIC_AGGREGATOR);
}

TEST(EngineModules, AnInstalledLookupTakesTheTableOver) {
  struct OnlyAdder : AudioFactoryLookup {
    // Knows a single id and returns null for the others, which shows whether the built-in table is
    // still consulted.
    ug_factory findAudioFactory(CStringView id) const override {
      return id == u"Float Adder2" ? &create_ug_adder2 : nullptr;
    }
  } lookup;
  set_audio_factory_lookup(&lookup);
  EXPECT_NE(find_audio_factory(u"Float Adder2"), nullptr);
  // An installed lookup replaces the built-in table and does not fall back to it.
  EXPECT_EQ(find_audio_factory(u"IO Mod"), nullptr);
  // Null brings the built-in table back. It must be reset before the test ends, because the lookup
  // is a local object that later searches would otherwise still use.
  set_audio_factory_lookup(nullptr);
  EXPECT_NE(find_audio_factory(u"IO Mod"), nullptr);
}

}  // namespace
