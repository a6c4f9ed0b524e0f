// The audio sides of the panel controls ("Slider", "List Entry", "Text Entry") on the module
// bench: the parameter's value on "patchValue" reaches the output at once when stamped with
// sample time 0 and ramps when later (the slider), is sent at every event (the list), is copied
// (the text); what suspending a voice does to each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/signal/ug_combobox.h"
#include "modules/signal/ug_slider.h"
#include "modules/signal/ug_text_entry.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::CapturedEvent;
using tw_test::ModuleTestBench;
constexpr int32_t kSub = 64;

int32_t int_of(const CapturedEvent& e) {
  int32_t v = 0;
  if (e.bytes.size() == 4) std::memcpy(&v, e.bytes.data(), 4);
  return v;
}

CString text_of(const CapturedEvent& e) {
  CString s(e.bytes.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), e.bytes.data(), s.size() * 2);
  return s;
}

std::vector<const CapturedEvent*> values(const std::vector<CapturedEvent>& events) {
  std::vector<const CapturedEvent*> v;
  for (const CapturedEvent& e : events)
    if (e.type == UET_EVENT_SETPIN) v.push_back(&e);
  return v;
}

// Samples from `from` until the output first holds `target` (the move's length).
int32_t samples_to_reach(const std::vector<float>& out, uint32_t from, float target) {
  for (size_t i = from; i < out.size(); ++i)
    if (out[i] == target) return static_cast<int32_t>(i - from + 1);
  return -1;
}

TEST(Slider, ParameterInVoltsJumpsAtTimeZeroThenRampsLinearly) {
  ModuleTestBench bench(44100, kSub);
  auto* m = bench.add(new ug_slider);
  bench.capture(m, ug_slider::PN_SIGNAL_OUT);
  bench.setFloat(0, m, ug_slider::PN_PATCH_VALUE, 5.0f);  // the parameter's first update
  bench.setFloat(1000, m, ug_slider::PN_PATCH_VALUE, 10.0f);
  bench.run(4000);
  const auto& out = bench.samples(m, ug_slider::PN_SIGNAL_OUT);
  EXPECT_EQ(out[0], 0.5f) << "a value stamped 0 is there from the first sample";
  EXPECT_EQ(out[999], 0.5f);
  // 1378 samples at 44100 Hz, a straight line: each sample one step further, the last exact.
  const float step = 0.5f / 1378.0f;
  EXPECT_NEAR(out[1000], 0.5f + step, 1e-6f);
  EXPECT_NEAR(out[1000 + 688], 0.75f, 5e-5f);  // the steps add up in single precision
  EXPECT_LT(out[1000 + 1376], 1.0f);
  EXPECT_EQ(out[1000 + 1377], 1.0f);
  for (uint32_t t = 1001; t < 1000 + 1377; ++t)
    ASSERT_NEAR(out[t] - out[t - 1], step, 1e-6f) << "at " << t;
  // Streams while it moves, static where it arrives; then the module sleeps.
  const auto states = bench.states(m, ug_slider::PN_SIGNAL_OUT);
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], std::make_pair(1000u, int32_t{ST_RUN}));
  EXPECT_EQ(states.back(), std::make_pair(1000u + 1377u, int32_t{ST_STATIC}));
  EXPECT_TRUE(bench.isSleeping(m));
}

TEST(Slider, RampLengthFollowsTheAppearanceAndTheSampleRate) {
  struct Row {
    int16_t appearance;
    double sampleRate;
    int32_t samples;
  };
  const Row rows[] = {
      {1, 44100, 1378},  // "Vert Slider"
      {3, 44100, 1378},  // "Knob"
      {4, 44100, 4},     // "Button"
      {5, 44100, 4},     // "Button (toggle)"
      {6, 44100, 4},     // "Plain Button"
      {7, 44100, 1378},  // "Small Knob"
      {8, 44100, 4},     // "Small Button"
      {9, 44100, 1378},  // "Small Button (Toggle)" moves like a slider
      {-1, 44100, 1378}, {1, 96000, 3000}, {4, 96000, 4},
  };
  for (const Row& r : rows) {
    ModuleTestBench bench(r.sampleRate, kSub);
    auto* m = bench.add(new ug_slider);
    bench.capture(m, ug_slider::PN_SIGNAL_OUT);
    bench.setEnum(0, m, ug_slider::PN_APPEARANCE, r.appearance);
    bench.setFloat(0, m, ug_slider::PN_PATCH_VALUE, 0.0f);
    bench.setFloat(300, m, ug_slider::PN_PATCH_VALUE, 8.0f);
    bench.run(300 + r.samples + 200);
    const auto& out = bench.samples(m, ug_slider::PN_SIGNAL_OUT);
    EXPECT_EQ(samples_to_reach(out, 300, 0.8f), r.samples)
        << "appearance " << r.appearance << " at " << r.sampleRate;
  }
}

TEST(ListEntry, SendsEveryValueAsChoiceChangedOrNot) {
  ModuleTestBench bench(44100, kSub);
  auto* m = bench.add(new ug_combobox);
  bench.capture(m, ug_combobox::PN_CHOICE);
  bench.setEnum(0, m, ug_combobox::PN_PATCH_VALUE, 3);
  bench.setEnum(200, m, ug_combobox::PN_PATCH_VALUE, 3);
  bench.setEnum(300, m, ug_combobox::PN_PATCH_VALUE, -2);
  bench.run(500);
  const auto sent = values(bench.events(m, ug_combobox::PN_CHOICE));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]->time, 0u);
  EXPECT_EQ(int_of(*sent[0]), 3);
  EXPECT_EQ(sent[1]->time, 200u);
  EXPECT_EQ(int_of(*sent[1]), 3) << "an equal value is sent again";
  EXPECT_EQ(int_of(*sent[2]), -2) << "sign-extended from the 16-bit value";
  EXPECT_TRUE(bench.isSleeping(m));
}

TEST(TextEntry, CopiesTheTextToTextOut) {
  ModuleTestBench bench(44100, kSub);
  auto* m = bench.add(new ug_text_entry);
  bench.capture(m, ug_text_entry::PN_TEXT_OUT);
  bench.setText(0, m, ug_text_entry::PN_PATCH_VALUE, u"abc");
  bench.setText(100, m, ug_text_entry::PN_PATCH_VALUE, u"");
  bench.run(300);
  const auto sent = values(bench.events(m, ug_text_entry::PN_TEXT_OUT));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(text_of(*sent[0]), u"abc");
  EXPECT_EQ(sent[1]->time, 100u);
  EXPECT_TRUE(sent[1]->bytes.empty()) << "an empty text gives an empty text";
  EXPECT_TRUE(bench.isSleeping(m));
}

// Voices suspend their modules when they end; a slider or list entry keeps taking values.
TEST(PanelControls, SuspendingLeavesSlidersAndListsAwake) {
  struct Row {
    const char16_t* id;
    bool suspends;
  };
  const Row rows[] = {{u"Slider", false}, {u"List Entry", false}, {u"Text Entry", true}};
  for (const Row& r : rows) {
    ModuleTestBench bench(44100, kSub);
    ug_base* m = bench.addById(r.id);
    ASSERT_NE(m, nullptr);
    bench.start();
    bench.run(kSub);
    m->suspend();
    EXPECT_EQ(m->isSuspended(), r.suspends) << text::to_utf8(r.id);
    m->resume();
    EXPECT_FALSE(m->isSuspended());
  }
  // A suspended voice's slider still follows its parameter.
  ModuleTestBench bench(44100, kSub);
  auto* slider = bench.add(new ug_slider);
  bench.capture(slider, ug_slider::PN_SIGNAL_OUT);
  bench.setFloat(0, slider, ug_slider::PN_PATCH_VALUE, 1.0f);
  bench.setEnum(0, slider, ug_slider::PN_APPEARANCE, 4);
  bench.setFloat(2 * kSub, slider, ug_slider::PN_PATCH_VALUE, 2.0f);
  bench.start();
  bench.run(kSub);
  slider->suspend();
  bench.run(3 * kSub);
  EXPECT_EQ(bench.samples(slider, ug_slider::PN_SIGNAL_OUT).back(), 0.2f);
}

}  // namespace
