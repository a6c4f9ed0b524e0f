#pragma once
// Payloads of the messages between a patch parameter (or its patch manager) and the audio side.
// Encodings, little-endian: int32, float and bytes as in memory; a text as an int32 count of
// UTF-16 code units and the units.
//
// The outgoing road is IDspMessageSink (core/doc_interfaces.h), which the container hands out
// while it has its audio-side twin and the engine driver exists. Incoming payloads are read with
// PayloadReader, which never reads past the payload. GUI thread.

#include <cstdint>
#include <vector>

#include "platform/text.h"

// Four characters packed big-endian, the first in the high byte; a three-character id takes its
// terminating zero as the low byte ("ppc").
template <size_t N>
constexpr int32_t patch_message_id(const char (&id)[N]) {
  static_assert(N == 4 || N == 5, "three or four characters");
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(i < N - 1 ? id[i] : 0);
  return static_cast<int32_t>(v);
}

namespace patch_msg {
// Panel side to audio side.
inline constexpr int32_t setp = patch_message_id("setp");
inline constexpr int32_t setc = patch_message_id("setc");
inline constexpr int32_t mono = patch_message_id("mono");
inline constexpr int32_t ppc = patch_message_id("ppc");  // both directions
inline constexpr int32_t CCID = patch_message_id("CCID");
inline constexpr int32_t CCSX = patch_message_id("CCSX");
inline constexpr int32_t meta = patch_message_id("meta");
// Audio side to panel side.
inline constexpr int32_t lern = patch_message_id("lern");
inline constexpr int32_t ppca = patch_message_id("ppca");
inline constexpr int32_t pat2 = patch_message_id("pat2");
}  // namespace patch_msg

// Builds one payload.
class MessagePayload {
 public:
  void writeInt(int32_t v) { write(&v, 4); }
  void writeFloat(float v) { write(&v, 4); }
  void writeByte(uint8_t v) { write(&v, 1); }
  void write(const void* bytes, int32_t length);
  // int32 count of UTF-16 units, then the units.
  void writeText(CStringView text);

  const uint8_t* data() const { return bytes_.data(); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads one payload held in memory. A read past the end yields zeros and marks the reader
// failed; a count larger than what is left is refused the same way.
class PayloadReader {
 public:
  PayloadReader(const void* bytes, int32_t length)
      : p_(static_cast<const uint8_t*>(bytes)), left_(bytes ? (length < 0 ? 0 : length) : 0) {}

  int32_t readInt();
  float readFloat();
  uint8_t readByte();
  // `count` bytes, or none (and failed) when fewer are left.
  std::vector<uint8_t> readBytes(int32_t count);
  // int32 count of UTF-16 units, then the units.
  CString readText();

  int32_t remaining() const { return left_; }
  bool failed() const { return failed_; }

 private:
  bool take(void* out, int32_t n);

  const uint8_t* p_;
  int32_t left_;
  bool failed_ = false;
};
