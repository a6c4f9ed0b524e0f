// Panel building and painting: a full repaint of a 1000 by 600 panel of 200 controls through the
// shared 128 by 128 back buffer, the repaint after one control changed (one dirty rectangle),
// laying out a 200-cell group, and building the panel of a 200-module project (frames, wiring).

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/container.h"
#include "core/document_loader.h"
#include "core/gui_pin.h"
#include "core/module_registry.h"
#include "gui/group.h"
#include "gui/panel_host.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "platform/ui/headless.h"
#include "tests/support/project_builder.h"

namespace {

class Control : public CPaintObject, public HasGuiPins {
 public:
  void OnDraw(ui::DeviceContext& dc) override {
    const ui::Rect r = GetLocalRect();
    dc.fillSolidRect(r, ui::rgb(120, 160, 220));
    dc.frameRect(r, ui::Brush{ui::rgb(40, 40, 40), false});
  }
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = {40, 20}; }
};

// A window object without a window that paints a panel of 200 controls.
class Panel : public CWndOb {
 public:
  Panel() {
    PanelScope scope;
    for (int i = 0; i < 200; ++i) {
      auto* c = new Control;
      AddOwnedChild(c);
      const int x = (i % 20) * 50, y = (i / 20) * 60;
      c->SetRect({x + 5, y + 10, x + 45, y + 50});
    }
    SetRect({0, 0, 1000, 600});
    Open();
  }
  ~Panel() override {
    PanelScope scope;
    DeleteOwnedChildren();
  }
  ui::Window* GetWnd() override { return nullptr; }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  void PaintTile(ui::DeviceContext& dc) override {
    dc.fillSolidRect(dc.clipBox(), ui::rgb(230, 230, 230));
    CWndOb::PaintTile(dc);
  }

 private:
  std::vector<CVisualOb*> children_;
};

void repaint(benchmark::State& state, ui::Rect dirty) {
  Panel panel;
  ui::PixelBuffer target(1000, 600);
  for (auto _ : state) {
    ui::DeviceContext dc(target, ui::Region(dirty));
    panel.HandlePaint(dc);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PanelFullRepaint200Controls(benchmark::State& state) { repaint(state, {0, 0, 1000, 600}); }
BENCHMARK(BM_PanelFullRepaint200Controls);

void BM_PanelRepaintOneControl(benchmark::State& state) { repaint(state, {355, 130, 395, 170}); }
BENCHMARK(BM_PanelRepaintOneControl);

void BM_LayOutGroup200Cells(benchmark::State& state) {
  CGroup group;
  PanelScope scope;
  for (int i = 0; i < 200; ++i) group.AddItem(new Control, i / 20, i % 20)->SetFlag(VO_OWNED, true);
  int i = 0;
  for (auto _ : state) {
    const ui::Size e = group.RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
    // A new width each time, so the children are laid out.
    group.SetRect({0, 0, e.cx + (i++ & 1), e.cy});
  }
}
BENCHMARK(BM_LayOutGroup200Cells);

// A panel module type for the build benchmark: one GUI input and one GUI output.
constexpr PinDescriptor kBenchPins[] = {
    {u"In", DR_IN, DT_FLOAT, u"0", u"", 0, u""},
    {u"Out", DR_OUT, DT_FLOAT, u"0", u"", 0, u""},
};
CVisualOb* make_control(Module_Info*) { return new Control; }
const bool registered = ModuleRegistry::instance().register_module(
    [](GuiModuleInfo& i) {
      i = {"TW Bench Panel Control", u"Bench/Panel Control", 0x180};
    },
    &gui_pin_table<kBenchPins>, &make_control);

// 200 panel modules in a chain, each wired to the next by GUI pins.
void BM_BuildPanel200Modules(benchmark::State& state) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* previous = nullptr;
  for (int i = 0; i < 200; ++i) {
    CUG* m = synth.module(u"TW Bench Panel Control");
    const int x = (i % 20) * 50, y = (i / 20) * 60;
    m->SetPlacement(kPanelView, {x + 10, y + 10, x + 50, y + 30});
    if (previous) synth.connect(previous, u"Out", m, u"In");
    previous = m;
  }
  tw_test::TestDocument doc;
  tw_test::LoadedProject project = tw_test::load_project(b.bytes(), doc);
  ui::HeadlessDisplay screen({0, 0, 1200, 800});
  for (auto _ : state) {
    PanelHost host(screen.display(), nullptr, {0, 0, 1000, 600});
    PanelScope scope;
    project.tree->hostContainer()->BuildContentsView(&host);
    for (CVisualOb* c : host.Children()) {
      c->RecalcExtent(1000, 600);
      c->SetRect({0, 0, 1000, 600});
      c->Open();
    }
  }
}
BENCHMARK(BM_BuildPanel200Modules)->Unit(benchmark::kMillisecond);

}  // namespace
