// Dialogs on the headless back end: opening "Assign Controller" for a parameter (its template
// laid out, its 13 types and 128 controller names listed, its fields bound and the first
// picture painted) and closing it; listing a folder of 2000 files in the file chooser.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "core/plug_types.h"
#include "gui_modules/dlg_assign_controller.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/headless.h"
#include "tests/support/patch_fakes.h"
#include "tests/support/temp_folder.h"

namespace {

void BM_OpenAndLayOutAssignController(benchmark::State& state) {
  ui::HeadlessDisplay screen;
  ui::Window owner(screen.display(), nullptr, {0, 0, 640, 480});
  patchfake::PatchWorld world;
  auto* module = world.addModule(u"Osc");
  PatchParameter_base* p =
      world.manager->GetOrCreateParameter(module, patchfake::parameter_info(0, DT_FLOAT, u"Gain"));
  const int32_t id = 0x02000007;
  p->setField(FT_AUTOMATION, &id, 4, 0, -1);
  for (auto _ : state) {
    auto* d = new dlg_assign_controller(owner, world.manager.get(), p->guiHostParameter());
    d->start(nullptr);
    screen.display().paint();
    d->clickButton(ui::IDCANCEL);
  }
}
BENCHMARK(BM_OpenAndLayOutAssignController)->Unit(benchmark::kMicrosecond);

void BM_ChooserListsAFolderOf2000Files(benchmark::State& state) {
  tw_test::TempFolder folder{"tw_bench_chooser"};
  for (int i = 0; i < 2000; ++i)
    std::ofstream(folder.path() / ("bank " + std::to_string(i) + (i % 4 ? ".fxb" : ".wav"))) << "x";
  ui::HeadlessDisplay screen;
  ui::Window owner(screen.display(), nullptr, {0, 0, 800, 600});
  ui::FileChooser::Options o;
  o.folder = (folder.path() / "none").string();
  o.filter = CString(u"VST Bank (*.fxb)\0*.fxb\0All Files (*.*)\0*.*\0\0", 44);
  auto* chooser = new ui::FileChooser(owner, o, nullptr);
  chooser->start(nullptr);
  for (auto _ : state) {
    chooser->openFolder(folder.path().string());
    benchmark::DoNotOptimize(chooser->entries().size());
  }
  state.counters["shown"] = double(chooser->entries().size());
  chooser->clickButton(ui::IDCANCEL);
}
BENCHMARK(BM_ChooserListsAFolderOf2000Files)->Unit(benchmark::kMillisecond);

}  // namespace
