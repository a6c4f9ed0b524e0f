#pragma once
// The audio-side module base. A module is a small class: it lists its pins, chooses a process
// routine in open() and in onPlugStateChange(), and handles the events it cares about. The
// engine delivers events in sample order, runs the current routine over the stretches between
// them, and takes a module out of the active list while it sleeps.
//
// A module type includes engine/module.h, which gives everything a module needs. Graph building
// (polyphony marks, cloning, voice mutes) is engine/module_graph.h's; it runs on the thread
// that builds the graph before audio runs; everything else runs on the audio thread, except
// queueUiNotify(), which the panel thread calls.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/blob.h"
#include "core/interface_object.h"
#include "core/notification_codes.h"
#include "core/refreshable.h"
#include "engine/event_processor.h"
#include "engine/pin_table.h"
#include "engine/uplug.h"
#include "platform/text.h"

class ug_container;
class CUG;
class CUGLookupList;
class dsp_patch_manager;
class EventPool;
class FileWorker;
class interThreadQue;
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
  // A lane routine: the current process routine of `n` clones of one module (2 to
  // kLaneGroupMax, all running that routine) over the same piece, side by side
  // (engine/lanes.h). Each clone's result is exactly what its process routine gives it.
  using LaneFn = void (*)(ug_base* const* modules, int32_t n, int32_t offset, int32_t count);
  static constexpr int32_t kLaneGroupMax = 16;

  ug_base();
  ~ug_base() override;

  // --- What a module type overrides (a few of these) ---
  // A new, empty module of the same class (a voice's copy). The default makes one by the
  // factory TW_REGISTER_AUDIO_MODULE registered for the object's class; a class registered
  // otherwise, or one whose copy needs more than a new object, overrides it.
  virtual ug_base* create();
  // The module type's pin table (engine/pin_table.h); empty for a module without pins.
  virtual PinList pinList() const { return {}; }
  // Building thread, once the graph is built: binds buffers, joins the active list; overrides
  // call it, then choose a process routine.
  virtual void open();
  virtual void close();
  // An input's stream state changed (ST_RUN at a streaming start, ST_STATIC after a value or a
  // streaming stop); `plug` is the input.
  virtual void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {}
  void handleEvent(TonweaverEvent* event) override;
  virtual void onMessage(int32_t id, my_input_stream& stream);
  // UN_SEND_PENDING sends the pending outputs.
  void onUiNotify(int32_t code, int32_t value) override;
  virtual void programChange(uint32_t time, int32_t program) {}
  virtual void onSampleDataChanged(int32_t index, int32_t value) {}
  virtual void suspend();
  virtual void resume();
  virtual bool canSleep() { return !hasEvents(); }
  // True when a polyphonic signal meets another polyphonic signal non-linearly here (the
  // modules upstream then need voices of their own).
  virtual bool hasNonLinearPolyphonicInput();
  // Sample blocks for every audio plug; overrides call this first.
  virtual void setupPlugBuffers();
  // A plug the type describes only in its registry entry: the module may bind a member to it.
  virtual void getValuePointer(int32_t pinId, UPlug* plug) {}
  virtual dsp_patch_manager* getPatchManager();
  // create(), then the copy joins the clone chain (ModuleGraph::addClone).
  virtual ug_base* clone();
  void receiveMessage(int32_t id, my_input_stream& stream) override;
  void runSubBlock(int32_t offset, int32_t count) override;
  // The nearest listed copy before this one in the clone chain (join behind it), else the first
  // listed one after it (join in front of it): the listed copies stay in chain order.
  EventProcessor* listedCopy(bool& behind) const override;

  // --- Plugs ---
  UPlug* getPlug(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(plugs.size()) ? plugs[index] : nullptr;
  }
  int32_t plugCount() const { return static_cast<int32_t>(plugs.size()); }
  const std::vector<UPlug*>& plugList() const { return plugs; }
  UPlug* findPlugById(int32_t pinId) const;
  UPlug* findPlugByName(CStringView name) const;
  // The pin table as descriptions bound to this object's members (what the registry keeps).
  // Modules whose pins are not known until they exist (external modules) list their own.
  virtual void listPins(InterfaceObjectArray& list);
  // Building thread: a further plug (the module takes it; its index is the next free one).
  void addPlug(UPlug* plug);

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
  // Takes back the calls of the routine still scheduled (audio thread).
  void cancelCallback(CallbackFn fn);
  template <auto Member>
  void cancelCallback() {
    cancelCallback(&callbackThunk<Member>);
  }

  // --- Process routines ---
  template <auto Member>
  void setProcess() {
    installRoutine(&processThunk<Member>, nullptr);
  }
  // A routine with its lane version: clones of this module that run it over the same piece and
  // have no event in it are run together, by `Lanes`, once per group.
  template <auto Member, LaneFn Lanes>
  void setProcess() {
    installRoutine(&processThunk<Member>, Lanes);
  }
  // A lane version of `Member` that runs it for each clone in turn: no arithmetic side by side,
  // but one visit of the driver for the group in place of one per clone. For routines whose
  // call costs about as much as their work in short pieces.
  template <auto Member>
  static void eachClone(ug_base* const* modules, int32_t n, int32_t offset, int32_t count) {
    using C = typename tw_detail::member_class<decltype(Member)>::type;
    for (int32_t j = 0; j < n; ++j) (static_cast<C*>(modules[j])->*Member)(offset, count);
  }
  // The same with a version of the lane routine for eight-float vectors (engine/lanes_avx2.h):
  // taken where the driver's lanes are that wide (TwAudioMaster::laneWidth()), else `Lanes`.
  template <auto Member, LaneFn Lanes, LaneFn WideLanes>
  void setProcess() {
    installRoutine(&processThunk<Member>, widestLanes(Lanes, WideLanes));
  }
  // The lane routine in use (null when the routine has none).
  LaneFn laneFunction() const { return laneFunction_; }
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
  // The hold countdown that resetStaticCount() starts at one sub-block: `samples` more of a
  // static output are written. True once a whole sub-block is (every sample of the output
  // buffers then holds the static value, so the module may sleep). A module that stays awake
  // once it is complete (it watches a streaming input) counts no further.
  bool holdCounted(int32_t samples) {
    if (staticCount > 0) staticCount -= samples;
    return staticCount <= 0;
  }
  // The tail of a routine that writes a static output: counts down, sleeps once it may.
  void sleepAfterHold(int32_t samples) {
    if (holdCounted(samples)) setProcess<&ug_base::processSleep>();
  }
  void resetStaticCount();
  // Starts a longer countdown: `samples` of static output before the module may sleep.
  void resetStaticCount(int32_t samples) { staticCount = samples; }
  void sleepIfIdle();
  // The settle check of a recursive module, run as the callback `Check`: true when `input` is
  // static and `atRest(s)` says the state has come to rest on its sample s (the hold countdown
  // is then restarted: the caller puts the state there and installs its hold routine); else the
  // check runs again at sample time `next`.
  template <auto Check, typename AtRest>
  bool settleCheck(const UPlug* input, uint32_t next, AtRest&& atRest) {
    if (input->state != ST_RUN && atRest(input->currentSample())) {
      resetStaticCount();
      return true;
    }
    scheduleCallback<Check>(next);
    return false;
  }

  // --- Services ---
  float getSampleRate() const;
  int32_t getSubBlockSize() const;
  // The sample time where audio last started (the graph opened, or the stopped engine resumed):
  // a value that arrives then is the state audio starts in, not a move.
  uint32_t getStartTime() const;
  // The sample time at which the current host block started.
  uint32_t getHostBlockStart() const;
  // Position in the current sub-block's buffers.
  int32_t getBlockPosition() const;
  ug_container* getParentContainer() const { return parent; }
  // The container whose patch memory the module's parameters belong to.
  ug_container* getPatchContainer() const { return patchContainer; }
  // Voice 0's module of this one (itself for voice 0 and shared modules), and the next copy.
  ug_base* getCloneOriginal() const { return cloneOriginal; }
  ug_base* getNextClone() const { return nextClone; }
  // -1 not marked, 0 shared, n > 0 the voice a drum trigger gave it.
  int32_t getVoiceId() const { return voiceId; }
  CUG* getDocObject() const { return docObject; }
  // The module's document object in the role `Role` (an interface the document implements, such
  // as a panel's level arrays), or null: no document, or one that does not play that role.
  // Building thread: a module asks in open() and keeps the pointer for the audio thread.
  template <class Role>
  Role* documentRole() const {
    return dynamic_cast<Role*>(documentSide());
  }
  // True while a refresh this module asked for has not reached its panel yet (the document's
  // flag; false without a document). Audio thread.
  bool refreshPending() const;
  // Samples an output still holds before the module sleeps.
  int32_t holdSamplesLeft() const { return staticCount; }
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
  // The driver's services a module may use (TwAudioMaster's functions of these names): the
  // application's audio-to-panel queue (null when the host gives none, or without a driver);
  // the event pool of events a module queues for itself; the file worker of the file modules
  // (made by the first module that asks, building thread); counting an allocation made on the
  // audio thread after open; the call after slow work on the audio thread.
  interThreadQue* audioToGuiQueue() const;
  EventPool& eventPool() const;
  FileWorker& fileWorker() const;
  void countLateAllocation() const;
  void setAttentionFlags() const;
  // Graph building, in cloneConnections(): the copy made of `original` for the voice being
  // connected (`original` itself when it is not polyphonic; null when neither).
  static ug_base* copyOf(CUGLookupList& lookup, ug_base* original);

  // --- Set by the code that builds graphs (building thread) ---
  // Plugs from the pin table, without panel-only pins and spare pins (bit 0x40, auto-duplicate):
  // plug i is pin i of the table.
  void createPlugsFromPinList();
  // Value storage for every plug, not only the audio plugs.
  void setupAllPlugBuffers();
  void setDocument(CUG* document) { docObject = document; }
  void setPatchContainer(ug_container* container) { patchContainer = container; }
  // Connects this copy like `original` (ModuleGraph::cloneConnections); containers override.
  virtual void cloneConnections(ug_base* original, CUGLookupList& lookup);

 private:
  Refreshable* documentSide() const;

 protected:
  // Installs a routine kept by the module (one that setProcess<>() made earlier; without lanes).
  void setProcess(ProcessFn routine) { installRoutine(routine, nullptr); }
  // The same with the routine's lane version (null: none).
  void setProcess(ProcessFn routine, LaneFn lanes) { installRoutine(routine, lanes); }
  ProcessFn currentProcess() const { return processFunction; }

 private:
  // The engine's own graph code reaches the fields below.
  friend class ModuleGraph;
  friend class TwAudioMaster;
  friend class ug_container;
  friend class Voice;
  friend class VoiceList;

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
  // Every routine change comes here: a kept lane group of the module's copies no longer holds.
  void installRoutine(ProcessFn routine, LaneFn lanes) {
    processFunction = routine;
    laneFunction_ = lanes;
    if (groupChanges) ++*groupChanges;
  }
  void deliverDueEvents();
  // runSubBlock's piece with events or lanes.
  void runPiece(int32_t offset, int32_t count);
  // runSubBlock's piece without events or lanes (apart, so that the other cases pass straight
  // on without setting up a call of their own).
  [[gnu::noinline]] void runAlone(int32_t offset, int32_t count);
  void makePlug(const InterfaceObject& pin);
  // Runs this module's piece together with the clones that can share it (a group kept from the
  // pieces before, else one gathered now), or alone when none can.
  void runLanes(int32_t offset, int32_t count);
  // The groups gathered by runLanes, kept for the next pieces (shared by a module's copies).
  struct LaneGroupCache;
  struct KeptLaneGroup;
  // Looks at the members of a kept group led by this clone: true when each can join the piece
  // that ends at `end`.
  bool keptMembersReady(LaneGroupCache& cache, KeptLaneGroup& group, uint32_t end) const;
  // Whether the members of a kept group follow this leader in the active list (looked at again
  // only when the list changed since it was last found they do not).
  void lookForAdjacentMembers(KeptLaneGroup& group) const;
  // Gathers a group for this piece and runs it (keeping it for the next pieces), or runs the
  // piece alone.
  void gatherLanes(int32_t offset, int32_t count);
  LaneFn widestLanes(LaneFn lanes, LaneFn wideLanes) const;

  int32_t voiceId = -1;
  std::vector<UPlug*> plugs;
  ug_container* parent = nullptr;
  ug_container* patchContainer = nullptr;
  ProcessFn processFunction;
  ug_base* cloneOriginal = this;
  ug_base* nextClone = nullptr;
  ProcessFn savedProcessFunction = nullptr;

 protected:
  // Samples an output still holds before the module sleeps (processHold counts it down). The
  // fields keep the order they had when they were public (the same object layout).
  int32_t staticCount = 0;

 private:
  CUG* docObject = nullptr;
  LaneFn laneFunction_ = nullptr;  // the lane version of processFunction, or null
  // Shared by the copies of a module (made in open(), building thread); null without copies.
  std::shared_ptr<LaneGroupCache> laneGroupCache_;
};

// Queues a pin event with the value on every input connected to `output`.
void send_to_connections(uint32_t time, UPlug* output, int32_t size, const void* data);
