// The module of engine/README.md's "Writing a module", run as a registered type.

#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "core/module_registry.h"
#include "tests/engine/example_gain.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

using tw_test::ModuleTestBench;

TEST(ExampleModule, RegistryListsTheTablePinsAndBuildsIt) {
  Module_Info* type = ModuleRegistry::instance().find(u"TW Example Gain");
  ASSERT_NE(type, nullptr);
  ASSERT_EQ(type->DspPinCount(), ug_example_gain::PN_COUNT);
  EXPECT_EQ(type->FindPlug(ug_example_gain::PN_GAIN)->getName(), u"Gain");
  EXPECT_EQ(type->FindPlug(ug_example_gain::PN_GAIN)->getDefault(), u"1");
  EXPECT_EQ(type->FindPlug(ug_example_gain::PN_OUT)->getDirection(), DR_OUT);
  ModuleTestBench bench;
  // The other test makes its module with new. Here it is built from its registered id, so the plug
  // count shows that the built instance agrees with the pin table.
  ug_base* m = bench.addById(u"TW Example Gain");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->plugCount(), ug_example_gain::PN_COUNT);
}

TEST(ExampleModule, ScalesAStreamAndSleepsOnAStaticInput) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_example_gain);
  bench.setStream(0, m, ug_example_gain::PN_IN,
                  [](uint32_t t) { return 0.5f * std::sin(static_cast<float>(t) * 0.05f); });
  bench.setFloat(0, m, ug_example_gain::PN_GAIN, 0.25f);
  bench.capture(m, ug_example_gain::PN_OUT);
  bench.start();
  bench.run(1000, 100);
  const auto& out = bench.samples(m, ug_example_gain::PN_OUT);
  ASSERT_GE(out.size(), 1000u);
  // The sine peaks at 0.5, which a gain of 0.25 turns into 0.125. A cycle takes 2π / 0.05, about
  // 126 samples, so the 800 measured hold six full cycles; the first 200 are left out.
  EXPECT_NEAR(tw_test::peak(std::span<const float>(out).subspan(200, 800)), 0.125, 0.002);
  EXPECT_FALSE(bench.isSleeping(m));

  // The first run ended at sample 1000, so the input turns static just where the second begins.
  // The gain set at 0 still holds: 0.8 × 0.25 = 0.2.
  bench.setStatic(1000, m, ug_example_gain::PN_IN, 0.8f);
  bench.run(500, 100);
  EXPECT_NEAR(bench.samples(m, ug_example_gain::PN_OUT).back(), 0.2f, 1e-6f);
  EXPECT_TRUE(bench.isSleeping(m));
}
