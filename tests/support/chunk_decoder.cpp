/*
 * Decodes a chunk in one forward pass: decode_chunk walks the tag, handles and program names, then
 * one block per handle, in that fixed order because nothing in the layout allows seeking. Bytes
 * are consumed through Reader::take, which checks what is left before moving on. Malformed input
 * throws, and decode_chunk turns the exception into false and a message, leaving in its output
 * whatever was decoded before the error.
 */
#include "tests/support/chunk_decoder.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tw_test {

namespace {

constexpr int32_t kTag = 852174;

// Keeps a reference, so the bytes must outlive it. at_ never passes the end, which keeps left()
// from wrapping.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& bytes) : b_(bytes) {}
  uint64_t left() const { return b_.size() - at_; }
  size_t at() const { return at_; }
  std::vector<uint8_t> take(uint64_t n) {
    // Comparing with left() rather than adding n to at_ avoids overflow on a huge length.
    if (n > left()) throw std::runtime_error("ends early");
    std::vector<uint8_t> out(b_.begin() + static_cast<std::ptrdiff_t>(at_),
                             b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += static_cast<size_t>(n);
    return out;
  }
  uint64_t le(int n) {
    const std::vector<uint8_t> v = take(static_cast<uint64_t>(n));
    uint64_t x = 0;
    // The lowest byte comes first, whatever the machine's order: 2C 01 gives 0x012C = 300.
    for (int i = n - 1; i >= 0; --i) x = (x << 8) | v[static_cast<size_t>(i)];
    return x;
  }
  int32_t i32() { return static_cast<int32_t>(static_cast<uint32_t>(le(4))); }
  // Refusing negatives here lets callers cast the result to unsigned.
  int32_t count(const char* what) {
    const int32_t n = i32();
    if (n < 0) throw std::runtime_error(std::string("negative ") + what);
    return n;
  }
  uint64_t length() {
    uint64_t n = le(1);
    if (n < 0xFF) return n;
    n = le(2);
    if (n < 0xFFFF) return n;
    return le(4);
  }
  std::u16string string() {
    uint64_t n = le(1);
    bool wide = false;
    if (n == 0xFF) {
      n = le(2);
      // After 255, 0xFFFE is a marker and not a length: FF FE FF 02 announces two UTF-16 units, so
      // four bytes follow.
      if (n == 0xFFFE) {
        wide = true;
        n = length();
      } else if (n == 0xFFFF) {
        n = le(4);
      }
    }
    std::u16string s;
    const std::vector<uint8_t> units = take(wide ? 2 * n : n);
    // Narrow bytes widen one to one with no code page: E9 becomes U+00E9.
    for (size_t i = 0; i < units.size(); i += wide ? 2 : 1)
      s.push_back(wide ? static_cast<char16_t>(units[i] | units[i + 1] << 8) : units[i]);
    return s;
  }

 private:
  const std::vector<uint8_t>& b_;
  size_t at_ = 0;
};

// Text comes back as UTF-16 units in the machine's byte order, however it was stored; other types
// keep their stored bytes. An unknown type must throw, since its size, and so the next block's
// start, cannot be known.
std::vector<uint8_t> value(Reader& r, int32_t type) {
  switch (type) {
    case 0:
    case 6:
    case 8: return r.take(4);
    case 4: return r.take(1);
    case 1: {
      const std::u16string s = r.string();
      std::vector<uint8_t> out(2 * s.size());
      if (!s.empty()) std::memcpy(out.data(), s.data(), out.size());
      return out;
    }
    case 10: return r.take(static_cast<uint64_t>(r.count("blob size")));
    default: throw std::runtime_error("unknown type id " + std::to_string(type));
  }
}

}  // namespace

float DecodedBlock::firstFloat() const {
  // Only the size is tested, so the caller must know that the block holds floats; an int's four
  // bytes would pass too.
  if (values.empty() || values[0].size() != 4) return std::nanf("");
  float f = 0.0f;
  std::memcpy(&f, values[0].data(), 4);
  return f;
}

const DecodedBlock* DecodedChunk::block(int32_t handle) const {
  // With duplicate handles the first block wins.
  for (const DecodedBlock& b : blocks)
    if (b.handle == handle) return &b;
  return nullptr;
}

bool decode_chunk(const std::vector<uint8_t>& bytes, DecodedChunk& out, std::string* error) {
  out = DecodedChunk{};
  try {
    Reader r(bytes);
    if (r.i32() != kTag) throw std::runtime_error("not the current format's tag");
    const int32_t count = r.count("parameter count");
    // Each handle takes four bytes, so a count the chunk cannot hold is refused before resize
    // allocates for it.
    if (static_cast<uint64_t>(count) > r.left() / 4) throw std::runtime_error("too many handles");
    out.blocks.resize(static_cast<size_t>(count));
    for (DecodedBlock& b : out.blocks) b.handle = r.i32();
    const int32_t programs = r.count("program count");
    if (static_cast<uint64_t>(programs) > r.left()) throw std::runtime_error("too many programs");
    for (int32_t p = 0; p < programs; ++p) out.names.push_back(r.string());
    for (DecodedBlock& b : out.blocks) {
      b.at = r.at();
      b.type = r.i32();
      const int32_t n = r.count("value count");
      // A value takes at least one byte, even empty text with its length byte, so this bound never
      // refuses a valid count.
      if (static_cast<uint64_t>(n) > r.left()) throw std::runtime_error("too many values");
      for (int32_t i = 0; i < n; ++i) b.values.push_back(value(r, b.type));
      b.automation = r.i32();
      b.sysexAt = r.at();
      b.sysex = r.string();
      b.end = r.at();
    }
    // Bytes after this point are not an error; the caller can compare end with the chunk's size.
    out.end = r.at();
    return true;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace tw_test
