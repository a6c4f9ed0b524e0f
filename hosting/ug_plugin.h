#pragma once
// ug_plugin: the audio-side module of a version-1 external module ("main"), and the base of
// ug_plugin2 (version 2, "makeModule"). It translates between the engine and the module's C
// interface: open, close, wake, resume, program changes, events and "sdk" messages become
// dispatcher calls and event records; the module's calls come back through Sdk1HostCallback to
// its pins, the event list, the queue to the panel, shared tables, file resolution and the
// plug-in's own host. A version-1 module gets every event of a span (absolute times) before one
// process call over the whole span.
//
// The module's pins come from its dispatcher (listPins): audio pins bind the module's buffer
// pointer, value pins its variable; text pins keep the text in the plug and give the module a
// narrow copy (SdkPendingText), rewritten whenever the text changes.
//
// A module's answers are bounded (hosting/foreign_bounds.h): its pin listing stops at the bound
// on pins, and the shared tables it makes hold at most the bound on entries in all.
//
// Everything the module hands over is checked before use: pin numbers (outside the list the
// answer is 0 and nothing happens), null pointers, sizes and texts (read within bounds). An
// exception out of the module's dispatcher or process call counts as that call failing: the
// module is not called again, its audio outputs go silent, and the user hears of it later through
// the queue to the panel.
//
// Audio thread, except listPins (the thread that reads the description or builds the graph)
// and the module's calls from inside "main". Nothing allocates once the module is open.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/module.h"
#include "hosting/sdk2_interface.h"

class Module_Info_Plugin;

// The narrow copy of a text pin's value that the module reads through `target`.
struct SdkPendingText {
  int32_t pinIndex = 0;             // index among the audio-side pins
  char* text = nullptr;             // the current copy (in storage), or null
  char** target = nullptr;          // the module's variable, or &text when it gave none
  bool cp1252 = false;              // the pin asks for code page 1252
  std::unique_ptr<char[]> storage;  // room for the copy, made when the plugs are set up
};

class ug_plugin : public ug_base {
 public:
  // Room for the texts and messages a module passes.
  static constexpr int32_t kMaxMessage = 16384;

  explicit ug_plugin(Module_Info_Plugin* description = nullptr);
  ~ug_plugin() override;

  // Version 1: takes the descriptor "main" returned and writes its own address into it.
  void attach(sdk2::Sdk1AudioDescriptor* descriptor);
  void* descriptor() const { return descriptor_; }
  Module_Info_Plugin* description() const { return description_; }
  // A dispatcher call (nothing without a dispatcher or after a failure); an exception fails the
  // module.
  intptr_t dispatch(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                    float option = 0.0f);
  // The module's calls of the host.
  intptr_t Sdk1HostCallback(int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                            float option);
  bool failed() const { return failed_; }
  // The last pin listing stopped at the bound on pins (foreign_bounds::kPinsPerModule).
  bool tooManyPins() const { return tooManyPins_; }
  // The narrow copy of that audio-side text pin, or null.
  const SdkPendingText* pendingText(int32_t pinIndex) const;
  // The module library's path (empty without a description), for the marks of the stretches
  // that run its code (platform/foreign_code.h). Allocates nothing.
  std::string_view libraryPath() const;

  // ---- ug_base ----
  ug_base* create() override { return new ug_plugin; }
  ug_base* clone() override;
  void listPins(InterfaceObjectArray& list) override;
  void setupPlugBuffers() override;
  void open() override;
  void close() override;
  void wake() override;
  void resume() override;
  void programChange(uint32_t time, int32_t program) override;
  bool canSleep() override;
  void onMessage(int32_t id, my_input_stream& stream) override;
  void runSubBlock(int32_t offset, int32_t count) override;

 protected:
  // The record of an engine event for this version.
  virtual void makeRecord(const TonweaverEvent& e, sdk2::SdkEventRecord& r) const;
  // The engine's own part of an event (stream states, values, suspension, notifications).
  void takeEvent(TonweaverEvent* e);
  // The module threw out of `call`.
  void fail(const char16_t* call);
  void silence(int32_t offset, int32_t count);
  void refreshPendingText(int32_t plugIndex);
  SdkPendingText* pendingFor(int32_t plugIndex);
  UPlug* pinAt(intptr_t index) const {
    return index >= 0 && index < plugCount() ? getPlug(static_cast<int32_t>(index)) : nullptr;
  }
  bool textToPin(UPlug* plug, const char* text, bool cp1252);

  Module_Info_Plugin* description_;
  sdk2::Dispatcher dispatcher_ = nullptr;
  void* descriptor_ = nullptr;
  sdk2::Sdk1Process process_ = nullptr;
  bool version2_ = false;
  bool failed_ = false;
  bool silent_ = false;
  bool tooManyPins_ = false;
  int64_t sharedEntries_ = 0;  // entries of the shared tables this module made
  std::vector<std::unique_ptr<SdkPendingText>> pendingTexts_;
  std::vector<uint8_t> message_;
  std::unique_ptr<char16_t[]> wide_;  // room to widen a module's text
  CString registeredName_;
};
