// The plug-in's editor on the demo project (480 by 300: five knobs, the program selector, a peak
// meter and a keyboard), opened through the dispatcher as a host opens it, over the headless
// back end: a host's editor idle call with nothing to do, a repaint of the whole editor window,
// the idle call that repaints after the host moved one parameter (its knob), and a knob dragged
// by the mouse, from the move to the parameter's message to the audio side.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/ui/headless.h"
#include "platform/ui/keys.h"
#include "platform/ui/window.h"
#include "platform/vst/vst_abi.h"
#include "tools/twdemo/demo_project.h"
#include "vst/app_vst.h"
#include "vst/tw_view.h"
#include "vst/tw_vst.h"

namespace {

// How many parameter changes the editor reported to the host.
int64_t g_automated = 0;

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::audioMasterAutomate) ++g_automated;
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
  state.counters["pixels"] = 480.0 * 300.0;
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

// The "Volume" knob held down and moved a pixel up or down per iteration: each move, handled in
// the host's editor idle call, sets the knob's patch parameter, which sends its "ppc" message
// to the running engine (and repaints the knob). Every 64 moves one audio block, untimed,
// takes the messages.
void BM_KnobDragToParameterMessage(benchmark::State& state) {
  OpenEditor editor;
  if (!editor.ok()) {
    state.SkipWithError("no editor");
    return;
  }
  vst::AEffect* e = editor.effect();
  constexpr int32_t kBlock = 64;
  e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[] = {left.data(), right.data()};
  auto audio = [&] { e->processReplacing(e, nullptr, outputs, kBlock); };
  audio();
  const ui::Point knob{382, 102};  // the fifth knob's face
  auto send = [&](ui::MessageType type, int32_t y) {
    ui::Message m{type, {knob.x, y}};
    if (type != ui::MessageType::LButtonUp) m.keyFlags = ui::MK_LBUTTON;
    editor.window().post(m);
    editor.dispatch(vst::effEditIdle);
  };
  send(ui::MessageType::LButtonDown, knob.y);
  const int64_t automatedBefore = g_automated;
  int64_t i = 0;
  for (auto _ : state) {
    send(ui::MessageType::MouseMove, knob.y - 1 - static_cast<int32_t>(i & 1));
    if ((++i & 63) == 0) {
      state.PauseTiming();
      audio();
      state.ResumeTiming();
    }
  }
  send(ui::MessageType::LButtonUp, knob.y);
  state.counters["changes"] = static_cast<double>(g_automated - automatedBefore);
  if (g_automated - automatedBefore < i) state.SkipWithError("a move did not change the knob");
  e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
}
BENCHMARK(BM_KnobDragToParameterMessage)->Unit(benchmark::kMicrosecond);

}  // namespace
