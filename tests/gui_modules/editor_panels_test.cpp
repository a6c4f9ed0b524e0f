// The drawn editors and the sequencer groups on a panel: Tab with Shift or Ctrl held steps back
// through the envelope's points, and the pictures as a user sees them: the envelope editor
// with its default shape (sustain point and time and level scales), the wave shaper's point
// curve with its markers and the formula shaper's curve without, and the drum and note
// sequencers' current patterns (the drum pattern's kicks, snares and hi-hats; a note pattern
// with a rest, a quiet step and a tie).

#include <gtest/gtest.h>

#include "core/ctl_env_edit.h"
#include "gui/owner_drawn.h"
#include "gui_modules/ctl_step_seq.h"
#include "gui_modules/drum_seq.h"
#include "gui_modules/step_seq2.h"
#include "platform/ui/keys.h"
#include "tests/gui_modules/control_module_fixtures.h"

using namespace ctltest;

namespace {

TEST(EditorPanels, TabStepsBackWithShiftOrCtrlHeld) {
  ShownProject p({0, 0, 240, 140}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
  });
  auto* env = dynamic_cast<Ctl_Env_Edit*>(p.module(u"Env"));
  auto* drawn = find<CMyOwnerDrawn>(p.view);
  ASSERT_TRUE(env && drawn);
  // The sustain point (0.4 s, 0.8) of the default shape, 3 s across the object's width.
  const ui::Rect r = drawn->GetLocalRect();
  ui::Point at{static_cast<int32_t>(0.4f * r.width() / 3.0f),
               static_cast<int32_t>(r.height() / 2.0f - 0.8f * r.height() / 2.0f)};
  drawn->MapPointTo(&p.bench.root(), at);
  p.bench.window().setFocus();
  p.bench.click(at.x, at.y);
  ASSERT_EQ(env->SelectedIndex(), 1);
  p.bench.key(ui::VK_TAB);
  EXPECT_EQ(env->SelectedIndex(), 2);
  for (int32_t modifier : {ui::VK_SHIFT, ui::VK_CONTROL}) {
    p.bench.screen().keyDown(modifier);
    p.bench.key(ui::VK_TAB);
    p.bench.screen().keyUp(modifier);
  }
  EXPECT_EQ(env->SelectedIndex(), 0) << "Shift+Tab, then Ctrl+Tab, each one point back";
  p.bench.key(ui::VK_TAB);
  EXPECT_EQ(env->SelectedIndex(), 1) << "released, Tab steps forward again";
}

TEST(EditorPanels, EditorsAndSequencerGroupsMatchTheirGolden) {
  ShownProject p({0, 0, 440, 280}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
    c.module(u"WaveShaper", u"Shaper")->SetPlacement(kPanelView, {220, 10, 320, 110});
    c.module(u"WaveShaper2", u"Formula")->SetPlacement(kPanelView, {330, 10, 430, 110});
    c.module(u"Drum Sequencer", u"Drums")->SetPlacement(kPanelView, {10, 130, 400, 170});
    c.module(u"Step Sequencer", u"Notes")->SetPlacement(kPanelView, {10, 200, 400, 240});
  });
  auto* notes = dynamic_cast<CStepSeq2*>(p.module(u"Notes"));
  ASSERT_NE(notes, nullptr);
  notes->setStep(1, 3, {-1, 100, 1, 0, false});  // a rest
  notes->setStep(1, 5, {50, 40, 1, 0, false});   // a quiet step
  notes->setStep(1, 8, {48, 100, 1, 0, true});   // tied into the next
  std::vector<ctl_step_seq*> groups;
  find_all(p.view, groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_NE(groups[0]->isDrum(), groups[1]->isDrum());
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "gui_modules/editors_and_sequencers"));
}

}  // namespace
