/*
 * Keeps parameter values as raw bytes, one per slot, in two forms: a separate byte vector per slot
 * for values of varying length, and one flat buffer for scalars. The flags live in the base class,
 * so both resize methods call the base's first to keep flags and values equal in number. A writer
 * that must not allocate uses valueInRoom while the value fits the slot's capacity, and otherwise
 * brings in larger memory with exchange.
 */
#include "patch/patch_storage.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
// Negative counts and sizes become zero here, since a cast to size_t would turn them into huge
// numbers.
int32_t non_negative(int32_t n) { return n < 0 ? 0 : n; }
}  // namespace

PatchStorageBase::PatchStorageBase(int32_t count)
    : flags_(static_cast<size_t>(non_negative(count))) {}

void PatchStorageBase::resize(int32_t count) {
  flags_.resize(static_cast<size_t>(non_negative(count)), false);
}

void PatchStorageBase::setFlag(int32_t slot, bool on) {
  if (slot >= 0 && static_cast<size_t>(slot) < flags_.size())
    flags_[static_cast<size_t>(slot)] = on;
}

// A slot that does not exist reads as a clear flag.
bool PatchStorageBase::getFlag(int32_t slot) const {
  return slot >= 0 && static_cast<size_t>(slot) < flags_.size() &&
         flags_[static_cast<size_t>(slot)];
}

// ---- variable size ----

PatchStorageVariableSize::PatchStorageVariableSize(int32_t count)
    : PatchStorageBase(count), entries_(static_cast<size_t>(non_negative(count))) {}

bool PatchStorageVariableSize::set(const void* bytes, int32_t size, int32_t slot) {
  const size_t n = static_cast<size_t>(non_negative(size));
  if (!inRange(slot) || (n > 0 && !bytes)) return false;
  Entry& e = entries_[static_cast<size_t>(slot)];
  const auto* b = static_cast<const uint8_t*>(bytes);
  // Compared before the old bytes are overwritten. The first set of a slot is a change even when
  // the value is empty; setting the same bytes again is not.
  const bool changed =
      !e.present || e.bytes.size() != n || (n > 0 && std::memcmp(e.bytes.data(), b, n) != 0);
  if (n > 0) {
    e.bytes.assign(b, b + n);
  } else {
    // Clearing keeps the capacity: a slot emptied after holding 40 bytes can take 40 again without
    // allocating.
    e.bytes.clear();
  }
  e.present = true;
  return changed;
}

int32_t PatchStorageVariableSize::size(int32_t slot) const {
  return inRange(slot) ? static_cast<int32_t>(entries_[static_cast<size_t>(slot)].bytes.size()) : 0;
}

const uint8_t* PatchStorageVariableSize::data(int32_t slot) const {
  if (!inRange(slot)) return nullptr;
  const Entry& e = entries_[static_cast<size_t>(slot)];
  // An empty value that was set may also give null here, so the length must come from size().
  return e.present ? e.bytes.data() : nullptr;
}

void PatchStorageVariableSize::resize(int32_t count) {
  count = non_negative(count);
  // An unchanged count has to stop here, because the growing path would overwrite every slot with
  // slot 0.
  if (count == this->count()) return;
  const int32_t old = this->count();
  PatchStorageBase::resize(count);
  if (count < old) {
    entries_.resize(static_cast<size_t>(count));
    return;
  }
  // Taken as a copy because assign replaces the element it comes from. Slots A, B grown to 4
  // become A, A, A, A; growing from no slots gives slots that are not present.
  const Entry first = entries_.empty() ? Entry{} : entries_.front();
  entries_.assign(static_cast<size_t>(count), first);
}

int32_t PatchStorageVariableSize::capacity(int32_t slot) const {
  if (!inRange(slot)) return 0;
  const size_t room = entries_[static_cast<size_t>(slot)].bytes.capacity();
  return room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
}

uint8_t* PatchStorageVariableSize::valueInRoom(int32_t slot, int32_t size) {
  if (!inRange(slot) || size < 0) return nullptr;
  Entry& e = entries_[static_cast<size_t>(slot)];
  if (static_cast<size_t>(size) > e.bytes.capacity()) return nullptr;
  e.bytes.resize(static_cast<size_t>(size));  // within the capacity: no allocation
  e.present = true;
  return e.bytes.data();
}

// Only the bytes change hands. The present mark stays, so data() of a slot never set remains null
// until set or valueInRoom marks it.
void PatchStorageVariableSize::exchange(int32_t slot, std::vector<uint8_t>& bytes) {
  if (inRange(slot)) entries_[static_cast<size_t>(slot)].bytes.swap(bytes);
}

// ---- fixed size ----

PatchStorageFixedSize::PatchStorageFixedSize(int32_t count, int32_t elementSize)
    : PatchStorageBase(count),
      elementSize_(non_negative(elementSize)),
      count_(non_negative(count)),
      buffer_(static_cast<size_t>(count_) * static_cast<size_t>(elementSize_), 0) {}

// Extra bytes are ignored: with 4-byte elements a size of 8 stores the first four, while a size of
// 3 is refused.
bool PatchStorageFixedSize::set(const void* bytes, int32_t size, int32_t slot) {
  if (!inRange(slot) || !bytes || size < elementSize_) return false;
  uint8_t* at = buffer_.data() + static_cast<size_t>(slot) * static_cast<size_t>(elementSize_);
  const size_t n = static_cast<size_t>(elementSize_);
  const bool changed = n > 0 && std::memcmp(at, bytes, n) != 0;
  if (n > 0) std::memcpy(at, bytes, n);
  return changed;
}

const uint8_t* PatchStorageFixedSize::data(int32_t slot) const {
  if (!inRange(slot)) return nullptr;
  return buffer_.data() + static_cast<size_t>(slot) * static_cast<size_t>(elementSize_);
}

void PatchStorageFixedSize::resize(int32_t count) {
  count = non_negative(count);
  if (count == count_) return;
  PatchStorageBase::resize(count);
  const size_t element = static_cast<size_t>(elementSize_);
  if (count < count_) {
    buffer_.resize(static_cast<size_t>(count) * element);
  } else {
    std::vector<uint8_t> grown(static_cast<size_t>(count) * element, 0);
    // With no old slot 0 to copy, the new slots stay zero. Otherwise, with 4-byte elements and 3
    // new slots, slot 0 is written at offsets 0, 4 and 8.
    if (count_ > 0) {
      for (int32_t i = 0; i < count; ++i) {
        std::memcpy(grown.data() + static_cast<size_t>(i) * element, buffer_.data(), element);
      }
    }
    buffer_.swap(grown);
  }
  // Updated last, since the branches above need the old count.
  count_ = count;
}
