// Skinned controls on a project's panel, built the way the editor builds it: an "Image2" knob
// whose "Animation Position" a panel module binds to its patch parameter ("TW Test Knob", the
// way the built-in panel modules embed their knobs) follows the parameter, and dragging it
// moves the parameter; "Image2" modules wired panel to panel; a "Panel Group2" box.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/interface_object.h"
#include "core/module_registry.h"
#include "gui/bmp_ctrl3.h"
#include "gui/frame_grab.h"
#include "gui/panel_box.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "patch/patch_parameter.h"
#include "tests/gui/bitmap_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tools/twskin/skin_art.h"

using namespace guitest;

namespace {

constexpr uint32_t kParameterBound = 0x8000 | 0x10000;

// A panel module whose panel object is an "Image2" control with its value bound to the
// module's patch parameter 0.
constexpr PinDescriptor kKnobPins[] = {
    {u"Animation Position", DR_IN, DT_FLOAT, u"0", u"", kParameterBound, u""},
    {u"Filename", DR_IN, DT_STRING, u"knob64", u"bmp", PF_FILENAME, u""},
};

CVisualOb* make_knob(Module_Info*) { return new CMyBmpCtrl3; }

const bool registered = [] {
  ModuleRegistry& registry = ModuleRegistry::instance();
  registry.register_module(
      [](GuiModuleInfo& i) {
        i = {"TW Test Knob", u"Test/Knob", 0x180};
      },
      &gui_pin_table<kKnobPins>, &make_knob);
  Module_Info* knob = registry.find(u"TW Test Knob");
  InterfaceObject* value = knob->FindGuiPlug(0);
  value->setParameterIdField(0);
  knob->AddParameterFromPlug(*value);
  return true;
}();

// The process's skin "default" with the test images (the panel's containers take their skin
// from the process-wide list).
void use_test_skin() {
  SkinList& list = get_skin_list();
  SkinInfo* skin = list.FindSkin(u"default");
  if (!skin) skin = list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
  for (const AnimBitmapRef& image : skin->Images())
    if (image->GetName() == u"knob64") return;
  skin->AddImage(make_test_image({u"knob64", ANIM_KNOB, MR_VERTICAL, {10, 10}, 64, {}}));
}

template <class T>
T* find(CVisualOb* o) {
  if (auto* t = dynamic_cast<T*>(o)) return t;
  for (CVisualOb* c : o->Children())
    if (T* t = find<T>(c)) return t;
  return nullptr;
}

float parameter_value(PatchParameter_base* p) {
  const std::vector<uint8_t> bytes = p->getField(FT_VALUE, 0, -1);
  float v = -1;
  if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
  return v;
}

}  // namespace

TEST(BitmapControlsOnThePanel, DraggingAKnobMovesItsPatchParameter) {
  use_test_skin();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* knob = synth.module(u"TW Test Knob", u"Cutoff");
  knob->SetPlacement(kPanelView, {40, 40, 50, 50});
  tw_test::TestDocument doc;
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  PanelTestBench bench({0, 0, 160, 120});
  CMyView* view = bench.showProject(project);
  ASSERT_NE(view, nullptr);
  auto* control = find<CMyBmpCtrl3>(view);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->GetImage());
  CUG* module = nullptr;
  for (CDocOb* d : project.tree->hostContainer()->Children())
    if (auto* m = dynamic_cast<CUG*>(d); m && m->GetTitle() == u"Cutoff") module = m;
  PatchParameter_base* parameter = project.root()->GetPatchManager()->FindParameter(module, 0);
  ASSERT_NE(parameter, nullptr);

  // The parameter moves the knob.
  parameter->setValue(parameter->effectiveProgram(), 0.5f);
  EXPECT_EQ(control->GetPosition(), 320);
  // Dragging the knob up 20 pixels moves the parameter by 0.1.
  ui::Point centre{5, 5};
  {
    PanelScope scope;
    control->MapPointTo(&bench.root(), centre);
  }
  bench.press(centre.x, centre.y);
  bench.move(centre.x, centre.y - 10);
  bench.move(centre.x, centre.y - 20);
  bench.release(centre.x, centre.y - 20);
  EXPECT_NEAR(parameter_value(parameter), 0.6f, 1e-6);
  EXPECT_EQ(control->GetPosition(), int32_t(std::floor(63 * 0.6f + 0.5f)) * 10);
}

TEST(BitmapControlsOnThePanel, Image2ModulesWiredPanelToPanel) {
  use_test_skin();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  // One knob's press state reaches another's; a titled box round both.
  CUG* first = synth.module(u"Image2", u"First");
  CUG* second = synth.module(u"Image2", u"Second");
  CUG* group = synth.module(u"Panel Group2", u"Box");
  synth.set(first, u"Filename", u"knob_med");
  first->SetPlacement(kPanelView, {20, 30, 60, 70});
  second->SetPlacement(kPanelView, {80, 38, 104, 62});
  group->SetPlacement(kPanelView, {10, 10, 110, 70});
  synth.set(first, u"Animation Position", u"0.7");
  // Two pins of each are named "Mouse Down": the output is pin 5, the input pin 6.
  synth.self().Connect(first->GetPlugById(5), second->GetPlugById(6));
  synth.set(group, u"Text", u"Filter");
  tw_test::TestDocument doc;
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  PanelTestBench bench({0, 0, 160, 120});
  CMyView* view = bench.showProject(project);
  ASSERT_NE(view, nullptr);
  auto* box = find<CPanelBoxWnd>(view);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->TextPin().getValue(), u"Filter");
  EXPECT_TRUE(box->TestFlag(VO_OPEN));
  std::vector<CMyBmpCtrl3*> knobs;
  for (CDocOb* d : project.tree->hostContainer()->Children()) {
    auto* m = dynamic_cast<CUG*>(d);
    const PanelHandleMap* handles = bench.root().GetHandleMap();
    if (!m || !handles->count(m->getHandle())) continue;
    if (auto* knob = dynamic_cast<CMyBmpCtrl3*>(handles->at(m->getHandle()))) knobs.push_back(knob);
  }
  ASSERT_EQ(knobs.size(), 2u);
  CMyBmpCtrl3* pressed = knobs[0]->GetImage()->GetName() == u"knob_med" ? knobs[0] : knobs[1];
  CMyBmpCtrl3* follower = pressed == knobs[0] ? knobs[1] : knobs[0];
  EXPECT_EQ(follower->GetImage()->GetName(), u"knob_sm");
  ui::Point centre{20, 20};
  {
    PanelScope scope;
    pressed->MapPointTo(&bench.root(), centre);
  }
  bench.press(centre.x, centre.y);
  EXPECT_TRUE(follower->MouseDownIn().getValue());
  bench.release(centre.x, centre.y);
  EXPECT_FALSE(follower->MouseDownIn().getValue());
  EXPECT_TRUE(bench.matchesGolden(bench.render(), "gui/image2_panel"));
}
