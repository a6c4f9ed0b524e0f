// The segment-table hand-over while voices read: a panel thread edits the drawn envelope (each
// edit publishes a table, prunes the record list and notifies every voice) while the audio
// thread runs held voices that take the newest table at each notification; also a mouse drag at
// panel rate while 16 voices hold. Runs in the ThreadSanitizer build too (tests_module_threads).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/module_registry.h"
#include "engine/inter_thread_queue.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "gui_modules/ctl_env_edit.h"
#include "modules/tone/ug_envelope_ms.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

std::vector<env_point> shape_with_sustain(float level) {
  return {{0.002f, 1.0f}, {0.004f, level}, {0.01f, 0.0f}};
}

TEST(MultistageEnvThreads, EditsFromThePanelThreadWhileVoicesRead) {
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"Multistage Env"));
  auto* doc = dynamic_cast<Ctl_Env_Edit*>(made.get());
  ASSERT_NE(doc, nullptr);
  {
    ModuleTestBench bench(44100, 32);
    bench.root().SetPolyphony(4);
    auto* keys = bench.add(new ug_midi_to_cv);
    auto* env = bench.add(new ug_envelope_ms);
    auto* mix = bench.add(new ug_voice_combiner);
    env->setDocument(doc);
    doc->SetDspUnitForTest(env);
    doc->SetShape(shape_with_sustain(0.5f), 1);
    bench.connect(keys, keys->findPlugByName(u"Gate")->index, env, ug_envelope_ms::PN_GATE);
    bench.connect(env, ug_envelope_ms::PN_OUT, mix, 1);
    bench.captureVoices(env, ug_envelope_ms::PN_OUT);
    bench.sendMidi(0, keys, 0, {0xFE});
    bench.start();
    bench.run(32);
    for (int k = 0; k < 4; ++k) bench.noteOn(40 + static_cast<uint32_t>(k), keys, 60 + k, 100);
    bench.run(2048);

    // The panel thread edits as fast as it can; the audio thread keeps running blocks.
    std::atomic<bool> editing{true};
    std::thread panel([&] {
      for (int i = 0; i < 400; ++i) {
        doc->SetShape(shape_with_sustain(0.2f + 0.001f * static_cast<float>(i)), 1);
        std::this_thread::yield();
      }
      editing = false;
    });
    int blocks = 0;
    while (editing.load() || blocks < 50) {
      bench.run(32);
      ++blocks;
    }
    panel.join();
    // A last edit from this thread, now the panel side: every voice takes it.
    doc->SetShape(shape_with_sustain(0.65f), 1);
    for (int i = 0; i < 64; ++i) bench.run(64);
    EXPECT_EQ(bench.master().droppedNotificationCount(), 0u);

    int held = 0;
    for (int32_t v = 0; v < bench.voiceCount(); ++v) {
      const auto& out = bench.voiceSamples(env, ug_envelope_ms::PN_OUT, v);
      if (out.empty() || out.back() == 0.0f) continue;
      ++held;
      for (float x : out) ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << v;
      EXPECT_EQ(out.back(), 0.65f) << v;
    }
    EXPECT_EQ(held, 4);
    // Pruning kept the list short: the two newest, and at most one per voice in use.
    EXPECT_LE(doc->Tables().recordCount(), 2 + bench.voiceCount() + 1);
    doc->SetDspUnitForTest(nullptr);
  }
}

TEST(MultistageEnvThreads, ADragWhileSixteenVoicesHoldReachesEveryVoice) {
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"Multistage Env"));
  auto* doc = dynamic_cast<Ctl_Env_Edit*>(made.get());
  ASSERT_NE(doc, nullptr);
  {
    ModuleTestBench bench(44100, 64);
    bench.root().SetPolyphony(16);
    auto* keys = bench.add(new ug_midi_to_cv);
    auto* env = bench.add(new ug_envelope_ms);
    auto* mix = bench.add(new ug_voice_combiner);
    env->setDocument(doc);
    doc->SetDspUnitForTest(env);
    doc->sendSegmentsToDsp();  // the default shape: sustain (0.4 s, 0.8)
    bench.connect(keys, keys->findPlugByName(u"Gate")->index, env, ug_envelope_ms::PN_GATE);
    bench.connect(env, ug_envelope_ms::PN_OUT, mix, 1);
    bench.captureVoices(env, ug_envelope_ms::PN_OUT);
    bench.sendMidi(0, keys, 0, {0xFE});
    bench.start();
    bench.run(64);
    for (int k = 0; k < 16; ++k) bench.noteOn(64 + static_cast<uint32_t>(k), keys, 48 + k, 100);
    bench.run(22050);  // every voice holds at 0.8

    // The panel thread drags the sustain point (pixel 13, 7 of the 100 by 50 editor, 22 pixels a
    // unit of level) up and down, a move about every millisecond, and lets it go 11 pixels down
    // (level 0.3).
    std::atomic<bool> dragging{true};
    std::thread panel([&] {
      doc->onLButtonDown(nullptr, 0, 13, 7);
      for (int i = 0; i < 300; ++i) {
        doc->onMouseMove(nullptr, 0, 13, 7 + i % 18);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      doc->onMouseMove(nullptr, 0, 13, 18);
      doc->onLButtonUp(nullptr, 0, 13, 18);
      dragging = false;
    });
    int blocks = 0;
    while (dragging.load() || blocks < 50) {
      bench.run(64);
      ++blocks;
    }
    panel.join();
    for (int i = 0; i < 200; ++i) bench.run(64);
    EXPECT_EQ(bench.master().droppedNotificationCount(), 0u);
    ASSERT_EQ(doc->Points().size(), 3u);
    const float level = doc->Points()[1].level;  // 0.3, give or take the moves' rounding
    EXPECT_NEAR(level, 0.3f, 1e-5f);
    int held = 0;
    for (int32_t v = 0; v < bench.voiceCount(); ++v) {
      const auto& out = bench.voiceSamples(env, ug_envelope_ms::PN_OUT, v);
      if (out.empty() || out.back() == 0.0f) continue;
      ++held;
      for (float x : out) ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << v;
      EXPECT_EQ(out.back(), level) << v;
    }
    EXPECT_EQ(held, 16);
    doc->SetDspUnitForTest(nullptr);
  }
}

}  // namespace
