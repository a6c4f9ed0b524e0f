// Panel bindings: one parameter change reaching 100 GUI pins bound through the patch automator,
// and attaching a per-voice input pin with two delegates (128 notifications each).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/gui_array_pin.h"
#include "core/gui_pin.h"
#include "patch/gui_patch_automator.h"
#include "patch/typed_patch_parameter.h"
#include "tests/support/patch_fakes.h"

namespace {

// Counts the updates it hears.
class Counting final : public GuiPinDelegateBase {
 public:
  // Keeps a reference to the caller's counter, so several delegates can add to one total; the
  // counter must outlive every notification.
  explicit Counting(int64_t& n) : n_(n) {}
  void onPinUpdate(int32_t) override { ++n_; }

 private:
  int64_t& n_;
};

void BM_ParameterChangeTo100BoundPins(benchmark::State& state) {
  patchfake::PatchWorld world;
  auto* osc = world.addModule(u"Osc");
  auto* p =
      world.manager->GetOrCreateParameter(osc, patchfake::parameter_info(0, DT_FLOAT, u"F", u"1"));
  GuiPatchAutomator automator(world.manager.get());
  int64_t updates = 0;
  std::vector<std::unique_ptr<GuiPinIn<float>>> pins;
  for (int i = 0; i < 100; ++i) {
    pins.push_back(std::make_unique<GuiPinIn<float>>());
    // Attached before the pin is connected, so the update that connecting brings is counted too;
    // the 100 taken off at the end stands for these.
    pins.back()->addUpdateDelegate(new Counting(updates));
    automator.connectPin(p->getHandle(), FT_VALUE, DT_FLOAT, pins.back().get(), false);
  }
  float v = 0.0f;
  for (auto _ : state) {
    // Alternates 1, 2, 1 and so on, so no two writes in a row carry the same value and each is a
    // real change.
    v = v == 1.0f ? 2.0f : 1.0f;
    p->setField(FT_VALUE, &v, 4, 0, -1);
  }
  // With 10 iterations and 1100 updates heard, (1100 - 100) / 10 gives 100, one update per pin and
  // change.
  state.counters["pin updates/change"] =
      static_cast<double>(updates - 100) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ParameterChangeTo100BoundPins);

void BM_AttachPerVoiceInputWithTwoDelegates(benchmark::State& state) {
  GuiArrayPin<float, StoragePolicyOutput> out;
  int64_t updates = 0;
  for (auto _ : state) {
    // The input lives for one pass, so building it, adding its delegates and destroying it are
    // timed along with the attach; the output outlives each of them.
    GuiArrayPin<float, StoragePolicyInput> in;
    in.addUpdateDelegate(new Counting(updates));
    in.addUpdateDelegate(new Counting(updates));
    in.attach(&out);
    benchmark::DoNotOptimize(updates);
  }
  // Both delegates add to the same total, so 128 notifications each make 256 per attach.
  state.counters["updates/attach"] =
      static_cast<double>(updates) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_AttachPerVoiceInputWithTwoDelegates);

}  // namespace
