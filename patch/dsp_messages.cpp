/*
 * Builds message payloads in memory and reads them back; a text travels as a count of 16-bit units
 * followed by the units themselves. The first read that does not fit makes all later ones fail
 * too, so a run of fields can be checked once at the end.
 */
#include "patch/dsp_messages.h"

#include <cstring>

void MessagePayload::write(const void* bytes, int32_t length) {
  if (length <= 0 || !bytes) return;
  const auto* b = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), b, b + length);
}

void MessagePayload::writeText(CStringView text) {
  writeInt(static_cast<int32_t>(text.size()));
  write(text.data(), static_cast<int32_t>(text.size() * sizeof(char16_t)));
}

// A read that does not fit consumes nothing and fills the destination with zeros.
bool PayloadReader::take(void* out, int32_t n) {
  if (failed_ || n < 0 || n > left_) {
    failed_ = true;
    if (out && n > 0) std::memset(out, 0, static_cast<size_t>(n));
    return false;
  }
  if (out && n > 0) std::memcpy(out, p_, static_cast<size_t>(n));
  p_ += n;
  left_ -= n;
  return true;
}

int32_t PayloadReader::readInt() {
  int32_t v = 0;
  take(&v, 4);
  return v;
}

float PayloadReader::readFloat() {
  float v = 0.0f;
  take(&v, 4);
  return v;
}

uint8_t PayloadReader::readByte() {
  uint8_t v = 0;
  take(&v, 1);
  return v;
}

std::vector<uint8_t> PayloadReader::readBytes(int32_t count) {
  if (failed_ || count < 0 || count > left_) {
    failed_ = true;
    return {};
  }
  std::vector<uint8_t> out(p_, p_ + count);
  take(nullptr, count);
  return out;
}

CString PayloadReader::readText() {
  const int32_t n = readInt();
  // Halving what is left, instead of doubling n, keeps a huge count from overflowing.
  if (failed_ || n < 0 || n > left_ / 2) {
    failed_ = true;
    return {};
  }
  CString text(static_cast<size_t>(n), u'\0');
  take(text.data(), n * 2);
  return text;
}
