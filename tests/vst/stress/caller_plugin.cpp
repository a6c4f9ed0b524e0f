// Test plug-in for the stress host: a silent instrument that calls its host from two threads of
// its own, the way plug-ins with a GUI thread or a worker do: one sends MIDI and asks the time,
// the other asks the block size, the sample rate and the time and reports automation. The threads
// start at the first resume and stop when the plug-in closes, so they call across every stop and
// start of the host's audio in between.

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/tools/plugins/fake_plugin.h"

namespace {

class Caller final : public fake::Plugin {
 public:
  explicit Caller(vst::HostCallback host) : Plugin(host) {
    m_effect.numPrograms = 1;
    m_effect.numParams = 1;
    m_effect.numInputs = 0;
    m_effect.numOutputs = 2;
    m_effect.flags = vst::effFlagsCanReplacing | vst::effFlagsIsSynth;
    m_effect.uniqueID = vst::fourcc("TwCb");
    m_effect.version = 1;
  }
  ~Caller() override {
    stop_.store(true);
    for (auto& t : threads_)
      if (t.joinable()) t.join();
  }

 protected:
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    using namespace vst;
    (void)opt;
    switch (opcode) {
      case effMainsChanged:
        if (value && !threads_[0].joinable()) {
          threads_[0] = std::thread([this] { sendAndAskTime(); });
          threads_[1] = std::thread([this] { askAndAutomate(); });
        }
        return 0;
      case effGetParamName: copy(ptr, index == 0 ? "Level" : "", kVstMaxParamStrLen); return 0;
      case effGetParamDisplay: copy(ptr, "0", kVstMaxParamStrLen); return 0;
      case effGetParamLabel: copy(ptr, "", kVstMaxParamStrLen); return 0;
      case effGetProgramName: copy(ptr, "Calls", kVstMaxProgNameLen); return 0;
      case effGetEffectName: copy(ptr, "Caller", kVstMaxEffectNameLen); return 1;
      case effCanDo: {
        const char* what = static_cast<const char*>(ptr);
        return what && (std::strcmp(what, "sendVstMidiEvent") == 0 ||
                        std::strcmp(what, "sendVstEvents") == 0 ||
                        std::strcmp(what, "receiveVstTimeInfo") == 0)
                   ? 1
                   : 0;
      }
      case effGetPlugCategory: return kPlugCategSynth;
      case effGetVstVersion: return kVstVersion;
      default: return 0;
    }
  }

  void process(float** in, float** out, int32_t frames, bool replacing) override {
    (void)in;
    for (int c = 0; c < 2; ++c)
      if (replacing) std::memset(out[c], 0, static_cast<size_t>(frames) * sizeof(float));
  }
  void set_parameter(int32_t index, float value) override {
    if (index == 0) level_.store(value);
  }
  float get_parameter(int32_t index) override { return index == 0 ? level_.load() : 0.0f; }

 private:
  void sendAndAskTime() {
    vst::VstMidiEvent notes[2]{};
    for (int i = 0; i < 2; ++i) {
      notes[i].type = vst::kVstMidiType;
      notes[i].byteSize = sizeof notes[i];
      notes[i].midiData[0] = static_cast<char>(i == 0 ? 0x90 : 0x80);
      notes[i].midiData[1] = 60;
      notes[i].midiData[2] = static_cast<char>(i == 0 ? 90 : 0);
    }
    alignas(vst::VstEvents) unsigned char block[vst::vst_events_bytes(2)] = {};
    auto* events = reinterpret_cast<vst::VstEvents*>(block);
    events->numEvents = 2;
    vst::VstEvent** slots = vst::vst_event_slots(events);
    for (int i = 0; i < 2; ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&notes[i]);
    while (!stop_.load()) {
      host(vst::audioMasterProcessEvents, 0, 0, events);
      host(vst::audioMasterGetTime, 0, vst::kVstTempoValid);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  void askAndAutomate() {
    for (int n = 0; !stop_.load(); ++n) {
      host(vst::audioMasterGetBlockSize);
      host(vst::audioMasterGetSampleRate);
      host(vst::audioMasterGetTime, 0, vst::kVstTempoValid);
      host(vst::audioMasterAutomate, 0, 0, nullptr, static_cast<float>(n % 100) / 100.0f);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  }

  std::atomic<float> level_{0.0f};
  std::atomic<bool> stop_{false};
  std::thread threads_[2];
};

vst::AEffect* create(vst::HostCallback host) noexcept {
  if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
  try {
    return (new Caller(host))->effect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

TW_VST_PLUGIN_ENTRY(create)
