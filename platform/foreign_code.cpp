/*
 * Tells the process-wide observer when a stretch of foreign code begins and ends; a Scope keeps
 * the pointer it loaded, so both calls reach the same observer.
 */
#include "platform/foreign_code.h"

#include <atomic>

namespace foreign_code {

namespace {
std::atomic<Observer*> g_observer{nullptr};
}  // namespace

void set_observer(Observer* observer) { g_observer.store(observer, std::memory_order_release); }

Scope::Scope(Kind kind, std::string_view path, std::string_view step) noexcept
    : observer_(g_observer.load(std::memory_order_relaxed)) {
  if (observer_) observer_->entered(kind, path, step);
}

Scope::~Scope() {
  if (observer_) observer_->left();
}

}  // namespace foreign_code
