#pragma once
// Small MIDI and logic helpers shared by the modules: the logic threshold with hysteresis, 14-bit
// controller values, the MIDI controller names, and sending MIDI from an output plug to every
// input connected to it.
//
// The value helpers are pure and may be called from any thread. The senders run on the audio
// thread (or on the thread that drives the engine while no block runs): they queue events on the
// receiving modules.

#include <array>
#include <cstdint>

#include "platform/text.h"

class UPlug;

// Signal conventions: 1.0 is 10 V; pitch is 1 V per octave with 5 V (0.5) at MIDI key 69.
constexpr float kSemitone = 1.0f / 120.0f;
// A logic state turns on above 3.33 V and off below 1.67 V; in between it keeps its state.
constexpr float kLogicOnLevel = 0.33333334f;
constexpr float kLogicOffLevel = 0.16666667f;
// What a logic output writes for high: 5 V.
constexpr float kLogicHigh = 0.5f;

// Pitch signal of a MIDI key: (key - 69) / 120 + 0.5.
inline float key_to_pitch(int32_t key) { return static_cast<float>(key - 69) * kSemitone + 0.5f; }

// Updates `state` by the logic rule above; true when it changed. A sample that is not a number
// changes nothing.
inline bool gate_with_hysteresis(float value, bool& state) {
  if (state) {
    if (value < kLogicOffLevel) {
      state = false;
      return true;
    }
  } else if (value > kLogicOnLevel) {
    state = true;
    return true;
  }
  return false;
}

// 14-bit values (RPN and NRPN numbers, data entry) in an int16: 7 high and 7 low bits. Both
// setters drop bits 14 and 15, so -1 (nothing selected) becomes an ordinary 14-bit number after
// either half is set. Only the low 7 bits of `byte` are used.
inline void set_low7(int16_t& value, int32_t byte) {
  value = static_cast<int16_t>((value & 0x3F80) + (byte & 0x7F));
}
inline void set_high7(int16_t& value, int32_t byte) {
  value = static_cast<int16_t>((value & 0x7F) + (byte & 0x7F) * 128);
}
// value / 16256 (MSB 127 with LSB 0 gives 1.0).
inline float midi14_to_float(int16_t value) { return static_cast<float>(value) / 16256.0f; }

// True for the per-voice automation kinds (voice pitch, gate, velocities, aftertouch, trigger,
// active): kinds 7 and above.
inline bool is_voice_controller_kind(int32_t kind) { return kind >= 7; }

// The enumeration text of the MIDI controllers ("MIDI Controller ID" pins, "<none>" = -1).
CStringView midi_controller_list();
// Builds the process-wide table of controller names once (any thread; later calls do nothing).
void build_controller_names();
// The 128 controller names: "%3d" of each number, overwritten by the names the list gives.
const std::array<CString, 128>& midi_controller_names();

// A short MIDI message: time stamp, a word this code does not read, and the message word
// (status in bits 0-7, first data byte in bits 8-15, second in bits 16-23).
struct MidiMessageRecord {
  uint32_t time;
  int32_t unused;
  uint32_t message;
};

// Byte count of a short message by its status: 2 for 0xC0-0xDF, 1 for 0xF0-0xFF, else 3.
inline int32_t midi_message_length(uint8_t status) {
  if (status >= 0xF0) return 1;
  if (status >= 0xC0 && status <= 0xDF) return 2;
  return 3;
}

// Sends one short message to every input connected to `output` at `time` (one UET_EVENT_MIDI
// per connection). Nothing when `output` is null or not connected.
void send_midi_message(UPlug* output, uint32_t time, uint32_t message);
void send_midi_message(UPlug* output, const MidiMessageRecord& record);
// Sends MIDI bytes given in up to two parts (a ring record that wraps, or a long system
// exclusive message) as one message to every connected input.
void send_midi_bytes(UPlug* output, uint32_t time, const uint8_t* bytes1, int32_t length1,
                     const uint8_t* bytes2 = nullptr, int32_t length2 = 0);
