#pragma once
// ug_plugin3: the audio-side module of a version-3 external module. It holds the module's own
// audio object (gmpi::IMpAudioModule, made by the library's factory) and is the host that
// object calls (gmpi::IMpHost). Its plugs are those of the module's description; the module
// learns where the samples of its audio pins are (setBuffer, again whenever a span starts at
// another place in the buffers), receives every other change of its inputs as events, and
// writes its outputs back through the host.
//
// What the module hands over is checked before use: pin ids (a pin the description lacks, or of
// another kind, is refused with the message "SDK3 Module '%s'. pin %d : XML file don't match
// InitPin()"), sizes, null pointers and interface ids. An exception out of a module's operation
// counts as that call failing; a module whose process call fails that way is not called again
// and its audio outputs go silent. Messages met on the audio thread reach the user later, through
// the audio-to-panel queue, never from the audio thread itself.
//
// Audio thread (open also on the thread that builds the graph). Nothing here allocates, locks or
// waits once the module is open, except allocateSharedMemory and resolveFilename, which a module
// calls from its open.

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/module.h"
#include "hosting/sdk3_interface.h"

class Module_Info3;

class ug_plugin3 : public ug_base, public gmpi::IMpHost {
 public:
  // Events handed to one process call at most; more in one span are given in further calls.
  static constexpr int32_t kMaxEventsPerCall = 256;

  explicit ug_plugin3(Module_Info3* description = nullptr);
  // Releases the module's audio object.
  ~ug_plugin3() override;

  // Takes the module's audio object (a counted reference).
  void setModule(gmpi::IMpAudioModule* module) { module_ = module; }
  gmpi::IMpAudioModule* module() const { return module_; }
  Module_Info3* description() const { return description_; }
  gmpi::IMpHost* hostInterface() { return this; }
  // True once the module failed (an exception out of process): it is not called again.
  bool failed() const { return failed_; }
  // The buffer offset the module was last given.
  int32_t bufferOffset() const { return bufferOffset_; }

  // 0 when the description has an audio pin with that id, direction and datatype; otherwise the
  // mismatch message (once per module, queued for the panel side) and -1.
  int32_t checkPins(int32_t pinId, int32_t direction, int32_t datatype);

  // ---- ug_base ----
  // A new ug_plugin3 without description or module.
  ug_base* create() override { return new ug_plugin3; }
  // The description makes a new one (with a module of its own) for the voice.
  ug_base* clone() override;
  // The buffers (offset 0), then the module's open. The value of every value input (not audio,
  // not MIDI) reaches the module as an event of its first process call.
  void open() override;
  // Hands the span's events to the module with process, in time order, times relative to the
  // span's start; the engine's suspend, notification and voice-deactivation events are handled
  // by the engine first and reach the module too.
  void runSubBlock(int32_t offset, int32_t count) override;
  // "sdk" goes to this module and every clone (a sleeping clone that is not suspended is woken
  // first).
  void onMessage(int32_t id, my_input_stream& stream) override;

  // ---- gmpi::IMpHost ----
  int32_t queryInterface(const gmpi::MpGuid& iid, void** object) override;
  int32_t addRef() override { return gmpi::MP_OK; }
  int32_t release() override { return gmpi::MP_OK; }
  int32_t setPin(int32_t time, int32_t pinId, int32_t size, const void* data) override;
  int32_t setPinStreaming(int32_t time, int32_t pinId, int32_t streaming) override;
  int32_t sleepIfIdle() override;
  int32_t sendMessageToGui(int32_t id, int32_t size, const void* data) override;
  int32_t getBlockSize(int32_t* size) override;
  int32_t getSampleRate(float* rate) override;
  int32_t getHandle(int32_t* handle) override;
  int32_t getHostId(int32_t maxChars, char16_t* text) override;
  int32_t getHostVersion(int32_t* version) override;
  int32_t getRegisteredName(int32_t maxChars, char16_t* text) override;
  int32_t getFlag13(int32_t* value) override;
  int32_t getModuleFlag2(int32_t* value) override;
  int32_t getFlag15(int32_t* value) override;
  int32_t allocateSharedMemory(const char16_t* name, void** data, float sampleRate, int32_t count,
                               int32_t* needsFilling) override;
  int32_t resolveFilename(const char16_t* name, int32_t maxChars, char16_t* path) override;

 private:
  // The module library's path (empty before it loads), for the marks of the stretches that run
  // its code (platform/foreign_code.h). Allocates nothing.
  std::string_view libraryPath() const;
  // Every audio pin's buffer at the offset.
  void giveBuffers(int32_t offset);
  // One process call over `count` samples with the first `n` gathered events; then those
  // events go back to the pool.
  void processSpan(int32_t count, int32_t n);
  // A failed module: its audio outputs are silent over the span.
  void silence(int32_t offset, int32_t count);
  // The module threw: it is not called again, and the user hears of it later.
  void fail(const char16_t* call);
  // The pin mismatch message, once per module.
  void reportPinMismatch(int32_t pinId);
  // A message for the user from the audio thread: formatted into a fixed buffer and queued.
  void report(CStringView text);

  Module_Info3* description_;
  gmpi::IMpAudioModule* module_ = nullptr;
  int32_t bufferOffset_ = 0;
  bool failed_ = false;
  bool reportedPin_ = false;
  bool silent_ = false;
  int64_t sharedEntries_ = 0;  // entries of the shared tables this module made (bounded)
  CString displayName_;
  CString registeredName_;
  // The events of one call: the records the module reads and the engine events they came from.
  std::vector<gmpi::MpEvent> chain_;
  std::vector<TonweaverEvent*> taken_;
  // The bytes of an "sdk" message from the panel.
  std::vector<uint8_t> message_;
};
