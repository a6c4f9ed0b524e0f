/*
 * Loads a named MIDI file into a sequence set to the job's sample rate, and turns the stored
 * result and unknown chunk count into user messages later, in report().
 */
#include "modules/midi_files/midi_file_job.h"

#include "platform/byte_file.h"

MidiFileJob::MidiFileJob(FileWorker& worker, CString modulePath, double sampleRate)
    : FileLoadJob(&worker), path_(std::move(modulePath)), sampleRate_(sampleRate) {}

std::unique_ptr<MidiLoad> MidiFileJob::load(CStringView name) {
  auto l = std::make_unique<MidiLoad>();
  l->name = CString(name);
  l->sequence.setSampleRate(sampleRate_);
  std::unique_ptr<ByteFile> file = worker_->openDataFile(name, u"mid");
  // The load is returned even without a file, because service() neither reports nor delivers a
  // null one.
  if (!file) return l;
  l->result = load_midi_file(*file, l->sequence, l->unknownChunks) == MidiFileLoad::ok
                  ? MidiLoad::Result::ok
                  : MidiLoad::Result::notStandard;
  return l;
}

void MidiFileJob::report(FileWorker& worker, const MidiLoad& load) {
  // One message per unknown chunk, whatever the result.
  for (int32_t i = 0; i < load.unknownChunks; ++i) worker.report(path_, kUnknownChunkMessage);
  if (load.result == MidiLoad::Result::cannotOpen) {
    worker.report(path_, kCannotLoadMidiMessage + load.name);
  } else if (load.result == MidiLoad::Result::notStandard) {
    worker.report(path_, kNotStandardMessage);
    worker.setAttentionFlags();
  }
}
