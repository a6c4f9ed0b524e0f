#pragma once
// "Wave Recorder": "Audio Out" without "Mode" (always the file), with "Format" fourth and
// "Time Limit" in place of "Sample Time".

#include "modules/midi_files/ug_wave_out.h"

class ug_wave_recorder : public ug_wave_out {
 public:
  enum Pin : int32_t {
    PN_LEFT,
    PN_RIGHT,
    PN_FILE_NAME,
    PN_FORMAT,
    PN_TIME_LIMIT,
    PN_PLAY_WAVEFILE,
    PN_REPORT_STATS,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
};
