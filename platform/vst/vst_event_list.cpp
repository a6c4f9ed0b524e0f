/*
 * Collects the events for one audio block in the form the VST interface reads. addMidi() and
 * addSysex() each write a record into their own array and put a pointer to it in the next slot of
 * the block, so the slots keep the order of the calls across both kinds. clear() rewinds the
 * counts and keeps the memory for reuse. A list made with its room deferred needs prepare() before
 * it can take an event.
 */
#include "platform/vst/vst_event_list.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

VstEventList::VstEventList(int32_t capacity, int32_t sysexBytes, uint8_t fill, Room room)
    : capacity_(std::max(capacity, 1)), sysexCapacity_(std::max(sysexBytes, 0)), fill_(fill) {
  if (room == Room::now) makeRoom();
}

void VstEventList::makeRoom() {
  // Left untouched until prepare(): every event is written whole before the block counts it.
  blockBytes_.reset(new unsigned char[blockByteCount()]);
  block_ = new (blockBytes_.get()) vst::VstEvents{};
  // The record declares two slots; the rest of the room follows them in the same allocation.
  slots_ = vst::vst_event_slots(block_);
  midi_.reset(new vst::VstMidiEvent[static_cast<size_t>(capacity_)]);
  sysex_.reset(new vst::VstMidiSysexEvent[static_cast<size_t>(capacity_)]);
  // The extra byte keeps the array from being empty when the system exclusive capacity is 0.
  sysexData_.reset(new char[static_cast<size_t>(sysexCapacity_) + 1]);
}

size_t VstEventList::blockByteCount() const {
  return vst::vst_events_bytes(static_cast<size_t>(capacity_));
}

void VstEventList::prepare() {
  if (prepared_) return;
  if (!block_) makeRoom();
  // The header before the slots is left out of the zeroing, so numEvents is not touched here.
  const size_t slotBytes = blockByteCount() - offsetof(vst::VstEvents, events);
  std::memset(static_cast<void*>(slots_), 0, slotBytes);
  std::memset(static_cast<void*>(midi_.get()), 0,
              static_cast<size_t>(capacity_) * sizeof(vst::VstMidiEvent));
  std::memset(static_cast<void*>(sysex_.get()), 0,
              static_cast<size_t>(capacity_) * sizeof(vst::VstMidiSysexEvent));
  std::memset(sysexData_.get(), 0, static_cast<size_t>(sysexCapacity_) + 1);
  prepared_ = true;
}

void VstEventList::clear() {
  if (block_) block_->numEvents = 0;
  midiUsed_ = 0;
  sysexEventsUsed_ = 0;
  sysexUsed_ = 0;
}

bool VstEventList::addMidi(int32_t deltaFrames, const uint8_t* bytes, int32_t length) {
  if (!block_ || block_->numEvents >= capacity_ || length < 1 || !bytes) {
    ++dropped_;
    return false;
  }
  // Each kind's used count is at most numEvents, so the capacity check above covers this index
  // too.
  vst::VstMidiEvent& e = midi_[static_cast<size_t>(midiUsed_++)];
  e = vst::VstMidiEvent{};
  e.type = vst::kVstMidiType;
  e.byteSize = vst::kVstMidiEventByteSize;
  e.deltaFrames = deltaFrames;
  e.midiData[0] = 0;
  e.midiData[1] = static_cast<char>(fill_);
  e.midiData[2] = static_cast<char>(fill_);
  e.midiData[3] = 0;
  // Bytes beyond the fourth are ignored. With the default fill, C0 05 becomes C0 05 FF 00.
  std::memcpy(e.midiData, bytes, static_cast<size_t>(std::min(length, 4)));
  slots_[block_->numEvents++] = reinterpret_cast<vst::VstEvent*>(&e);
  return true;
}

bool VstEventList::addSysex(int32_t deltaFrames, const uint8_t* bytes, int32_t length) {
  // Comparing with the room left avoids the sum sysexUsed_ + length, which could overflow for a
  // huge length.
  if (!block_ || block_->numEvents >= capacity_ || length < 1 || !bytes ||
      length > sysexCapacity_ - sysexUsed_) {
    ++dropped_;
    return false;
  }
  char* data = sysexData_.get() + sysexUsed_;
  std::memcpy(data, bytes, static_cast<size_t>(length));
  sysexUsed_ += length;
  vst::VstMidiSysexEvent& e = sysex_[static_cast<size_t>(sysexEventsUsed_++)];
  e = vst::VstMidiSysexEvent{};
  e.type = vst::kVstSysExType;
  e.byteSize = vst::kVstMidiSysexEventByteSize;
  e.deltaFrames = deltaFrames;
  e.dumpBytes = length;
  e.sysexDump = data;
  slots_[block_->numEvents++] = reinterpret_cast<vst::VstEvent*>(&e);
  return true;
}
