#pragma once
// What drives a patch parameter (its FT_AUTOMATION field): one 32-bit id, the kind in the top
// byte and a number below it, (kind << 24) | number: a controller number, an RPN or NRPN number,
// a key. -1 is no automation, -2 MIDI learn armed and waiting for the next controller. Ids are
// stored in projects and in the host's chunk.

#include <cstdint>

enum AutomationKind : int32_t {
  AK_NONE = -1,
  AK_CC = 2,           // a MIDI controller, 0 to 127
  AK_RPN = 3,          // a registered parameter number, 14 bits
  AK_NRPN = 4,         // a non-registered parameter number, 14 bits
  AK_SYSEX = 5,        // a system-exclusive message (its text in FT_AUTOMATION_SYSEX)
  AK_BENDER = 6,       // pitch bend
  AK_VOICE_PITCH = 7,  // the kinds from here on are a voice's, numbered by its key
  AK_VOICE_GATE = 20,
  AK_VELOCITY_KEY_ON = 21,
  AK_VELOCITY_KEY_OFF = 22,
  AK_POLY_AFTERTOUCH = 23,
  AK_VOICE_TRIGGER = 24,
  AK_VOICE_ACTIVE = 25,
  AK_VIRTUAL_VOICE_ID = 27,
};

inline constexpr int32_t kAutomationNone = -1;
inline constexpr int32_t kAutomationLearning = -2;

// The id of a kind and number (the number fits below the top byte).
constexpr int32_t automation_id(AutomationKind kind, int32_t number = 0) {
  return static_cast<int32_t>((static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(number));
}

// A SysEx template (FT_AUTOMATION_SYSEX) makes a message of at most 64 bytes, a nibble from each
// "v" (the value), "m" (the channel) and hexadecimal digit (0-9, A-F); other characters are
// skipped, and those after the 128th nibble make nothing.
inline constexpr int32_t kSysexTemplateNibbles = 128;
constexpr bool sysex_template_char(char16_t c) {
  return c == u'v' || c == u'm' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}
