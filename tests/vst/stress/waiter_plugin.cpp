// Test plug-in for the stress host's own check of waits: a silent instrument whose audio-thread
// calls (its blocks and values) take a lock that a thread of its own holds half the time, as a
// plug-in does that shares a lock between its audio side and another thread. The stress host run
// against it must say that its audio thread blocked (tests/vst/stress/CMakeLists.txt).

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/tools/plugins/fake_plugin.h"

namespace {

class Waiter final : public fake::Plugin {
 public:
  explicit Waiter(vst::HostCallback host) : Plugin(host) {
    m_effect.numPrograms = 1;
    m_effect.numParams = 4;
    m_effect.numInputs = 0;
    m_effect.numOutputs = 2;
    m_effect.flags = vst::effFlagsCanReplacing | vst::effFlagsIsSynth;
    m_effect.uniqueID = vst::fourcc("TwWt");
    m_effect.version = 1;
    holder_ = std::thread([this] { hold(); });
  }
  ~Waiter() override {
    stop_.store(true);
    holder_.join();
  }

 protected:
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    using namespace vst;
    (void)index, (void)value, (void)opt;
    switch (opcode) {
      case effGetParamName: copy(ptr, "Level", kVstMaxParamStrLen); return 0;
      case effGetParamDisplay: copy(ptr, "0", kVstMaxParamStrLen); return 0;
      case effGetParamLabel: copy(ptr, "", kVstMaxParamStrLen); return 0;
      case effGetProgramName: copy(ptr, "Waits", kVstMaxProgNameLen); return 0;
      case effGetEffectName: copy(ptr, "Waiter", kVstMaxEffectNameLen); return 1;
      case effGetPlugCategory: return kPlugCategSynth;
      case effGetVstVersion: return kVstVersion;
      default: return 0;
    }
  }

  // Audio thread: each takes the lock.
  void process(float** in, float** out, int32_t frames, bool replacing) override {
    (void)in;
    std::lock_guard<std::mutex> guard(lock_);
    for (int c = 0; c < 2; ++c)
      if (replacing) std::memset(out[c], 0, static_cast<size_t>(frames) * sizeof(float));
  }
  void set_parameter(int32_t index, float value) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (index >= 0 && index < 4) values_[index] = value;
  }
  float get_parameter(int32_t index) override {
    std::lock_guard<std::mutex> guard(lock_);
    return index >= 0 && index < 4 ? values_[index] : 0.0f;
  }

 private:
  // The plug-in's own thread: holds the lock for a millisecond, lets go of it for one.
  void hold() {
    while (!stop_.load()) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::mutex lock_;
  float values_[4] = {};  // guarded by lock_
  std::atomic<bool> stop_{false};
  std::thread holder_;
};

vst::AEffect* create(vst::HostCallback host) noexcept {
  if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
  try {
    return (new Waiter(host))->effect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

TW_VST_PLUGIN_ENTRY(create)
