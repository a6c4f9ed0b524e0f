/*
 * Stores variable-length MIDI messages in a fixed ring of bytes and gives them back oldest first.
 * write() lays a record down at writePos and moves it on; read() describes the record at readPos
 * by pointers into the storage and moves that on, and readJoined() copies out what read()
 * describes. Both positions stay multiples of 4 below the capacity, so a header word never splits
 * and only the message bytes can wrap.
 */
#include "engine/midi_ring_buffer.h"

#include <cstring>

namespace {
int32_t round_capacity(int32_t c) {
  if (c < 16) c = 16;
  return (c + 3) & ~3;
}
}  // namespace

MidiRingBuffer::MidiRingBuffer(int32_t c)
    : storage(new uint8_t[static_cast<size_t>(round_capacity(c))]()), capacity(round_capacity(c)) {}

int32_t MidiRingBuffer::used() const {
  const int32_t d = writePos - readPos;
  return d < 0 ? d + capacity : d;
}

// One word of the ring is always left free, so that a full ring never looks empty.
int32_t MidiRingBuffer::maxMessageLength() const { return capacity - 4 - 12; }

uint32_t MidiRingBuffer::loadWord(int32_t pos) const {
  uint32_t w;
  std::memcpy(&w, storage.get() + pos, 4);  // positions are multiples of 4: never straddles
  return w;
}

void MidiRingBuffer::storeWord(int32_t pos, uint32_t word) {
  std::memcpy(storage.get() + pos, &word, 4);
}

bool MidiRingBuffer::write(uint32_t time, const uint8_t* bytes, int32_t n) {
  // The length test comes first, so recordSize() never sees a negative or overflowing n. In an
  // empty ring of 32 bytes the longest message is 16 bytes: its record of 28 leaves just the free
  // word.
  if (n < 0 || n > maxMessageLength() || recordSize(n) > capacity - 4 - used()) {
    ++dropped_;
    return false;
  }
  int32_t p = writePos;
  storeWord(p, time);
  p = (p + 4) % capacity;
  storeWord(p, static_cast<uint32_t>(n));
  p = (p + 4) % capacity;
  // With capacity 32 and writePos 20, a message of 6 bytes starts at 28: 4 bytes go there, 2 at
  // offset 0, and writePos becomes (20 + 16) % 32 = 4.
  const int32_t first = n < capacity - p ? n : capacity - p;
  if (first > 0) std::memcpy(storage.get() + p, bytes, static_cast<size_t>(first));
  if (n > first) std::memcpy(storage.get(), bytes + first, static_cast<size_t>(n - first));
  writePos = (writePos + recordSize(n)) % capacity;
  return true;
}

uint32_t MidiRingBuffer::peekTime() const { return isEmpty() ? 0 : loadWord(readPos); }

bool MidiRingBuffer::read(MidiRecordView& out) {
  out = MidiRecordView{};
  if (isEmpty()) return false;
  out.time = loadWord(readPos);
  const int32_t n = static_cast<int32_t>(loadWord((readPos + 4) % capacity));
  const int32_t start = (readPos + 8) % capacity;
  out.length = n;
  out.part1 = storage.get() + start;
  out.length1 = n < capacity - start ? n : capacity - start;
  if (n > out.length1) {
    out.part2 = storage.get();
    out.length2 = n - out.length1;
  }
  readPos = (readPos + recordSize(n)) % capacity;
  return true;
}

int32_t MidiRingBuffer::readJoined(uint32_t& time, uint8_t* buffer, int32_t bufferSize) {
  MidiRecordView r;
  while (read(r)) {
    if (r.length > bufferSize) {  // never cut a message: drop it whole
      ++dropped_;
      continue;
    }
    time = r.time;
    if (r.length1 > 0) std::memcpy(buffer, r.part1, static_cast<size_t>(r.length1));
    if (r.length2 > 0) std::memcpy(buffer + r.length1, r.part2, static_cast<size_t>(r.length2));
    return r.length;
  }
  return -1;
}
