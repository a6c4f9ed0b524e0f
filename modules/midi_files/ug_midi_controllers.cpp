/*
 * Converts channel messages into six smoothed output levels. onMidiData() filters by channel,
 * scales the data bytes and calls setOutput(), which aims one smart output at the new value and
 * wakes process(). process() advances all the outputs and goes back to sleep when none of them
 * objects. The 14-bit controller values are kept between messages, because their two halves arrive
 * separately.
 */
#include "modules/midi_files/ug_midi_controllers.h"

#include "engine/modules/ug_control.h"

TW_REGISTER_AUDIO_MODULE(u"Controllers", ug_midi_controllers,
                         {.nameId = 431, .groupId = 292, .flags = kModuleFlagStructureView});

ug_base* create_ug_midi_controllers() { return new ug_midi_controllers; }

namespace {
constexpr const char16_t* kTypeHelp =
    u"Choose which MIDI controller you want converted to a Voltage output";
}

// The six outputs have to stay consecutive and in this order: open() attaches them as
// PN_AFTERTOUCH + i, and onMidiData() addresses them by the same index.
constexpr PinTable<ug_midi_controllers::PN_COUNT> ug_midi_controllers::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_controllers::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
      pin<&ug_midi_controllers::midiChannel>(
          PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin_element<&ug_midi_controllers::controllerNumbers_, 0>(
          PN_TYPE1, u"Type", DR_IN, u"1", midi_controller_pin_list, PF_NONLINEAR_INPUT, kTypeHelp),
      pin_element<&ug_midi_controllers::controllerNumbers_, 1>(
          PN_TYPE2, u"Type", DR_IN, u"2", midi_controller_pin_list, PF_NONLINEAR_INPUT, kTypeHelp),
      pin_element<&ug_midi_controllers::controllerNumbers_, 2>(
          PN_TYPE3, u"Type", DR_IN, u"3", midi_controller_pin_list, PF_NONLINEAR_INPUT, kTypeHelp),
      pin_element<&ug_midi_controllers::controllerNumbers_, 3>(
          PN_TYPE4, u"Type", DR_IN, u"4", midi_controller_pin_list, PF_NONLINEAR_INPUT, kTypeHelp),
      // The outputs are driven through their smart outputs, not through members.
      unbound_pin(PN_AFTERTOUCH, DT_VOLTS, u"Aftertouch", DR_OUT),
      unbound_pin(PN_BENDER, DT_VOLTS, u"Bender", DR_OUT),
      unbound_pin(PN_CONTROLLER1, DT_VOLTS, u"Controller", DR_OUT),
      unbound_pin(PN_CONTROLLER2, DT_VOLTS, u"Controller", DR_OUT),
      unbound_pin(PN_CONTROLLER3, DT_VOLTS, u"Controller", DR_OUT),
      unbound_pin(PN_CONTROLLER4, DT_VOLTS, u"Controller", DR_OUT),
  });
}
PinList ug_midi_controllers::pinList() const { return pin_list<&ug_midi_controllers::pinTable>(); }

ug_midi_controllers::ug_midi_controllers()
    : outputs_{{smart_output::LINEAR, 1}, {smart_output::LINEAR, 1}, {smart_output::LINEAR, 1},
               {smart_output::LINEAR, 1}, {smart_output::LINEAR, 1}, {smart_output::LINEAR, 1}} {}

void ug_midi_controllers::open() {
  ug_midi_device::open();
  const int32_t ramp = static_cast<int32_t>(getSampleRate()) / 60;  // 735 samples at 44100 Hz
  for (int32_t i = 0; i < kOutputs; ++i) {
    outputs_[i].attachPlug(getPlug(PN_AFTERTOUCH + i));
    outputs_[i].defaultSamples = ramp;
  }
  for (int16_t& v : controllerValues_) v = 0;
  setProcess<&ug_midi_controllers::process>();
}

void ug_midi_controllers::resume() {
  ug_base::resume();
  for (smart_output& o : outputs_) o.resetStaticCount();
}

// Input with no bytes, system messages and messages on other channels are dropped before any
// output is woken.
void ug_midi_controllers::onMidiData(int32_t size, const uint8_t* bytes) {
  if (size < 1) return;
  const int32_t status = bytes[0];
  if (status >= 0xF0) return;
  // A negative setting accepts every channel. Otherwise the number is zero-based like the status
  // nibble, so 0 matches status 0xB0.
  if (midiChannel >= 0 && (status & 0x0F) != midiChannel) return;
  // Data bytes a short message lacks read as 0.
  const int32_t d1 = size > 1 ? bytes[1] & 0x7F : 0;
  const int32_t d2 = size > 2 ? bytes[2] & 0x7F : 0;
  switch (status & 0xF0) {
    case 0xD0: setOutput(0, static_cast<float>(d1) / 127.0f); return;
    // The bend is centred on 64 in the high byte: bytes 0, 64 give 0.0, bytes 0, 0 give -1.0, and
    // bytes 127, 127 give 8191 / 8192, just short of 1.0.
    case 0xE0: setOutput(1, static_cast<float>((d2 - 64) * 128 + d1) / 8192.0f); return;
    case 0xB0:
      // All four selections are checked without stopping at a match, so one controller can drive
      // several outputs.
      for (int32_t i = 0; i < 4; ++i) {
        const int32_t number = controllerNumbers_[i];
        if (number < 0) continue;  // "<none>"
        if (d1 == number) {
          // The output moves on the high half at once, combined with whatever low half was stored
          // last, so controllers that send only 7 bits work too.
          set_high7(controllerValues_[i], d2);
          setOutput(2 + i, midi14_to_float(controllerValues_[i]));
        }
        // Controllers 0 to 31 have their low half 32 numbers higher, so controller 1 is refined by
        // 33. The limit of 64 keeps higher selections from claiming a partner: 40 doesn't react to
        // 72.
        if (d1 == number + 32 && d1 < 64) {
          set_low7(controllerValues_[i], d2);
          setOutput(2 + i, midi14_to_float(controllerValues_[i]));
        }
      }
      return;
    default: return;
  }
}

// The process routine is set again because process() may have put the module to sleep since the
// last message.
void ug_midi_controllers::setOutput(int32_t index, float value) {
  setProcess<&ug_midi_controllers::process>();
  smart_output& o = outputs_[index];
  o.setValueDefault(position, value);
  o.staticCount = getSubBlockSize();
}

// Every output is advanced on each pass, and a single one still in motion is enough to keep the
// module awake.
void ug_midi_controllers::process(int32_t offset, int32_t count) {
  bool maySleep = true;
  for (int32_t i = kOutputs - 1; i >= 0; --i) outputs_[i].process(offset, count, maySleep);
  if (maySleep) setProcess<&ug_base::processSleep>();
}
