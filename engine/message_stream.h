#pragma once
// Messages between the panel side and the audio side: a header of three 32-bit words (target
// handle, four-character message id, payload length) followed by the payload, written and read
// through these streams over an inter-thread queue (inter_thread_queue.h).
//
// Payload encodings (little-endian): int32, float, double and bytes as in memory; a blob as an
// int32 size and the bytes; a text as an int32 count of UTF-16 code units and the units. Pointers
// travel as 8-byte words.
//
// A stream is used by one thread at a time: the writer's thread or the reader's thread of its
// queue.

#include <cstdint>
#include <vector>

#include "core/blob.h"
#include "platform/text.h"

class InterThreadQueBase;

// Four characters packed big-endian into one word: the first in the high byte. An id of three
// characters ("ppc", "sdk") takes its terminating zero as the fourth, giving a zero low byte.
template <size_t N>
constexpr int32_t four_char_code(const char (&id)[N]) {
  static_assert(N == 4 || N == 5, "three or four characters");
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    v = (v << 8) | static_cast<uint8_t>(i < N - 1 ? id[i] : 0);
  }
  return static_cast<int32_t>(v);
}

struct QueMessageHeader {
  int32_t handle;
  int32_t messageId;
  int32_t payloadLength;
};
static_assert(sizeof(QueMessageHeader) == 12, "three words");

// The message ids of the system.
namespace msg_id {
// Panel side to audio side.
inline constexpr int32_t noti = four_char_code("noti");
inline constexpr int32_t setp = four_char_code("setp");
inline constexpr int32_t setc = four_char_code("setc");
inline constexpr int32_t mono = four_char_code("mono");
inline constexpr int32_t ppc = four_char_code("ppc");  // both directions
inline constexpr int32_t CCID = four_char_code("CCID");
inline constexpr int32_t CCSX = four_char_code("CCSX");
inline constexpr int32_t meta = four_char_code("meta");
inline constexpr int32_t room = four_char_code("room");  // room for what a message carries
inline constexpr int32_t sdk = four_char_code("sdk");    // both directions
// Audio side to panel side.
inline constexpr int32_t refr = four_char_code("refr");
inline constexpr int32_t mbox = four_char_code("mbox");
inline constexpr int32_t pat2 = four_char_code("pat2");
inline constexpr int32_t lern = four_char_code("lern");
inline constexpr int32_t ppca = four_char_code("ppca");
inline constexpr int32_t updt = four_char_code("updt");
inline constexpr int32_t prnt = four_char_code("prnt");
inline constexpr int32_t exec = four_char_code("exec");  // a program to start (OS Command)
// Any other thread to the panel side.
inline constexpr int32_t idle = four_char_code("idle");
}  // namespace msg_id
inline constexpr int32_t MSG_UI_NOTIFY = msg_id::noti;

// Handle of the engine driver on the audio side and of the application on the panel side.
inline constexpr int32_t kDriverHandle = -4;

class my_output_stream {
 public:
  virtual ~my_output_stream() = default;
  virtual void write(const void* bytes, int32_t length) = 0;

  void writeInt(int32_t v) { write(&v, 4); }
  void writeFloat(float v) { write(&v, 4); }
  void writeDouble(double v) { write(&v, 8); }
  void writeByte(uint8_t v) { write(&v, 1); }
  void writeBool(bool v) { writeByte(v ? 1 : 0); }
  void writePointer(const void* p) {
    const uint64_t v = reinterpret_cast<uintptr_t>(p);
    write(&v, 8);
  }
  void writeBlob(const MpBlob& blob);
  // Both text forms of the original design are the one UTF-16 text type here.
  void writeWString(CStringView text);
  void writeCString(CStringView text) { writeWString(text); }
  // Byte count of a text in a payload.
  static int32_t textSize(CStringView text) { return 4 + 2 * static_cast<int32_t>(text.size()); }
};

// Builds one payload in memory (for senders that hand a finished payload on, not a queue).
class byte_buffer_output_stream : public my_output_stream {
 public:
  void write(const void* bytes, int32_t length) override;

  const uint8_t* data() const { return bytes_.data(); }
  int32_t size() const { return static_cast<int32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};

// Reads one message's payload. The stream never reads past the payload: what lies beyond reads
// as zeros and marks the stream overrun, and a size or count field larger than what is left is
// refused, so hostile or mistaken readers cannot reach the next message or allocate without
// bound.
class my_input_stream {
 public:
  explicit my_input_stream(int32_t payloadLength)
      : remaining_(payloadLength > 0 ? payloadLength : 0) {}
  virtual ~my_input_stream() = default;

  // Reads `length` bytes into `destination`.
  void read(void* destination, int32_t length);
  int32_t readInt();
  float readFloat();
  double readDouble();
  uint8_t readByte();
  bool readBool() { return readByte() != 0; }
  void* readPointer();
  // A blob: int32 size, then the bytes. False (blob unchanged) when the size is bad.
  bool readBlob(MpBlob& blob);
  // `count` bytes. False (bytes emptied) when the count is negative or more than is left.
  bool readBytes(std::vector<uint8_t>& bytes, int32_t count);
  // A text: int32 count, then 2 × count bytes. False (text emptied) when the count is bad.
  bool readString(CString& text);
  bool readWString(CString& text) { return readString(text); }

  // Drops what is left of the payload.
  void skipRest();
  int32_t remaining() const { return remaining_; }
  bool overrun() const { return overrun_; }

 protected:
  // Reads exactly `length` bytes (never more than remaining()); null destination discards.
  virtual void readRaw(void* destination, int32_t length) = 0;

 private:
  // Refuses a size or count field of `bytes` when it is negative or more than is left: the
  // stream is marked overrun and the rest of the payload dropped.
  bool acceptSize(int64_t bytes);

  int32_t remaining_;
  bool overrun_ = false;
};

// Writes messages into a queue. With a message id the constructor writes the header's handle and
// id; the writer then writes the payload length and the payload and calls send(). Without one
// the stream writes nothing of its own: a QueClient writes whole messages, headers included.
// The stream follows the message framing: send() refuses (and the queue takes back) a message
// whose payload does not match its length word.
class my_msg_que_output_stream : public my_output_stream {
 public:
  my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle, int32_t messageId);
  template <size_t N>
  my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle, const char (&id)[N])
      : my_msg_que_output_stream(queue, handle, four_char_code(id)) {}
  explicit my_msg_que_output_stream(InterThreadQueBase* queue);
  // A message begun and never sent is taken back.
  ~my_msg_que_output_stream() override;

  void write(const void* bytes, int32_t length) override;
  // Commits the message; false when it was dropped (no room, or a length that does not match).
  bool send();

  // True between whole messages.
  bool atMessageBoundary() const { return headerBytes_ == 0 && !broken_; }
  void resetFraming() {
    headerBytes_ = 0;
    payloadLeft_ = 0;
    broken_ = false;
  }

 private:
  void follow(const uint8_t* bytes, int32_t length);

  InterThreadQueBase* queue_;
  bool ownsMessage_;
  bool pending_ = false;
  bool broken_ = false;
  int32_t headerBytes_ = 0;
  uint8_t header_[12] = {};
  int32_t payloadLeft_ = 0;
};

// Reads one payload from a queue (the ring, or the reader's gather queue).
class my_msg_que_input_stream : public my_input_stream {
 public:
  my_msg_que_input_stream(InterThreadQueBase* queue, int32_t payloadLength)
      : my_input_stream(payloadLength), queue_(queue) {}

 protected:
  void readRaw(void* destination, int32_t length) override;

 private:
  InterThreadQueBase* queue_;
};

// Reads a payload held in memory.
class byte_buffer_input_stream : public my_input_stream {
 public:
  // No bytes read as an empty payload.
  byte_buffer_input_stream(const void* bytes, int32_t length)
      : my_input_stream(bytes ? length : 0), bytes_(static_cast<const uint8_t*>(bytes)) {}

 protected:
  void readRaw(void* destination, int32_t length) override;

 private:
  const uint8_t* bytes_;
};

// Writes one whole message (header and payload) and commits it; false when dropped.
bool queue_message(InterThreadQueBase& queue, int32_t handle, int32_t messageId,
                   const void* payload, int32_t length);
