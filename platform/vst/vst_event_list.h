#pragma once
// A block of VST events (VstEvents with its event records), made once with a fixed room: the
// audio thread fills it each block without allocating. The plug-in shell hands one to its host,
// a hosted plug-in's module one to the plug-in it runs. MIDI events are 32-byte
// VstMidiEvent records; system exclusive events are VstMidiSysexEvent records whose bytes are
// copied into the list's own byte store. An event that finds no room is dropped and counted.
// The events and their bytes stay valid until the next clear().
//
// Audio thread (the owner's one user); construction and destruction on the GUI thread.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/vst/vst_abi.h"

class VstEventList {
 public:
  // When the room is made: at construction, or by prepare() (an owner that is often made and
  // never run, such as a plug-in a host only opens, touches no memory for it until then).
  enum class Room { now, atPrepare };

  // Room for `capacity` events and `sysexBytes` bytes of system exclusive data. `fill` is the
  // value of the data bytes a short message does not give (bytes 1 and 2; byte 3 is always 0).
  // A list whose room waits for prepare() holds no events before it: it drops them.
  explicit VstEventList(int32_t capacity = 256, int32_t sysexBytes = 4096, uint8_t fill = 0xFF,
                        Room room = Room::now);
  VstEventList(const VstEventList&) = delete;
  VstEventList& operator=(const VstEventList&) = delete;

  // Makes the room if construction left it, and zeroes it once, so that its pages are in memory
  // before the audio thread first fills it (construction leaves them untouched). Not on the
  // audio thread.
  void prepare();
  // Forgets the held events (count 0).
  void clear();
  // A short message of 1 to 4 bytes: midiData starts as 00 fill fill 00 and the bytes are
  // copied in from the first.
  bool addMidi(int32_t deltaFrames, const uint8_t* bytes, int32_t length);
  // A system exclusive message; its bytes are copied.
  bool addSysex(int32_t deltaFrames, const uint8_t* bytes, int32_t length);

  vst::VstEvents* events() { return block_; }
  int32_t size() const { return block_ ? block_->numEvents : 0; }
  int32_t capacity() const { return capacity_; }
  // Events dropped for want of room since construction.
  uint64_t droppedCount() const { return dropped_; }

 private:
  size_t blockByteCount() const;
  void makeRoom();

  int32_t capacity_;
  int32_t sysexCapacity_;
  uint8_t fill_;
  int32_t sysexUsed_ = 0;
  int32_t midiUsed_ = 0;
  int32_t sysexEventsUsed_ = 0;
  uint64_t dropped_ = 0;
  std::unique_ptr<unsigned char[]> blockBytes_;
  vst::VstEvents* block_ = nullptr;
  vst::VstEvent** slots_ = nullptr;
  std::unique_ptr<vst::VstMidiEvent[]> midi_;
  std::unique_ptr<vst::VstMidiSysexEvent[]> sysex_;
  std::unique_ptr<char[]> sysexData_;
  bool prepared_ = false;
};
