// Skinned controls: dragging an "Image2" knob of the default skin through 100 positions on a
// headless panel (each move: the value, the frame, one repaint of what changed), and drawing one
// frame of the default 40-pixel knob in linear light.

#include <benchmark/benchmark.h>

#include "gui/bmp_ctrl3.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "platform/ui/dc.h"
#include "tests/support/panel_test_bench.h"
#include "tools/twskin/skin_art.h"

namespace {

SkinInfo* default_skin() {
  static SkinList list;
  static SkinInfo* skin =
      list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
  return skin;
}

class SkinnedPanel : public CPaintObject {
 public:
  ~SkinnedPanel() override { DeleteOwnedChildren(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  SkinInfo* GetSkin() override { return default_skin(); }
  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(52, 56, 62));
  }

 private:
  std::vector<CVisualOb*> children_;
};

void BM_KnobDrag100Positions(benchmark::State& state) {
  PanelTestBench bench({0, 0, 120, 120});
  auto* panel = bench.add(new SkinnedPanel, {0, 0, 120, 120});
  auto* knob = new CMyBmpCtrl3;
  knob->FilenamePin().setValueFromText(u"knob_med");
  bench.add(knob, {40, 40, 80, 80}, panel);
  bench.render();
  for (auto _ : state) {
    knob->AnimationPositionPin().setValueFromText(u"0.25");
    bench.press(60, 60);
    for (int32_t i = 1; i <= 100; ++i) {
      bench.move(60, 60 - i);  // half a percent a pixel: a new frame every few pixels
      bench.display().paint();
    }
    bench.release(60, 60 - 100);
    bench.advance(500);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_KnobDrag100Positions)->Unit(benchmark::kMicrosecond);

void BM_KnobFrameGamma(benchmark::State& state) {
  AnimBitmapRef knob = default_skin()->FindImageFile(u"knob_med", IMAGE_COLOUR);
  ui::PixelBuffer buffer(64, 64);
  buffer.fill(0x343842);
  ui::DeviceContext dc(buffer);
  const int32_t w = knob->frameSize.cx, h = knob->frameSize.cy;
  int32_t frame = 0;
  for (auto _ : state) {
    knob->DrawGamma(dc, 8, 8, w, h, 0, frame * h);
    frame = (frame + 1) % (knob->lastFrame + 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KnobFrameGamma);

}  // namespace
