#pragma once
// Guards the walks that follow connections pin by pin (events upstream and downstream, the
// pin of a direction, enumeration lists). A document may connect container IO pairs in a
// cycle; a walk that comes back to a pin already on its path stops there instead of recursing
// without end. GUI thread only (one path per thread and walk kind).

#include <algorithm>
#include <vector>

class IPlug;

enum class PlugPath { kUpstream, kDownstream, kFollow, kEnumList, kCount };

class PlugPathGuard {
 public:
  PlugPathGuard(PlugPath kind, IPlug* pin) : path_(paths()[static_cast<int>(kind)]) {
    entered_ = std::find(path_.begin(), path_.end(), pin) == path_.end();
    if (entered_) path_.push_back(pin);
  }
  ~PlugPathGuard() {
    if (entered_) path_.pop_back();
  }
  PlugPathGuard(const PlugPathGuard&) = delete;
  PlugPathGuard& operator=(const PlugPathGuard&) = delete;
  // False when the pin is already on the walk's path.
  bool entered() const { return entered_; }

 private:
  static std::vector<IPlug*>* paths() {
    thread_local std::vector<IPlug*> p[static_cast<int>(PlugPath::kCount)];
    return p;
  }
  std::vector<IPlug*>& path_;
  bool entered_ = false;
};
