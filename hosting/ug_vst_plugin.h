#pragma once
// ug_vst_plugin: the audio-side module of "VST Plugin", which runs a VST 2.x plug-in inside the
// patch. It does not load the plug-in: its document hands it the loaded one (VstHostedPlugin)
// before the graph opens. Per piece it hands the plug-in the MIDI of "MIDI In" (through a
// 1024-byte ring, as VstEvents) and runs the plug-in's replacing or accumulating process on the
// signal plugs; MIDI the plug-in sends comes out of "MIDI Out"; with "MIDI Automation",
// controllers (and registered or non-registered parameter numbers) assigned to the plug-in's
// parameters set those parameters instead of reaching the plug-in.
//
// Plugs, in order: "MIDI In", "Channel", "MIDI Out", one "Signal in" per plug-in input and one
// "Signal Out" per output (the document repeats those two pins), then the four switches
// "ProcessReplacing Fix", "Data Alignment Fix", "MIDI Automation" and "Controls On Panel".
// "ProcessReplacing Fix" calls the accumulating process on zeroed outputs; "Data Alignment Fix"
// runs the plug-in on 32-sample blocks of the module's own buffers, with one steady delay of 32
// samples at every block size and sample rate: the output is the processed input 32 samples
// later (silent for the first 32), and MIDI and controllers are heard through the same delay.
//
// Threads: audio thread, except setPlugin, setControllerAssignments, setCrossing and makePlugs
// (building thread, before open), open and close (building thread), onPluginMidiOut (whatever
// thread the plug-in calls its host from) and callingModule. What the plug-in asks of its host
// from threads of its own goes through the crossing its document owns (hosting/
// vst_thread_crossing.h), never through this object, which goes when audio stops. Nothing
// allocates once the module is open. The plug-in's calls are caught at the boundary: one that
// throws is not called again and the module's outputs go silent.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/notification_codes.h"
#include "engine/midi_ring_buffer.h"
#include "engine/module.h"
#include "hosting/vst_thread_crossing.h"
#include "platform/vst/vst_event_list.h"

class VstHostedPlugin;

// One plug-in parameter's assignment to MIDI, owned by the module's document. `controller` has
// the kind in its top byte (2 a controller, 3 a registered, 4 a non-registered parameter number)
// and the number below (a controller number, or a 14-bit parameter number as high × 128 + low);
// -1 none; the panel side writes it, the audio side reads it. The audio side writes `value` and
// `changed`; the panel side reads and clears `changed`. A value the plug-in reports itself
// (audioMasterAutomate, from any thread) is noted in `automated` with `automatePending` set, and
// the panel side takes it.
struct VstControllerAssignment {
  int32_t index = 0;
  std::atomic<int32_t> controller{-1};
  uint16_t value = 0;  // the 14-bit value last received
  std::atomic<bool> changed{false};
  std::atomic<float> automated{0.0f};
  std::atomic<bool> automatePending{false};
};

class ug_vst_plugin : public ug_base {
 public:
  enum Pin : int32_t {
    PN_MIDI_IN,
    PN_CHANNEL,
    PN_MIDI_OUT,
    PN_SIGNAL_IN,
    PN_SIGNAL_OUT,
    PN_REPLACING_FIX,
    PN_ALIGNMENT_FIX,
    PN_MIDI_AUTOMATION,
    PN_CONTROLS_ON_PANEL,
    PN_COUNT
  };
  // The event a controller becomes with "MIDI Automation" (parm1 controller, parm2 value).
  static constexpr int32_t kControllerEvent = 15;
  static constexpr int32_t kAlignBlock = 32;
  static constexpr int32_t kMidiRingBytes = 1024;

  // The pins in document order. "Signal in" and "Signal Out" (bit 0x40) stand for as many plugs
  // as the plug-in has channels, so this is not a checked pin table.
  static constexpr std::array<PinSpec, PN_COUNT> pinTable();

  ug_vst_plugin();
  ~ug_vst_plugin() override;

  void setPlugin(VstHostedPlugin* plugin) { plugin_ = plugin; }
  VstHostedPlugin* plugin() const { return plugin_; }
  void setControllerAssignments(VstControllerAssignment* assignments, int32_t count) {
    assignments_ = assignments;
    assignmentCount_ = count;
  }
  // The plugs of a module that no document arranges (tests, benchmarks): the listed pins with
  // `inputs` signal inputs and `outputs` signal outputs, in the document's order.
  void makePlugs(int32_t inputs, int32_t outputs);

  // Where the plug-in's calls from other threads go (the document's, which outlives this
  // object); without one the module keeps its own.
  void setCrossing(VstThreadCrossing* crossing);
  // The module whose call of `plugin` runs on this thread (its processing, or its resume and
  // suspend at open and close), or null: a call the plug-in makes of its host from inside it
  // may use the module, its engine and the host; any other may not. Any thread.
  static ug_vst_plugin* callingModule(const VstHostedPlugin* plugin);
  // Whether this thread runs such a module's processing of `plugin` (the audio thread). Any
  // thread.
  static bool processingHere(const VstHostedPlugin* plugin);

  // MIDI the plug-in sends. From inside its own process call it goes out at once, at the call's
  // time plus the event's delta; from any other thread it waits for the next piece (in the
  // crossing).
  void onPluginMidiOut(const vst::VstEvents* events);
  // The plug-in reported a parameter change (any thread). From inside the module's own calls of
  // the plug-in (the audio thread) the panel is asked for a refresh; elsewhere nothing happens.
  void refreshIfProcessing();
  // The host's transport for the plug-in, asked from inside the module's own call of it (the
  // thread running the module): the engine's record, also published in the crossing for the
  // plug-in's other threads; null when the host gives none.
  const vst::VstTimeInfo* hostTime(int32_t flags);

  // ---- ug_base ----
  ug_base* create() override { return new ug_vst_plugin; }
  PinList pinList() const override;
  void listPins(InterfaceObjectArray& list) override;
  void open() override;
  void close() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void handleEvent(TonweaverEvent* event) override;
  void onUiNotify(int32_t code, int32_t value) override;
  void runSubBlock(int32_t offset, int32_t count) override;

  // Accumulated by the module (audio thread); read by tests and the document.
  uint64_t droppedEvents() const { return events_.droppedCount() + midiIn_.droppedCount(); }
  bool failed() const { return failed_; }

 private:
  void startPlugin();
  void chooseProcessRoutine();
  void rebuildControllerLists();
  void takeMidiIn(uint32_t end);
  void sendQueuedMidiOut();
  // Builds the events of the ring's records before start + count, with deltas from start.
  void buildMidiEvents(uint32_t start, int32_t count);
  // The plug-in's calls, caught; false when the plug-in has failed.
  bool callProcessEvents();
  bool callProcess(float** in, float** out, int32_t count, bool replacing);
  // Silences the module and tells the user once which call of the plug-in failed.
  void fail(const char16_t* call);
  void silence(int32_t offset, int32_t count);

  void processReplacing(int32_t offset, int32_t count);
  void processAccumulating(int32_t offset, int32_t count);
  void processAlignedReplacing(int32_t offset, int32_t count);
  void processAlignedAccumulating(int32_t offset, int32_t count);
  void processSilent(int32_t offset, int32_t count);
  void processDirect(int32_t offset, int32_t count, bool replacing);
  void processAligned(int32_t offset, int32_t count, bool replacing);

  // Pin values.
  midi_input midiInPin_ = 0;
  int16_t channel_ = -1;
  midi_output midiOutPin_ = 0;
  bool replacingFix_ = false;
  bool alignmentFix_ = false;
  bool midiAutomation_ = false;
  bool controlsOnPanel_ = false;

  VstHostedPlugin* plugin_ = nullptr;
  VstControllerAssignment* assignments_ = nullptr;
  int32_t assignmentCount_ = 0;
  std::array<std::vector<VstControllerAssignment*>, 128> controllerLists_;
  int32_t rpnNumber_ = -1;
  int32_t nrpnNumber_ = -1;

  MidiRingBuffer midiIn_{kMidiRingBytes};
  std::unique_ptr<uint8_t[]> joined_;  // one ring record, joined
  VstEventList events_;

  std::vector<float*> inputBase_, outputBase_;
  std::vector<float*> inputs_, outputs_;
  // Alignment fix: per channel the 32 input samples being gathered and the 32 output samples of
  // the last processed block, being played meanwhile.
  std::vector<float> inBlocks_, outBlocks_;
  // One sub-block for channels of the plug-in that have no plug.
  std::vector<float> scratchIn_, scratchOut_;
  int32_t inFill_ = 0;    // input samples gathered in the current block
  bool aligned_ = false;  // the aligned routines run (the delay is under way)
  uint32_t outTime_ = 0;  // the sample time MIDI the plug-in sends now belongs to
  bool failed_ = false;
  CString name_;  // the plug-in's name, taken at open

  // The document's crossing, or the module's own (ownCrossing_) when it has none.
  std::unique_ptr<VstThreadCrossing> ownCrossing_;
  VstThreadCrossing* crossing_ = nullptr;
};

ug_base* create_ug_vst_plugin();
