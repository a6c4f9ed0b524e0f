#pragma once
// TwVst: the plug-in object a VST 2.x host holds, one per instance. It owns the application
// object (which owns the document with the embedded project), answers the host's dispatcher
// calls, runs the engine once per host block with the host's audio and MIDI, sends the patch's
// MIDI back to the host, and routes parameters, programs, chunks and names.
//
// Threads:
// - The GUI thread is the thread that constructed the instance. Every entry from a non-audio
//   thread (dispatcher calls, setParameter and getParameter on such threads, idle passes)
//   holds the instance's GUI-side lock while it touches GUI-side objects; no entry holds it
//   while it waits for a running block.
// - The audio thread (any thread inside process/processReplacing, and effProcessEvents) never
//   takes the lock, never allocates and never throws. It meets the GUI side through the
//   instance's EngineGate (vst/engine_gate.h: resume, suspend and destruction close it and
//   wait until no block runs), the engine's queues and its parameter ring. A thread other than
//   the GUI thread that has made such a call counts as an audio thread for the calls a host
//   makes there between blocks: setParameter, getParameter, effSetProgram, effGetProgram and
//   effGetParamDisplay take the lock-free roads of other threads; any other dispatcher call
//   takes the lock as before. There the display text shows the host's last value at once: the
//   text the GUI side last published (at the end of each of its entries, but for the value the
//   creating thread's setParameter sets, and in each idle pass) while it shows that value or a
//   later change, else one made there from the value (HostDisplays). The values read after a
//   program change made there are the new program's once the GUI side has followed it (at its
//   next entry, which any other thread's call makes).
// - Other host threads (setParameter off the GUI thread, without the lock) reach only the host
//   parameters' own atomics and the ring of the engine the gate publishes. While none is
//   published their changes are kept, and the GUI side applies them at its next entry (see
//   HostParameterList), so none is lost. effSetProgram on such a thread goes the same road, and
//   then, under the lock its dispatcher call holds, the GUI side follows it before the call
//   returns: what the host reads and saves next is the program's.
// - Resume, suspend and the sample rate and block size change the state one at a time,
//   whatever threads the host calls them from (EngineGate::Change).
// - The GUI side calls the host back (automation, edits, display updates, the idle and MIDI
//   requests) only on the GUI thread and with no GUI-side lock held: callbacks made elsewhere
//   wait in a queue (HostCallQueue) until an entry on the GUI thread ends.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/doc_interfaces.h"
#include "engine/host_time.h"
#include "patch/host_parameters.h"
#include "platform/vst/plugin_base.h"
#include "platform/vst/vst_event_list.h"
#include "vst/app_vst.h"
#include "vst/edit_gestures.h"
#include "vst/engine_gate.h"
#include "vst/gui_lock.h"
#include "vst/host_call_queue.h"
#include "vst/host_displays.h"
#include "vst/host_texts.h"
#include "vst/instance_list.h"
#include "vst/tw_vst_editor.h"

class CContainer;
class ug_vst_in;
class ug_vst_out;

class TwVst final : public vst::PluginBase,
                    public IPluginShell,
                    public HostAutomationTarget,
                    public InstanceList::Member,
                    public EditGestures::Host {
 public:
  // Builds the instance from the embedded project under the process-wide construction lock.
  // `failed` is set when the project cannot be loaded or has no root container; the caller
  // then deletes the object. Makes no host callback.
  TwVst(vst::HostCallback host, bool& failed);
  // Leaves the instance list, suspends, waits for a running block however long it takes, stops
  // audio, then deletes the document and the host parameter objects.
  ~TwVst() override;

  // Events the instance sends the host per block (more are dropped and counted).
  static constexpr int32_t kHostEventRoom = 512;
  // Host events taken per block, and the longest system exclusive message taken from the host.
  static constexpr int32_t kMaxHostEventsPerBlock = 65536;
  static constexpr int32_t kMaxHostSysexBytes = 65536;
  // Sample rates taken from the host (others are refused: the modules' tables and rates go
  // wrong far outside what audio hardware runs at).
  static constexpr float kMinSampleRate = 1000.0f;
  static constexpr float kMaxSampleRate = 1536000.0f;
  // The largest block size the engine sizes its buffers for; a larger host block still runs,
  // in more sub-blocks.
  static constexpr int32_t kMaxBlockSize = 65536;

  // ---- dispatcher (takes the GUI-side lock, but for the audio thread's calls) ----
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;
  void open() override;

  // ---- audio: sample rate, block size, resume, suspend, process ----
  void setSampleRate(float rate) override;
  void setBlockSize(int32_t size) override;
  void resume() override;
  void suspend() override;
  int32_t processEvents(vst::VstEvents* events) override;
  void process(float** inputs, float** outputs, int32_t sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;

  // ---- parameters, programs, chunks, names ----
  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  bool canParameterBeAutomated(int32_t index) override;
  void getParameterName(int32_t index, char* text) override;
  void getParameterDisplay(int32_t index, char* text) override;
  void getParameterLabel(int32_t index, char* text) override;
  void setProgram(int32_t program) override;
  bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
  void getProgramName(char* text) override;
  void setProgramName(const char* text) override;
  bool copyProgram(int32_t destination) override;
  bool beginSetProgram() override { return false; }
  bool endSetProgram() override { return false; }
  int32_t getChunk(void** data, bool isPreset) override;
  int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
  bool getEffectName(char* text) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int32_t getVendorVersion() override { return 1; }
  int32_t canDo(const char* text) override;
  int32_t getPlugCategory() override;
  int32_t fxIdle() override;
  // ---- the editor (see tw_vst_editor.h) ----
  bool editGetRect(vst::ERect** rect) override;
  bool editOpen(void* parent) override;
  void editClose() override;
  // The idle pass of every instance (this editor's among them).
  void editIdle() override;
  bool getOutputProperties(int32_t index, vst::VstPinProperties* properties) override;
  bool getSpeakerArrangement(vst::VstSpeakerArrangement** input,
                             vst::VstSpeakerArrangement** output) override;
  bool setSpeakerArrangement(vst::VstSpeakerArrangement* input,
                             vst::VstSpeakerArrangement* output) override;

  // ---- IPluginShell (GUI side) ----
  void setCurrentProgram(int32_t program) override {
    if (!selectingHostProgram_) curProgram_.store(program);
  }
  bool followHostProgramRequest(uint32_t request) override;
  int32_t hostProgramCount() const override { return numPrograms(); }
  void updateHostDisplay() override;
  void automateParameter(int32_t hostIndex, float normalized) override;
  void beginHostChange() override { hostParameters_.beginHostChange(); }
  void endHostChange() override { hostParameters_.endHostChange(); }

  // ---- HostAutomationTarget ----
  // GUI side.
  void automateHost(int32_t index, float value) override;
  // Any thread: the program the host reads back.
  int32_t hostProgram() const override { return curProgram_.load(); }

  // ---- InstanceList::Member ----
  bool idleIfFree() override;
  bool hostCallsWaitHere() const override;
  void deliverHostCalls() override;

  // ---- host callbacks of the GUI side ----
  // Any non-audio thread: calls the host now when the thread holds no GUI-side lock; otherwise
  // the call waits (in order) for the end of the next entry into this instance (any non-audio
  // thread) or of the next entry into any instance on its GUI thread.
  void callHostFromGuiSide(int32_t opcode, int32_t index, intptr_t value, float opt) override;

  // ---- for the application (engine requests) ----
  // Building thread: the host I/O modules of the graph register and leave.
  void setVstInput(ug_vst_in* module) { vstInput_ = module; }
  void setVstOutput(ug_vst_out* module) { vstOutput_ = module; }
  // Audio thread: the host's time information for the flags, or null.
  const HostTimeInfo* hostTimeInfo(int32_t flags);
  int32_t hostBlockSize() const { return blockSize_; }
  // Audio thread: a program change decided on the audio side.
  void setProgramFromAudio(int32_t program) { curProgram_.store(program); }
  float hostSampleRate() const { return sampleRate_; }
  bool blockRunning() const { return gate_.blockRunning(); }
  // Audio thread: whether the current process call replaces the outputs.
  bool replacingCall() const { return replacingCall_; }
  // Whether the calling thread is an audio thread of the host's (see the thread notes above).
  bool onAudioThread() const;
  bool constructing() const { return constructing_; }

  // ---- state for tests and tools ----
  CTonweaverAppVST& app() { return app_; }
  CContainer* root() const { return root_; }
  bool running() const { return gate_.running(); }
  // A resume that timed out waits here for the running block to end.
  bool resumePending() const { return resumePending_; }
  // Any thread.
  uint64_t droppedHostEvents() const {
    return droppedHostEvents_.load(std::memory_order_relaxed) + hostEvents_.droppedCount();
  }
  uint64_t allNotesOffCount() const { return allNotesOff_; }
  GuiLock& guiLock() { return lock_; }
  HostParameterList& hostParameters() { return hostParameters_; }
  // The editor (null only for an instance that failed to build).
  tw_vst_editor* editor() const { return editor_.get(); }
  static TwVst* fromEffect(vst::AEffect* effect);

 private:
  // The part of resume that touches the graph; runs once no block runs.
  void finishResume();
  // Any thread but the GUI thread: a host change of a parameter (index checked) or of the
  // program, into the published engine's ring. While none is published the change is kept (see
  // handOverHostChanges).
  void queueFromHostThread(int32_t index, float value);
  void queueProgramFromHostThread(int32_t program);
  // GUI side: the host's changes that other threads made while no engine took them. While the
  // engine runs they join its ring; otherwise what still waits in the ring of a stopped engine
  // is taken back (once no block runs), and every kept change is applied here, in the order the
  // host made them. Then the GUI side takes the values the host set on other threads.
  void handOverHostChanges();
  void takeHostValues();
  // The GUI side's application of a program change the host asked for (no automation back).
  void selectHostProgram(int32_t program);
  // The GUI side follows the host's program request `request` from another thread, which the
  // ring carries to the audio side (which is not told again).
  void followHostProgram(int32_t program, uint32_t request);
  // GUI side: the host parameter's display text changed; publishChangedDisplays publishes it.
  void displayChanged(int32_t index);
  // GUI side: the display texts that changed since the last call, formatted and published for
  // the audio thread's questions. Runs at the end of every GUI-side entry and in every idle pass;
  // the creating thread's setParameter leaves out the parameter it sets.
  void publishChangedDisplays();
  // Marks the calling thread as one that runs the host's blocks.
  static void markAudioThread();
  // GUI-side entry work: finishes a pending resume or graph stop once no block runs, and runs
  // the idle pass when it is due.
  void enterGuiSide();
  // The end of a GUI-side entry, its lock let go of: when this thread holds no GUI-side lock
  // any more, the host callbacks that wait for it (of every instance made on it).
  void leaveGuiSide();
  // A resume that waited for a running block ends once none runs (unless another thread's
  // change of state is in progress: that one settles it).
  void finishPendingResume();
  // The engine's run for one block, with the host's MIDI in and the patch's MIDI out.
  void runBlock(float** inputs, float** outputs, int32_t sampleFrames);
  void sendHostEvents(uint32_t blockStart, int32_t sampleFrames);
  void sendHostEventList(vst::VstEvents* events, uint32_t blockStart);
  void takePatchMidi(uint32_t blockStart, int32_t sampleFrames);
  CTonweaverDocVST* document() const { return app_.Document(); }
  // The container whose patch memory holds the host's programs: the root, or when the root
  // keeps none of its own, the nearest enclosing container that does (the top one always does).
  CContainer* programContainer() const;
  // The host's parameter list: the root's host-visible parameters in host order, each bound to
  // its index (construction), and their deletion (destruction).
  void buildHostParameters();
  int32_t documentFlags() const;

  CTonweaverAppVST app_;
  GuiLock lock_;
  // Between the host's threads and the engine: blocks, resume and suspend, the engine published
  // for other threads' host changes.
  EngineGate gate_{lock_};
  // The user's gestures on the editor, bracketed for the host's touch automation.
  EditGestures gestures_{*this};
  // Deleted before the document: its panel objects watch document objects.
  std::unique_ptr<tw_vst_editor> editor_;
  vst::VstSpeakerArrangement* inputArrangement_ = nullptr;
  vst::VstSpeakerArrangement* outputArrangement_ = nullptr;
  ug_vst_in* vstInput_ = nullptr;
  ug_vst_out* vstOutput_ = nullptr;
  CContainer* root_ = nullptr;
  // The host's event lists given since the last block, valid until that block's process call
  // returns. Filled by processEvents and taken by the block (the host's audio thread); emptied by
  // resume on the GUI side. A host may send several lists for one block (MIDI and system
  // exclusive apart); lists beyond the room are dropped and counted.
  static constexpr int32_t kMaxEventListsPerBlock = 16;
  std::array<vst::VstEvents*, kMaxEventListsPerBlock> pendingEvents_{};
  std::atomic<int32_t> pendingEventLists_{0};
  // Audio thread: the current call replaces the outputs (processReplacing) or adds (process).
  bool replacingCall_ = true;
  bool rateOrSizeChanged_ = false;
  bool resumePending_ = false;
  bool constructing_ = true;
  // GUI side: a program the host asked for is being selected; the host set the number it reads
  // back when it asked (on any thread, and may have asked for another since).
  bool selectingHostProgram_ = false;
  // Set when destruction starts: host changes still kept are not applied any more.
  bool closing_ = false;
  VstEventList hostEvents_{kHostEventRoom, 4096, 0xFF, VstEventList::Room::atPrepare};
  HostTimeInfo timeInfo_{};
  // Position = host index; deleted last first; the carrier of program changes off the GUI
  // thread with them.
  HostParameterList hostParameters_;
  // Per host parameter: its display text for the audio thread's questions.
  std::unique_ptr<HostDisplays> displays_;
  // GUI side: per host parameter, whether its display text changed since it was published, and
  // whether any did.
  std::vector<uint8_t> displayChanged_;
  bool displaysChanged_ = false;
  // GUI side: the host parameter the creating thread's setParameter is changing (-1: none).
  int32_t creatingThreadChange_ = -1;
  // Written on the audio thread (the only writer), read on any.
  std::atomic<uint64_t> droppedHostEvents_{0};
  void countDropped(uint64_t n) {
    droppedHostEvents_.store(droppedHostEvents_.load(std::memory_order_relaxed) + n,
                             std::memory_order_relaxed);
  }
  uint64_t allNotesOff_ = 0;
  // The GUI side's host callbacks waiting to be made, and whether a thread is making them now
  // (a nested entry, or another thread, leaves them to that one, in order).
  HostCallQueue hostCalls_;
  std::atomic<bool> deliveringHostCalls_{false};
};

// The exported entry's work: asks the host for its version (opcode 1) and builds an instance
// unless the host answers 0; null when no instance could be built. Never throws.
vst::AEffect* tw_vst_create(vst::HostCallback host) noexcept;
