// Pattern data handed from the panel thread to the audio thread: while the panel thread copies
// one whole pattern and then another over pattern 2, the audio thread builds bars of pattern 2;
// every bar is one of the two patterns, never a mix (and ThreadSanitizer sees no race).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/module_registry.h"
#include "gui_modules/drum_seq.h"

namespace {

TEST(PatternSequencerThreads, BarsAreBuiltFromWholePatternsWhileThePanelEdits) {
  CDrumSeq drums(ModuleRegistry::instance().find(u"Drum Sequencer"));
  constexpr uint32_t kKick = 0x2, kClap = 0x80;  // notes 35 and 39
  for (int32_t i = 0; i < CPattSeq::kSteps; ++i) {
    drums.setStepMask(0, i, kKick);
    drums.setStepMask(1, i, kClap);
  }
  std::atomic<bool> done{false};
  std::atomic<int32_t> mixed{0}, bars{0};
  std::thread audio([&] {
    MidiBar bar;
    bar.reserve();
    while (!done.load()) {
      bar.clear();
      drums.fillBar(2, bar);
      int32_t kicks = 0, claps = 0;
      for (int32_t i = 0; i < bar.size(); ++i) {
        const int32_t note = (bar[i].message >> 8) & 0x7F;
        kicks += note == 35;
        claps += note == 39;
      }
      if (kicks && claps) mixed.fetch_add(1);
      bars.fetch_add(1);
    }
  });
  for (int32_t round = 0; round < 2000 || bars.load() < 200; ++round)
    drums.copyPattern(round % 2, 2, 2);
  done.store(true);
  audio.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
