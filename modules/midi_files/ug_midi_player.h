#pragma once
// "MIDI Player": plays a Standard MIDI File from "MIDI Out". The whole file is read when "File
// Name" changes, and played from its beginning by a chain of scheduled steps (one step per tick
// that has something due: a clock or an event), framed by MIDI Start after the first step, a
// Clock every division / 24 ticks and Stop at the end (then the clock and Stop at each later
// clock tick), or a jump back to the beginning in "Loop Mode". The tempo comes from "Tempo"
// (10 V = 100 bpm; read when it changes, not followed sample by sample, and not within the first
// 10 samples) and from the file's set-tempo events unless "Ignore MIDI tempo Changes".
//
// The file worker reads and checks the file (midi_file_job.h) and hands the sequence over; the
// audio thread plays it from memory. A name the graph opens with is loaded before audio starts;
// a later name starts its file (Start, the first step) when the worker has loaded it. It produces
// no audio: its routine does nothing, and the scheduled steps keep it awake. Audio thread;
// nothing throws.

#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "modules/midi_files/midi_file_job.h"
#include "modules/midi_files/midi_file_sequence.h"

class ug_midi_player : public ug_base, private MidiFileSink {
 public:
  enum Pin : int32_t { PN_FILE_NAME, PN_TEMPO, PN_MIDI_OUT, PN_IGNORE_TEMPO, PN_LOOP, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  static constexpr const char16_t* kCannotLoadMessage = kCannotLoadMidiMessage;

  ~ug_midi_player() override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // State for tests and benchmarks: the sequence played (an empty one without a file).
  const MidiFileSequence& sequence() const;

 private:
  // Plays a load from its beginning (a refused one plays nothing; the worker told the user).
  void startFile(MidiLoad* load);
  // Until the worker's load arrives.
  void processWaiting(int32_t offset, int32_t count);
  void step();
  void signalEnd();
  void setTempoFromInput();

  // MidiFileSink: what the sequence sends goes out at the module's current sample time.
  void shortMessage(uint32_t word) override;
  void systemExclusive(const uint8_t* bytes, uint32_t count) override;

  CString fileName_;
  float* tempo_ = nullptr;  // read from its plug when needed
  midi_output midiOut_ = nullptr;
  bool ignoreTempoChanges_ = false;
  bool loopMode_ = false;
  std::shared_ptr<MidiFileJob> job_;  // made at open; its worker holds it too
  MidiLoad* load_ = nullptr;          // the load played (the job's), when it is a good one
  uint32_t openTime_ = 0;
};

ug_base* create_ug_midi_player();
