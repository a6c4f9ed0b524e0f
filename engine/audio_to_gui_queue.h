#pragma once
// The messages that reach the panel side of one plug-in instance. The application owns one for
// the instance's whole life and hands its queue to the engine (EngineHost::audioToGuiQueue).
//
// Threads:
// - queue() writer side: the audio thread, or the thread that builds the graph while no block
//   runs (never both at once: resume and suspend wait for a running block). It is the one writer;
//   the audio-side patch parameters wait in its pending list, the engine's service point
//   (TwAudioMaster::serviceQueues) lets them write.
// - postFromAnyThread(): any thread except the audio thread ("idle" from a thread that is not
//   the GUI thread). It takes a lock, which the audio thread never does.
// - poll(), waiting(): the GUI thread.
// - reset(): the GUI thread while audio is stopped.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "platform/text.h"

class AudioToGuiQueue {
 public:
  static constexpr int32_t kRingSize = 10000;

  // The overflow the audio thread may write into is made now, or (overflowNow false) by
  // prepareAudioWriter(), for an owner that makes the queue long before any audio runs.
  explicit AudioToGuiQueue(int32_t ringSize = kRingSize, int32_t overflowBlocks = 64,
                           bool overflowNow = true);

  interThreadQue& queue() { return queue_; }
  // The thread that builds the engine, before the audio thread may write: makes the whole
  // overflow (nothing when it was made at construction).
  void prepareAudioWriter() { queue_.reserveOverflow(); }

  // Any thread but the audio thread: one whole message by the locked side path.
  void postFromAnyThread(int32_t handle, int32_t messageId, const void* payload, int32_t length);
  // Any thread but the audio thread: "mbox" for the driver's handle (as sendMessageBox writes it)
  // by the side path.
  void postMessageBox(CStringView text, int32_t flags);

  // GUI thread: delivers what has arrived (side path first), without the writer flush.
  void poll(interThreadQueUser& receiver);
  // GUI thread: whether anything has arrived to deliver (a momentary answer; cheap).
  bool waiting() const { return sideWaiting_.load() || queue_.ringReadable() > 0; }
  // GUI thread, audio stopped: empties the queue and forgets its waiting writers; of the side
  // path's messages only those for the user stay, for the next delivery. Call it when audio
  // stops, before the audio-side objects that may wait as writers are deleted.
  void reset();

  // Writer side of a queue (the application's engine host uses these):
  // "mbox" for the driver's handle: the text, then the int32 message-box flags.
  static bool sendMessageBox(interThreadQue& queue, CStringView text, int32_t flags);
  // "refr" with an empty payload for the handle.
  static bool sendRefresh(interThreadQue& queue, int32_t handle);

  uint64_t droppedCount() const { return queue_.droppedCount(); }

 private:
  interThreadQue queue_;
  std::mutex sideLock_;
  std::vector<std::vector<uint8_t>> side_;   // whole messages, header included
  std::atomic<bool> sideWaiting_{false};     // side_ holds a message
  std::vector<std::vector<uint8_t>> taken_;  // GUI thread's copy while delivering
};
