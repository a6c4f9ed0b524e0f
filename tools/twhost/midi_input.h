#pragma once
// MIDI for the host program: Standard MIDI Files (formats 0, 1 and 2; metrical or time-code
// division; tempo changes) and note lists from the command line, both as time-ordered messages
// in seconds. Damaged files give a clear error; nothing is allocated beyond what the file holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace twhost {

struct TimedMidi {
  double seconds = 0;
  std::vector<uint8_t> bytes;  // one channel message, or a system-exclusive message from F0
};

struct MidiSequence {
  std::vector<TimedMidi> events;  // ordered by time; equal times keep their order
  double tempo = 120;             // beats per minute at the start
  double end_seconds = 0;         // time of the last event (or end-of-track mark)
};

bool decode_smf(const std::vector<uint8_t>& bytes, MidiSequence& sequence, std::string& error);
bool read_smf(const std::string& path, MidiSequence& sequence, std::string& error);

// "time:key:velocity:duration[:channel],..." with times in seconds, key 0-127, velocity 1-127,
// channel 1-16 (default 1). Each note gives a note-on and a note-off (release velocity 64); at
// equal times note-offs come first, so a note can be struck again where the last one ends.
bool parse_notes(std::string_view text, MidiSequence& sequence, std::string& error);

}  // namespace twhost
