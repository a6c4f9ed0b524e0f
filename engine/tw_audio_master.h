#pragma once
// The engine driver of one plug-in instance: the running sample clock and sub-block grid, the
// active list of modules in processing order, the map of message handles, the panel-to-audio
// notifications and the pending-parameter ring.
//
// Threads: process(), serviceQueues(), onQueMessage(), postToDsp(), applyPendingParameters() and
// the active list run on the audio thread; construction, chooseBlockSize() and
// attachMainContainer() on the thread that resumes audio; queueUiNotify() and the writer side of
// guiQueue() on the panel side (under the instance's GUI-side lock); queueParameter() on any
// thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/engine_host.h"
#include "engine/event_pool.h"
#include "engine/event_processor.h"
#include "engine/file_worker.h"
#include "engine/gui_to_dsp_queue.h"
#include "engine/host_time.h"
#include "engine/inter_thread_queue.h"
#include "engine/parameter_ring.h"
#include "engine/uplug.h"

class ug_base;
class ug_container;

class TwAudioMaster : public EventProcessor, public interThreadQueUser {
 public:
  // `parameterSlots`: room in the pending-parameter ring; give at least the number of host
  // parameters (plus one for program changes). At least 1024.
  explicit TwAudioMaster(EngineHost& host, uint32_t parameterSlots = 1024);
  ~TwAudioMaster() override;

  // The sub-block size for a host block size (a size below 1 counts as 1).
  static int32_t choose_sub_block_size(int32_t hostBlockSize);
  // Sets the sub-block size from the host block size. Once a graph is attached its blocks keep
  // their length, so the size can then only shrink.
  void chooseBlockSize(int32_t hostBlockSize);
  // Resets the clock and opens the root container, which fills the active list; sizes the
  // event pools for the graph. The clock starts at 0 (tests start it elsewhere to run across
  // the point where it passes 2^31).
  void attachMainContainer(ug_container* root, uint32_t firstClock = 0);
  // One host block of n samples.
  void process(int32_t n);

  // Any thread. False when the ring is full (the entry is not taken).
  bool queueParameter(QueuedParameter* parameter);
  void applyPendingParameters();
  // The panel side, while no block runs and no other thread queues (audio stopped): the oldest
  // waiting entry, taken out of the ring for the caller to apply; null when none waits.
  QueuedParameter* takeQueuedParameter();
  // The thread that resumes audio, no block running: a stopped engine starts again at its
  // clock (see startClock).
  void markStarted() { startClock = clock; }
  void endBlock();

  // The active list is ordered by sortOrder, highest first; an object joins behind every object
  // of its own order. Finding that place takes a look-up in a table of the orders the attached
  // graph uses (the last listed object of each order), so opening or resuming many modules
  // does not walk the list once per module. A module's copy joins next to its listed copies
  // instead (EventProcessor::listedCopy) where the driver then reaches or passes it as it would
  // at the end of its order: the copies a lane group runs follow one another, and the driver
  // passes them in one step (passRanObjects). Objects of one order do not feed one another, so
  // their order among themselves does not change what they compute.
  void activate(EventProcessor* object);
  void deactivate(EventProcessor* object);
  void wakeModule(EventProcessor* object);
  // Joins and leaves of the active list so far. Audio thread.
  uint64_t listChangeCount() const { return listChanges_; }
  // Audio thread, from the object the driver runs (`from`): the listed objects behind it up to
  // `last` have run this piece with it; the driver goes on behind `last`. Called by any other
  // object, it does nothing.
  void passRanObjects(const EventProcessor* from, const EventProcessor* last) {
    if (traversalAt_ == from) traversalNext_ = last->activeNext;
  }

  // Message handles of audio-side objects (an existing entry for the handle stays).
  void registerHandle(EventProcessor* object, int32_t handle);
  void registerAnonymous(EventProcessor* object);
  // For message receivers that are not modules (the audio-side patch parameters).
  void registerMessageTarget(dsp_msg_target* target, int32_t handle);
  int32_t nextAnonymous() { return nextAnonymousHandle--; }
  // Removes the entry when it names this target.
  void unregisterHandle(int32_t handle, dsp_msg_target* target);
  dsp_msg_target* findByHandle(int32_t handle) const;

  // Audio thread, from the "VST Output" timer: delivers every complete message of the
  // panel-to-audio queue, then lets the waiting writers of the audio-to-panel queue write.
  void serviceQueues();
  // Audio thread: a message from the panel side goes to the object registered under its handle;
  // one for an unregistered handle is dropped (its payload skipped).
  void onQueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) override;
  // Panel side: asks the audio side to call module->onUiNotify(code, value) ("noti").
  void queueUiNotify(ug_base* module, int32_t code, int32_t value);
  // Audio thread: reads a "noti" payload addressed to `target` and delivers it; a payload that
  // names a module other than the target or one of its clones is dropped.
  void postToDsp(ug_base* target, my_input_stream& stream);
  // Audio thread: delivers one notification, at once while audio is stopped, else as an event
  // at the end of the current piece.
  void postToDsp(ug_base* module, int32_t code, int32_t value);
  // The panel-to-audio queue. Writer: the panel side; reader: process() and serviceQueues().
  GuiToDspQueue& guiQueue() { return guiToDspQueue_; }
  // The application's audio-to-panel queue (null when the host gives none). Writer: the audio
  // thread.
  interThreadQue* audioToGuiQueue() { return host_.audioToGuiQueue(); }
  // A message box for the user: "mbox" into the application's audio-to-panel queue, or the
  // host's showMessage when it gives no queue. Audio thread, or the building thread.
  void showMessage(CStringView text, int32_t flags);
  // "refr" addressed to the application.
  void sendRefresh();
  // Called after slow work on the audio thread.
  void setAttentionFlags();
  // The host's time information for a module, adjusted to the current sub-block, or null. The
  // thread running the modules (the audio thread; the building thread while no block runs): it
  // asks the host and writes the record it answers.
  const HostTimeInfo* getHostTime(int32_t flags);
  // Data files of the file modules, through the application (EngineHost::openDataFile and
  // resolveOutputFile). The file worker's thread, or the building thread; neither throws.
  //   openDataFile: the file for reading (disk first, then the project's embedded copy), or null.
  //   resolveFileName: the path of a file to create; false when the name leads outside the
  //   folders the user lets modules write in.
  std::unique_ptr<ByteFile> openDataFile(CStringView name, CStringView extension);
  bool resolveFileName(CStringView name, CStringView extension, std::string& path);
  // The file worker that does the file modules' file work (engine/file_worker.h), made by the
  // first module that asks (building thread); joined when the driver goes, after it has finished
  // its jobs. fileWorkerIfAny(): any thread, null while none was made.
  FileWorker& fileWorker();
  FileWorker* fileWorkerIfAny() const { return fileWorker_.get(); }
  // Not the audio thread: waits until the file worker has done what was asked of it (tests).
  void waitForFiles();
  intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
  float getSampleRate() const { return sampleRate; }
  int32_t getSubBlockSize() const { return subBlockSize; }
  int runAudioThread() { return 0; }

  // Whether clones of a module that gives a lane version of its routine run side by side
  // (ug_base::setProcess<Member, Lanes>()); on unless the environment variable
  // TONWEAVER_LANES is "off" when the driver is made. The result is the same either way, only
  // the cost differs. Set on the building thread, before the graph is attached.
  bool lanesEnabled() const { return lanesEnabled_; }
  void setLanesEnabled(bool on) { lanesEnabled_ = on; }
  // Floats per vector in lane routines that have a wide version: 8 where the processor has
  // AVX2, else 4 (SSE2). TONWEAVER_LANES=sse2 keeps 4; the outputs are the same bit for bit.
  // Set on the building thread, before the modules choose their routines; a width the
  // processor lacks gives 4.
  int32_t laneWidth() const { return laneWidth_; }
  void setLaneWidth(int32_t floats);
  // The widest lanes this processor runs.
  static int32_t widestLaneWidth();
  // Groups of clones run side by side so far. Audio thread.
  void countLaneGroup() { ++laneGroups_; }
  uint64_t laneGroupCount() const { return laneGroups_; }

  EngineHost& host() { return host_; }
  EventPool& eventPool() { return pool_; }
  // Length of new sample blocks: the sub-block size, fixed from the first block on.
  int32_t blockLengthForNewBuffers();
  // A zeroed block bound to audio inputs that have no source, so that no module reads null.
  USampBlock* silentBlock() { return silent_.get(); }
  // Events dropped because they named a plug the module does not have.
  void countDroppedEvent() { ++droppedEvents_; }
  uint64_t droppedEventCount() const { return droppedEvents_; }
  // Allocations a module had to make on the audio thread after the graph opened (a delay line
  // made longer than any it had), counted as the event pool's growth is. Audio thread.
  void countLateAllocation() { ++lateAllocations_; }
  uint64_t lateAllocationCount() const { return lateAllocations_; }
  // Panel messages the queue dropped (past its bound).
  uint64_t droppedNotificationCount() const { return guiToDspQueue_.droppedCount(); }
  uint64_t unknownHandleCount() const { return unknownHandles_; }
  const PendingParameterRing& parameterRing() const { return ring_; }
  EventProcessor* activeListHead() const { return activeHead; }

  // Fields.
  uint32_t clock = 0;
  uint32_t subBlockStart = 0;
  uint32_t pieceEnd = 0;
  uint32_t blockStartClock = 0;
  // Where audio last started (the graph attached, or the stopped engine resumed): values that
  // arrive at this time are the state audio starts in, not moves from an earlier one.
  uint32_t startClock = 0;
  std::atomic<uint8_t> checkFlag{0};
  std::atomic<uint8_t> disturbed{0};
  std::atomic<int32_t> parametersPending{0};
  std::atomic<uint8_t> running{0};
  EventProcessor* activeHead = nullptr;
  HostTimeInfo timeInfo{};
  int32_t subBlockSize = 64;
  float sampleRate = 44100.0f;
  std::map<int32_t, dsp_msg_target*> handles;
  int32_t nextAnonymousHandle = -20;
  EventProcessor* lastActivated = nullptr;

 private:
  EngineHost& host_;
  EventPool pool_;
  PendingParameterRing ring_;
  GuiToDspQueue guiToDspQueue_;
  std::unique_ptr<USampBlock> silent_;
  int32_t allocatedBlockSize_ = 0;  // length of the graph's blocks once attached
  // While the driver walks the list: the object it runs, and the one it goes on with (activate
  // and deactivate keep it right).
  EventProcessor* traversalAt_ = nullptr;
  EventProcessor* traversalNext_ = nullptr;
  uint64_t listChanges_ = 0;
  // Index of the active list by order, sized when a graph is attached: the last listed object of
  // each order 0..size-1 and a bit per order that has one. Objects of a larger order (none in an
  // attached graph) are counted; while any is listed, places are found by walking the list.
  std::vector<EventProcessor*> orderTail_;
  std::vector<uint64_t> orderBits_;
  int32_t listedAboveIndex_ = 0;
  // The place of a new object of order `order`: the object it goes behind (null: the head).
  EventProcessor* placeFor(int32_t order) const;
  // The lowest order at or above `order` that has a listed object, or -1.
  int32_t listedOrderFrom(int32_t order) const;
  bool traversing_ = false;
  bool lanesEnabled_ = true;
  int32_t laneWidth_ = 4;
  uint64_t laneGroups_ = 0;
  uint64_t droppedEvents_ = 0;
  uint64_t lateAllocations_ = 0;
  uint64_t unknownHandles_ = 0;
  // Last: it finishes its jobs (through the host and the flags above) before they go.
  std::unique_ptr<FileWorker> fileWorker_;
};
