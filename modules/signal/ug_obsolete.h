#pragma once
// Module types of older documents ("Button", "Switch_obs", "Switch2_obs"), kept so that such
// documents load with their pins and connections. On the audio side they do nothing: each
// tells the user when the audio starts that the patch holds an obsolete module that will be
// disabled, and then never reads an input, writes or announces an output. Audio thread, except
// open() (the thread that builds the graph).

#include <cstdint>

#include "engine/module.h"

class ug_obsolete : public ug_base {
 public:
  void open() override;
};

class ug_obs_UPushButton : public ug_obsolete {
 public:
  enum Pin : int32_t {
    PN_CHANNEL,
    PN_MIDI_IN,
    PN_MIDI_OUT,
    PN_CONTROLLER_ID,
    PN_IGNORE_PROGRAM_CHANGE,
    PN_NRPN,
    PN_SIGNAL_OUT,
    PN_INVERSE_OUT,
    PN_LO_VALUE,
    PN_HI_VALUE,
    PN_TOGGLE,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
};

class ug_obs_USwitch_v1 : public ug_obsolete {
 public:
  enum Pin : int32_t { PN_CHOICE, PN_INPUT, PN_OUTPUT_1, PN_COUNT = PN_OUTPUT_1 + 4 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
};

class ug_obs_USwitch2_v1 : public ug_obsolete {
 public:
  enum Pin : int32_t { PN_CHOICE, PN_INPUT_1, PN_OUTPUT = PN_INPUT_1 + 4, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
};

ug_base* create_ug_obs_UPushButton();
ug_base* create_ug_obs_USwitch_v1();
ug_base* create_ug_obs_USwitch2_v1();
