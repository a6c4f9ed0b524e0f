#pragma once
// A bar of timed MIDI events, as a pattern document renders it and a sequencer module plays it,
// and what the sequencer asks of its pattern document.
//
// The storage of a bar is allocated on the building thread (reserve()); filling it on the audio
// thread never allocates: an event beyond the capacity is dropped.

#include <cstdint>
#include <memory>

// One event: the clocks to wait after the previous event of the bar (or after the bar's start),
// a spare word (0), and a short message without its channel (status in the low byte, data 1 in
// the next, data 2 in the third; 0 is an empty message).
struct MidiEvent {
  int32_t wait = 0;
  int32_t spare = 0;
  int32_t message = 0;
};

class MidiBar {
 public:
  // Room for every event a pattern can make (32 steps of 31 drum rows, a note-on and a note-off
  // each).
  static constexpr int32_t kCapacity = 2048;

  // Building thread: allocates the event storage (once).
  void reserve() {
    if (!events_) events_ = std::make_unique<MidiEvent[]>(kCapacity);
  }
  // Audio thread from here on.
  void clear() { count_ = 0; }
  // Appends an event; false (and nothing kept) when the bar has no storage or is full.
  bool append(int32_t wait, int32_t message) {
    if (!events_ || count_ >= kCapacity) return false;
    events_[count_++] = {wait, 0, message};
    return true;
  }
  int32_t size() const { return count_; }
  const MidiEvent& operator[](int32_t i) const { return events_[i]; }

  int32_t length = 0;     // the bar's length in MIDI clocks
  int32_t pattern = -99;  // the pattern it holds, -99 none

 private:
  std::unique_ptr<MidiEvent[]> events_;
  int32_t count_ = 0;
};

// What the sequencer module reads of its pattern document, on the audio thread at each bar
// boundary. An implementation must make these reads safe against its own edits on the panel
// thread (the module takes no lock).
class PatternDocument {
 public:
  virtual ~PatternDocument() = default;
  // The pattern to play (a negative number: none).
  virtual int32_t currentPattern() const = 0;
  // Whether the bars follow the chain, and its entries 0 to 99 (a negative entry ends it).
  virtual bool chainMode() const = 0;
  virtual int32_t chainEntry(int32_t position) const = 0;
  // Appends the pattern's events to `bar` (emptied by the caller, its storage reserved) and sets
  // the bar's length; a negative pattern leaves the bar empty with a length of 6 clocks.
  virtual void fillBar(int32_t pattern, MidiBar& bar) = 0;
};
