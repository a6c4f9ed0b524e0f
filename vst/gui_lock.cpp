#include "vst/gui_lock.h"

void GuiLock::lock() {
  if (heldByCaller()) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
}

bool GuiLock::try_lock() {
  if (heldByCaller()) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(std::this_thread::get_id());
  depth_ = 1;
  return true;
}

void GuiLock::unlock() {
  if (!heldByCaller()) return;
  if (--depth_ > 0) return;
  owner_.store(std::thread::id{});
  mutex_.unlock();
}

int32_t GuiLock::releaseAll() {
  if (!heldByCaller()) return 0;
  const int32_t levels = depth_;
  depth_ = 0;
  owner_.store(std::thread::id{});
  mutex_.unlock();
  return levels;
}

void GuiLock::reacquire(int32_t levels) {
  if (levels <= 0) return;
  lock();
  depth_ += levels - 1;
}
