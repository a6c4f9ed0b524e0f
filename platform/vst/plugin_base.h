#pragma once
// The plug-in side of the VST 2.x interface as an object: the AEffect record a host holds, the
// C entry points the record names (each turns the call into a virtual call on the object and
// lets no exception out), the dispatcher's routing of opcodes to operations, and the calls a
// plug-in makes to its host (version, wanting MIDI, sending events, automation, display
// updates, idle requests).
//
// Threads: the host calls the dispatcher from its GUI (non-audio) threads, except
// effProcessEvents, which comes on the audio thread before processReplacing; process and
// processReplacing run on the audio thread; setParameter and getParameter may come from any
// thread. A derived class that needs a lock wraps dispatch() and the parameter calls.

#include <atomic>
#include <cstdint>

#include "platform/vst/vst_abi.h"

namespace vst {

// The version this plug-in object answers to effGetVstVersion.
inline constexpr int32_t kPluginVstVersion = 2300;

class PluginBase {
 public:
  // `programs` and `parameters` are the first counts the record shows the host.
  PluginBase(HostCallback host, int32_t programs, int32_t parameters);
  virtual ~PluginBase();
  PluginBase(const PluginBase&) = delete;
  PluginBase& operator=(const PluginBase&) = delete;

  AEffect* effect() { return &effect_; }
  // The object behind a record made by this class (null for a null record).
  static PluginBase* from(AEffect* effect);

  // ---- the record ----
  void setNumPrograms(int32_t n) { effect_.numPrograms = n; }
  void setNumParams(int32_t n) { effect_.numParams = n; }
  void setNumInputs(int32_t n) { effect_.numInputs = n; }
  void setNumOutputs(int32_t n) { effect_.numOutputs = n; }
  void setUniqueId(int32_t id) { effect_.uniqueID = id; }
  void setVersion(int32_t version) { effect_.version = version; }
  void setInitialDelay(int32_t frames) { effect_.initialDelay = frames; }
  void setFlag(int32_t flag, bool on);
  bool hasFlag(int32_t flag) const { return (effect_.flags & flag) != 0; }
  // Program chunks (effFlagsProgramChunks), replacing (effFlagsCanReplacing), synth
  // (effFlagsIsSynth), mono (effFlagsCanMono), editor (effFlagsHasEditor).
  void programsAreChunks(bool on) { setFlag(effFlagsProgramChunks, on); }
  void canProcessReplacing(bool on) { setFlag(effFlagsCanReplacing, on); }
  void isSynth(bool on) { setFlag(effFlagsIsSynth, on); }
  void canMono(bool on) { setFlag(effFlagsCanMono, on); }
  void hasEditor(bool on) { setFlag(effFlagsHasEditor, on); }
  int32_t numPrograms() const { return effect_.numPrograms; }
  int32_t numParams() const { return effect_.numParams; }
  int32_t numInputs() const { return effect_.numInputs; }
  int32_t numOutputs() const { return effect_.numOutputs; }

  // ---- calls to the host (0 when there is no callback; no exception leaves them) ----
  intptr_t callHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  // audioMasterWantMidi with the filter (1: MIDI events).
  void wantEvents(int32_t filter = 1) { callHost(audioMasterWantMidi, 0, filter); }
  // audioMasterProcessEvents; true when the host took them.
  bool sendEventsToHost(VstEvents* events) {
    return callHost(audioMasterProcessEvents, 0, 0, events) == 1;
  }
  void automateHost(int32_t index, float value) {
    callHost(audioMasterAutomate, index, 0, nullptr, value);
  }
  void updateHostDisplay() { callHost(audioMasterUpdateDisplay); }
  // Asks the host to call effIdle from now on (audioMasterNeedIdle).
  void requestIdle() { callHost(audioMasterNeedIdle); }

  // ---- the host's operations ----
  // Routes an opcode to the operations below. Derived classes may wrap it.
  virtual intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  virtual void open() {}
  // effClose: called right before the object deletes itself.
  virtual void close() {}
  virtual void setProgram(int32_t program) { curProgram_.store(program); }
  virtual int32_t getProgram() { return curProgram_.load(); }
  virtual void setProgramName(const char* name) {}
  virtual void getProgramName(char* name) { name[0] = 0; }
  virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* name) { return false; }
  virtual bool copyProgram(int32_t destination) { return false; }
  virtual bool beginSetProgram() { return false; }
  virtual bool endSetProgram() { return false; }

  virtual void getParameterLabel(int32_t index, char* label) { label[0] = 0; }
  virtual void getParameterDisplay(int32_t index, char* text) { text[0] = 0; }
  virtual void getParameterName(int32_t index, char* text) { text[0] = 0; }
  virtual bool canParameterBeAutomated(int32_t index) { return false; }
  virtual void setParameter(int32_t index, float value) {}
  virtual float getParameter(int32_t index) { return 0.0f; }

  virtual void setSampleRate(float rate) { sampleRate_ = rate; }
  virtual void setBlockSize(int32_t size) { blockSize_ = size; }
  // effMainsChanged 1 and 0.
  virtual void resume() {}
  virtual void suspend() {}

  // effGetChunk: the bytes stay the plug-in's until the next call; answers the size.
  virtual int32_t getChunk(void** data, bool isPreset) { return 0; }
  virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) { return 0; }

  // Audio thread.
  virtual int32_t processEvents(VstEvents* events) { return 0; }
  virtual void process(float** inputs, float** outputs, int32_t sampleFrames) {}
  virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {}

  virtual bool getInputProperties(int32_t index, VstPinProperties* properties) { return false; }
  virtual bool getOutputProperties(int32_t index, VstPinProperties* properties) { return false; }
  virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output) {
    return false;
  }
  virtual bool getSpeakerArrangement(VstSpeakerArrangement** input,
                                     VstSpeakerArrangement** output) {
    return false;
  }
  virtual int32_t getPlugCategory() { return kPlugCategUnknown; }
  virtual bool getEffectName(char* name) { return false; }
  virtual bool getVendorString(char* text) { return false; }
  virtual bool getProductString(char* text) { return false; }
  virtual int32_t getVendorVersion() { return 0; }
  // 1 yes, -1 no, 0 don't know.
  virtual int32_t canDo(const char* text) { return 0; }
  virtual int32_t getTailSize() { return 0; }
  virtual bool setBypass(bool on) { return false; }
  // effIdle.
  virtual int32_t fxIdle() { return 0; }

  // The editor (none here): effEditGetRect answers 0 unless overridden.
  virtual bool editGetRect(ERect** rect) { return false; }
  virtual bool editOpen(void* parent) { return false; }
  virtual void editClose() {}
  virtual void editIdle() {}

 protected:
  float sampleRate_ = 44100.0f;
  int32_t blockSize_ = 1024;
  // The current program the host reads back; the audio side may store a program change.
  std::atomic<int32_t> curProgram_{0};

 private:
  static intptr_t dispatcherProc(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                 void* ptr, float opt);
  static void processProc(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
  static void processReplacingProc(AEffect* effect, float** inputs, float** outputs,
                                   int32_t sampleFrames);
  static void setParameterProc(AEffect* effect, int32_t index, float value);
  static float getParameterProc(AEffect* effect, int32_t index);

  AEffect effect_;
  HostCallback host_;
};

// ---- speaker arrangements ----

// A zeroed arrangement with room for max(channels, 8) speakers; numChannels = channels, type 0.
VstSpeakerArrangement* allocate_speaker_arrangement(int32_t channels);
void free_speaker_arrangement(VstSpeakerArrangement* arrangement);
// How many speakers an arrangement made by allocate_speaker_arrangement can hold.
int32_t speaker_capacity(int32_t channels);

}  // namespace vst
