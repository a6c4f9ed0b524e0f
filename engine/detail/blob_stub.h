#pragma once
// Temporary stand-in for the blob value type until the shared one lands; same operations.
// Remove when core/blob.h is available.

#include <cstdint>
#include <cstring>
#include <memory>

class MpBlob {
 public:
  MpBlob() = default;
  MpBlob(const MpBlob& other) { setData(other.size_, other.data_.get()); }
  MpBlob& operator=(const MpBlob& other) {
    if (this != &other) setData(other.size_, other.data_.get());
    return *this;
  }
  void setData(int32_t size, const void* bytes) {
    if (size < 0) size = 0;
    if (size != size_) {
      data_.reset(size > 0 ? new uint8_t[size] : nullptr);
      size_ = size;
    }
    if (size > 0 && bytes) std::memcpy(data_.get(), bytes, size);
  }
  int32_t getSize() const { return size_; }
  const uint8_t* getData() const { return data_.get(); }

 private:
  int32_t size_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};
