#include "vst/instance_list.h"

#include <algorithm>

#include "platform/kernel.h"

namespace {

// Set while this thread runs a pass: a nested entry does not start another.
thread_local bool t_inPass = false;
// Set once an instance was made on this thread (it joins the list at the end of its
// construction): only such a thread is any instance's GUI thread, so only there can host
// callbacks wait. Other threads (the audio thread among them) skip the list.
thread_local bool t_madeAnInstance = false;

}  // namespace

InstanceList& InstanceList::instance() {
  static InstanceList list;
  return list;
}

void InstanceList::add(Member* member) {
  t_madeAnInstance = true;
  std::lock_guard<std::mutex> guard(mutex_);
  members_.push_back(member);
}

void InstanceList::remove(Member* member) {
  std::unique_lock<std::mutex> guard(mutex_);
  auto it = std::find(members_.begin(), members_.end(), member);
  if (it != members_.end()) members_.erase(it);
  // A visit on this thread is further out on its stack (a host that closes the instance from
  // inside its callback): waiting for it would never end.
  const std::thread::id self = std::this_thread::get_id();
  visitEnded_.wait(guard, [&] {
    return std::none_of(visits_.begin(), visits_.end(),
                        [&](const Visit& v) { return v.member == member && v.thread != self; });
  });
}

template <typename Work>
void InstanceList::visitEach(Work work) {
  const std::vector<Member*> listed = members();
  const std::thread::id self = std::this_thread::get_id();
  // Ends the visit however the work ends.
  struct Visiting {
    InstanceList& list;
    Member* member;
    std::thread::id thread;
    ~Visiting() {
      {
        std::lock_guard<std::mutex> guard(list.mutex_);
        auto it = std::find_if(list.visits_.begin(), list.visits_.end(), [&](const Visit& v) {
          return v.member == member && v.thread == thread;
        });
        if (it != list.visits_.end()) list.visits_.erase(it);
      }
      list.visitEnded_.notify_all();
    }
  };
  for (Member* member : listed) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (std::find(members_.begin(), members_.end(), member) == members_.end()) continue;
      visits_.push_back({member, self});
    }
    const Visiting visiting{*this, member, self};
    work(member);
  }
}

bool InstanceList::onTimer() {
  if (t_inPass) return false;
  if (passRunning_.exchange(true)) return false;
  t_inPass = true;
  lastPassMs_.store(kernel::monotonic_ms());
  passes_.fetch_add(1);
  // Ends the pass however it ends.
  struct Running {
    std::atomic<bool>& flag;
    ~Running() {
      t_inPass = false;
      flag.store(false);
    }
  } running{passRunning_};
  visitEach([](Member* member) { member->idleIfFree(); });
  return true;
}

void InstanceList::onTimerIfDue() {
  const uint64_t now = kernel::monotonic_ms();
  // Read once; another thread may have stored a time later than `now` meanwhile.
  const uint64_t last = lastPassMs_.load();
  if (now < last || now - last < kPeriodMs) return;
  onTimer();
}

void InstanceList::deliverHostCalls() {
  if (!t_madeAnInstance) return;
  bool waiting = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const Member* member : members_) waiting = waiting || member->hostCallsWaitHere();
  }
  if (!waiting) return;
  visitEach([](Member* member) {
    if (member->hostCallsWaitHere()) member->deliverHostCalls();
  });
}

std::vector<InstanceList::Member*> InstanceList::members() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return members_;
}
