/*
 * Turns MIDI clock ticks into the events of pattern bars. clockTick, driven by its own scheduled
 * callbacks or by received clocks, sends the clock, plays the events that are due and calls
 * nextBar at the end of a bar. Two bar buffers and two cursors let the tail of one bar, such as a
 * late note-off, play on while the next bar has begun. held_ remembers the transposition of each
 * sounding note, so that its note-off matches even if transpose_ has changed since. open fetches
 * the first bar before any clock can run.
 */
#include "modules/midi_files/ug_step_sequencer.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Step Sequencer", ug_step_sequencer,
                         {.nameId = 444,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});
TW_REGISTER_AUDIO_MODULE(u"Drum Sequencer", ug_step_sequencer,
                         {.nameId = 446,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_step_sequencer() { return new ug_step_sequencer; }

constexpr PinTable<ug_step_sequencer::PN_COUNT> ug_step_sequencer::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_step_sequencer::channel_>(
          PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin<&ug_step_sequencer::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", 0,
                                       u"Used to Sync tempo to an external MIDI clock source."),
      pin<&ug_control::ignoreProgramChange>(
          PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change", DR_IN, u"0", u"", PF_MINIMISED,
          u"Prevents this responding to patch changes from 'Patch Select' module"),
      pin<&ug_step_sequencer::midiOut_>(
          PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", 0,
          u"Connect this to a Synth.  Also outputs MIDI time sync info."),
      pin<&ug_step_sequencer::clockSync_>(
          PN_CLOCK_SYNC, u"Clock Sync", DR_IN, u"0", u"Internal,MIDI In", PF_MINIMISED,
          u"Synchronise Timing to MIDI Input, or Self-Generate Timing"),
  });
}
PinList ug_step_sequencer::pinList() const { return pin_list<&ug_step_sequencer::pinTable>(); }

namespace {

constexpr int32_t kClocksPerBeat = 24;
constexpr int32_t kSilentBarLength = 6;

int32_t clampNote(int32_t n) { return n <= 0 ? 0 : (n >= 127 ? 127 : n); }

}  // namespace

ug_step_sequencer::ug_step_sequencer() {
  // Transpositions lie between -60 and 67, so kNotSounding cannot be mistaken for one.
  for (int32_t& h : held_) h = kNotSounding;
}

void ug_step_sequencer::setTempo(float bpm) {
  if (!(bpm > 1.0f)) bpm = 1.0f;
  if (bpm >= 300.0f) bpm = 300.0f;
  bpm_.store(bpm, std::memory_order_relaxed);
}

void ug_step_sequencer::open() {
  ug_base::open();
  if (!document_) document_ = documentRole<PatternDocument>();
  // Both bars get their storage here: filling them on the audio thread never allocates.
  bars_[0].reserve();
  bars_[1].reserve();
  currentBar_ = 0;
  chainEnded_ = false;
  chainPosition_.store(0, std::memory_order_relaxed);
  running_ = false;
  internalClock_ = false;
  nextBar();
  if (clockSync_ == 0) startInternalClock();
  // All the work happens in events: asleep between them (the internal clock always has its
  // next tick pending, so it stays awake while that runs).
  setProcess<&ug_base::processSleep>();
}

void ug_step_sequencer::startInternalClock() {
  internalClock_ = true;
  startPending_ = true;
  scheduleCallback<&ug_step_sequencer::clockTick>(position);
}

void ug_step_sequencer::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (plug->index != PN_CLOCK_SYNC) return;
  if (clockSync_ == 0) {
    if (!internalClock_) startInternalClock();
  } else if (internalClock_) {
    cancelCallback<&ug_step_sequencer::clockTick>();
    internalClock_ = false;
    startPending_ = false;
  }
}

void ug_step_sequencer::sendSystem(uint32_t status) {
  send_midi_message(midiOut_, position, status);
}

// An empty bar gets -1 at once, so hasNext is false and the cursor counts as free.
void ug_step_sequencer::startCursor(Cursor& c, int32_t bar) {
  c.bar = bar;
  c.next = bars_[bar].size() > 0 ? 0 : -1;
  c.count = 0;
}

// System messages pass unchanged; others get this module's output channel. With a transposition of
// 7, note 60 leaves as 67, while held_ is indexed by the untransposed 60. Notes are limited to 0
// to 127: 120 raised by 12 leaves as 127, and its note-off is limited the same way.
void ug_step_sequencer::sendFromBar(uint32_t message) {
  const uint32_t status = message & 0xFF;
  if (status >= 0xF0) {
    send_midi_message(midiOut_, position, message);
    return;
  }
  const uint32_t kind = status & 0xF0;
  const uint32_t channelStatus = kind | static_cast<uint32_t>(outputChannel());
  uint32_t rest = message & 0xFFFF00u;
  const auto note = static_cast<int32_t>((message >> 8) & 0x7F);
  if (kind == 0x90) {
    held_[note] = transpose_;
    rest = (rest & 0xFF0000u) | (static_cast<uint32_t>(clampNote(note + transpose_)) << 8);
  } else if (kind == 0x80) {
    // The note-off goes with the transposition its note started with; a note this sequencer
    // is not sounding (stopped since, or never started) needs none.
    if (held_[note] == kNotSounding) return;
    rest = (rest & 0xFF0000u) | (static_cast<uint32_t>(clampNote(note + held_[note])) << 8);
    held_[note] = kNotSounding;
  }
  send_midi_message(midiOut_, position, channelStatus | rest);
}

void ug_step_sequencer::clockTick() {
  if (startPending_) {
    sendSystem(0xFA);  // Start, before the first clock
    startPending_ = false;
  }
  sendSystem(0xF8);
  for (int32_t i = 1; i >= 0; --i) {
    Cursor& c = cursors_[i];
    // Waits count ticks from the cursor's previous event. After an event at tick T, one with a
    // wait of 0 plays in the same pass; one with a wait of 24 raises the count to 1 at T and plays
    // at T + 24.
    while (hasNext(c)) {
      const MidiEvent& e = bars_[c.bar][c.next];
      // Reached (a negative wait counts as reached, so that no cursor waits forever).
      if (c.count >= e.wait) {
        ++c.next;
        c.count = 0;
        // A message of 0 sends nothing and ends the cursor's turn, so the next event's wait counts
        // from the following tick.
        if (e.message == 0) break;
        sendFromBar(static_cast<uint32_t>(e.message));
      } else {
        ++c.count;
        break;
      }
    }
  }
  const int32_t beat = tickInBar_ % (2 * kClocksPerBeat);
  if (beat == 0 || beat == kClocksPerBeat / 2) {
    beatLevel_.store(beat == 0 ? 100 : 0, std::memory_order_relaxed);
    requestRefresh();
  }
  // The next bar is prepared on the last tick of this one: in a bar of 96 clocks, the 96th tick
  // fetches it, and its first events play on the tick after.
  if (++tickInBar_ >= bars_[currentBar_].length) nextBar();
  if (internalClock_) {
    // At 44100 Hz and 120 bpm a clock lasts 918.75 samples. The steps are 918, 919, 919 and 919,
    // which add up to exactly four clocks. The tempo is read at each tick, so a change shows from
    // the next interval on.
    const float bpm = bpm_.load(std::memory_order_relaxed);
    const float samplesPerClock = getSampleRate() / (bpm / 60.0f * kClocksPerBeat);
    const float t = samplesPerClock + clockFraction_;
    const float whole = std::floor(t);
    clockFraction_ = t - whole;
    scheduleCallback<&ug_step_sequencer::clockTick>(position + static_cast<uint32_t>(whole));
  }
}

void ug_step_sequencer::nextBar() {
  tickInBar_ = 0;
  // Reading and clearing in one step means a request that arrives during this call is kept for the
  // next bar.
  bool reload = reload_.exchange(false, std::memory_order_acq_rel);
  int32_t pattern = document_ ? document_->currentPattern() : -1;
  if (document_ && document_->chainMode() && !chainEnded_) {
    const int32_t p = chainPosition_.load(std::memory_order_relaxed) + 1;
    // The position is checked before its entry is read: past the last entry the chain has
    // ended, and this bar plays no pattern, as after a negative entry.
    const int32_t entry = p < kChainLength ? document_->chainEntry(p) : -1;
    if (p < kChainLength) chainPosition_.store(p, std::memory_order_relaxed);
    pattern = entry;
    if (entry < 0) {
      // The chain stays ended until the next open; the bars after this one play the document's
      // current pattern.
      chainEnded_ = true;
      reload = false;
    }
  }
  // Cursor 0 is used unless it still has events to play, in which case the new bar goes to cursor
  // 1 and cursor 0 runs on.
  activeCursor_ = hasNext(cursors_[0]) ? 1 : 0;
  if (pattern != bars_[currentBar_].pattern || reload) {
    // The other buffer is used so that the events of the bar just finished stay in place for its
    // cursor. If that buffer already holds the wanted pattern and no reload was asked for, it is
    // played again without a fill.
    currentBar_ = 1 - currentBar_;
    MidiBar& bar = bars_[currentBar_];
    if (bar.pattern != pattern || reload) {
      // A cursor still playing this bar's old events stops: they are about to be replaced.
      for (Cursor& c : cursors_) {
        if (c.bar == currentBar_) c.next = -1;
      }
      bar.clear();
      // Set before the fill, so that a bar without a document already has a length.
      bar.length = kSilentBarLength;
      if (document_) document_->fillBar(pattern, bar);
      // A bar without length would never end: it plays as 6 clocks of silence.
      if (bar.length < 1) {
        bar.clear();
        bar.length = kSilentBarLength;
      }
      bar.pattern = pattern;
    }
  }
  startCursor(cursors_[activeCursor_], currentBar_);
  requestRefresh();
}

// Sends a note-off at the pitch each sounding note was really played at. Marking it as not
// sounding makes sendFromBar drop the bar's own note-off later.
void ug_step_sequencer::allNotesOff() {
  const uint32_t status = 0x80u | static_cast<uint32_t>(outputChannel());
  for (int32_t n = 0; n < 128; ++n) {
    if (held_[n] >= kNotSounding) continue;
    send_midi_message(midiOut_, position,
                      status | (static_cast<uint32_t>(clampNote(n + held_[n])) << 8));
    held_[n] = kNotSounding;
  }
}

void ug_step_sequencer::handleEvent(TonweaverEvent* e) {
  if (e->eventType != UET_EVENT_MIDI) {
    ug_base::handleEvent(e);
    return;
  }
  const int32_t size = e->parm2;
  if (size < 1 || size > 4) return;  // system exclusive is not for the sequencer
  const uint8_t* b = e->data();
  // The status goes in the lowest byte: the bytes 90 3C 64 become 0x643C90. A fourth byte is not
  // used.
  uint32_t word = b[0];
  if (size > 1) word |= static_cast<uint32_t>(b[1]) << 8;
  if (size > 2) word |= static_cast<uint32_t>(b[2]) << 16;
  onMidi(word);
}

void ug_step_sequencer::onMidi(uint32_t message) {
  const uint32_t status = message & 0xFF;
  if (status >= 0xF0) {
    if (clockSync_ == 0) return;
    switch (status) {
      case 0xF8:
        if (running_) clockTick();
        return;
      case 0xFA:
        running_ = true;
        // Notes must be stopped before the cursor goes back to the start, since the rewind skips
        // the note-offs they were waiting for.
        allNotesOff();
        startCursor(cursors_[activeCursor_], cursors_[activeCursor_].bar);
        tickInBar_ = 0;
        sendSystem(0xFA);
        return;
      case 0xFB:
        // Unlike Start, Continue keeps the cursors and the tick count, so playing resumes where it
        // stopped.
        running_ = true;
        sendSystem(0xFB);
        return;
      case 0xFC:
        running_ = false;
        sendSystem(0xFC);
        allNotesOff();
        return;
      default: return;
    }
  }
  // Note 67 transposes by 7 and note 48 by -12. This works with either clock, running or stopped,
  // and applies to note-ons from here on.
  if ((status & 0xF0) == 0x90) transpose_ = static_cast<int32_t>((message >> 8) & 0x7F) - 60;
}
