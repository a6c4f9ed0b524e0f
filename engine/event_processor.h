#pragma once
// The time-ordered event list of one audio-side object (every module, and the engine driver).
// Everything here runs on the audio thread (or on the building thread before audio runs).

#include <cstdint>

#include "engine/tw_event.h"

class TwAudioMaster;
class my_input_stream;

// Module flags, bits of EventProcessor::flags.
enum UgFlags : uint32_t {
  UG_FLAG_IO_MOD = 0x1,
  UG_FLAG_VOICE_MONITOR_IGNORE = 0x2,
  UG_FLAG_POLYPHONIC = 0x4,
  UG_FLAG_POLY_UPSTREAM = 0x8,
  UG_FLAG_POLY_DOWNSTREAM = 0x10,
  UG_FLAG_POLYPHONIC_SOURCE = 0x20,
  UG_FLAG_POLYPHONIC_AGGREGATOR = 0x40,
  UG_FLAG_SUSPENDED = 0x80,
  UG_FLAG_OPEN = 0x100,
  UG_FLAG_NEVER_SUSPEND = 0x200,
  UG_FLAG_MUTE_VOICES = 0x400,
  UG_FLAG_BUILD_MARK = 0x1000,
  UG_FLAG_AUTOMATION_SOURCE = 0x2000,
  UG_FLAG_AUTOMATOR_MIDI_IN = 0x40000,
  UG_FLAG_PARAMETER_WATCHER = 0x80000,
  UG_FLAG_CLONED = 0x100000,
  UG_FLAG_VOICE_MUTE = 0x200000,
};

// Receiver of queue messages from the panel side. Audio thread.
class dsp_msg_target {
 public:
  virtual ~dsp_msg_target() = default;
  virtual void receiveMessage(int32_t id, my_input_stream& stream) {}
};

class EventProcessor : public dsp_msg_target {
 public:
  explicit EventProcessor(TwAudioMaster* master = nullptr) : master(master) {}
  ~EventProcessor() override;

  // Puts a sleeping object back into the driver's active list.
  virtual void wake();
  // Runs the object over a piece of the current sub-block: `offset` is the piece's position in
  // the sub-block buffers, `count` its length.
  virtual void runSubBlock(int32_t offset, int32_t count) {}
  // The listed copy of this object (another voice's copy of the same module, of the same order)
  // that it joins the active list next to, so that copies run side by side follow one another in
  // the list; null for none. `behind`: join right behind it, else right in front of it.
  virtual EventProcessor* listedCopy(bool& behind) const { return nullptr; }
  virtual void onUiNotify(int32_t code, int32_t value) {}
  virtual void handleEvent(TonweaverEvent* event) {}

  // Inserts an event (the list takes it over). With `mayWake`, a sleeping object that is not
  // suspended wakes first. Among events of one time stamp, pin events come first in plug order
  // and replace an older pin event of the same plug; other events keep the order they came in.
  void addEvent(TonweaverEvent* event, bool mayWake = true);
  // Gives every event stamped before `time` that time stamp and moves the position there.
  void catchUpEvents(uint32_t time);
  void deleteAllEvents();
  void clearEvents() { deleteAllEvents(); }
  // Among the due events (stamped at or before the current sub-block's start), keeps only the
  // newest pin event of the plug.
  void discardSupersededPinEvents(int32_t plugIndex);
  // Among the due events, keeps only the newest event of the type.
  void discardDuplicateEvents(int32_t eventType);

  bool hasEvents() const { return eventsHead_ != nullptr; }
  TonweaverEvent* firstEvent() const { return eventsHead_; }
  int eventCount() const;

  bool isSuspended() const { return (flags & UG_FLAG_SUSPENDED) != 0; }

  int32_t handle = 0;
  uint32_t flags = 0;
  uint8_t sleeping = 0;
  EventProcessor* activePrev = nullptr;
  EventProcessor* activeNext = nullptr;
  bool inActiveList = false;
  // Sample time up to which the object has been processed.
  uint32_t position = 0;
  // Same value under the name modules use for it.
  uint32_t samplePosition() const { return position; }
  TwAudioMaster* master = nullptr;
  // Processing order: higher runs earlier; -1 not yet ordered, -2 being ordered.
  int32_t sortOrder = -1;
  // Counts what can change a group of the copies of one module run side by side: the object's
  // joins and leaves of the active list (TwAudioMaster::activate and deactivate) and its changes
  // of routine, in a counter the copies share; null for none.
  uint64_t* groupChanges = nullptr;
  // Counts the events given to those copies (addEvent), in a counter they share; null for none.
  uint64_t* groupEvents = nullptr;

 protected:
  // Takes an event off the list (does not free it).
  void unlinkEvent(TonweaverEvent* event);
  // Takes an event off the list and returns it to the pool.
  void deleteEvent(TonweaverEvent* event);
  void insertAfter(TonweaverEvent* after, TonweaverEvent* event);
  TonweaverEvent* lastDueEvent() const;

  TonweaverEvent* eventsHead_ = nullptr;
  TonweaverEvent* eventsTail_ = nullptr;
};
