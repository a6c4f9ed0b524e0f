#pragma once
// Observer pair behind document and panel notifications: a Notifier calls onNotify on its
// subscribers with an integer code and a pointer-sized datum. Each subscription is one entry
// on both sides; the same pair may be subscribed more than once. GUI thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/notification_codes.h"

class Notifier;

class Notifiable {
 public:
  Notifiable() = default;
  Notifiable(const Notifiable&) = delete;
  Notifiable& operator=(const Notifiable&) = delete;
  // Leaves every source, last subscription first.
  virtual ~Notifiable();
  virtual void onNotify(Notifier* source, int32_t code, intptr_t data) = 0;

  const std::vector<Notifier*>& sources() const { return sources_; }

 private:
  friend class Notifier;
  std::vector<Notifier*> sources_;
};

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  // Sends DN_DESTROYING until no subscriber is left.
  virtual ~Notifier();

  void subscribe(Notifiable* n);
  // Removes the first subscription of n (and one entry of this notifier from n's sources).
  void unsubscribe(Notifiable* n);
  // Calls each subscriber in subscription order over a copy of the list taken at the start,
  // skipping one that is no longer subscribed when its turn comes.
  void notify(int32_t code, intptr_t data = 0);
  // Calls the last subscriber with (code, null) until none is left. A subscriber that does
  // not unsubscribe when called is unsubscribed for it, and the pass gives up after a bound
  // of calls, unsubscribing whoever is left: the pass always ends and no subscriber keeps a
  // pointer to this notifier.
  void notifyUntilEmpty(int32_t code);

  const std::vector<Notifiable*>& subscribers() const { return subscribers_; }
  bool isSubscribed(const Notifiable* n) const;

 private:
  friend class Notifiable;
  void removeEntry(size_t index);
  std::vector<Notifiable*> subscribers_;
};

// Receives idle time on the GUI thread until it answers false.
class IdleClient {
 public:
  virtual ~IdleClient() = default;
  virtual bool onIdle() { return false; }
};
