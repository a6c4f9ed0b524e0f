// Arbitrary bytes through the inter-thread queue's reader: the bytes are pushed as they come
// (no writer framing), in pieces, with the writer's service between them, and a receiver reads
// each payload as the message id says (ints, texts, blobs, pointers, more than it holds). Nothing
// may crash or read past a payload, and the reader must always come back.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/blob.h"
#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"

namespace {

struct Receiver : interThreadQueUser {
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
    const int32_t before = s.remaining();
    switch (static_cast<uint32_t>(id) & 3u) {
      case 0: {
        CString text;
        s.readString(text);
        break;
      }
      case 1: {
        MpBlob blob;
        s.readBlob(blob);
        break;
      }
      case 2:
        while (s.remaining() > 0) s.readInt();
        s.readDouble();  // past the end: zeros
        break;
      default: break;  // left unread: the queue skips it
    }
    if (s.remaining() > before) __builtin_trap();
    ++messages;
  }
  int messages = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  QueueLimits limits;
  limits.overflowBlocks = 8;
  limits.gatherBytes = 4096;
  interThreadQue q(64 + data[0] * 8, limits);
  const size_t piece = 1 + data[1] % 97;
  Receiver r;
  for (size_t i = 2; i < size; i += piece) {
    const size_t n = size - i < piece ? size - i : piece;
    q.push(static_cast<int32_t>(n), data + i);
    q.commit();
    q.sendPendingClients();
    q.pollMessages(r);
  }
  for (int k = 0; k < 64; ++k) {
    q.sendPendingClients();
    q.pollMessages(r);
  }
  return 0;
}
