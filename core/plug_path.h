#pragma once
// Guards the walks that follow connections pin by pin (events upstream and downstream, the
// pin of a direction, enumeration lists). A document may connect container IO pairs in a
// cycle; a walk that comes back to a pin already on its path stops there instead of recursing
// without end. GUI thread only (one path per thread and walk kind).
//
// The path is the chain of the guards on the stack; a thread keeps only a plain pointer to the
// innermost one of each kind. Nothing of it needs destroying when a thread ends, so the
// plug-in library is not held loaded for the threads that walked (a thread-local object with a
// destructor would keep it mapped after the host's dlclose until that thread exits).

class IPlug;

enum class PlugPath { kUpstream, kDownstream, kFollow, kEnumList, kCount };

class PlugPathGuard {
 public:
  PlugPathGuard(PlugPath kind, IPlug* pin)
      : innermost_(innermost()[static_cast<int>(kind)]), outer_(innermost_), pin_(pin) {
    for (const PlugPathGuard* g = outer_; g; g = g->outer_)
      if (g->pin_ == pin) return;
    entered_ = true;
    innermost_ = this;
  }
  ~PlugPathGuard() {
    if (entered_) innermost_ = outer_;
  }
  PlugPathGuard(const PlugPathGuard&) = delete;
  PlugPathGuard& operator=(const PlugPathGuard&) = delete;
  // False when the pin is already on the walk's path.
  bool entered() const { return entered_; }

 private:
  static const PlugPathGuard** innermost() {
    thread_local const PlugPathGuard* p[static_cast<int>(PlugPath::kCount)] = {};
    return p;
  }
  const PlugPathGuard*& innermost_;
  const PlugPathGuard* outer_;
  IPlug* pin_;
  bool entered_ = false;
};
