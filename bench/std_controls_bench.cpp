// The panel's standard controls on the headless back end: one key typed into a focused edit box
// and the repaint it asks for (with the box near its 255-unit limit, where the line's layout is
// longest), and filling and dropping a list of 128 items.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/conversion.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_host.h"
#include "gui/panel_lock.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/headless.h"

namespace {

struct Panel {
  ui::HeadlessDisplay screen;
  std::unique_ptr<PanelHost> root;
  Panel() : root(std::make_unique<PanelHost>(screen.display(), nullptr, ui::Rect{0, 0, 400, 300})) {
    PanelScope scope;
    root->Open();
  }
  template <class T>
  T* add(T* o, ui::Rect r) {
    PanelScope scope;
    root->AddOwnedChild(o);
    o->SetRect(r);
    o->Open();
    return o;
  }
};

// state.range(0): the characters in the box before each key.
void BM_EditBoxKeyToRepaint(benchmark::State& state) {
  Panel panel;
  auto* edit = panel.add(new CMyEdit(DT_STRING), {10, 10, 300, 30});
  const CString start(size_t(state.range(0)), u'x');
  edit->GetWnd()->setFocus();
  edit->SetText(start);
  edit->Edit()->setSelection(int32_t(start.size()), int32_t(start.size()));
  panel.screen.render();
  for (auto _ : state) {
    panel.screen.key('A', u'a');
    panel.screen.display().paint();
    state.PauseTiming();
    panel.screen.key(ui::VK_BACK, 8);
    panel.screen.display().paint();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditBoxKeyToRepaint)->Arg(8)->Arg(250);

void BM_FillAndDropAListOf128(benchmark::State& state) {
  Panel panel;
  CString list = u"range 1,128";
  auto* combo = panel.add(new CMyComboBox2, {10, 10, 120, 30});
  for (auto _ : state) {
    combo->FillList(list);
    combo->SelectValue(64);
    combo->List()->showDropDown(true);
    panel.screen.display().paint();
    combo->List()->showDropDown(false);
    panel.screen.display().paint();
  }
}
BENCHMARK(BM_FillAndDropAListOf128);

}  // namespace
