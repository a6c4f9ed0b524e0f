#pragma once
// Patch storage: the values of one parameter for one voice, one slot per program (or a single
// slot when the parameter ignores program changes). Values are opaque bytes: scalars (bool,
// int32, float) in fixed-size storage, texts and blobs in variable-size storage.
//
// Every access is bounds-checked: a slot outside 0..count-1 is never read or written (set
// answers false and data null; a variable-size slot out of range has size 0).
//
// A storage belongs to one side: the panel-side parameter's storages are used on the GUI thread,
// its audio-side twin's on the audio thread. No locks.

#include <cstdint>
#include <vector>

class PatchStorageBase {
 public:
  explicit PatchStorageBase(int32_t count);
  virtual ~PatchStorageBase() = default;
  PatchStorageBase(const PatchStorageBase&) = delete;
  PatchStorageBase& operator=(const PatchStorageBase&) = delete;

  // Stores a value; true when the stored value changed.
  virtual bool set(const void* bytes, int32_t size, int32_t slot) = 0;
  // Byte size of the slot's value.
  virtual int32_t size(int32_t slot) const = 0;
  // The slot's bytes, owned by the storage and valid until the next set or resize; null for a
  // slot out of range (and for a variable-size slot that holds no bytes).
  virtual const uint8_t* data(int32_t slot) const = 0;
  virtual int32_t count() const = 0;
  // Changes the number of slots. Growing fills every slot, the old ones included, with a copy of
  // slot 0; shrinking keeps the first slots. Flags of surviving slots keep their state, new flags
  // are clear.
  virtual void resize(int32_t count);

  // One flag per slot, meaningless to the storage (the audio-side parameter marks slots it has
  // still to report).
  void setFlag(int32_t slot, bool on);
  bool getFlag(int32_t slot) const;

 protected:
  bool inRange(int32_t slot) const { return slot >= 0 && slot < count(); }

 private:
  std::vector<bool> flags_;
};

// Texts (UTF-16 code units, no terminator) and blobs.
class PatchStorageVariableSize final : public PatchStorageBase {
 public:
  explicit PatchStorageVariableSize(int32_t count);

  // True when the slot held no bytes before, or the size or any byte differs.
  bool set(const void* bytes, int32_t size, int32_t slot) override;
  int32_t size(int32_t slot) const override;
  const uint8_t* data(int32_t slot) const override;
  int32_t count() const override { return static_cast<int32_t>(entries_.size()); }
  void resize(int32_t count) override;

  // The slot's room: the bytes its value may take without allocating (set keeps the room a
  // value fits in; 0 for a slot out of range).
  int32_t capacity(int32_t slot) const;
  // The slot's value made `size` bytes long within its room, for the caller to write into;
  // null, and the slot unchanged, when they do not fit (or the slot does not exist).
  uint8_t* valueInRoom(int32_t slot, int32_t size);
  // The slot's bytes and room are swapped with `bytes` (which then holds what the slot held).
  void exchange(int32_t slot, std::vector<uint8_t>& bytes);

 private:
  struct Entry {
    bool present = false;  // set at least once (an empty value is still a value)
    std::vector<uint8_t> bytes;
  };
  std::vector<Entry> entries_;
};

// Scalars in one contiguous buffer: slot i at i * elementSize. Set never allocates.
class PatchStorageFixedSize final : public PatchStorageBase {
 public:
  // A new buffer is zeroed (its owner fills every slot before reading it).
  PatchStorageFixedSize(int32_t count, int32_t elementSize);

  // Compares and copies exactly one element; a value shorter than an element changes nothing
  // and answers false (it would be read past its end).
  bool set(const void* bytes, int32_t size, int32_t slot) override;
  int32_t size(int32_t slot) const override { return elementSize_; }
  const uint8_t* data(int32_t slot) const override;
  int32_t count() const override { return count_; }
  void resize(int32_t count) override;

  int32_t elementSize() const { return elementSize_; }

 private:
  int32_t elementSize_;
  int32_t count_;
  std::vector<uint8_t> buffer_;
};
