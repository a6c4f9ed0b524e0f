#include "core/persistence.h"

PersistenceRegistry& PersistenceRegistry::instance() {
  static PersistenceRegistry registry;
  return registry;
}

bool PersistenceRegistry::add(PersistentTypeId id,
                              std::unique_ptr<PersistanceRegister_base> factory) {
  if (!factory) return false;
  return factories_.try_emplace(id, std::move(factory)).second;
}

std::unique_ptr<persistent_object> PersistenceRegistry::create(PersistentTypeId id) const {
  const auto it = factories_.find(id);
  if (it == factories_.end()) return nullptr;
  return it->second->create();
}
