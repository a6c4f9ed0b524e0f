/*
 * Turns the linked rows of persistent types into factories and creates objects from them by id.
 * The first call of instance() wraps each row in a LinkedFactory and files it through add; create
 * then looks the id up and calls the row's function.
 */
#include "core/persistence.h"

#include "platform/linked_rows.h"

namespace {

// The factory of one TW_PERSISTENT_TYPE row.
class LinkedFactory final : public PersistanceRegister_base {
 public:
  explicit LinkedFactory(const tw_detail::PersistentTypeEntry& row) : row_(row) {}
  std::unique_ptr<persistent_object> create() const override { return row_.create(); }
  PersistentTypeId typeId() const override { return row_.id; }

 private:
  // A reference suffices because the rows are constants that last as long as the image.
  const tw_detail::PersistentTypeEntry& row_;
};

}  // namespace

TW_LINKED_ROWS(tw_detail::PersistentTypeEntry, tw_persistent_types, linked_types)

PersistenceRegistry::PersistenceRegistry(LinkedTypes) {
  for (const tw_detail::PersistentTypeEntry& row : linked_types())
    add(row.id, std::make_unique<LinkedFactory>(row));
}

PersistenceRegistry& PersistenceRegistry::instance() {
  static PersistenceRegistry registry{LinkedTypes{}};
  return registry;
}

bool PersistenceRegistry::add(PersistentTypeId id,
                              std::unique_ptr<PersistanceRegister_base> factory) {
  // Refusing null here lets create call the stored factory without a check.
  if (!factory) return false;
  return factories_.try_emplace(id, std::move(factory)).second;
}

std::unique_ptr<persistent_object> PersistenceRegistry::create(PersistentTypeId id) const {
  const auto it = factories_.find(id);
  if (it == factories_.end()) return nullptr;
  return it->second->create();
}
