// The automation table over a patch manager of 128 float parameters in a headless panel: building
// the whole table (every row's cells made, bound to their fields, measured and laid out, then
// opened) and deleting it; and one value change of a parameter reaching its cells (the value
// text through its converter, the knob).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/plug_types.h"
#include "gui/panel_host.h"
#include "gui/panel_lock.h"
#include "gui_modules/control_client_automation2.h"
#include "patch/gui_patch_automator.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/ui/headless.h"
#include "tests/support/patch_fakes.h"

namespace {

constexpr int32_t kParameters = 128;

struct World {
  World() {
    module = world.addModule(u"Synth");
    for (int32_t i = 0; i < kParameters; ++i) {
      const CString name = text::from_utf8("Level " + std::to_string(i));
      last = world.manager->GetOrCreateParameter(
          module, patchfake::parameter_info(i, DT_FLOAT, name, u"0.5"));
    }
  }
  ControlClient_automation2* build(PanelHost& host, bool compact) {
    PanelScope scope;
    auto* t = new ControlClient_automation2(new GuiPatchAutomator(world.manager.get()),
                                            module->getHandle(), compact);
    host.AddOwnedChild(t);
    const ui::Size e = t->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
    t->SetRect({0, 0, e.cx, e.cy});
    t->Open();
    return t;
  }
  patchfake::PatchWorld world;
  objfake::FakeModule* module = nullptr;
  PatchParameter_base* last = nullptr;
};

void BM_BuildAutomationTable128Parameters(benchmark::State& state) {
  World w;
  ui::HeadlessDisplay screen({0, 0, 1200, 800});
  PanelHost host(screen.display(), nullptr, {0, 0, 1000, 600});
  const bool compact = state.range(0) != 0;
  for (auto _ : state) {
    ControlClient_automation2* t = w.build(host, compact);
    benchmark::DoNotOptimize(t->Cells().size());
    PanelScope scope;
    host.DeleteChild(t);
  }
  state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BuildAutomationTable128Parameters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AutomationTableValueChangeReachesCells(benchmark::State& state) {
  World w;
  ui::HeadlessDisplay screen({0, 0, 1200, 800});
  PanelHost host(screen.display(), nullptr, {0, 0, 1000, 600});
  w.build(host, false);
  int32_t i = 0;
  for (auto _ : state) {
    PanelScope scope;
    // A new value each time, so every cell bound to it changes.
    w.last->setValue(-1, 0.25f + 0.5f * float(i++ & 1));
  }
}
BENCHMARK(BM_AutomationTableValueChangeReachesCells)->Unit(benchmark::kMicrosecond);

}  // namespace
