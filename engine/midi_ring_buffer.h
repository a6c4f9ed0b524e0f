#pragma once
// A ring of time-stamped MIDI records: (time stamp, length, bytes padded to the next multiple of
// 4 above the length). The "VST Output" module collects the graph's MIDI for the host in one.
//
// One thread uses a ring at a time (the audio thread). A record that does not fit is dropped and
// counted; the ring never writes past its end and never allocates after construction.

#include <cstdint>
#include <memory>

// One record as read: its bytes in one span, or two when they wrap around the end of the ring.
// The spans stay valid until the next write.
struct MidiRecordView {
  uint32_t time = 0;
  int32_t length = 0;
  const uint8_t* part1 = nullptr;
  int32_t length1 = 0;
  const uint8_t* part2 = nullptr;
  int32_t length2 = 0;
};

class MidiRingBuffer {
 public:
  // `capacity` in bytes, rounded up to a multiple of 4 (at least 16).
  explicit MidiRingBuffer(int32_t capacity);
  MidiRingBuffer(const MidiRingBuffer&) = delete;
  MidiRingBuffer& operator=(const MidiRingBuffer&) = delete;

  // Bytes one record of `n` MIDI bytes takes: 12 + 4 × floor(n / 4).
  static int32_t recordSize(int32_t n) { return 12 + 4 * (n / 4); }

  // Appends a record; false (and counted) when it does not fit or `n` is negative.
  bool write(uint32_t time, const uint8_t* bytes, int32_t n);
  // The oldest record's time stamp, 0 when empty.
  uint32_t peekTime() const;
  // Removes the oldest record into `out`; false (time 0, length 0) when empty.
  bool read(MidiRecordView& out);
  // Removes the oldest record and copies its bytes, joined, into `buffer`. Answers the length, or
  // -1 when the ring is empty. A buffer of maxMessageLength() bytes takes any record; a record
  // longer than the buffer is dropped whole (and counted), never cut.
  int32_t readJoined(uint32_t& time, uint8_t* buffer, int32_t bufferSize);

  bool isEmpty() const { return readPos == writePos; }
  // Bytes in use.
  int32_t used() const;
  // The longest MIDI message a record can carry in an empty ring.
  int32_t maxMessageLength() const;
  int32_t getCapacity() const { return capacity; }
  uint64_t droppedCount() const { return dropped_; }
  void clear() { readPos = writePos = 0; }

 private:
  uint32_t loadWord(int32_t pos) const;
  void storeWord(int32_t pos, uint32_t word);

  std::unique_ptr<uint8_t[]> storage;
  int32_t readPos = 0;
  int32_t writePos = 0;
  int32_t capacity;
  uint64_t dropped_ = 0;
};
