/*
 * Keeps an owned byte array whose capacity may exceed its size, so repeated assignments of similar
 * length need no allocation. Both copy operations go through setData, while moves hand the array
 * itself over. Comparison looks at the size first, then the bytes, and ignores spare capacity.
 */
#include "core/blob.h"

#include <cstring>
#include <utility>

MpBlob::MpBlob(const MpBlob& other) { setData(other.size_, other.data_.get()); }

MpBlob& MpBlob::operator=(const MpBlob& other) {
  if (this != &other) setData(other.size_, other.data_.get());
  return *this;
}

// The source's capacity is zeroed along with its size because its array is gone; a leftover
// capacity would let a later setData write through a null pointer.
MpBlob::MpBlob(MpBlob&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      data_(std::move(other.data_)) {}

MpBlob& MpBlob::operator=(MpBlob&& other) noexcept {
  if (this != &other) {
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    data_ = std::move(other.data_);
  }
  return *this;
}

void MpBlob::reserve(int32_t capacity) {
  if (capacity <= capacity_) return;
  auto fresh = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
  if (size_ > 0) std::memcpy(fresh.get(), data_.get(), static_cast<size_t>(size_));
  data_ = std::move(fresh);
  capacity_ = capacity;
}

void MpBlob::setData(int32_t size, const void* data) {
  if (size <= 0) {
    size_ = 0;
    return;
  }
  const auto n = static_cast<size_t>(size);
  if (size > capacity_) {
    // Allocate before freeing: `data` may point into the old array.
    auto fresh = std::make_unique_for_overwrite<uint8_t[]>(n);
    if (data) {
      std::memcpy(fresh.get(), data, n);
    } else {
      std::memset(fresh.get(), 0, n);
    }
    data_ = std::move(fresh);
    size_ = capacity_ = size;
    return;
  }
  if (data) {
    // memmove, because `data` may overlap the array being written, which memcpy does not allow.
    std::memmove(data_.get(), data, n);
  } else {
    std::memset(data_.get(), 0, n);
  }
  size_ = size;
}

bool MpBlob::differs(const MpBlob& other) const { return !equals(other.data_.get(), other.size_); }

bool MpBlob::equals(const void* data, int32_t size) const {
  // A negative size counts as empty, as in setData: equals(nullptr, -1) is true for an empty blob.
  const int32_t n = size < 0 ? 0 : size;
  if (n != size_) return false;
  if (n == 0) return true;
  return data && std::memcmp(data_.get(), data, static_cast<size_t>(size)) == 0;
}

int32_t guid_compare(const MpGuid& a, const MpGuid& b) {
  if (a.data1 != b.data1) return a.data1 < b.data1 ? -1 : 1;
  if (a.data2 != b.data2) return a.data2 < b.data2 ? -1 : 1;
  if (a.data3 != b.data3) return a.data3 < b.data3 ? -1 : 1;
  for (int i = 0; i < 8; ++i) {
    if (a.data4[i] != b.data4[i]) return a.data4[i] < b.data4[i] ? -1 : 1;
  }
  return 0;
}
