#include "core/persistence.h"

namespace {

// The factory of one TW_PERSISTENT_TYPE row.
class LinkedFactory final : public PersistanceRegister_base {
 public:
  explicit LinkedFactory(const tw_detail::PersistentTypeEntry& row) : row_(row) {}
  std::unique_ptr<persistent_object> create() const override { return row_.create(); }
  PersistentTypeId typeId() const override { return row_.id; }

 private:
  const tw_detail::PersistentTypeEntry& row_;
};

}  // namespace

// The registry's marker row: the section exists in every image that links this file, so its
// bounds are always defined. The linker makes them; hidden, so each image reads its own rows.
[[gnu::section("tw_persistent_types"),
  gnu::used]] static constinit const tw_detail::PersistentTypeEntry tw_persistent_type_marker = {
    0, nullptr};
extern "C" {
extern const tw_detail::PersistentTypeEntry __start_tw_persistent_types[]
    __attribute__((visibility("hidden")));
extern const tw_detail::PersistentTypeEntry __stop_tw_persistent_types[]
    __attribute__((visibility("hidden")));
}

PersistenceRegistry::PersistenceRegistry(LinkedTypes) {
  for (const auto* row = __start_tw_persistent_types; row != __stop_tw_persistent_types; ++row)
    if (row->create) add(row->id, std::make_unique<LinkedFactory>(*row));
}

PersistenceRegistry& PersistenceRegistry::instance() {
  static PersistenceRegistry registry{LinkedTypes{}};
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
