// The sequencer's panel-thread interface while it plays: the document's thread sets the tempo
// and asks for reloads, the panel reads the beat level and the chain position, the audio thread
// keeps running bars. Runs in the ThreadSanitizer build too (tests_module_threads).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "modules/midi_files/ug_step_sequencer.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// Bars of one note at the first clock; a chain through patterns 1 and 2 over and over.
class LoopingChain : public PatternDocument {
 public:
  int32_t currentPattern() const override { return 1; }
  bool chainMode() const override { return true; }
  int32_t chainEntry(int32_t position) const override { return 1 + position % 2; }
  void fillBar(int32_t pattern, MidiBar& bar) override {
    bar.append(0, 0x90 | (60 + pattern) << 8 | 100 << 16);
    bar.append(1, 0x80 | (60 + pattern) << 8);
    bar.length = 3;
  }
};

TEST(StepSequencerThreads, TempoAndReloadFromThePanelThreadWhilePlaying) {
  LoopingChain patterns;
  ModuleTestBench bench(48000, 64);
  auto* seq = new ug_step_sequencer;
  seq->setPatternDocument(&patterns);
  bench.add(seq);
  bench.capture(seq, ug_step_sequencer::PN_MIDI_OUT);
  bench.start();
  constexpr int32_t kPanelRounds = 200;
  std::atomic<int32_t> rounds{0};
  std::thread panel([&] {
    for (int i = 0; i < kPanelRounds; ++i) {
      seq->setTempo(60.0f + static_cast<float>(i % 200));
      if (i % 7 == 0) seq->requestReload();
      const int32_t beat = seq->beatLevel();
      const int32_t position = seq->chainPosition();
      EXPECT_TRUE(beat == 0 || beat == 100);
      EXPECT_TRUE(position >= 0 && position < 100);
      rounds.fetch_add(1);
      std::this_thread::yield();
    }
  });
  // The audio thread plays until the panel is done (and at least two seconds).
  for (int32_t blocks = 0; rounds.load() < kPanelRounds || blocks < 375; ++blocks) {
    bench.run(256, 256);
  }
  panel.join();
  // Notes kept coming, each note-off after its note-on.
  int32_t ons = 0, offs = 0;
  for (const auto& e : bench.events(seq, ug_step_sequencer::PN_MIDI_OUT)) {
    if ((e.bytes[0] & 0xF0) == 0x90) ++ons;
    if ((e.bytes[0] & 0xF0) == 0x80) ++offs;
    ASSERT_LE(offs, ons);
  }
  EXPECT_GT(ons, 10);
}

}  // namespace
