#pragma once
// "KeyBoard" (audio side): turns the key presses that its panel keyboard reports (UI
// notifications: UN_KEY_DOWN, UN_KEY_UP, with the key number) into note-ons of velocity
// 90 and note-offs of velocity 64 on "MIDI Out", each at the sample time of its notification.
// The panel keeps track of which keys are down. Audio thread.

#include <cstdint>

#include "core/notification_codes.h"
#include "engine/module.h"

class ug_midi_keyboard : public ug_base {
 public:
  enum Pin : int32_t { PN_CHANNEL, PN_MIDI_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_keyboard();

  void onUiNotify(int32_t code, int32_t value) override;

 private:
  void keyDown(int32_t key);
  void keyUp(int32_t key);
  void send(int32_t status, int32_t key, int32_t velocity);

  int16_t channel_ = 0;  // 0 to 15
  midi_output midiOut_ = nullptr;
};

ug_base* create_ug_midi_keyboard();
