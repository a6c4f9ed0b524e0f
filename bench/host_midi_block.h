#pragma once
// Host MIDI for one block, as a host hands it to a plug-in's effProcessEvents: up to
// `Capacity` short messages in fixed storage (nothing allocates while a benchmark runs).

#include <cstdint>
#include <cstring>

#include "platform/vst/vst_abi.h"

template <int32_t Capacity>
class HostMidiBlock {
 public:
  void clear() { count_ = 0; }
  void add(int32_t delta, uint8_t status, uint8_t key, uint8_t velocity) {
    vst::VstMidiEvent& m = midi_[count_];
    std::memset(&m, 0, sizeof m);
    m.type = vst::kVstMidiType;
    m.byteSize = vst::kVstMidiEventByteSize;
    m.deltaFrames = delta;
    m.midiData[0] = static_cast<char>(status);
    m.midiData[1] = static_cast<char>(key);
    m.midiData[2] = static_cast<char>(velocity);
    vst::vst_event_slots(block())[count_++] = reinterpret_cast<vst::VstEvent*>(&m);
  }
  vst::VstEvents* block() { return reinterpret_cast<vst::VstEvents*>(bytes_); }
  int32_t count() const { return count_; }
  vst::VstEvents* finish() {
    block()->numEvents = count_;
    return block();
  }

 private:
  vst::VstMidiEvent midi_[Capacity];
  alignas(8) unsigned char bytes_[vst::vst_events_bytes(Capacity)] = {};
  int32_t count_ = 0;
};
