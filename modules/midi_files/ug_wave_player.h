#pragma once
// "Wave Player": "Audio In" without "Mode" (always the file) and with "Gate" at 10 V, so that
// an unconnected gate plays the file once when audio starts.

#include "modules/midi_files/ug_wave_in.h"

class ug_wave_player : public ug_wave_in {
 public:
  // The pins of "Audio In" up to "File Name".
  static constexpr PinTable<PN_MODE> pinTable();
  PinList pinList() const override;
};
