#pragma once
// ParamWatcher: how a panel control follows one parameter object (a generic_parameter). Its
// helper subscribes to the watched object and turns the notifications into calls of the
// watcher's own operations, which the control overrides: 31 value changed, 37 appearance
// changed, 38 writability changed, 8 the object is going away (the watcher then watches nothing
// and never touches that object again).
//
// GUI thread only.

#include <cstdint>

#include "core/generic_parameter.h"
#include "core/notifier.h"

class ParamWatcher {
 public:
  ParamWatcher() : helper_(this) {}
  ParamWatcher(const ParamWatcher&) = delete;
  ParamWatcher& operator=(const ParamWatcher&) = delete;
  // The helper leaves every object it is still subscribed to.
  virtual ~ParamWatcher() = default;

  // How the control shows the watched value (now in watched()).
  virtual void onValueChanged() = 0;
  virtual void onAppearanceChanged() {}
  virtual void onWritabilityChanged() {}
  // Watches the object: subscribes to it (an object watched before stays subscribed until it
  // goes away) and shows its value at once. Null watches nothing.
  virtual void watch(generic_parameter* object);

  generic_parameter* watched() const { return watched_; }

 private:
  class ParamWatcherHelper final : public Notifiable {
   public:
    explicit ParamWatcherHelper(ParamWatcher* owner) : owner_(owner) {}
    void onNotify(Notifier* source, int32_t code, intptr_t data) override;

   private:
    ParamWatcher* owner_;
  };

  generic_parameter* watched_ = nullptr;
  ParamWatcherHelper helper_;
};
