// Painting the self-drawing displays: a 528-point logarithmic spectrum (grid, labels and curve),
// a full console (seven lines) and the formula shaper's curve 512 pixels wide (and a million
// wide seen through 512), each into its own picture, as the panel paints them.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/container.h"
#include "engine/message_stream.h"
#include "gui/owner_drawn.h"
#include "gui/panel_host.h"
#include "gui/panel_lock.h"
#include "gui_modules/ctl_freq_an.h"
#include "gui_modules/ctl_tty.h"
#include "gui_modules/ctl_wave_shape2.h"
#include "platform/ui/dc.h"
#include "platform/ui/headless.h"
#include "tests/support/project_builder.h"

namespace {

// Searches depth first and tests the root before its children, so the first match in tree order is
// returned. An owner can be drawn through either of two classes, hence the two casts. The root
// must not be null; null comes back when nothing below it draws for the owner.
CVisualOb* drawn_by(CVisualOb* root, hasOwnerDrawn* owner) {
  if (auto* o = dynamic_cast<CMyOwnerDrawn*>(root); o && o->GetOwner() == owner) return o;
  if (auto* o = dynamic_cast<CMyOwnerDrawn2*>(root); o && o->GetOwner() == owner) return o;
  for (CVisualOb* child : root->Children())
    if (CVisualOb* found = drawn_by(child, owner)) return found;
  return nullptr;
}

// One display module of a type on a headless panel.
struct Shown {
  // The project is built as bytes and then loaded, so the module has to be found again in the
  // loaded tree by the title given here. If it is not found, or nothing on the panel draws for it,
  // module or object stays null, and each benchmark tests for that before it paints.
  explicit Shown(const char16_t* type, DocRect place) {
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    synth.module(type, u"Display")->SetPlacement(kPanelView, place);
    project = tw_test::load_project(b.bytes(), doc);
    CContainer* shownContainer = nullptr;
    for (CDocOb* child : project.root()->Children())
      if (auto* c = dynamic_cast<CContainer*>(child)) {
        shownContainer = c;
        for (CDocOb* m : c->Children())
          if (m->GetTitle() == u"Display") module = dynamic_cast<CUG*>(m);
      }
    host = new PanelHost(screen.display(), nullptr, {0, 0, 640, 400});
    host->ShowContents(shownContainer);
    PanelScope scope;
    object = drawn_by(host, dynamic_cast<hasOwnerDrawn*>(module));
  }
  // The host is deleted in the body, while the display, the document and the module it shows still
  // exist. The scope is declared first, so it lasts through the whole deletion.
  ~Shown() {
    PanelScope scope;
    delete host;
  }
  // Members are destroyed in reverse order: the project goes before the document it was loaded
  // with, and the screen goes last.
  ui::HeadlessDisplay screen;
  tw_test::TestDocument doc;
  tw_test::LoadedProject project;
  PanelHost* host = nullptr;
  CUG* module = nullptr;
  CVisualOb* object = nullptr;
};

void BM_PaintSpectrum528(benchmark::State& state) {
  Shown s(u"Freq Analyser", {0, 0, 528, 200});
  // The cast of a null module is null too, so one test covers a missing module and one of another
  // type.
  auto* an = dynamic_cast<Ctl_FreqAn*>(s.module);
  if (!an || !s.object) {
    state.SkipWithError("no spectrum display");
    return;
  }
  // The levels swing between -50 and 10, one wave taking about 126 bands: band 0 gets -20, band 31
  // about -50 and band 94 about 10, so the curve has slopes to draw.
  for (int32_t i = 0; i < SpectrumArrays::kBandCount; ++i)
    an->bandLevels()[i] = -20.0f - 30.0f * std::sin(i * 0.05f);
  const ui::Rect r = s.object->GetLocalRect();
  // Allocated once outside the loop, so only the fill and the paint are timed.
  ui::PixelBuffer picture(r.width(), r.height());
  for (auto _ : state) {
    ui::DeviceContext dc(picture);
    dc.fillSolidRect(r, 0);
    PanelScope scope;
    an->paint(s.object, dc);
    benchmark::DoNotOptimize(picture.rowTopDown(0));
  }
  state.counters["width"] = r.width();
  state.counters["height"] = r.height();
}
BENCHMARK(BM_PaintSpectrum528)->Unit(benchmark::kMicrosecond);

void BM_PaintFullConsole(benchmark::State& state) {
  Shown s(u"Monitor", {0, 0, 200, 100});
  auto* console = dynamic_cast<Ctl_tty*>(s.module);
  if (!console || !s.object) {
    state.SkipWithError("no console");
    return;
  }
  for (int32_t i = 0; i < 7; ++i) {
    const CString text = text::wformat("Note On  ch %2d  C%d vel %3d", i + 1, i, 100 - i);
    const int32_t n = static_cast<int32_t>(text.size());
    // The payload is a 4-byte character count followed by two bytes per character. The first line
    // has 26 characters, so its count is 26 and its payload 56 bytes.
    std::vector<uint8_t> payload(4 + 2 * text.size());
    std::memcpy(payload.data(), &n, 4);
    std::memcpy(payload.data() + 4, text.data(), 2 * text.size());
    console->OnMessage(msg_id::prnt, payload);
  }
  const ui::Rect r = s.object->GetLocalRect();
  // At least one pixel each way, so that an empty rectangle still gives a picture with a row 0 to
  // read.
  ui::PixelBuffer picture(std::max(r.width(), 1), std::max(r.height(), 1));
  for (auto _ : state) {
    ui::DeviceContext dc(picture);
    dc.fillSolidRect(r, 0);
    PanelScope scope;
    console->paint(s.object, dc);
    benchmark::DoNotOptimize(picture.rowTopDown(0));
  }
  // Reports how many lines the console really kept, to check against the seven sent.
  state.counters["lines"] = static_cast<double>(console->Lines().size());
}
BENCHMARK(BM_PaintFullConsole)->Unit(benchmark::kMicrosecond);

void BM_PaintFormulaCurve512(benchmark::State& state) {
  Shown s(u"WaveShaper2", {0, 0, 512, 240});
  auto* shaper = dynamic_cast<Ctl_WaveShape2*>(s.module);
  if (!shaper || !s.object) {
    state.SkipWithError("no formula shaper");
    return;
  }
  // Set before the loop, so this call is not part of the time per paint.
  shaper->SetShapeText(u"5 * sin(x/PI) * exp(-abs(x)/4) + 0.25 * cos(3.5 * x)");
  const ui::Rect r = s.object->GetLocalRect();
  ui::PixelBuffer picture(std::max(r.width(), 1), std::max(r.height(), 1));
  for (auto _ : state) {
    ui::DeviceContext dc(picture);
    PanelScope scope;
    shaper->paint(s.object, dc);
    benchmark::DoNotOptimize(picture.rowTopDown(0));
  }
  state.counters["width"] = r.width();
  state.SetItemsProcessed(state.iterations() * r.width());
}
BENCHMARK(BM_PaintFormulaCurve512)->Unit(benchmark::kMicrosecond);

// The formula shaper 1,048,576 pixels wide (a project can make it so) painted into a window 512
// pixels wide: a paint works out what it shows, so it costs what the 512-pixel one does.
void BM_PaintFormulaCurveMillionWide(benchmark::State& state) {
  Shown s(u"WaveShaper2", {0, 0, 1 << 20, 240});
  auto* shaper = dynamic_cast<Ctl_WaveShape2*>(s.module);
  if (!shaper || !s.object) {
    state.SkipWithError("no formula shaper");
    return;
  }
  shaper->SetShapeText(u"5 * sin(x/PI) * exp(-abs(x)/4) + 0.25 * cos(3.5 * x)");
  const ui::Rect r = s.object->GetLocalRect();
  // Only as wide as the window: a picture of the whole curve at 240 rows would need over 251
  // million pixels.
  ui::PixelBuffer picture(512, std::max(r.height(), 1));
  for (auto _ : state) {
    // The origin belongs to this context, so it is set again for each one. With a width of
    // 1,048,576 it is -524,032, which puts curve pixels 524,032 to 524,543 on picture columns 0 to
    // 511.
    ui::DeviceContext dc(picture);
    // The middle of the curve, where it changes most.
    dc.setViewportOrigin({-(r.width() / 2 - 256), 0});
    PanelScope scope;
    shaper->paint(s.object, dc);
    benchmark::DoNotOptimize(picture.rowTopDown(0));
  }
  state.counters["width"] = r.width();
  // Counts the 512 visible columns, not the curve's full width, so items per second can be
  // compared with the narrow benchmark.
  state.SetItemsProcessed(state.iterations() * picture.width());
}
BENCHMARK(BM_PaintFormulaCurveMillionWide)->Unit(benchmark::kMicrosecond);

}  // namespace
