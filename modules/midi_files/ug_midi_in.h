#pragma once
// "MIDI In": a MIDI source fed by an input device. Records queued with their sample times go
// out on "MIDI Data" at the start of each processed piece, in arrival order, never earlier than
// the piece's start nor than the record sent before them. Never sleeps.
//
// queueInput() runs on the audio thread (a device hands its input over there); everything else
// too.

#include <cstdint>

#include "engine/module.h"

class ug_midi_in : public ug_base {
 public:
  enum Pin : int32_t { PN_MIDI_DATA, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  static constexpr int32_t kRingBytes = 1024;

  ug_midi_in();
  void runSubBlock(int32_t offset, int32_t count) override;
  void open() override;

  // Appends one message with its sample time; false when the ring is full (the record is
  // dropped and counted).
  bool queueInput(uint32_t time, const uint8_t* bytes, int32_t length);
  uint64_t droppedCount() const { return ring_.droppedCount(); }

 private:
  midi_output midiOut_ = nullptr;
  MidiRingBuffer ring_;
};

ug_base* create_ug_midi_in();
