#include "modules/midi_files/ug_midi_player.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"MIDI Player", ug_midi_player,
                         {.nameId = 408, .groupId = 292, .flags = kModuleFlagStructureView});

ug_base* create_ug_midi_player() { return new ug_midi_player; }

ug_midi_player::~ug_midi_player() {
  if (job_) job_->release();
}

const MidiFileSequence& ug_midi_player::sequence() const {
  static const MidiFileSequence kNone;
  return load_ ? load_->sequence : kNone;
}

constexpr PinTable<ug_midi_player::PN_COUNT> ug_midi_player::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_player::fileName_>(PN_FILE_NAME, u"File Name", DR_IN, u"popcorn", u"mid",
                                      PF_FILENAME, u"A MIDI filename(*.mid)"),
      pin<&ug_midi_player::tempo_>(PN_TEMPO, u"Tempo", DR_IN, u"12", u"16,5,16,5", PF_LINEAR_INPUT,
                                   u"10V = 100 bpm"),
      pin<&ug_midi_player::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
      pin<&ug_midi_player::ignoreTempoChanges_>(
          PN_IGNORE_TEMPO, u"Ignore MIDI tempo Changes", DR_IN, u"0", u"", PF_MINIMISED,
          u"Tempo is usually set by the MIDI file, this setting overrides it."),
      pin<&ug_midi_player::loopMode_>(PN_LOOP, u"Loop Mode", DR_IN, u"0", u"", PF_MINIMISED,
                                      u"Entire sequence loops from end, back to beginning"),
  });
}
PinList ug_midi_player::pinList() const { return pin_list<&ug_midi_player::pinTable>(); }

void ug_midi_player::open() {
  ug_base::open();
  openTime_ = position;
  // No audio: the routine does nothing; the chain of steps runs from the event list.
  setProcess<&ug_base::processNothing>();
  FileWorker& worker = fileWorker();
  job_ = std::make_shared<MidiFileJob>(worker, getDebugPath(), getSampleRate());
  // The file the graph opens with is read now, before audio starts.
  const CString* name = getPlug(PN_FILE_NAME)->sourceValueAs<CString>();
  if (name && !name->empty()) job_->preload(*name);
  worker.add(job_);
}

void ug_midi_player::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  switch (plug->pinId) {
    case PN_TEMPO:
      // The first values of every pin arrive at the open time; the file's load reads Tempo.
      if (time - openTime_ > 10) setTempoFromInput();
      return;
    case PN_FILE_NAME:
      // The step of the file before must not go on to advance this one.
      cancelCallback<&ug_midi_player::step>();
      cancelCallback<&ug_midi_player::signalEnd>();
      load_ = nullptr;
      if (MidiLoad* preloaded = job_->usePreload(fileName_)) {
        startFile(preloaded);
      } else {
        job_->request(fileName_);
        setProcess<&ug_midi_player::processWaiting>();
      }
      return;
    default: return;
  }
}

void ug_midi_player::processWaiting(int32_t, int32_t) {
  if (MidiLoad* load = job_->take()) {
    setProcess<&ug_base::processNothing>();
    startFile(load);
  }
}

void ug_midi_player::startFile(MidiLoad* load) {
  if (load->result != MidiLoad::Result::ok) return;
  load_ = load;
  setTempoFromInput();
  step();
  send_midi_message(midiOut_, position, MidiFileSequence::kStart);
}

void ug_midi_player::setTempoFromInput() {
  if (!load_) return;
  // To a thousandth of a beat per minute: a voltage such as 12 V (the sample 1.2) is not exact in
  // single precision, and 120.0000048 bpm would put every quarter note a sample early by the
  // second beat, and further off after that.
  const double bpm = static_cast<double>(getPlug(PN_TEMPO)->currentSample()) * 100.0;
  load_->sequence.setTempo(std::round(bpm * 1000.0) / 1000.0);
}

void ug_midi_player::step() {
  if (!load_) return;
  const MidiFileSequence::Step s = load_->sequence.step(*this, loopMode_, ignoreTempoChanges_);
  if (s.ended) {
    const double half = getSampleRate() * 0.5;
    scheduleCallback<&ug_midi_player::signalEnd>(position + static_cast<uint32_t>(half));
  }
  scheduleCallback<&ug_midi_player::step>(position + s.samples);
}

void ug_midi_player::signalEnd() { setAttentionFlags(); }

void ug_midi_player::shortMessage(uint32_t word) { send_midi_message(midiOut_, position, word); }

void ug_midi_player::systemExclusive(const uint8_t* bytes, uint32_t count) {
  static constexpr uint8_t kSysex = 0xF0;
  send_midi_bytes(midiOut_, position, &kSysex, 1, bytes, static_cast<int32_t>(count));
}
