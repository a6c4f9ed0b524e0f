#pragma once
// The host callbacks of one instance's GUI side (automation, the begin and end of an edit,
// display updates, the idle and MIDI requests), kept in the order they were made until they
// can be made where the host expects them: at the end of the host's call into the instance
// (on the thread that made it, the audio thread aside: a host may drive the editor from a
// thread of its own) or on the instance's GUI thread (the thread that created it), with no lock
// held that another instance or thread may need. A host that hands such a callback to its GUI
// thread and waits would otherwise wait for ever on a thread that needs the lock, and a host
// that calls only instance B from a thread would hear of A there.
//
// While nothing takes them (a host that never calls the instance off its audio thread), what
// is merged once it reaches the room: every parameter keeps its last value and the edges of its
// gestures, every request is kept once; so the queue stays bounded and the host, when it next
// calls, hears the state it missed.
//
// Threads: push on the GUI side (any non-audio thread, under the instance's GUI-side lock);
// pop one thread at a time (see TwVst::deliverHostCalls), without that lock. Never the audio
// thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

class HostCallQueue {
 public:
  struct Call {
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
  };

  // Calls kept as they were made before the first merge.
  static constexpr size_t kRoom = 1024;

  void push(const Call& call);
  // Takes the oldest call; false when none waits.
  bool pop(Call& call);
  bool empty() const { return size_.load() == 0; }
  size_t size() const { return size_.load(); }

 private:
  // Merges what waits (under the mutex): see the file's comment.
  void merge();

  mutable std::mutex mutex_;
  std::deque<Call> calls_;
  std::atomic<size_t> size_{0};
  // The size at which the next merge runs: twice what the last one left, at least the room, so
  // that merging a queue that stays long costs a constant per call.
  size_t mergeAt_ = kRoom;
};
