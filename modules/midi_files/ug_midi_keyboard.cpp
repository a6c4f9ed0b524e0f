/*
 * Turns key notifications from the user interface into MIDI note messages. onUiNotify() sorts them
 * into keyDown() and keyUp(), and both build their message in send().
 */
#include "modules/midi_files/ug_midi_keyboard.h"

TW_REGISTER_AUDIO_MODULE(u"KeyBoard", ug_midi_keyboard,
                         {.nameId = 464,
                          .groupId = 32828,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_midi_keyboard() { return new ug_midi_keyboard; }

constexpr PinTable<ug_midi_keyboard::PN_COUNT> ug_midi_keyboard::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_keyboard::channel_>(
          PN_CHANNEL, u"Channel", DR_IN, u"0", u"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin<&ug_midi_keyboard::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
}
PinList ug_midi_keyboard::pinList() const { return pin_list<&ug_midi_keyboard::pinTable>(); }

// The module works in its notification events alone and sleeps between them.
ug_midi_keyboard::ug_midi_keyboard() { setProcess<&ug_base::processSleep>(); }

// A negative key-up value is ignored, and codes other than the two key codes go to the base class.
void ug_midi_keyboard::onUiNotify(int32_t code, int32_t value) {
  if (code == UN_KEY_DOWN) {
    keyDown(value);
  } else if (code == UN_KEY_UP) {
    if (value >= 0) keyUp(value);
  } else {
    ug_base::onUiNotify(code, value);
  }
}

// The notification carries only a key number, so the velocity is fixed.
void ug_midi_keyboard::keyDown(int32_t key) { send(0x90, key, 90); }

void ug_midi_keyboard::keyUp(int32_t key) { send(0x80, key, 64); }

// At the notification's own sample time, so that several in one sub-block keep their times and
// their order.
void ug_midi_keyboard::send(int32_t status, int32_t key, int32_t velocity) {
  // A negative channel becomes 0 and others are masked to 0 to 15, so adding it can't alter the
  // message type in the upper nibble.
  const int32_t ch = channel_ < 0 ? 0 : channel_ & 0x0F;
  // Key 60 pressed on channel 0 gives 0x5A3C90: status 0x90, key 0x3C, velocity 0x5A.
  const uint32_t word = static_cast<uint32_t>(status + ch) |
                        (static_cast<uint32_t>(key & 0x7F) << 8) |
                        (static_cast<uint32_t>(velocity) << 16);
  send_midi_message(midiOut_, position, word);
}
