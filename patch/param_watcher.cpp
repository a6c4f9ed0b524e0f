/*
 * Ties a watcher to one object and turns its notifications into the watcher's virtual calls;
 * watched_ is set before the first onValueChanged, which may read it.
 */
#include "patch/param_watcher.h"

void ParamWatcher::watch(generic_parameter* object) {
  watched_ = object;
  if (!object) return;
  object->subscribe(&helper_);
  onValueChanged();
}

void ParamWatcher::ParamWatcherHelper::onNotify(Notifier* source, int32_t code, intptr_t) {
  switch (code) {
    case DN_DESTROYING:
      // An object watched earlier stays subscribed, so its end must not clear the current watch.
      if (owner_->watched_ && static_cast<Notifier*>(owner_->watched_) == source)
        owner_->watch(nullptr);
      // Every subscription to the source goes: it is never called again.
      while (source->isSubscribed(this)) source->unsubscribe(this);
      break;
    case DN_VALUE_CHANGED: owner_->onValueChanged(); break;
    case DN_APPEARANCE_CHANGED: owner_->onAppearanceChanged(); break;
    case DN_WRITABILITY_CHANGED: owner_->onWritabilityChanged(); break;
    default: break;
  }
}
