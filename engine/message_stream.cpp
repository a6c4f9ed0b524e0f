/*
 * Turns values into message bytes and payloads back into values, over a queue or memory. On the
 * way out the typed writes end in write(); the queue version pushes the bytes at once and passes
 * them to follow(), which tracks the framing so that send() can choose between commit() and
 * abort(). On the way in the typed reads go through read(), which caps them at remaining_ and
 * leaves the transfer to readRaw(). After a refused size the payload is gone, so later reads give
 * zeros.
 */
#include "engine/message_stream.h"

#include <cstring>

#include "engine/inter_thread_queue.h"

// ---------------------------------------------------------------------------- output

void my_output_stream::writeBlob(const MpBlob& blob) {
  const int32_t size = blob.getSize();
  writeInt(size);
  if (size > 0) write(blob.getData(), size);
}

void my_output_stream::writeWString(CStringView text) {
  const int32_t count = static_cast<int32_t>(text.size());
  writeInt(count);
  if (count > 0) write(text.data(), count * 2);
}

void byte_buffer_output_stream::write(const void* bytes, int32_t length) {
  if (length <= 0 || !bytes) return;
  const auto* b = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), b, b + length);
}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase* queue, int32_t handle,
                                                   int32_t messageId)
    : queue_(queue), ownsMessage_(true) {
  writeInt(handle);
  writeInt(messageId);
}

my_msg_que_output_stream::my_msg_que_output_stream(InterThreadQueBase* queue)
    : queue_(queue), ownsMessage_(false) {}

my_msg_que_output_stream::~my_msg_que_output_stream() {
  // Only a stream that wrote its own header aborts here; the other constructor leaves ending the
  // message to its user.
  if (ownsMessage_ && pending_) queue_->abort();
}

void my_msg_que_output_stream::write(const void* bytes, int32_t length) {
  if (length <= 0) return;
  pending_ = true;
  queue_->push(length, bytes);
  follow(static_cast<const uint8_t*>(bytes), length);
}

// Pieces may split anywhere, even inside the header. With a length word of 8, the twelfth header
// byte sets payloadLeft_ to 8, a 4-byte write leaves 4, and the next one returns headerBytes_ to
// 0, a boundary.
void my_msg_que_output_stream::follow(const uint8_t* bytes, int32_t length) {
  while (length > 0 && !broken_) {
    if (headerBytes_ < 12) {
      const int32_t n = length < 12 - headerBytes_ ? length : 12 - headerBytes_;
      std::memcpy(header_ + headerBytes_, bytes, static_cast<size_t>(n));
      headerBytes_ += n;
      bytes += n;
      length -= n;
      if (headerBytes_ == 12) {
        std::memcpy(&payloadLeft_, header_ + 8, 4);
        // A negative length gives no place where the next header could start, so following stops
        // until resetFraming().
        if (payloadLeft_ < 0) broken_ = true;
        // A header without payload is complete here; no further write would come to close it.
        if (payloadLeft_ == 0) headerBytes_ = 0;
      }
      continue;
    }
    const int32_t n = length < payloadLeft_ ? length : payloadLeft_;
    payloadLeft_ -= n;
    bytes += n;
    length -= n;
    if (payloadLeft_ == 0) headerBytes_ = 0;
  }
}

bool my_msg_que_output_stream::send() {
  // Cleared first so that the destructor does not abort a message already committed or dropped.
  pending_ = false;
  if (!atMessageBoundary()) {
    resetFraming();
    queue_->abort();
    return false;
  }
  return queue_->commit();
}

bool queue_message(InterThreadQueBase& queue, int32_t handle, int32_t messageId,
                   const void* payload, int32_t length) {
  if (length < 0) return false;
  my_msg_que_output_stream s(&queue, handle, messageId);
  s.writeInt(length);
  if (length > 0) s.write(payload, length);
  return s.send();
}

// ---------------------------------------------------------------------------- input

void my_input_stream::read(void* destination, int32_t length) {
  if (length <= 0) return;
  const int32_t n = length < remaining_ ? length : remaining_;
  if (n > 0) readRaw(destination, n);
  remaining_ -= n;
  if (n < length) {
    overrun_ = true;
    // With 2 bytes left, readInt() gets those 2 and two zero bytes.
    if (destination) std::memset(static_cast<uint8_t*>(destination) + n, 0, length - n);
  }
}

int32_t my_input_stream::readInt() {
  int32_t v = 0;
  read(&v, 4);
  return v;
}

float my_input_stream::readFloat() {
  float v = 0;
  read(&v, 4);
  return v;
}

double my_input_stream::readDouble() {
  double v = 0;
  read(&v, 8);
  return v;
}

uint8_t my_input_stream::readByte() {
  uint8_t v = 0;
  read(&v, 1);
  return v;
}

void* my_input_stream::readPointer() {
  uint64_t v = 0;
  read(&v, 8);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(v));
}

bool my_input_stream::acceptSize(int64_t bytes) {
  if (bytes >= 0 && bytes <= remaining_) return true;
  overrun_ = true;
  skipRest();
  return false;
}

bool my_input_stream::readBlob(MpBlob& blob) {
  const int32_t size = readInt();
  if (!acceptSize(size)) return false;
  blob.setData(size, nullptr);
  read(blob.getData(), size);
  return true;
}

bool my_input_stream::readBytes(std::vector<uint8_t>& bytes, int32_t count) {
  if (!acceptSize(count)) {
    bytes.clear();
    return false;
  }
  bytes.resize(static_cast<size_t>(count));
  read(bytes.data(), count);
  return true;
}

bool my_input_stream::readString(CString& text) {
  const int32_t count = readInt();
  // Widened before doubling: twice a count of 1073741824 does not fit in 32 bits.
  if (!acceptSize(2 * static_cast<int64_t>(count))) {
    text.clear();
    return false;
  }
  text.resize(static_cast<size_t>(count));
  read(text.data(), count * 2);
  return true;
}

void my_input_stream::skipRest() {
  if (remaining_ > 0) readRaw(nullptr, remaining_);
  remaining_ = 0;
}

void my_msg_que_input_stream::readRaw(void* destination, int32_t length) {
  if (destination) {
    queue_->pop(length, destination);
    return;
  }
  // Discarded bytes must still be popped, so they go through scratch in pieces: 600 go as 256, 256
  // and 88.
  uint8_t scratch[256];
  while (length > 0) {
    const int32_t n = length < 256 ? length : 256;
    queue_->pop(n, scratch);
    length -= n;
  }
}

void byte_buffer_input_stream::readRaw(void* destination, int32_t length) {
  if (destination) std::memcpy(destination, bytes_, static_cast<size_t>(length));
  // Moves on after a discard too, so the next read starts past the skipped bytes.
  bytes_ += length;
}
