#pragma once
// "MIDI Out": a MIDI sink. It consumes what reaches it and produces nothing; MIDI for the host
// leaves through the host output module. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_midi_out : public ug_base {
 public:
  enum Pin : int32_t { PN_MIDI_IN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_out();
  void handleEvent(TonweaverEvent* event) override { ug_base::handleEvent(event); }
  void open() override { ug_base::open(); }
  // Called for every processed stretch; does nothing here.
  virtual void onProcess(int32_t offset, int32_t count) {}

 private:
  void process(int32_t offset, int32_t count) { onProcess(offset, count); }
  midi_input midiIn_ = 0;
};

ug_base* create_ug_midi_out();
