/*
 * Keeps a map from handle to object in which the first object to register a number keeps it.
 * Adding tries the object's own handle first and draws a random one only when that fails. The map
 * holds plain pointers, so an entry must be gone before its deleted object could be looked up.
 */
#include "core/handle_registry.h"

#include <cstdlib>

HandleRegistry::HandleRegistry()
    : HandleRegistry([] { return static_cast<int32_t>(std::rand()); }) {}

HandleRegistry::HandleRegistry(RandomSource random) : random_(std::move(random)) {}

int32_t HandleRegistry::newHandle() {
  for (;;) {
    // The mask clears the sign bit: a drawn -1 becomes 2147483647, so reserved negative handles
    // cannot come out.
    const int32_t h = random_() & 0x7FFFFFFF;
    if (map_.find(h) == map_.end()) return h;
  }
}

void HandleRegistry::add(UniqueSnowflake* object) {
  for (;;) {
    const int32_t h = object->getHandle();
    if (h >= 0) {
      // emplace leaves an existing entry alone, so adding the same object twice changes nothing.
      auto [it, inserted] = map_.emplace(h, object);
      if (inserted || it->second == object) return;
    }
    object->setHandle(newHandle());
  }
}

void HandleRegistry::addWithNewHandle(UniqueSnowflake* object) {
  object->setHandle(newHandle());
  add(object);
}

void HandleRegistry::remove(UniqueSnowflake* object) {
  const int32_t h = object->getHandle();
  if (h < 0) return;
  // Only this object's own entry goes: an unregistered object whose stored number another
  // object holds must not take that object's registration with it.
  auto it = map_.find(h);
  if (it != map_.end() && it->second == object) map_.erase(it);
  object->setHandle(UniqueSnowflake::kRemoved);
}

void HandleRegistry::erase(int32_t handle) { map_.erase(handle); }

UniqueSnowflake* HandleRegistry::find(int32_t handle) const {
  auto it = map_.find(handle);
  return it == map_.end() ? nullptr : it->second;
}

bool HandleRegistry::isTakenByOther(const UniqueSnowflake* object) const {
  auto it = map_.find(object->getHandle());
  return it != map_.end() && it->second != object;
}
