#pragma once
// The GUI-side lock of one plug-in instance: every entry from a thread other than the audio
// thread (dispatcher calls, parameter calls on the GUI thread, idle passes) holds it while it
// touches GUI-side objects. Recursive, so that an entry may call another; the audio thread never
// takes it. Whoever waits for the audio thread first lets go of every level it holds
// (releaseAll) and takes them back afterwards (reacquire), so no thread waits on the lock while
// its holder waits on audio.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class GuiLock {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // The calling thread holds the lock.
  bool heldByCaller() const { return owner_.load() == std::this_thread::get_id(); }
  // The calling thread holds some instance's GUI-side lock (a host callback made now would be
  // made under it).
  static bool anyHeldByCaller();
  // Lets go of every level the calling thread holds; answers how many (0 when it held none).
  int32_t releaseAll();
  // Takes the lock again `levels` times (nothing for 0).
  void reacquire(int32_t levels);

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int32_t depth_ = 0;
};

// Lets go of the lock for a scope (when the calling thread holds it) and takes it back after.
class GuiLockRelease {
 public:
  explicit GuiLockRelease(GuiLock& lock) : lock_(lock), levels_(lock.releaseAll()) {}
  ~GuiLockRelease() { lock_.reacquire(levels_); }
  GuiLockRelease(const GuiLockRelease&) = delete;
  GuiLockRelease& operator=(const GuiLockRelease&) = delete;

 private:
  GuiLock& lock_;
  int32_t levels_;
};
