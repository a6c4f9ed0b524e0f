/*
 * Carries messages to the GUI side by two paths: the ring queue, and a mutex-guarded side list
 * that takes whole messages from other threads. One poll() hands both to the same receiver, the
 * side list first, so the order between the two paths is not kept.
 */
#include "engine/audio_to_gui_queue.h"

#include <cstring>

#include "engine/tw_audio_master.h"

namespace {

QueueLimits audio_writer_limits(int32_t overflowBlocks, bool overflowNow) {
  QueueLimits l;
  l.overflowBlocks = overflowBlocks;
  l.overflowPreallocated = overflowNow;  // else by prepareAudioWriter(), before audio runs
  l.gatherBytes = 64 << 20;              // the GUI thread gathers long payloads
  l.gatherPreallocated = false;
  return l;
}

}  // namespace

AudioToGuiQueue::AudioToGuiQueue(int32_t ringSize, int32_t overflowBlocks, bool overflowNow)
    : queue_(ringSize, audio_writer_limits(overflowBlocks, overflowNow)) {}

// Copies the payload behind a 12-byte header into one block, so the caller's buffer is free again
// on return; a negative length drops the message.
void AudioToGuiQueue::postFromAnyThread(int32_t handle, int32_t messageId, const void* payload,
                                        int32_t length) {
  if (length < 0) return;
  std::vector<uint8_t> m(12 + static_cast<size_t>(length));
  const QueMessageHeader h{handle, messageId, length};
  std::memcpy(m.data(), &h, 12);
  if (length > 0) std::memcpy(m.data() + 12, payload, static_cast<size_t>(length));
  std::lock_guard<std::mutex> lock(sideLock_);
  side_.push_back(std::move(m));
  sideWaiting_.store(true);
}

void AudioToGuiQueue::postMessageBox(CStringView text, int32_t flags) {
  byte_buffer_output_stream s;
  s.writeWString(text);
  s.writeInt(flags);
  postFromAnyThread(kDriverHandle, msg_id::mbox, s.data(), s.size());
}

void AudioToGuiQueue::poll(interThreadQueUser& receiver) {
  // The flag spares an idle poll the mutex; a message posted just after this test waits for the
  // next poll.
  if (sideWaiting_.load()) {
    std::lock_guard<std::mutex> lock(sideLock_);
    // Swapping ends the lock before delivery, so a receiver may post again without deadlock; its
    // message lands in side_ for the next poll.
    taken_.swap(side_);
    sideWaiting_.store(false);
  }
  for (const auto& m : taken_) {
    QueMessageHeader h;
    std::memcpy(&h, m.data(), 12);
    byte_buffer_input_stream stream(m.data() + 12, h.payloadLength);
    receiver.onQueMessage(h.handle, h.messageId, stream);
  }
  taken_.clear();
  queue_.pollMessages(receiver);
}

void AudioToGuiQueue::reset() {
  queue_.reset();
  std::lock_guard<std::mutex> lock(sideLock_);
  // Messages for the user stay: a file worker says what it could not open as late as when the
  // engine goes, and the next delivery shows it. The rest was for the graph that stops.
  std::erase_if(side_, [](const std::vector<uint8_t>& m) {
    QueMessageHeader h;
    std::memcpy(&h, m.data(), 12);
    return !(h.handle == kDriverHandle && h.messageId == msg_id::mbox);
  });
  // Message boxes that were kept must raise the flag again, or poll() would pass them by.
  sideWaiting_.store(!side_.empty());
}

bool AudioToGuiQueue::sendMessageBox(interThreadQue& queue, CStringView text, int32_t flags) {
  my_msg_que_output_stream s(&queue, kDriverHandle, msg_id::mbox);
  // The payload length precedes the payload: the text as written plus 4 bytes for flags.
  s.writeInt(my_output_stream::textSize(text) + 4);
  s.writeWString(text);
  s.writeInt(flags);
  return s.send();
}

bool AudioToGuiQueue::sendRefresh(interThreadQue& queue, int32_t handle) {
  return queue_message(queue, handle, msg_id::refr, nullptr, 0);
}
