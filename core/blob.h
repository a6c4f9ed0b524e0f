#pragma once
// MpBlob: the value of blob parameters, pins and messages: a byte count and the bytes, owned.
// Stored forms carry the size as int32 followed by exactly that many bytes.
// MpGuid: a 16-byte interface identifier of version-3 module interfaces.
// Plain values: no locks; a blob may be used by one thread at a time.

#include <cstdint>
#include <memory>

class MpBlob {
 public:
  MpBlob() = default;
  // A blob holding a copy of `size` bytes (zeros when `data` is null).
  MpBlob(int32_t size, const void* data) { setData(size, data); }
  MpBlob(const MpBlob& other);
  MpBlob& operator=(const MpBlob& other);
  MpBlob(MpBlob&& other) noexcept;
  MpBlob& operator=(MpBlob&& other) noexcept;
  ~MpBlob() = default;

  // Replaces the contents with a copy of `size` bytes. The array is reused while the size fits
  // its capacity and reallocated otherwise; `data` may point into this blob's own bytes. A size
  // of 0 or below leaves an empty blob (the array is kept); null `data` with a size above 0
  // gives zeros.
  void setData(int32_t size, const void* data);
  // Room for `capacity` bytes, so that setData up to that size does not allocate.
  void reserve(int32_t capacity);
  int32_t capacity() const { return capacity_; }

  int32_t getSize() const { return size_; }
  // Null for an empty blob.
  const uint8_t* getData() const { return size_ > 0 ? data_.get() : nullptr; }
  uint8_t* getData() { return size_ > 0 ? data_.get() : nullptr; }

  // True when the sizes differ or any byte differs; two empty blobs do not differ.
  bool differs(const MpBlob& other) const;
  bool equals(const MpBlob& other) const { return !differs(other); }
  bool equals(const void* data, int32_t size) const;

  friend bool operator==(const MpBlob& a, const MpBlob& b) { return a.equals(b); }

 private:
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  std::unique_ptr<uint8_t[]> data_;
};

struct MpGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(MpGuid) == 16);

// Three-way comparison: the 32-bit field, the two 16-bit fields, then the last eight bytes one
// by one; the first difference decides (negative, positive), 0 when equal.
int32_t guid_compare(const MpGuid& a, const MpGuid& b);
inline bool guid_equal(const MpGuid& a, const MpGuid& b) { return guid_compare(a, b) == 0; }
