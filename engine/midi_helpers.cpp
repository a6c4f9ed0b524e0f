/*
 * Supplies names for the 128 MIDI controllers and sends MIDI bytes from an output pin to the pins
 * linked to it. The names come from one list string, parsed once into an array that later calls
 * share. Both send_midi_message() forms end in send_midi_bytes(), which queues the event with the
 * module that owns the receiving pin, addressed by the pin's index.
 */
#include "engine/midi_helpers.h"

#include "core/enum_list.h"
#include "engine/ug_base.h"
#include "engine/uplug.h"

namespace {

constexpr char16_t kControllerList[] =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento Time,"
    u"6 - Data Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,"
    u"12 - Effect 1 Control,13 - Effect 2 Control,14,15,16 - General Purpose Slider,"
    u"17 - General Purpose Slider,18 - General Purpose Slider,19 - General Purpose Slider,20,21,"
    u"22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - LSB,"
    u"36 - Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,"
    u"40 - Balance LSB,41,42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,"
    u"45 - Effect 2 LSB,46,47,48 - General Purpose LSB=48,49 - General Purpose LSB,"
    u"50 - General Purpose LSB,51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,"
    u"64 - Hold Pedal=64,65 - Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,"
    u"69 - Hold 2 Pedal,70 - Sound Variation,71 - Sound Timbre,72 - Release Time,"
    u"73 - Attack Time,74 - Sound Brightness,75 - Sound Control,76 - Sound Control,"
    u"77 - Sound Control,78 - Sound Control,79 - Sound Control,80 - General Purpose button,"
    u"81 - General Purpose button,82 - General Purpose button,83 - General Purpose button,84,"
    u"85,86,87,88,89,90,91 - Effects Level,92 - Tremelo Level,93 - Chorus Level,"
    u"94 - Celeste level,95 - phaser level,96 - Data button Increment,"
    u"97 - data button decrement,98,98/99 - NRPN,100,100/101 - RPN,102=102,103,104,105,106,"
    u"107,108,109,110,111,112,113,114,115,116,117,118,119,120 - All sound off,"
    u"121 - All controllers off,122 - local keybord on/off,123 - All notes off,124 - Omni Off,"
    u"125 - Omni on,126 - Monophonic,127 - Polyphonic";

// The list is an enumeration list: each entry names the controller number it takes.
std::array<CString, 128> make_controller_names() {
  std::array<CString, 128> names;
  // Numbers first, padded to three places (7 becomes two spaces and a 7), so a controller the list
  // does not name still has a text.
  for (int i = 0; i < 128; ++i) names[i] = text::wformat("%3d", i);
  it_enum_list it(kControllerList);
  for (it.first(); !it.isDone(); it.next()) {
    const enum_entry& entry = *it.currentItem();
    // The range test passes over the list's first entry, whose value -1 would index outside the
    // array.
    if (entry.value >= 0 && entry.value < 128) names[static_cast<size_t>(entry.value)] = entry.name;
  }
  return names;
}

}  // namespace

CStringView midi_controller_list() { return kControllerList; }

const std::array<CString, 128>& midi_controller_names() {
  // Built on the first call; C++ makes threads that arrive meanwhile wait until it is finished.
  static const std::array<CString, 128> names = make_controller_names();
  return names;
}

// Calling this early puts the parsing and formatting in the caller's thread, so that later lookups
// only return the reference.
void build_controller_names() { (void)midi_controller_names(); }

void send_midi_bytes(UPlug* output, uint32_t time, const uint8_t* bytes1, int32_t length1,
                     const uint8_t* bytes2, int32_t length2) {
  // A null pin, or one that is not an output, sends nothing.
  if (!output || output->direction != DR_OUT) return;
  for (plug_link* link : output->links) {
    UPlug* to = link->to;
    // Skips this receiver only; the other links still get the event.
    if (to->flags & UPF_MIDI_IGNORED) continue;
    to->owner->queuePinEvent(time, to->index, DT_MIDI, bytes1, length1, bytes2, length2);
  }
}

void send_midi_message(UPlug* output, uint32_t time, uint32_t message) {
  // Status is the low byte: 0x643C90 becomes 0x90, 0x3C, 0x64. Bits 24 to 31 are dropped, and the
  // length is worked out from the status byte alone.
  const uint8_t bytes[4] = {static_cast<uint8_t>(message), static_cast<uint8_t>(message >> 8),
                            static_cast<uint8_t>(message >> 16), 0};
  send_midi_bytes(output, time, bytes, midi_message_length(bytes[0]));
}

void send_midi_message(UPlug* output, const MidiMessageRecord& record) {
  send_midi_message(output, record.time, record.message);
}
