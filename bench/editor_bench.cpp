// The plug-in's editor on the demo project (480 by 240, five skinned sliders), opened through
// the dispatcher as a host opens it, over the headless back end: a host's editor idle call
// with nothing to do, a repaint of the whole editor window, and the idle call that repaints
// after the host moved one parameter (its slider).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/headless.h"
#include "platform/vst/vst_abi.h"
#include "tools/twdemo/demo_project.h"
#include "vst/app_vst.h"
#include "vst/tw_view.h"
#include "vst/tw_vst.h"

namespace {

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

// An instance of the demo with its editor open on a headless display; everything goes when it
// does.
class OpenEditor {
 public:
  OpenEditor() {
    path_ = (std::filesystem::temp_directory_path() /
             ("tw_editor_bench_" + std::to_string(::getpid()) + ".so"))
                .string();
    std::vector<uint8_t> project = demo::demo_project_bytes({});
    resources::scramble_project(project);
    std::string error;
    if (!resources::stamp_resource(TW_BARE_PLUGIN, path_, resources::kProjectType,
                                   resources::kProjectId, project, &error))
      return;
    CTonweaverAppVST::SetProjectLibraryForTesting(path_);
    tw_vst_editor::SetBackendFactoryForTesting(
        [](uint64_t, std::string*) { return std::make_unique<ui::HeadlessBackend>(); });
    e_ = tw_vst_create(&host);
    if (!e_) return;
    if (dispatch(vst::effEditOpen, 0, reinterpret_cast<void*>(uintptr_t{0x400001})) != 1) return;
    dispatch(vst::effEditIdle);
    open_ = true;
  }
  ~OpenEditor() {
    if (e_) {
      dispatch(vst::effEditClose);
      dispatch(vst::effClose);
    }
    tw_vst_editor::SetBackendFactoryForTesting({});
    CTonweaverAppVST::SetProjectLibraryForTesting({});
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  bool ok() const { return open_; }
  intptr_t dispatch(int32_t opcode, intptr_t value = 0, void* ptr = nullptr) {
    return e_->dispatcher(e_, opcode, 0, value, ptr, 0.0f);
  }
  vst::AEffect* effect() { return e_; }
  ui::Window& window() { return *TwVst::fromEffect(e_)->editor()->view()->GetWnd(); }

 private:
  std::string path_;
  vst::AEffect* e_ = nullptr;
  bool open_ = false;
};

void BM_EditorIdleNothingToDo(benchmark::State& state) {
  OpenEditor editor;
  if (!editor.ok()) {
    state.SkipWithError("no editor");
    return;
  }
  for (auto _ : state) editor.dispatch(vst::effEditIdle);
}
BENCHMARK(BM_EditorIdleNothingToDo);

void BM_EditorFullRepaint(benchmark::State& state) {
  OpenEditor editor;
  if (!editor.ok()) {
    state.SkipWithError("no editor");
    return;
  }
  for (auto _ : state) {
    editor.window().invalidate();
    editor.dispatch(vst::effEditIdle);
  }
  state.counters["pixels"] = 480.0 * 240.0;
}
BENCHMARK(BM_EditorFullRepaint)->Unit(benchmark::kMicrosecond);

// The host moves the cutoff (parameter 1) on the GUI thread; the next idle call repaints what
// changed.
void BM_EditorRepaintAfterOneControl(benchmark::State& state) {
  OpenEditor editor;
  if (!editor.ok()) {
    state.SkipWithError("no editor");
    return;
  }
  vst::AEffect* e = editor.effect();
  int i = 0;
  for (auto _ : state) {
    e->setParameter(e, 1, (i++ & 1) ? 0.25f : 0.75f);
    editor.dispatch(vst::effEditIdle);
  }
}
BENCHMARK(BM_EditorRepaintAfterOneControl)->Unit(benchmark::kMicrosecond);

}  // namespace
