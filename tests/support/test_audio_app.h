#pragma once
// A minimal stand-in for the plug-in's application and plug-in object, for tests that run whole
// documents (tests only; the plug-in shell is the product's implementation). It loads a
// project, wires the host-facing container to "VST Input" and "VST Output" in the top
// container, builds the audio graph on resume, runs host blocks with MIDI, services the queues
// in both directions in idle time (delivering audio-side messages to the document objects), and
// keeps the host parameter list.
//
//   TestAudioApp app(builder.bytes());
//   app.resume();
//   app.queueMidi(0, {0x90, 60, 100});
//   app.process(512);                     // app.output(0) holds the block
//   app.idle();                           // audio-side reports reach the document
//
// Everything runs on the test's thread, which stands for both the GUI thread and the audio
// thread (the tests call them in turn, as the host would), except where a test starts a thread
// of its own to call the host parameter entry.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/container.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/engine_host.h"
#include "engine/gui_to_dsp_sink.h"
#include "engine/lookup_table.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/host_parameters.h"
#include "tests/support/project_builder.h"

namespace tw_test {

class TestAudioApp : public EngineHost,
                     public interThreadQueUser,
                     public IPluginShell,
                     public HostAutomationTarget {
 public:
  // Loads the project (archive exceptions pass). `blockSize` is the host block size.
  explicit TestAudioApp(const std::vector<uint8_t>& project, double sampleRate = 44100.0,
                        int32_t blockSize = 64);
  ~TestAudioApp() override;

  // The top container and the container the host sees.
  CContainer& top() { return *project_.root(); }
  CContainer& root() { return *root_; }
  // The document's unique id text (the project header's).
  void setUniqueIdText(CString text);
  // The window the document's dialogs open over (none by default).
  void setDialogOwner(ui::Window* owner);
  // The patch manager the host's parameters and programs use.
  CPatchManager& patchManager();
  // A module of the host-facing container by title (null when none).
  CUG* module(CStringView title);
  // Its audio-side twin while the graph exists.
  ug_base* twin(CStringView title);

  // Builds the graph and starts the engine (exceptions of the build pass, nothing is left).
  void resume();
  // Closes and deletes the graph and the engine.
  void stop();
  bool running() const { return master_ != nullptr; }
  TwAudioMaster* master() { return master_.get(); }
  ug_container* graph() { return graph_.get(); }

  // The host's audio input for the next blocks: one vector per input channel, each at least a
  // block long (the first frames of each are the block's); empty, the default: silence.
  std::vector<std::vector<float>> input;
  // One host MIDI message for the next block, at a frame offset.
  void queueMidi(int32_t delta, std::vector<uint8_t> bytes);
  // One host block of n frames (at most the block size given): host MIDI in, the engine, the
  // patch's MIDI out collected.
  void process(int32_t n);
  // Blocks of the host block size until at least n frames ran.
  void run(int32_t frames);
  const std::vector<float>& output(int32_t channel) const {
    return outputs_[static_cast<size_t>(channel)];
  }
  // The MIDI the patch sent to the host: (absolute time, bytes).
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> hostMidi;

  // The GUI thread's idle: queues in both directions.
  void idle();

  HostParameterList& hostParameters() { return hostParameters_; }
  // Index of the host parameter of that name, -1 when none.
  int32_t hostIndex(CStringView name);

  // Host side of the plug-in object.
  std::vector<std::pair<int32_t, float>> automated;  // host automate calls
  int32_t displayUpdates = 0;
  int32_t shellProgram = -1;              // set on the GUI thread
  std::atomic<int32_t> audioProgram{-1};  // set from the audio side

  // ---- EngineHost ----
  double getSampleRate() override { return sampleRate_; }
  LookupTableStore& lookupTables() override { return tables_; }
  interThreadQue* audioToGuiQueue() override { return &audioToGui_.queue(); }
  void setVstInput(ug_vst_in* m) override { vstIn_ = m; }
  void setVstOutput(ug_vst_out* m) override { vstOut_ = m; }
  int32_t getProgramCount() override { return programCount; }
  void onAudioProgramChange(int32_t program) override { audioProgram.store(program); }
  // As the application: "refr" to the document module at most once until it arrives.
  void requestRefresh(CUG* docObject, int32_t handle) override;
  int32_t programCount = 128;

  // ---- messages from the audio side ----
  // Messages to the user ("mbox") go to user_message::show, as the application shows them.
  void onQueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override;
  // (handle, message id) of everything delivered by idle(), in order.
  std::vector<std::pair<int32_t, int32_t>> delivered;

  // ---- IPluginShell / HostAutomationTarget ----
  void setCurrentProgram(int32_t program) override { shellProgram = program; }
  int32_t hostProgramCount() const override { return programCount; }
  void updateHostDisplay() override { ++displayUpdates; }
  void automateParameter(int32_t hostIndex, float normalized) override;
  void beginHostChange() override { hostParameters_.beginHostChange(); }
  void endHostChange() override { hostParameters_.endHostChange(); }
  void automateHost(int32_t index, float value) override { automated.emplace_back(index, value); }

 private:
  class AppDocument;
  void connectHostIo();

  double sampleRate_;
  int32_t blockSize_;
  std::unique_ptr<AppDocument> document_;
  LoadedProject project_;
  CContainer* root_ = nullptr;
  LookupTableStore tables_;
  AudioToGuiQueue audioToGui_;
  GuiToDspSink sink_;
  std::unique_ptr<TwAudioMaster> master_;
  std::unique_ptr<ug_container> graph_;
  ug_vst_in* vstIn_ = nullptr;
  ug_vst_out* vstOut_ = nullptr;
  bool wired_ = false;
  std::vector<std::vector<float>> outputs_;
  std::vector<float*> outPointers_;
  std::vector<const float*> inPointers_;
  std::vector<std::pair<int32_t, std::vector<uint8_t>>> midiIn_;
  HostParameterList hostParameters_;
};

}  // namespace tw_test
