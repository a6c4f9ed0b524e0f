#pragma once
// One VST 2.x plug-in loaded by the host program (platform/vst/plugin_loader.h) and the host
// that answers it: sample rate, block size, time information, MIDI the plug-in sends, automation
// counts. The host program drives one plug-in from one thread, which acts as the plug-in's GUI
// thread and, while rendering, as its audio thread.

#include "platform/vst/plugin_loader.h"

#include <cstdint>
#include <string>

namespace twhost {

class Plugin : public vst::LoadedPlugin {
 public:
  Plugin() = default;
  ~Plugin() override;

  // Loads the library, calls its entry and opens the plug-in (effOpen, then the sample rate
  // and block size). False with a clear error when any step fails; nothing stays loaded then.
  bool load(const std::string& path, double sample_rate, int32_t block_size, std::string& error);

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

 protected:
  intptr_t answerHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

 private:
  intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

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
