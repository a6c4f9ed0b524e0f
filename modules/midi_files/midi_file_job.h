#pragma once
// The file worker's job of one "MIDI Player": it reads and checks the file the player names and
// hands the parsed sequence over; the player plays it on the audio thread and the worker frees the
// sequences the player has moved past. The worker tells the user what the load has to say: each
// chunk skipped, a file that cannot be found, a file that is not a Standard MIDI File (which also
// signals the engine).
//
// Threads: as FileLoadJob.

#include "modules/midi_files/file_load_job.h"
#include "modules/midi_files/midi_file_sequence.h"

inline constexpr char16_t kCannotLoadMidiMessage[] =
    u"Cannot Find/Load this file.  Check your Audio Preferences MIDI path setting: ";

struct MidiLoad {
  enum class Result { ok, cannotOpen, notStandard };
  uint32_t request = 0;
  CString name;
  Result result = Result::cannotOpen;
  int32_t unknownChunks = 0;
  MidiFileSequence sequence;  // played by the audio thread once taken
};

class MidiFileJob : public FileLoadJob<MidiLoad> {
 public:
  // Building thread. `modulePath` starts the module's messages; sequences play at `sampleRate`.
  MidiFileJob(FileWorker& worker, CString modulePath, double sampleRate);

 protected:
  std::unique_ptr<MidiLoad> load(CStringView name) override;
  void report(FileWorker& worker, const MidiLoad& load) override;

 private:
  const CString path_;
  const double sampleRate_;
};
