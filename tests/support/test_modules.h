#pragma once
// Small modules for engine tests and benchmarks, written the way every module is written.

#include "engine/ug_base.h"

namespace tw_test {

// "Copy": out = in × gain. Streams while its input streams; when the input goes static it
// computes one sample, holds it, and sleeps one sub-block later.
class ug_test_copy : public ug_base {
 public:
  ug_base* create() override { return new ug_test_copy; }
  enum Pin : int32_t { PN_IN, PN_OUT, PN_GAIN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  float* in = nullptr;
  float* out = nullptr;
  float gain = 1.0f;
  int32_t processCalls = 0;  // stretches processed (for tests)

 protected:
  void processRun(int32_t offset, int32_t count);
};

// "Ramp source": a free-running streaming output (out[t] = t × step, wrapping at 1), never
// sleeps.
class ug_test_ramp : public ug_base {
 public:
  ug_base* create() override { return new ug_test_ramp; }
  enum Pin : int32_t { PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override;

  float* out = nullptr;
  float step = 0.001f;

 private:
  void processRun(int32_t offset, int32_t count);
};

}  // namespace tw_test

#include <vector>

#include "engine/module_factory.h"
#include "engine/voice_list.h"

namespace tw_test {

// "Sine": a free-running sine at the pitch input (1 V per octave, 5 V = 440 Hz); streams always.
class ug_test_osc : public ug_base {
 public:
  ug_base* create() override { return new ug_test_osc; }
  enum Pin : int32_t { PN_PITCH, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override;

  float* pitch = nullptr;
  float* out = nullptr;
  double phase = 0.0;

 private:
  void processRun(int32_t offset, int32_t count);
};

// "Multiply": out = a × b. Streams while either input streams, unless b holds 0; otherwise
// computes one sample, holds it and sleeps.
class ug_test_vca : public ug_base {
 public:
  ug_base* create() override { return new ug_test_vca; }
  enum Pin : int32_t { PN_A, PN_B, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  float* a = nullptr;
  float* b = nullptr;
  float* out = nullptr;

 private:
  void processRun(int32_t offset, int32_t count);
};

// A voice mute as a module library would supply it: in, (spare), out, mute flag; it passes its
// input through.
class ug_test_voice_mute : public ug_test_copy {
 public:
  ug_base* create() override { return new ug_test_voice_mute; }
  enum Pin : int32_t { PN_IN, PN_SPARE, PN_OUT, PN_MUTE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  float spare = 0.0f;
  float muting = 0.0f;
};

// While it lives, module lookups also find "TW Voice Mute" (ug_test_voice_mute); every other id
// goes to the lookup that was installed before.
class VoiceMuteTypeScope : public AudioFactoryLookup {
 public:
  VoiceMuteTypeScope() : previous_(audio_factory_lookup()) { set_audio_factory_lookup(this); }
  ~VoiceMuteTypeScope() override { set_audio_factory_lookup(previous_); }
  ug_factory findAudioFactory(CStringView id) const override;

 private:
  const AudioFactoryLookup* previous_;
};

// A stand-in for the container's patch parameter setter: records what the voices tell it, and
// replays waiting notes when asked (as the real setter does).
class RecordingVoiceSetter : public ug_base, public VoiceParameterSetter {
 public:
  struct Call {
    uint32_t time;
    int32_t voice;
    char what;  // 'a' active, 'k' key, 'g' gate
    float value;
  };
  ug_base* create() override { return new RecordingVoiceSetter; }
  void handleEvent(TonweaverEvent* event) override;
  void setVoiceActive(uint32_t time, int32_t voice, float active) override {
    calls.push_back({time, voice, 'a', active});
  }
  void setVoiceId(uint32_t time, int32_t voice, int32_t key) override {
    calls.push_back({time, voice, 'k', static_cast<float>(key)});
  }
  void setVoiceGate(uint32_t time, int32_t voice, float gate) override {
    calls.push_back({time, voice, 'g', gate});
  }
  std::vector<Call> calls;
};

}  // namespace tw_test
