#pragma once
// The audio-side module base. A module is a small class: it lists its pins, chooses a process
// routine in open() and in onPlugStateChange(), and handles the events it cares about. The
// engine delivers events in sample order, runs the current routine over the stretches between
// them, and takes a module out of the active list while it sleeps.
//
// Build-time operations (plugs, connections, polyphony marks, cloning) run on the thread that
// builds the graph before audio runs; everything else runs on the audio thread, except
// queueUiNotify(), which the panel thread calls.

#include <cstdint>
#include <vector>

#include "core/blob.h"
#include "core/interface_object.h"
#include "engine/event_processor.h"
#include "engine/pin_table.h"
#include "engine/uplug.h"
#include "platform/text.h"

class ug_container;
class CUG;
class CUGLookupList;
class dsp_patch_manager;
class LookupTable;
class ULookup;
class ULookup_Integer;

namespace tw_detail {
template <typename T>
struct member_class;
template <typename C, typename R, typename... A>
struct member_class<R (C::*)(A...)> {
  using type = C;
};
}  // namespace tw_detail

class ug_base : public EventProcessor {
 public:
  // A process routine: (buffer offset, sample count).
  using ProcessFn = void (*)(ug_base* self, int32_t offset, int32_t count);
  // A member routine run by a UET_RUN_MEMBER event.
  using CallbackFn = void (*)(ug_base* self);

  ug_base();
  ~ug_base() override;

  // --- Virtual operations (modules override a few) ---
  void receiveMessage(int32_t id, my_input_stream& stream) override;
  void runSubBlock(int32_t offset, int32_t count) override;
  // Code 1 sends the pending outputs.
  void onUiNotify(int32_t code, int32_t value) override;
  void handleEvent(TonweaverEvent* event) override;
  // A new, empty module of the same class.
  virtual ug_base* create() = 0;
  // create(), then addClone() of the new module.
  virtual ug_base* clone();
  virtual void programChange(uint32_t time, int32_t program) {}
  virtual void suspend();
  virtual void resume();
  // An input's stream state changed (ST_RUN at a streaming start, ST_STATIC after a value or a
  // streaming stop); `plug` is the input.
  virtual void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {}
  // The module type's pin table (engine/pin_table.h); empty for a module without pins.
  virtual PinList pinList() const { return {}; }
  virtual void open();
  virtual void close();
  virtual void onMessage(int32_t id, my_input_stream& stream);
  virtual bool hasNonLinearPolyphonicInput();
  virtual void propagatePolyphonicDown();
  virtual void propagatePolyphonicUp();
  virtual void setVoiceIdDown(int32_t voice);
  virtual void setVoiceIdUp(int32_t voice);
  // Sample blocks for every audio plug; overrides call this first.
  virtual void setupPlugBuffers();
  virtual void getValuePointer(int32_t pinId, UPlug* plug) {}
  virtual void cloneConnections(ug_base* original, CUGLookupList& lookup);
  virtual void onSampleDataChanged(int32_t index, int32_t value) {}
  virtual dsp_patch_manager* getPatchManager();
  virtual bool canSleep() { return !hasEvents(); }

  // --- Plugs ---
  UPlug* getPlug(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(plugs.size()) ? plugs[index] : nullptr;
  }
  UPlug* findPlugById(int32_t pinId) const;
  UPlug* findPlugByName(CStringView name) const;
  // The pin table as descriptions bound to this object's members (what the registry keeps).
  void listPins(InterfaceObjectArray& list);
  void addPlug(UPlug* plug);
  // Plugs from the pin table, without panel-only pins and spare pins (bit 0x40, auto-duplicate):
  // plug i is pin i of the table.
  void createPlugsFromPinList();
  // For a clone: the pin list's plugs, then a copy of each further plug of the original.
  void copyPlugsFromOriginal(ug_base* original);
  // Value storage for every plug, not only the audio plugs.
  void setupAllPlugBuffers();

  // --- Pin values and events ---
  void queuePinEvent(uint32_t time, int32_t plugIndex, int32_t datatype, const void* data1,
                     int32_t size1, const void* data2 = nullptr, int32_t size2 = 0);
  void sendPinValue(uint32_t time, UPlug* output);
  void sendPendingOutputs();
  void applyPinEvent(TonweaverEvent* event);
  void scheduleCallback(uint32_t time, CallbackFn fn);
  template <auto Member>
  void scheduleCallback(uint32_t time) {
    scheduleCallback(time, &callbackThunk<Member>);
  }

  // --- Process routines ---
  template <auto Member>
  void setProcess() {
    processFunction = &processThunk<Member>;
  }
  template <auto Member>
  bool isProcess() const {
    return processFunction == &processThunk<Member>;
  }
  void processNothing(int32_t offset, int32_t count) {}
  // Leaves the active list when nothing is pending.
  void processSleep(int32_t offset, int32_t count);
  // Holds every audio output at the sample before the write position, counting down one
  // sub-block, then installs processSleep.
  void processHold(int32_t offset, int32_t count);
  void processOnceThenHold(int32_t offset, int32_t count);
  // Runs the current routine for one sample, then holds.
  void runOnceThenHold();
  void resetStaticCount();
  void sleepIfIdle();

  // --- Services ---
  float getSampleRate() const;
  int32_t getSubBlockSize() const;
  // Position in the current sub-block's buffers.
  int32_t getBlockPosition() const;
  ug_container* getParentContainer() const { return parent; }
  ug_base* getCloneOriginal() const { return cloneOriginal; }
  // Panel thread: asks the audio side to call onUiNotify(code, value).
  void queueUiNotify(int32_t code, int32_t value);
  void requestRefresh();
  void message(CStringView text);
  CString getDebugPath() const;
  // Shared tables of the instance by name; `rateKey` is the sample rate for tables that depend
  // on it, else -1. The caller fills a table that is not ready.
  void getSharedTable(CStringView name, ULookup*& table, int32_t rateKey);
  void getSharedIntTable(CStringView name, ULookup_Integer*& table, int32_t rateKey);
  // The shared "Sine-C Interpolation" table, computed on first use.
  ULookup* getSincTable();

  // --- Graph building ---
  void addClone(ug_base* clone);
  // Puts a voice mute (and an adder where needed) between this polyphonic module and every
  // shared module it feeds. Throws TwException when no voice mute type is available.
  void insertVoiceMute();
  ug_base* getFirstOutputTarget() const;

  // --- Fields ---
  int32_t voiceId = -1;
  std::vector<UPlug*> plugs;
  ug_container* parent = nullptr;
  ug_container* patchContainer = nullptr;
  ProcessFn processFunction;
  ug_base* cloneOriginal = this;
  ug_base* nextClone = nullptr;
  ProcessFn savedProcessFunction = nullptr;
  int32_t staticCount = 0;
  CUG* docObject = nullptr;

 private:
  template <auto Member>
  static void processThunk(ug_base* self, int32_t offset, int32_t count) {
    using C = typename tw_detail::member_class<decltype(Member)>::type;
    (static_cast<C*>(self)->*Member)(offset, count);
  }
  template <auto Member>
  static void callbackThunk(ug_base* self) {
    using C = typename tw_detail::member_class<decltype(Member)>::type;
    (static_cast<C*>(self)->*Member)();
  }
  void deliverDueEvents();
  void makePlug(const InterfaceObject& pin);
};

// Queues a pin event with the value on every input connected to `output`.
void send_to_connections(uint32_t time, UPlug* output, int32_t size, const void* data);
