/*
 * Sends MIDI bytes to connected pins and queues timed MIDI records in a byte ring. write() appends
 * at one position and read() consumes at the other, both moving in multiples of 4 and wrapping at
 * the capacity. read() gives pointers into the ring, in two parts when the bytes wrap, the form
 * send_midi_bytes() accepts.
 */
#include "modules/midi_files/detail/midi_standin.h"

#include <cstring>

#include "engine/ug_base.h"

namespace tw_midi_standin {

void send_midi_bytes(UPlug* output, uint32_t time, const uint8_t* bytes1, int32_t length1,
                     const uint8_t* bytes2, int32_t length2) {
  if (!output) return;
  if (length1 < 0) length1 = 0;
  if (length2 < 0 || !bytes2) length2 = 0;
  for (plug_link* link : output->links) {
    UPlug* to = link->to;
    to->owner->queuePinEvent(time, to->index, DT_MIDI, bytes1, length1, bytes2, length2);
  }
}

namespace {
int32_t round_up4(int32_t n) { return (n + 3) & ~3; }
}  // namespace

// A capacity that is a multiple of 4 keeps each header word from straddling the ring's end.
MidiRingBuffer::MidiRingBuffer(int32_t capacity)
    : capacity_(round_up4(capacity < 16 ? 16 : capacity)) {
  storage_.reset(new uint8_t[static_cast<size_t>(capacity_)]());
}

int32_t MidiRingBuffer::used() const {
  const int32_t d = writePos_ - readPos_;
  return d >= 0 ? d : d + capacity_;
}

uint32_t MidiRingBuffer::loadWord(int32_t pos) const {
  uint32_t w;
  std::memcpy(&w, storage_.get() + pos, 4);
  return w;
}

void MidiRingBuffer::storeWord(int32_t pos, uint32_t word) {
  std::memcpy(storage_.get() + pos, &word, 4);
}

bool MidiRingBuffer::write(uint32_t time, const uint8_t* bytes, int32_t n) {
  // Header (time, length), then the bytes padded to a multiple of 4; one word stays free so
  // that a full ring differs from an empty one.
  const int32_t size = n < 0 ? -1 : 8 + round_up4(n);
  // An empty 16-byte ring takes at most 12 bytes: n = 4 fits, n = 5 needs 8 + 8 = 16 and is
  // dropped.
  if (size < 0 || size > capacity_ - 4 - used()) {
    ++dropped_;
    return false;
  }
  storeWord(writePos_, time);
  writePos_ = (writePos_ + 4) % capacity_;
  storeWord(writePos_, static_cast<uint32_t>(n));
  writePos_ = (writePos_ + 4) % capacity_;
  // With capacity 32, position 24 and n = 10, 8 bytes go at the end, 2 at the start, and the
  // position becomes 4.
  const int32_t first = n < capacity_ - writePos_ ? n : capacity_ - writePos_;
  if (first > 0) std::memcpy(storage_.get() + writePos_, bytes, static_cast<size_t>(first));
  if (n > first) std::memcpy(storage_.get(), bytes + first, static_cast<size_t>(n - first));
  writePos_ = (writePos_ + round_up4(n)) % capacity_;
  return true;
}

uint32_t MidiRingBuffer::peekTime() const { return isEmpty() ? 0u : loadWord(readPos_); }

bool MidiRingBuffer::read(MidiRecordView& out) {
  out = MidiRecordView{};
  if (isEmpty()) return false;
  out.time = loadWord(readPos_);
  readPos_ = (readPos_ + 4) % capacity_;
  out.length = static_cast<int32_t>(loadWord(readPos_));
  readPos_ = (readPos_ + 4) % capacity_;
  const int32_t n = out.length;
  const int32_t first = n < capacity_ - readPos_ ? n : capacity_ - readPos_;
  out.part1 = storage_.get() + readPos_;
  out.length1 = first;
  if (n > first) {
    out.part2 = storage_.get();
    out.length2 = n - first;
  }
  // The space counts as free from here on, so the caller must finish with the pointers in `out`
  // before the next write().
  readPos_ = (readPos_ + round_up4(n)) % capacity_;
  return true;
}

}  // namespace tw_midi_standin
