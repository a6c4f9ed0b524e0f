#pragma once
// Persistent types: documents, chunks and the audio-side patch manager name a parameter class by
// a small number (its persistent type id) and get back a fresh, default-constructed object of
// that class from the registry, which then reads its own fields.
//
// The process-wide registry holds the classes of the TW_PERSISTENT_TYPE rows of every linked
// source file. Those rows are constants the linker gathers; loading the library runs no code for
// them, and the registry files them when it is first asked for (instance()).
//
// Threads: instance() may be first called from any thread (a function-local static); afterwards the
// registry is only read, from the GUI thread and from the thread that resumes audio. It takes no
// locks, so adding while another thread creates is not allowed.

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>

using PersistentTypeId = int32_t;

// Common root of every class the registry can create; callers cast to the family they expect
// (see PersistenceRegistry::create_as).
class persistent_object {
 public:
  virtual ~persistent_object() = default;
};

// Factory of one persistent class.
class PersistanceRegister_base {
 public:
  virtual ~PersistanceRegister_base() = default;
  // A new default-constructed object (no owner, no pin description), owned by the caller.
  virtual std::unique_ptr<persistent_object> create() const = 0;
  virtual PersistentTypeId typeId() const = 0;
};

template <class T, PersistentTypeId Id>
class PersistanceRegister final : public PersistanceRegister_base {
  static_assert(std::is_base_of_v<persistent_object, T>);

 public:
  static constexpr PersistentTypeId type_id = Id;
  std::unique_ptr<persistent_object> create() const override { return std::make_unique<T>(); }
  PersistentTypeId typeId() const override { return Id; }
};

class PersistenceRegistry {
 public:
  // The process-wide registry, created on first use with the TW_PERSISTENT_TYPE rows of the image
  // (a row whose id is taken by a row linked before it is left out, as add would).
  static PersistenceRegistry& instance();

  // A private registry (tests); the process uses instance().
  PersistenceRegistry() = default;
  PersistenceRegistry(const PersistenceRegistry&) = delete;
  PersistenceRegistry& operator=(const PersistenceRegistry&) = delete;

  // Takes ownership of the factory and files it under `id`. When the id is already present
  // nothing changes (the first registration stays, the new factory is destroyed) and the
  // answer is false.
  bool add(PersistentTypeId id, std::unique_ptr<PersistanceRegister_base> factory);

  // A new object of the class registered under `id`, or null when the id is not registered.
  std::unique_ptr<persistent_object> create(PersistentTypeId id) const;

  // The same, as the family T; null when the id is unknown or its class is not a T (a stream
  // that names a class of the wrong family is as damaged as one naming an unknown id).
  template <class T>
  std::unique_ptr<T> create_as(PersistentTypeId id) const {
    std::unique_ptr<persistent_object> ob = create(id);
    if (auto* typed = dynamic_cast<T*>(ob.get())) {
      ob.release();
      return std::unique_ptr<T>(typed);
    }
    return nullptr;
  }

  bool contains(PersistentTypeId id) const { return factories_.count(id) != 0; }

  // Deletes every factory (when the library unloads).
  void clear() { factories_.clear(); }

 private:
  struct LinkedTypes {};
  explicit PersistenceRegistry(LinkedTypes);

  std::map<PersistentTypeId, std::unique_ptr<PersistanceRegister_base>> factories_;
};

// Registers class T under Id in `registry` at run time.
template <class T, PersistentTypeId Id>
bool register_persistent_type(PersistenceRegistry& registry = PersistenceRegistry::instance()) {
  return registry.add(Id, std::make_unique<PersistanceRegister<T, Id>>());
}

namespace tw_detail {

template <class T>
std::unique_ptr<persistent_object> create_persistent() {
  static_assert(std::is_base_of_v<persistent_object, T>);
  return std::make_unique<T>();
}

// One row of the process-wide type table: a constant in the section tw_persistent_types, which the
// linker gathers into one array per image (bounded by __start_ / __stop_ symbols). 16 bytes and
// 16-aligned, so the rows lie end to end whatever alignment the compiler gives them; a section
// named like an identifier gets no sanitizer redzones either.
struct alignas(16) PersistentTypeEntry {
  PersistentTypeId id;
  std::unique_ptr<persistent_object> (*create)();
};
static_assert(sizeof(PersistentTypeEntry) == 16);

}  // namespace tw_detail

// Files class T under Id (a number literal) in the process-wide registry: one row of the type
// table, at namespace scope in one source file.
#define TW_PERSISTENT_TYPE(T, Id)                                                                 \
  [[gnu::section("tw_persistent_types"),                                                          \
    gnu::used]] static constinit const ::tw_detail::PersistentTypeEntry tw_persistent_type_##Id = \
      {Id, &::tw_detail::create_persistent<T>};
