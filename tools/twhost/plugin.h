#pragma once
// One VST 2.x plug-in loaded by the host program: the library, its entry ("VSTPluginMain", then
// "main"), its AEffect, and the host callback that answers it. The host program drives one
// plug-in per process from one thread, which acts as the plug-in's GUI thread and, while
// rendering, as its audio thread.

#include "platform/vst/vst_abi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace twhost {

class Plugin {
 public:
  Plugin() = default;
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // Loads the library, calls its entry and opens the plug-in (effOpen, then the sample rate
  // and block size). False with a clear error when any step fails; nothing stays loaded then.
  bool load(const std::string& path, double sample_rate, int32_t block_size, std::string& error);
  // effClose and unloading; also done by the destructor.
  void unload();

  vst::AEffect* effect() const { return m_effect; }
  const std::string& path() const { return m_path; }
  const char* entry_name() const { return m_entry; }

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0);
  // A text the plug-in writes into a buffer: the buffer is zeroed and larger than the
  // interface's sizes (plug-ins often write past them); the text ends at its first zero.
  std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0);
  // effCanDo: 1, -1 or 0.
  intptr_t can_do(const char* capability);

  bool has_flag(int32_t flag) const { return m_effect && (m_effect->flags & flag); }
  float parameter(int32_t index) const;
  void set_parameter(int32_t index, float value);

  // Host state that the callback answers.
  double sample_rate() const { return m_sample_rate; }
  int32_t block_size() const { return m_block_size; }
  void set_sample_rate(double rate);
  void set_block_size(int32_t size);
  vst::VstTimeInfo& time_info() { return m_time; }
  void set_processing(bool processing) { m_processing = processing; }

  // Print every host callback to stderr.
  void set_trace(bool trace) { m_trace = trace; }

  // What the plug-in told the host.
  int automations() const { return m_automations; }
  int events_received() const { return m_events_received; }
  bool wants_midi() const { return m_wants_midi; }

 private:
  static intptr_t host_callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                void* ptr, float opt);
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  void* m_library = nullptr;
  vst::AEffect* m_effect = nullptr;
  std::string m_path;
  std::string m_directory;
  const char* m_entry = "";
  bool m_opened = false;

  double m_sample_rate = 44100;
  int32_t m_block_size = 512;
  vst::VstTimeInfo m_time{};
  bool m_processing = false;
  bool m_trace = false;
  int m_automations = 0;
  int m_events_received = 0;
  bool m_wants_midi = false;
};

}  // namespace twhost
