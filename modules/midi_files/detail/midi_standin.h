#pragma once
// STAND-IN, private to modules/midi_files: the engine's shared MIDI sender and MIDI record ring
// are not in the engine yet. These keep their interface (send_midi_bytes, MidiRingBuffer with
// write / peekTime / read / isEmpty) so that the modules switch to the engine's by changing the
// include and the namespace. Remove this file when the engine's versions land.
//
// Audio thread only (or the thread that drives the engine while no block runs).

#include <cstdint>
#include <memory>

class UPlug;

namespace tw_midi_standin {

// Sends MIDI bytes given in up to two parts as one message to every input connected to
// `output` at `time`. Nothing when `output` is null or not connected.
void send_midi_bytes(UPlug* output, uint32_t time, const uint8_t* bytes1, int32_t length1,
                     const uint8_t* bytes2 = nullptr, int32_t length2 = 0);

// One record as read: its bytes in one span, or two when they wrap around the ring's end.
struct MidiRecordView {
  uint32_t time = 0;
  int32_t length = 0;
  const uint8_t* part1 = nullptr;
  int32_t length1 = 0;
  const uint8_t* part2 = nullptr;
  int32_t length2 = 0;
};

// Records of (32-bit time, 32-bit length, bytes padded to a multiple of 4) in a byte ring. A
// record that does not fit is dropped and counted; no allocation after construction.
class MidiRingBuffer {
 public:
  explicit MidiRingBuffer(int32_t capacity);
  bool write(uint32_t time, const uint8_t* bytes, int32_t n);
  uint32_t peekTime() const;
  bool read(MidiRecordView& out);
  bool isEmpty() const { return readPos_ == writePos_; }
  uint64_t droppedCount() const { return dropped_; }

 private:
  int32_t used() const;
  uint32_t loadWord(int32_t pos) const;
  void storeWord(int32_t pos, uint32_t word);

  std::unique_ptr<uint8_t[]> storage_;
  int32_t capacity_;
  int32_t readPos_ = 0;
  int32_t writePos_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace tw_midi_standin
