#include "vst/instance_list.h"

#include <algorithm>

#include "platform/kernel.h"

namespace {

// Set while this thread runs a pass: a nested entry does not start another.
thread_local bool t_inPass = false;

}  // namespace

InstanceList& InstanceList::instance() {
  static InstanceList list;
  return list;
}

void InstanceList::add(Member* member) {
  std::lock_guard<std::mutex> guard(mutex_);
  members_.push_back(member);
}

void InstanceList::remove(Member* member) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = std::find(members_.begin(), members_.end(), member);
  if (it != members_.end()) members_.erase(it);
}

bool InstanceList::onTimer() {
  if (t_inPass) return false;
  std::unique_lock<std::mutex> guard(mutex_, std::try_to_lock);
  if (!guard.owns_lock()) return false;
  t_inPass = true;
  lastPassMs_.store(kernel::monotonic_ms());
  passes_.fetch_add(1);
  // Indexed: nothing changes the list while the pass holds its lock.
  for (size_t i = 0; i < members_.size(); ++i) members_[i]->idleIfFree();
  t_inPass = false;
  return true;
}

void InstanceList::onTimerIfDue() {
  const uint64_t now = kernel::monotonic_ms();
  if (now - lastPassMs_.load() < kPeriodMs) return;
  onTimer();
}

std::vector<InstanceList::Member*> InstanceList::members() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return members_;
}
