/*
 * Tests each incoming MIDI message against channel, velocity and note ranges and forwards the ones
 * that fit, unchanged. onMidiData() asks passes() and sends at the current sample position;
 * nothing is stored from one message to the next.
 */
#include "modules/midi_files/ug_midi_filter.h"

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Filter", ug_midi_filter,
                         {.nameId = 492, .groupId = 292, .flags = kModuleFlagStructureView});

ug_base* create_ug_midi_filter() { return new ug_midi_filter; }

constexpr PinTable<ug_midi_filter::PN_COUNT> ug_midi_filter::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_filter::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"", u"", 0, u"MIDI Input Plug"),
      pin<&ug_midi_filter::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", 0,
                                     u"MIDI Output Plug"),
      pin<&ug_midi_filter::channelLo_>(PN_CHANNEL_LO, u"Channel Lo", DR_IN, u"1", u"range 1,16",
                                       PF_NONLINEAR_INPUT, u"MIDI Channel Low"),
      pin<&ug_midi_filter::channelHi_>(PN_CHANNEL_HI, u"Channel Hi", DR_IN, u"16", u"range 1,16",
                                       PF_NONLINEAR_INPUT, u"MIDI Channel Hi"),
      pin<&ug_midi_filter::noteLo_>(PN_NOTE_LO, u"Note Lo", DR_IN, u"0", u"range 0,127",
                                    PF_NONLINEAR_INPUT, u"Note Low"),
      pin<&ug_midi_filter::noteHi_>(PN_NOTE_HI, u"Note Hi", DR_IN, u"127", u"range 0,127",
                                    PF_NONLINEAR_INPUT, u"Note Hi"),
      pin<&ug_midi_filter::velocityLo_>(PN_VELOCITY_LO, u"Velocity Lo", DR_IN, u"0", u"range 0,127",
                                        PF_NONLINEAR_INPUT, u"Velocity Low"),
      pin<&ug_midi_filter::velocityHi_>(PN_VELOCITY_HI, u"Velocity Hi", DR_IN, u"127",
                                        u"range 0,127", PF_NONLINEAR_INPUT, u"Velocity Hi"),
  });
}
PinList ug_midi_filter::pinList() const { return pin_list<&ug_midi_filter::pinTable>(); }

// Checks run from general to specific: system messages leave before the channel test, because
// their low nibble isn't a channel.
bool ug_midi_filter::passes(int32_t size, const uint8_t* bytes) const {
  if (size < 1) return false;  // nothing to pass on
  const int32_t status = bytes[0];
  if (status >= 0xF0) return true;  // system messages, system exclusive included
  const int32_t channel = status & 0x0F;
  // The limits count from 1 and the status nibble from 0, so Lo 10 and Hi 10 pass only nibble 9.
  // If Lo is above Hi, no channel message passes.
  if (channel < channelLo_ - 1 || channel > channelHi_ - 1) return false;
  // Data bytes a short message lacks read as 0.
  const int32_t data1 = size > 1 ? bytes[1] : 0;
  const int32_t data2 = size > 2 ? bytes[2] : 0;
  const int32_t kind = status & 0xF0;
  // Velocity 0 is exempt because such a note-on is really a release; with Velocity Lo at 20 it
  // would otherwise be blocked and the note would hang.
  if (kind == 0x90 && data2 != 0 && (data2 < velocityLo_ || data2 > velocityHi_)) return false;
  // Both bounds are inclusive. Only note-ons and note-offs are held to the note range;
  // controllers, bends and pressure need just the channel.
  if (kind == 0x80 || kind == 0x90) return data1 >= noteLo_ && data1 <= noteHi_;
  return true;
}

void ug_midi_filter::onMidiData(int32_t size, const uint8_t* bytes) {
  if (passes(size, bytes)) send_midi_bytes(midiOut_, position, bytes, size);
}
