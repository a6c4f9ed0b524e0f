// Test plug-in: a stereo gain effect (gain = 2 × the parameter, so 0.5 is unity) without chunks,
// with the accumulating process as well as the replacing one.

#include "tests/tools/plugins/fake_plugin.h"

#include <cstdio>

namespace {

// Applies one gain to two channels and answers a host's queries about it. The entry macro at the
// end is given create, which builds an instance and returns its effect record. m_gain links the
// overrides: set_parameter writes it, while process and the display text read it.
class FakeGain final : public fake::Plugin {
 public:
  explicit FakeGain(vst::HostCallback host) : Plugin(host) {
    m_effect.numPrograms = 1;
    m_effect.numParams = 1;
    m_effect.numInputs = 2;
    m_effect.numOutputs = 2;
    m_effect.flags = vst::effFlagsCanReplacing;
    m_effect.uniqueID = vst::fourcc("TwGn");
    m_effect.version = 7;
  }

 protected:
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    using namespace vst;
    (void)value;
    (void)opt;
    switch (opcode) {
      case effGetProgramName: copy(ptr, m_name, kVstMaxProgNameLen); return 0;
      case effSetProgramName: copy(m_name, static_cast<const char*>(ptr), sizeof m_name); return 0;
      case effGetParamName: copy(ptr, index == 0 ? "Gain" : "", kVstMaxParamStrLen); return 0;
      case effGetParamDisplay: {
        char text[32];
        // Shows the factor process applies, not the raw parameter: 0.25 reads "0.50".
        std::snprintf(text, sizeof text, "%.2f", 2.0 * static_cast<double>(m_gain));
        copy(ptr, index == 0 ? text : "", kVstMaxParamStrLen);
        return 0;
      }
      case effGetParamLabel: copy(ptr, index == 0 ? "x" : "", kVstMaxParamStrLen); return 0;
      case effCanBeAutomated: return index == 0 ? 1 : 0;
      case effGetEffectName: copy(ptr, "Fake Gain", kVstMaxEffectNameLen); return 1;
      case effGetPlugCategory: return kPlugCategEffect;
      case effGetVstVersion: return kVstVersion;
      default: return 0;
    }
  }

  void process(float** in, float** out, int32_t frames, bool replacing) override {
    // Read once per call, so a whole block gets the same gain.
    const float g = 2.0f * m_gain;
    // With m_gain at 0.75, an input of 0.5 gives 0.75 when replacing; accumulating onto 0.1 gives
    // 0.85.
    for (int c = 0; c < 2; ++c)
      for (int32_t i = 0; i < frames; ++i)
        out[c][i] = (replacing ? 0.0f : out[c][i]) + in[c][i] * g;
  }

  void set_parameter(int32_t index, float value) override {
    if (index == 0) m_gain = value;
  }
  float get_parameter(int32_t index) override { return index == 0 ? m_gain : 0.0f; }

 private:
  float m_gain = 0.5f;
  char m_name[24] = "Default";
};

vst::AEffect* create(vst::HostCallback host) noexcept {
  // The version is asked before any instance exists, hence the null effect; an answer of 0 means
  // no plug-in is made.
  if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
  try {
    return (new FakeGain(host))->effect();
  } catch (...) {
    // create is noexcept, so an escaping exception would end the process; the host gets null
    // instead.
    return nullptr;
  }
}

}  // namespace

TW_VST_PLUGIN_ENTRY(create)
