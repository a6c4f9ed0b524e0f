// "Feedback Delay", measured on rendered audio: a loop through the pair takes exactly one
// sub-block per pass, "Delay Time Out" reports it, audio and stream states reach "Audio Out"
// one sub-block late and the pair sleeps, and a polyphonic signal makes both halves polyphonic
// with each voice's halves paired.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "modules/tone/ug_feedback_delay.h"
#include "modules/tone/ug_feedback_delay_out.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;

// The two modules that make up one delay. The tests wire audio through pins named on `in`, while
// "Delay Time Out" is read from `out`.
struct Pair {
  ug_feedback_delay* in;
  ug_feedback_delay_out* out;
};

// Both halves on the bench, joined as the graph build joins them.
Pair add_pair(ModuleTestBench& bench) {
  auto* in = dynamic_cast<ug_feedback_delay*>(bench.addById(u"Feedback Delay"));
  EXPECT_NE(in, nullptr);
  // The second half is made by the first, not looked up by id, and it must be on the bench before
  // the two are joined.
  auto* out = dynamic_cast<ug_feedback_delay_out*>(bench.addModule(in->createSecondHalf()));
  in->joinSecondHalf(out);
  return {in, out};
}

struct LoopCase {
  int32_t subBlock;
  double rate;
  float delayTimeOut;  // sub-block x 100 / rate
};

class FeedbackLoop : public testing::TestWithParam<LoopCase> {};

// An impulse circulates in a closed loop, so the positions of its echoes measure the delay. With
// 64-sample sub-blocks and the impulse at 37, the copy must show 101, 165 and so on up to 549.
TEST_P(FeedbackLoop, EachPassTakesOneSubBlock) {
  const LoopCase& c = GetParam();
  ModuleTestBench bench(c.rate, c.subBlock);
  const Pair p = add_pair(bench);
  // Output half -> copy -> input half, closed; an impulse enters the input half beside it.
  auto* copy = bench.add(new ug_test_copy);
  bench.connect(p.in, ug_feedback_delay::PN_AUDIO_OUT, copy, ug_test_copy::PN_IN);
  bench.connect(copy, ug_test_copy::PN_OUT, p.in, ug_feedback_delay::PN_AUDIO_IN);
  // Not a multiple of a tested sub-block, so the delay must keep a sample's position inside the
  // sub-block.
  constexpr uint32_t t0 = 37;
  bench.setStream(0, p.in, ug_feedback_delay::PN_AUDIO_IN,
                  [](uint32_t t) { return t == t0 ? 1.0f : 0.0f; });
  bench.capture(copy, ug_test_copy::PN_OUT);
  bench.capture(p.out, ug_feedback_delay_out::PN_DELAY_TIME_OUT);
  const int32_t passes = 8;
  // The extra sample makes the last echo's index part of the run: 37 + 64 * 8 + 1 = 550 samples
  // end at index 549. Host blocks of 100 match no tested sub-block size.
  bench.run(static_cast<int32_t>(t0) + c.subBlock * passes + 1, 100);
  const auto& loop = bench.samples(copy, ug_test_copy::PN_OUT);
  std::vector<size_t> found;
  for (size_t i = 0; i < loop.size(); ++i) {
    // Every non-zero sample is collected, so a stray or smeared echo fails the comparison below as
    // surely as a missing one. The value must stay exactly 1 because the loop has unity gain.
    if (loop[i] != 0.0f) {
      found.push_back(i);
      EXPECT_EQ(loop[i], 1.0f) << i;
    }
  }
  std::vector<size_t> expected;
  for (int32_t k = 1; k <= passes; ++k)
    expected.push_back(t0 + static_cast<size_t>(k * c.subBlock));
  EXPECT_EQ(found, expected);
  const auto& delay = bench.samples(p.out, ug_feedback_delay_out::PN_DELAY_TIME_OUT);
  // 128 samples at 44100 last about 2.902 ms and read 0.2902, so the value is the delay in
  // milliseconds divided by ten.
  EXPECT_FLOAT_EQ(delay.back(), c.delayTimeOut);
  EXPECT_TRUE(bench.isSleeping(p.out)) << "it writes the delay time once and sleeps";
}

INSTANTIATE_TEST_SUITE_P(SubBlocks, FeedbackLoop,
                         testing::Values(LoopCase{32, 44100, 32 * 100.0f / 44100},
                                         LoopCase{64, 44100, 64 * 100.0f / 44100},
                                         LoopCase{128, 44100, 0.29024943f},
                                         LoopCase{128, 96000, 128 * 100.0f / 96000}),
                         [](const testing::TestParamInfo<LoopCase>& info) {
                           // The rate is part of the name because 128 occurs at two rates and
                           // googletest needs unique names.
                           return std::to_string(info.param.subBlock) + "At" +
                                  std::to_string(static_cast<int>(info.param.rate));
                         });

TEST(FeedbackDelay, AudioAndStreamStatesArriveOneSubBlockLateThenThePairSleeps) {
  ModuleTestBench bench(44100, 64);
  const Pair p = add_pair(bench);
  auto* copy = bench.add(new ug_test_copy);
  bench.connect(p.in, ug_feedback_delay::PN_AUDIO_OUT, copy, ug_test_copy::PN_IN);
  bench.capture(copy, ug_test_copy::PN_OUT);
  // Neighbouring samples differ, so a delay off by one sample would show.
  const auto ramp = [](uint32_t t) { return 0.001f * static_cast<float>(t); };
  bench.setStream(0, p.in, ug_feedback_delay::PN_AUDIO_IN, ramp);
  // 300 lies 44 samples into a sub-block, so the change to static has to arrive at that same
  // offset, at 300 + 64 = 364.
  bench.setStatic(300, p.in, ug_feedback_delay::PN_AUDIO_IN, 0.25f);
  bench.run(1000);
  const auto& out = bench.samples(copy, ug_test_copy::PN_OUT);
  for (uint32_t t = 64; t < 364; ++t) EXPECT_FLOAT_EQ(out[t], ramp(t - 64)) << t;
  for (uint32_t t = 364; t < 1000; ++t) EXPECT_EQ(out[t], 0.25f) << t;
  const auto states = bench.states(copy, ug_test_copy::PN_OUT);
  EXPECT_NE(std::find(states.begin(), states.end(), std::make_pair(64u, int32_t{ST_RUN})),
            states.end());
  EXPECT_NE(std::find(states.begin(), states.end(), std::make_pair(364u, int32_t{ST_STATIC})),
            states.end());
  // Sleep is expected only after the static value has gone all the way through; sleeping earlier
  // would leave old ramp samples at the output.
  EXPECT_TRUE(bench.isSleeping(p.in));
  EXPECT_TRUE(bench.isSleeping(p.out));
  EXPECT_TRUE(bench.isSleeping(copy));
}

TEST(FeedbackDelay, APolyphonicSignalMakesBothHalvesPolyphonicAndPairsEachVoice) {
  ModuleTestBench bench(44100, 64);
  bench.root().SetPolyphony(4);
  auto* keys = bench.add(new ug_midi_to_cv);
  const Pair p = add_pair(bench);
  auto* copy = bench.add(new ug_test_copy);
  auto* mix = bench.add(new ug_voice_combiner);  // the voices leave here and are watched
  bench.connect(keys, keys->findPlugByName(u"Gate")->index, p.in, ug_feedback_delay::PN_AUDIO_IN);
  bench.connect(p.in, ug_feedback_delay::PN_AUDIO_OUT, copy, ug_test_copy::PN_IN);
  bench.connect(copy, ug_test_copy::PN_OUT, mix, 1);
  bench.captureVoices(copy, ug_test_copy::PN_OUT);
  bench.captureVoices(keys, keys->findPlugByName(u"Gate")->index);
  bench.sendMidi(0, keys, 0, {0xFE});  // the MIDI input is driven from the start
  bench.start();
  bench.run(64);
  // Times count from the start of the bench, so they lie beyond the 64 samples already run. Their
  // uneven spacing gives each voice its own gate time, which would expose audio crossing between
  // voices.
  const uint32_t notes[] = {100, 230, 470};
  // No note is released, so the three gates stay up together and need three voices.
  for (int k = 0; k < 3; ++k) bench.noteOn(notes[k], keys, 60 + k, 100);
  bench.run(1024);

  // With a single voice the loop below would prove nothing about pairing.
  ASSERT_GT(bench.voiceCount(), 1);
  const int32_t gatePlug = keys->findPlugByName(u"Gate")->index;
  const auto first_rise = [](const std::vector<float>& x) {
    for (size_t i = 0; i < x.size(); ++i) {
      if (x[i] != 0.0f) return static_cast<int64_t>(i);
    }
    // -1 marks a voice that stayed silent, since 0 is a valid index.
    return int64_t{-1};
  };
  int sounding = 0;
  for (int32_t v = 0; v < bench.voiceCount(); ++v) {
    auto* in = dynamic_cast<ug_feedback_delay*>(ModuleTestBench::voiceModule(p.in, v));
    auto* out = dynamic_cast<ug_feedback_delay_out*>(ModuleTestBench::voiceModule(p.out, v));
    ASSERT_NE(in, nullptr) << v;
    ASSERT_NE(out, nullptr) << v;
    EXPECT_TRUE(in->flags & UG_FLAG_POLYPHONIC) << v;
    EXPECT_TRUE(out->flags & UG_FLAG_POLYPHONIC) << v;
    // Checked in both directions: each voice's halves must point at each other, not at another
    // voice's.
    EXPECT_EQ(in->partner(), out) << v;
    EXPECT_EQ(out->partner(), in) << v;
    // Each voice's gate passes its own pair, one sub-block late.
    const int64_t gate = first_rise(bench.voiceSamples(keys, gatePlug, v));
    const int64_t passed = first_rise(bench.voiceSamples(copy, ug_test_copy::PN_OUT, v));
    if (gate < 0) {
      // A voice without a note must stay silent after the delay too, otherwise it is receiving
      // another voice's gate.
      EXPECT_EQ(passed, -1) << v;
      continue;
    }
    ++sounding;
    EXPECT_EQ(passed, gate + 64) << v;
  }
  // Guards against a pass in which silent voices skipped the timing check; each held note must
  // have sounded in a voice of its own.
  EXPECT_EQ(sounding, 3);
}

}  // namespace
