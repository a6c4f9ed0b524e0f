#include "modules/midi_files/ug_midi_recorder.h"

#include <algorithm>

#include "modules/midi_files/midi_file_writer.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Recorder", ug_midi_recorder,
                         {.nameId = 481, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_midi_recorder() { return new ug_midi_recorder; }

constexpr PinTable<ug_midi_recorder::PN_COUNT> ug_midi_recorder::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_recorder::fileName_>(PN_FILE_NAME, u"File Name", DR_IN, u"tonweav", u"mid",
                                        PF_FILENAME, u"A MIDI (*.mid) file."),
      pin<&ug_midi_recorder::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u""),
      pin<&ug_midi_recorder::channel_>(
          PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
  });
}
PinList ug_midi_recorder::pinList() const { return pin_list<&ug_midi_recorder::pinTable>(); }

ug_midi_recorder::~ug_midi_recorder() {
  if (!job_) return;
  // A graph taken down without a close still leaves its take in place.
  if (recording_) job_->end();
  job_->release();
}

uint64_t ug_midi_recorder::milliseconds(uint64_t samples, uint32_t sampleRate) {
  if (sampleRate == 0) return 0;
  // samples x 1000 overflows 64 bits only after millions of years of audio; the quotient and
  // remainder keep it exact all the same.
  return samples / sampleRate * 1000 + samples % sampleRate * 1000 / sampleRate;
}

void ug_midi_recorder::open() {
  ug_base::open();
  setProcess<&ug_base::processSleep>();
  const float rate = getSampleRate();
  sampleRate_ = rate >= 1.0f ? static_cast<uint32_t>(rate) : 0;
  lastSampleTime_ = position;
  samples_ = 0;
  lastMs_ = 0;
  trackBytes_ = 0;
  FileWorker& worker = fileWorker();
  job_ =
      std::make_shared<TakeJob>(worker, getDebugPath(), std::make_unique<MidiFileWriter>(),
                                size_t{256} << 10, TakeJob::Texts{u"mid", u"Error writing file"});
  worker.add(job_);
  // The first values of every pin arrive at the open time, before this member event.
  scheduleCallback<&ug_midi_recorder::start>(position);
}

void ug_midi_recorder::start() { recording_ = job_->begin(fileName_, {}); }

void ug_midi_recorder::handleEvent(TonweaverEvent* event) {
  if (event->eventType == UET_EVENT_MIDI) {
    // System exclusive (longer than a short message) is not recorded.
    if (event->parm2 <= 4) writeEvent(event->timeStamp, event->data(), event->parm2);
    return;
  }
  ug_base::handleEvent(event);
}

void ug_midi_recorder::writeEvent(uint32_t time, const uint8_t* bytes, int32_t size) {
  if (!recording_ || job_->failed() || size < 1) return;
  uint8_t status = bytes[0];
  const uint8_t kind = status & 0xF0;
  if (kind < 0x80 || kind == 0xF0) return;  // a stray data byte, or a system message
  if (channel_ >= 0 && (status & 0x0F) != channel_) return;
  // Data bytes a short message lacks read as 0.
  uint8_t data[2] = {size > 1 ? bytes[1] : uint8_t{0}, size > 2 ? bytes[2] : uint8_t{0}};
  if (kind == 0x90 && data[1] == 0) status = static_cast<uint8_t>(0x80 | (status & 0x0F));
  // The sample clock wraps at 32 bits; the samples since the open are counted in 64.
  samples_ += time - lastSampleTime_;
  lastSampleTime_ = time;
  const uint64_t ms = milliseconds(samples_, sampleRate_);
  const uint64_t delta = std::min<uint64_t>(ms - lastMs_, MidiFileWriter::kMaxDelta);
  lastMs_ = ms;
  const int32_t dataBytes = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
  uint8_t event[MidiFileWriter::kMaxEventBytes];
  const int32_t n =
      MidiFileWriter::encode_event(static_cast<uint32_t>(delta), status, data, dataBytes, event);
  if (trackBytes_ + static_cast<uint64_t>(n) > MidiFileWriter::kMaxTrackBytes) return;
  if (job_->room() < static_cast<size_t>(n)) {  // the worker is behind: never waited for
    job_->countDropped(1);
    return;
  }
  job_->append(event, static_cast<size_t>(n), 1);
  trackBytes_ += static_cast<uint64_t>(n);
}

void ug_midi_recorder::close() {
  if (recording_) job_->end();
  recording_ = false;
  ug_base::close();
}
