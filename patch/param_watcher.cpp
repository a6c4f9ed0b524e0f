#include "patch/param_watcher.h"

void ParamWatcher::watch(generic_parameter* object) {
  watched_ = object;
  if (!object) return;
  object->subscribe(&helper_);
  onValueChanged();
}

void ParamWatcher::ParamWatcherHelper::onNotify(Notifier* source, int32_t code, intptr_t) {
  switch (code) {
    case Notifier::kDestroying:
      if (owner_->watched_ && static_cast<Notifier*>(owner_->watched_) == source)
        owner_->watch(nullptr);
      // Every subscription to the source goes: it is never called again.
      while (source->isSubscribed(this)) source->unsubscribe(this);
      break;
    case generic_parameter::kValueChanged: owner_->onValueChanged(); break;
    case generic_parameter::kAppearanceChanged: owner_->onAppearanceChanged(); break;
    case generic_parameter::kWritabilityChanged: owner_->onWritabilityChanged(); break;
    default: break;
  }
}
