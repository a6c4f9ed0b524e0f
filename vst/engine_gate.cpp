#include "vst/engine_gate.h"

#include <thread>

#include "platform/kernel.h"
#include "platform/user_message.h"
#include "vst/gui_lock.h"

EngineGate::Change::Change(EngineGate& gate) : gate_(gate) {
  if (!gate_.changing_.try_lock()) {
    // The change in progress may wait for a block with the lock let go of, and takes it back
    // before it ends: this thread must not hold it meanwhile.
    GuiLockRelease release(gate_.lock_);
    gate_.changing_.lock();
  }
  held_ = true;
}

EngineGate::Change::Change(EngineGate& gate, std::try_to_lock_t)
    : gate_(gate), held_(gate.changing_.try_lock()) {}

EngineGate::Change::~Change() {
  if (held_) gate_.changing_.unlock();
}

bool EngineGate::close(Closing why) {
  // A call either sees null here or is seen in the count.
  ringEngine_.store(nullptr);
  while (ringUsers_.load() != 0) std::this_thread::yield();
  takeBackPending_ = true;
  blockMayHoldEngine_ = true;
  running_.store(false);
  if (!inProcess_.load()) {
    blockMayHoldEngine_ = false;
    return true;
  }
  bool ended = false;
  {
    GuiLockRelease release(lock_);
    // Bounded by time, not by a count of polls: a yield returns at once on an idle machine and
    // late on a loaded one. A block usually ends within a few yields; after those, 1 ms sleeps.
    const uint64_t start = kernel::monotonic_ms();
    for (int polls = 0;; ++polls) {
      if (polls < 64) {
        std::this_thread::yield();
      } else {
        kernel::sleep_ms(1);
      }
      if (!inProcess_.load()) {
        ended = true;
        break;
      }
      if (kernel::monotonic_ms() - start >= kBlockWaitMs) break;
    }
  }
  // The lock is held again: the GUI side's own flags are this thread's to write.
  if (ended) {
    blockMayHoldEngine_ = false;
    return true;
  }
  user_message::show(user_message::Type::error, why == Closing::resume
                                                    ? u"Timeout during resume()"
                                                    : u"Timeout during suspend()");
  return false;
}

void EngineGate::waitForBlockEnd() {
  if (!inProcess_.load()) return;
  GuiLockRelease release(lock_);
  while (inProcess_.load()) kernel::sleep_ms(1);
}

void EngineGate::open(TwAudioMaster* engine) {
  running_.store(true);
  if (!engine) return;
  ringEngine_.store(engine);
  while (ringUsers_.load() != 0) std::this_thread::yield();
}

bool EngineGate::takeBackDue(bool engineExists) {
  if (!takeBackPending_) return false;
  if (engineExists) {
    if (running_.load()) return false;
    // Only the block close gave up on may be in the engine; once it has been seen to end, later
    // blocks see the gate closed (running_ was cleared before close looked for a block).
    if (blockMayHoldEngine_ && inProcess_.load()) return false;
  }
  blockMayHoldEngine_ = false;
  takeBackPending_ = false;
  return true;
}
