#pragma once
// The audio side of "Step Sequencer" and "Drum Sequencer": plays bars of MIDI events that its
// pattern document renders (engine/midi_bar.h), one MIDI clock (24 per quarter note) at a time,
// either from its own tempo (a chain of scheduled clock events, the fraction of a sample carried
// from clock to clock so the clock does not drift) or from MIDI clock received on "MIDI In".
// It transposes notes by the last note received (60 = none), follows the document's chain of
// patterns when asked, and sends clock, start and stop so that other sequencers can follow.
//
// Threads: the module runs on the audio thread and reads its document there at bar boundaries
// (PatternDocument). The document calls setTempo() and requestReload() from the panel thread,
// and the panel reads beatLevel() and chainPosition() there; these cross through atomics.

#include <atomic>
#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_control.h"

class ug_step_sequencer : public ug_control {
 public:
  enum Pin : int32_t {
    PN_CHANNEL,
    PN_MIDI_IN,
    PN_IGNORE_PROGRAM_CHANGE,
    PN_MIDI_OUT,
    PN_CLOCK_SYNC,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  static constexpr int32_t kChainLength = 100;
  static constexpr int32_t kNotSounding = 9999;

  ug_step_sequencer();

  void open() override;
  void handleEvent(TonweaverEvent* event) override;
  // "Clock Sync" may change while audio runs (a stored value arrives as an event after open):
  // to internal, the clock chain starts with a Start; to "MIDI In", the chain stops.
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Building thread, before open: the document to play (without one, every bar is 6 clocks of
  // silence). Open finds the module's own document object when it implements PatternDocument.
  void setPatternDocument(PatternDocument* document) { document_ = document; }

  // Any thread (the document's panel thread): the tempo in beats per minute, 1 to 300; a value
  // that is no number counts as 1. Kept across open.
  void setTempo(float bpm);
  float tempo() const { return bpm_.load(std::memory_order_relaxed); }
  // Any thread: the next bar is fetched from the document anew, even for the same pattern.
  void requestReload() { reload_.store(true, std::memory_order_release); }
  // Any thread (the panel): 100 on the first 12 clocks of every 48, else 0; the chain position.
  int32_t beatLevel() const { return beatLevel_.load(std::memory_order_relaxed); }
  int32_t chainPosition() const { return chainPosition_.load(std::memory_order_relaxed); }

 private:
  struct Cursor {
    int32_t bar = 0;    // index into bars_
    int32_t next = -1;  // next event, -1 at the end
    int32_t count = 0;  // clocks since its last event
  };

  void clockTick();
  void startInternalClock();
  void nextBar();
  void allNotesOff();
  void onMidi(uint32_t message);
  void sendSystem(uint32_t status);
  void sendFromBar(uint32_t message);
  void startCursor(Cursor& c, int32_t bar);
  bool hasNext(const Cursor& c) const { return c.next >= 0 && c.next < bars_[c.bar].size(); }
  int32_t outputChannel() const { return channel_ < 0 ? 0 : channel_ & 0x0F; }

  int16_t channel_ = -1;
  midi_input midiIn_ = 0;
  midi_output midiOut_ = nullptr;
  int16_t clockSync_ = 0;  // 0 internal, 1 MIDI In

  PatternDocument* document_ = nullptr;
  MidiBar bars_[2];
  int32_t currentBar_ = 0;
  Cursor cursors_[2];
  int32_t activeCursor_ = 0;
  int32_t tickInBar_ = 0;
  bool chainEnded_ = false;
  bool running_ = false;        // between Start or Continue and Stop on "MIDI In"
  bool internalClock_ = false;  // the internal clock chain is scheduled
  bool startPending_ = false;   // the first internal clock sends Start first
  float clockFraction_ = 0.0f;
  int32_t transpose_ = 0;
  int32_t held_[128];

  std::atomic<float> bpm_{120.0f};
  std::atomic<bool> reload_{false};
  std::atomic<int32_t> beatLevel_{0};
  std::atomic<int32_t> chainPosition_{0};
};

ug_base* create_ug_step_sequencer();
