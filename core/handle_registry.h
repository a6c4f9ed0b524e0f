#pragma once
// Message handles: every object that receives queue messages, or whose audio-side twin must be
// addressable, carries a 32-bit handle and is entered in its document's handle registry.
// GUI thread only.

#include <cstdint>
#include <functional>
#include <map>

class my_input_stream;

class UniqueSnowflake {
 public:
  static constexpr int32_t kNeverRegistered = -1;
  static constexpr int32_t kRemoved = -2;

  virtual ~UniqueSnowflake() = default;
  int32_t getHandle() const { return handle_; }
  // Sets the handle without touching any registry (archive readers, before registration).
  void setHandle(int32_t handle) { handle_ = handle; }

 private:
  int32_t handle_ = kNeverRegistered;
};

// An object addressed by queue messages; the base ignores every message.
class ui_msg_target : public UniqueSnowflake {
 public:
  virtual void onUiMessage(int32_t messageId, my_input_stream& payload) {}
};

// Ordered map from handle to object (not owned). One per document.
class HandleRegistry {
 public:
  // Handle -4 addresses the application itself on the GUI side; it is never a key.
  static constexpr int32_t kApplicationHandle = -4;

  // Draws non-negative candidates; the C library's rand() unless given another source.
  using RandomSource = std::function<int32_t()>;
  HandleRegistry();
  explicit HandleRegistry(RandomSource random);

  // Draws until the value (masked to 31 bits) is not a key. The map is not changed.
  int32_t newHandle();
  // Enters the object under its handle. A handle held by another object, or a negative one
  // (never a key), gives the object a newly drawn handle: the first claimant keeps a number.
  void add(UniqueSnowflake* object);
  void addWithNewHandle(UniqueSnowflake* object);
  // Erases the object's own entry and marks it removed (-2); nothing for a negative handle.
  void remove(UniqueSnowflake* object);
  // Erases the entry with that key, touching no object (used after the object was deleted).
  void erase(int32_t handle);
  UniqueSnowflake* find(int32_t handle) const;
  UniqueSnowflake* get(int32_t handle) const { return find(handle); }
  // The object's handle is a key that maps to a different object.
  bool isTakenByOther(const UniqueSnowflake* object) const;

  size_t size() const { return map_.size(); }

 private:
  RandomSource random_;
  std::map<int32_t, UniqueSnowflake*> map_;
};
