// Panel benchmarks: the hit search in a panel of 1000 objects, painting 100 painted objects
// into a 512 by 512 picture, and text extents and drawing.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gui/border.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"

namespace {

class Tile : public CPaintObject {
 public:
  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(120, 160, 220));
  }
};

// A root holding its children in a list, as layout groups and views do.
class Root : public CPaintObject {
 public:
  // The children go here, while the list member and the iterator override still exist: once this
  // destructor has finished, the vector is destroyed and a virtual call from the base destructor
  // no longer reaches this class.
  ~Root() override { DeleteOwnedChildren(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children); }
  std::vector<CVisualOb*> children;
};

// Children on a grid of cells, each cell `cell` pixels wide and high.
void fill(Root& root, int count, int perRow, int cell, bool bordered) {
  for (int i = 0; i < count; ++i) {
    // Cells fill row by row: with 40 per row and 12-pixel cells, child 41 starts at (12, 12).
    int x = (i % perRow) * cell, y = (i / perRow) * cell;
    CVisualOb* o = bordered ? static_cast<CVisualOb*>(new CBorder) : new Tile;
    root.AddOwnedChild(o);
    o->SetRect({x, y, x + cell - 2, y + cell - 2});
    if (bordered) {
      auto* t = new Tile;
      o->AddOwnedChild(t);
      // Sets the same rectangle again, now that the border has the tile as its child, so that any
      // layout SetRect does can include it.
      o->SetRect({x, y, x + cell - 2, y + cell - 2});
    }
  }
  // Rounds the row count up so a partly filled last row still lies inside the root: 1000 children
  // at 40 per row give 1039 / 40 = 25 rows, 300 pixels at a cell of 12.
  root.SetRect({0, 0, perRow * cell, (count + perRow - 1) / perRow * cell});
  root.Open();
}

void BM_HitSearch1000(benchmark::State& state) {
  Root root;
  fill(root, 1000, 40, 12, false);
  int i = 0;
  for (auto _ : state) {
    // The root is 480 by 300 pixels, so both remainders stay inside it. The steps 37 and 53 share
    // no factor with those sizes, so the probes reach every column and row, and some land in the
    // gaps between tiles.
    ui::Point p{(i * 37) % 480, (i * 53) % 300};
    benchmark::DoNotOptimize(root.ObjectAtPoint(p, nullptr));
    ++i;
  }
}
BENCHMARK(BM_HitSearch1000);

void BM_Paint100Objects512(benchmark::State& state) {
  Root root;
  fill(root, 100, 10, 51, true);
  ui::PixelBuffer picture(512, 512);
  for (auto _ : state) {
    // A new context for each pass, so its setup is part of the measured time.
    ui::DeviceContext dc(picture);
    root.Paint(dc);
  }
  // Counts a border with its tile as one object.
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_Paint100Objects512);

ui::FontRef bench_font() {
  ui::LogicalFont lf;
  lf.height = -12;
  lf.face = u"Arial";
  return ui::FontSystem::instance().create(lf);
}

void BM_TextExtent(benchmark::State& state) {
  ui::FontRef f = bench_font();
  for (auto _ : state) benchmark::DoNotOptimize(f->textExtent(u"Filter Cutoff 1234.5 Hz"));
}
BENCHMARK(BM_TextExtent);

void BM_TextDraw(benchmark::State& state) {
  ui::PixelBuffer picture(256, 32);
  ui::DeviceContext dc(picture);
  dc.selectFont(bench_font());
  dc.setBkMode(ui::OPAQUE);
  for (auto _ : state) dc.textOut(4, 4, u"Filter Cutoff 1234.5 Hz");
}
BENCHMARK(BM_TextDraw);

void BM_DrawTextWordBreak(benchmark::State& state) {
  ui::PixelBuffer picture(128, 128);
  ui::DeviceContext dc(picture);
  dc.selectFont(bench_font());
  for (auto _ : state) {
    // Rebuilt for each pass, so every draw starts from the full 128 by 128 area.
    ui::Rect r{0, 0, 128, 128};
    dc.drawText(u"A hint of several words that wraps over a few lines of a tool tip", r,
                ui::DT_WORDBREAK);
  }
}
BENCHMARK(BM_DrawTextWordBreak);

}  // namespace
