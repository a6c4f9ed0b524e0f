#pragma once
// EngineGate: where one plug-in instance's threads meet its audio engine. The host calls an
// instance from three kinds of thread:
// - the audio thread: any thread inside the host's process calls. It marks its block (Block)
//   and runs the engine only while the gate is open. It never waits, locks or allocates here.
// - the GUI side: the GUI thread, or another host thread holding the instance's GUI-side lock
//   (vst/gui_lock.h). It opens the gate once the engine is built and closes it before the
//   engine is stopped, rebuilt or deleted.
// - other host threads (setParameter and setProgram off the GUI thread, without the lock):
//   they queue their changes into the ring of the engine the gate publishes (RingUse); while
//   none is published they keep their change for the GUI side.
//
// What it guarantees:
// - The engine is never stopped, rebuilt or deleted while a block runs in it: close clears the
//   running mark and then waits for a block in progress; a block that starts later sees the
//   mark clear and leaves the engine alone. When the wait gives up (a block that never ends),
//   close says so, and the caller leaves the engine alone until blockRunning() is false.
// - One change of state at a time, whatever threads the host calls from: close and open are
//   called only inside a Change, which waits for another thread's change to end (that change
//   lets go of the GUI-side lock while close waits for a block), so no other thread opens the
//   gate between a close and the work the caller does once it returned.
// - No host thread uses an engine after close has withdrawn it: close waits until no call that
//   found it is still inside.
// - A change a host thread makes is never lost: it either went into the published engine's
//   ring before close returned (and the GUI side takes back what still waits there once no
//   block can run, takeBackDue), or the call found none and kept it; after open returns no
//   call that found none is still inside, so the GUI side's next look at the kept changes sees
//   it.
//
// Memory orders: every flag and counter is sequentially consistent. `running` and `inProcess`
// pair as in Dekker's algorithm (each side writes its own flag, then reads the other's), and so
// do the published engine and the count of calls using it; weaker orders would let each side
// miss the other's write.

#include <atomic>
#include <cstdint>
#include <mutex>

class GuiLock;
class TwAudioMaster;

class EngineGate {
 public:
  // How long close waits for a running block before it gives up with its message: far longer
  // than any block a host runs at its pace (a block of 65536 frames at 44.1 kHz lasts 1.5 s),
  // so that only a block that does not end (a host that calls from inside its own process
  // call, a hung host callback) is reported; the bound suspend always had.
  static constexpr uint64_t kBlockWaitMs = 2000;

  // Why the gate closes, which names the message when the wait gives up: "Timeout during
  // resume()" or "Timeout during suspend()", shown as an error.
  enum class Closing { resume, suspend };

  // `lock`: the instance's GUI-side lock, let go of while close waits for the audio thread.
  explicit EngineGate(GuiLock& lock) : lock_(lock) {}
  EngineGate(const EngineGate&) = delete;
  EngineGate& operator=(const EngineGate&) = delete;

  // ---- audio thread ----

  // Marks a host block running for as long as the process call lasts, however it ends (an
  // exception is caught at the host interface; the GUI side must not wait for ever).
  class Block {
   public:
    explicit Block(EngineGate& gate) : gate_(gate) { gate_.inProcess_.store(true); }
    ~Block() { gate_.inProcess_.store(false); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    // Whether the engine may run in this block (the gate is open). Read after the block is
    // marked: while it answers true the GUI side does not touch the engine.
    bool running() const { return gate_.running_.load(); }

   private:
    EngineGate& gate_;
  };

  // ---- other host threads ----

  // Counts a call that may use the published engine for as long as it runs.
  class RingUse {
   public:
    explicit RingUse(EngineGate& gate) : gate_(gate) { gate_.ringUsers_.fetch_add(1); }
    ~RingUse() { gate_.ringUsers_.fetch_sub(1); }
    RingUse(const RingUse&) = delete;
    RingUse& operator=(const RingUse&) = delete;
    // The engine to queue the call's change into, valid until the call ends; null while none is
    // published (the call keeps its change for the GUI side).
    TwAudioMaster* engine() const { return gate_.ringEngine_.load(); }

   private:
    EngineGate& gate_;
  };

  // ---- GUI side (the GUI-side lock held) ----

  // One change of the gate's state (resume, suspend, a new rate or block size, destruction)
  // for as long as it lives; changes on one thread nest. The waiting form waits for a change
  // that another thread makes, with the GUI-side lock let go of meanwhile (taken back before
  // it returns): the other change needs it back to end. The trying form never waits: held()
  // is false while another thread's change is in progress, which then settles the state itself.
  class Change {
   public:
    explicit Change(EngineGate& gate);
    Change(EngineGate& gate, std::try_to_lock_t);
    ~Change();
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;
    bool held() const { return held_; }

   private:
    EngineGate& gate_;
    bool held_ = false;
  };

  // Closes the gate (inside a Change): withdraws the published engine and waits (spinning, the
  // lock held: no such call takes it) until no host thread's call uses it, clears the running
  // mark, then waits for a running block, with the lock let go of meanwhile, up to
  // kBlockWaitMs. True when no block runs; false after the timeout message (the block still
  // runs).
  bool close(Closing why);
  // Waits for a running block however long it takes, the lock let go of meanwhile (the
  // instance's destruction, after close).
  void waitForBlockEnd();
  // Opens the gate (inside a Change) once the engine is built (no block running): blocks run it
  // from now on, and `engine` (unless null) is published for host threads' changes; waits
  // until no call that found none published is still inside.
  void open(TwAudioMaster* engine);
  // The engine host threads queue into now; null while the gate is closed or no engine runs.
  TwAudioMaster* published() const { return ringEngine_.load(); }
  // Whether what waits in the ring of the engine withdrawn last is now the GUI side's to take
  // back: true once after each close, as soon as that engine has gone (`engineExists` false:
  // its ring went with it) or no block can run in it: the gate is closed and the block close
  // found inside has ended. A block that starts after close sees the gate closed and leaves the
  // engine alone, so it holds nothing up (blocks may follow each other without a gap).
  bool takeBackDue(bool engineExists);

  // ---- any thread ----

  // The gate is open: blocks run the engine.
  bool running() const { return running_.load(); }
  // A host block is inside the process call.
  bool blockRunning() const { return inProcess_.load(); }

 private:
  GuiLock& lock_;
  // Held by the thread whose change is in progress (Change).
  std::recursive_mutex changing_;
  std::atomic<bool> running_{false};
  std::atomic<bool> inProcess_{false};
  // The engine whose ring other threads queue host changes into (null while the gate is closed),
  // and the number of such calls inside.
  std::atomic<TwAudioMaster*> ringEngine_{nullptr};
  std::atomic<int32_t> ringUsers_{0};
  // GUI side: entries may still wait in the ring of the engine withdrawn last.
  bool takeBackPending_ = false;
  // GUI side: close gave up waiting for a block, which may still run in the engine.
  bool blockMayHoldEngine_ = false;
};
