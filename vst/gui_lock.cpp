/*
 * Builds a recursive lock from a plain mutex, an owner id and a depth that only the owner changes,
 * with a per-thread count across instances beside it.
 */
#include "vst/gui_lock.h"

namespace {

// The levels of GUI-side locks, of every instance, the thread holds.
thread_local int32_t t_levelsHeld = 0;

}  // namespace

bool GuiLock::anyHeldByCaller() { return t_levelsHeld > 0; }

void GuiLock::lock() {
  if (heldByCaller()) {
    ++depth_;
    ++t_levelsHeld;
    return;
  }
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
  ++t_levelsHeld;
}

bool GuiLock::try_lock() {
  if (heldByCaller()) {
    ++depth_;
    ++t_levelsHeld;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
  ++t_levelsHeld;
  return true;
}

void GuiLock::unlock() {
  if (!heldByCaller()) return;
  --t_levelsHeld;
  if (--depth_ > 0) return;
  // Cleared before the mutex is let go of; afterwards it could wipe out the next owner's id.
  owner_.store(std::thread::id{});
  mutex_.unlock();
}

int32_t GuiLock::releaseAll() {
  if (!heldByCaller()) return 0;
  const int32_t levels = depth_;
  t_levelsHeld -= levels;
  depth_ = 0;
  owner_.store(std::thread::id{});
  mutex_.unlock();
  return levels;
}

void GuiLock::reacquire(int32_t levels) {
  if (levels <= 0) return;
  lock();
  // lock() took one level; for 3 levels, 2 more are added here.
  depth_ += levels - 1;
  t_levelsHeld += levels - 1;
}
