#pragma once
// "MIDI Recorder": writes the short MIDI messages that reach "MIDI In" into a Standard MIDI File
// (format 0, one track, one tick per millisecond). Each start of audio records a new take, from
// the engine's sample clock at the open; the take is put in place at the close. Every message
// keeps its channel; "Channel" records one channel (All: every one). A note-on of velocity 0 is
// written as a note-off; system messages (clock, start, stop, system exclusive) are not
// recorded. Deltas are the millisecond times' differences, computed in 64 bits.
//
// The name is resolved by the application and must stay inside the data folder or the user's
// output folder. The audio thread puts each event's bytes into the ring of its file job
// (take_job.h); the file worker creates the take, writes it behind and completes it when audio
// stops (events that find the ring full are dropped, counted and reported once). A new "File
// Name" takes effect at the next start.

#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "modules/midi_files/take_job.h"

class ug_midi_recorder : public ug_base {
 public:
  enum Pin : int32_t { PN_FILE_NAME, PN_MIDI_IN, PN_CHANNEL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ~ug_midi_recorder() override;
  void open() override;
  void close() override;
  void handleEvent(TonweaverEvent* event) override;

  // The millisecond of a sample count at `sampleRate` (truncated to an integer): samples x 1000
  // / rate in 64 bits.
  static uint64_t milliseconds(uint64_t samples, uint32_t sampleRate);

 private:
  void start();
  void writeEvent(uint32_t time, const uint8_t* bytes, int32_t size);

  CString fileName_;
  midi_input midiIn_ = 0;
  int16_t channel_ = -1;
  std::shared_ptr<TakeJob> job_;  // made at open; its worker holds it too
  bool recording_ = false;        // a take has begun and not ended
  uint64_t trackBytes_ = 0;       // event bytes of the take
  uint32_t sampleRate_ = 0;
  uint32_t lastSampleTime_ = 0;  // the engine clock at the last event (or the open)
  uint64_t samples_ = 0;         // samples from the open to the last event, in 64 bits
  uint64_t lastMs_ = 0;          // the last event's time in milliseconds
};

ug_base* create_ug_midi_recorder();
