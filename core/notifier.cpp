#include "core/notifier.h"

#include <algorithm>

namespace {

template <class T>
bool erase_first(std::vector<T*>& v, const T* p) {
  auto it = std::find(v.begin(), v.end(), p);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

template <class T>
bool erase_last(std::vector<T*>& v, const T* p) {
  auto it = std::find(v.rbegin(), v.rend(), p);
  if (it == v.rend()) return false;
  v.erase(std::next(it).base());
  return true;
}

}  // namespace

Notifiable::~Notifiable() {
  while (!sources_.empty()) {
    Notifier* source = sources_.back();
    sources_.pop_back();
    erase_last(source->subscribers_, static_cast<const Notifiable*>(this));
  }
}

Notifier::~Notifier() { notifyUntilEmpty(DN_DESTROYING); }

void Notifier::subscribe(Notifiable* n) {
  subscribers_.push_back(n);
  n->sources_.push_back(this);
}

void Notifier::unsubscribe(Notifiable* n) {
  if (erase_first(subscribers_, static_cast<const Notifiable*>(n)))
    erase_first(n->sources_, static_cast<const Notifier*>(this));
}

bool Notifier::isSubscribed(const Notifiable* n) const {
  return std::find(subscribers_.begin(), subscribers_.end(), n) != subscribers_.end();
}

void Notifier::notify(int32_t code, intptr_t data) {
  const std::vector<Notifiable*> snapshot = subscribers_;
  for (Notifiable* n : snapshot) {
    if (isSubscribed(n)) n->onNotify(this, code, data);
  }
}

void Notifier::removeEntry(size_t index) {
  Notifiable* n = subscribers_[index];
  subscribers_.erase(subscribers_.begin() + static_cast<std::ptrdiff_t>(index));
  erase_first(n->sources_, static_cast<const Notifier*>(this));
}

void Notifier::notifyUntilEmpty(int32_t code) {
  // Enough calls for every entry present now plus a margin for subscriptions made during the
  // pass; beyond it the rest are unsubscribed without a call.
  size_t budget = subscribers_.size() * 2 + 16;
  while (!subscribers_.empty()) {
    if (budget == 0) {
      while (!subscribers_.empty()) removeEntry(subscribers_.size() - 1);
      break;
    }
    --budget;
    Notifiable* last = subscribers_.back();
    const auto entries = std::count(subscribers_.begin(), subscribers_.end(), last);
    last->onNotify(this, code, 0);
    // A subscriber that did not give up an entry when called did not honour the call:
    // unsubscribe it entirely, so the others get their turn.
    if (std::count(subscribers_.begin(), subscribers_.end(), last) >= entries) {
      for (size_t i = subscribers_.size(); i-- > 0;)
        if (subscribers_[i] == last) removeEntry(i);
    }
  }
}
