/*
 * Turns gate edges and pitch into resampled playback of a loaded WAV file. Control runs from
 * open() to start() and fileNameChanged(), which either plays a preload or waits in
 * processWaiting() until the worker delivers. Playing has two layers: the engine calls the current
 * process routine, and processGated() cuts its block at gate edges and runs playback_ on the
 * pieces. playback_ is processIdle() or a variant of processPlay(). reader_ has data only after
 * applyLoad() attaches it, and pin changes are ignored until start() has run.
 */
#include "modules/midi_files/ug_wave_in.h"

#include <cmath>
#include <cstring>

#include "modules/midi_files/sinc_interpolation.h"

TW_REGISTER_AUDIO_MODULE(u"Audio In", ug_wave_in,
                         {.nameId = 429,
                          .groupId = 323,
                          .flags = kModuleFlagStructureView | kModuleFlagHidden});

constexpr PinTable<ug_wave_in::PN_COUNT> ug_wave_in::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_wave_in::gate_>(PN_GATE, u"Gate", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
                              u"Triggers wave file playback"),
      pin<&ug_wave_in::pitch_>(PN_PITCH, u"Pitch Shift", DR_IN, u"5", u"100, 0, 10, 0",
                               PF_NONLINEAR_INPUT, u"1 Volt per Octave, 5V = Original Pitch"),
      pin<&ug_wave_in::left_>(PN_LEFT, u"Left Out", DR_OUT, u""),
      pin<&ug_wave_in::right_>(PN_RIGHT, u"Right Out", DR_OUT, u""),
      pin<&ug_wave_in::fileName_>(PN_FILE_NAME, u"File Name", DR_IN, u"Wavefile", u"wav",
                                  PF_FILENAME, kFileHelp),
      pin<&ug_wave_in::mode_>(PN_MODE, u"Mode", DR_IN, u"1", u"File,Soundcard In", 0,
                              u"Selects either live audio or Wave file playback"),
  });
}
PinList ug_wave_in::pinList() const { return pin_list<&ug_wave_in::pinTable>(); }

// The worker may still hold the job, so it is released here, not destroyed. job_ is null if open()
// never ran.
ug_wave_in::~ug_wave_in() {
  if (job_) job_->release();
}

uint32_t ug_wave_in::compute_increment(float pitch, float outputRate, uint32_t fileRate) {
  // A pitch of 0.5 (5 V) is neutral and each further 0.1 is an octave. At 5 V, a 22050 Hz file on
  // a 44100 Hz output gives 1 * 16777216 * 0.5 = 8388608, half a frame per sample.
  const float octaves = (pitch - 0.5f) * 10.0f;
  // Double precision for the ratio, so that equal rates at 5 V give exactly 2^24.
  const double increment = std::exp2(static_cast<double>(octaves)) * 16777216.0 *
                           static_cast<double>(fileRate) / static_cast<double>(outputRate);
  if (!(increment > 0.0)) return 0;  // below 0, or not a number
  // Capped before the cast, since converting a double beyond the range of uint32_t is undefined.
  // With equal rates the cap is met at about 12 V, seven octaves up: 2^7 * 2^24 = 2^31.
  if (increment >= static_cast<double>(kMaxIncrement)) return kMaxIncrement;
  return static_cast<uint32_t>(increment);
}

void ug_wave_in::open() {
  ug_base::open();
  sinc_ = getSincTable()->data.get();
  openTime_ = position;
  setProcess<&ug_base::processNothing>();
  FileWorker& worker = fileWorker();
  const auto* original = static_cast<const ug_wave_in*>(getCloneOriginal());
  job_ = std::make_shared<WaveFileJob>(
      worker, getDebugPath(),
      original != this && original->job_ ? original->job_->cannotOpenReport() : nullptr);
  // The file the graph opens with is loaded now, before audio starts, so that it plays from the
  // first sample.
  const UPlug* modePlug = getPlug(PN_MODE);
  // The pins' members have not received their first values yet, so mode and name are read from the
  // plugs' sources. mode_ stands in where the table has no "Mode".
  const int16_t* mode = modePlug ? modePlug->sourceValueAs<int16_t>() : &mode_;
  const CString* name = getPlug(PN_FILE_NAME)->sourceValueAs<CString>();
  if (mode && *mode == 0 && name && !name->empty()) job_->preload(*name);
  worker.add(job_);
  // The first values of every pin arrive at the open time, before this member event.
  scheduleCallback<&ug_wave_in::start>(position);
}

void ug_wave_in::start() {
  started_ = true;
  const uint32_t time = position;
  fileMode_ = mode_ == 0;
  if (!fileMode_) {
    // No sound card here: the outputs are silence, announced static, and the module sleeps
    // (streaming silence would keep it and everything it feeds awake for nothing).
    job_->dropPreload();
    resetStaticCount();
    setProcess<&ug_wave_in::processIdle>();
    getPlug(PN_LEFT)->transmitState(time, ST_STATIC);
    getPlug(PN_RIGHT)->transmitState(time, ST_STATIC);
    return;
  }
  getPlug(PN_LEFT)->transmitState(time, ST_STATIC);
  getPlug(PN_RIGHT)->transmitState(time, ST_STATIC);
  // A steady gate still gets one scan: gateHigh_ begins false, so a gate that is already high
  // counts as a rise and starts the file.
  gateState_ = getPlug(PN_GATE)->state == ST_RUN ? ST_RUN : 1;
  pitchStreams_ = getPlug(PN_PITCH)->state == ST_RUN;
  fileNameChanged(time);
}

void ug_wave_in::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (!started_) return;  // start() reads every pin
  const auto* original = static_cast<ug_wave_in*>(getCloneOriginal());
  switch (plug->pinId) {
    case PN_MODE:
      // Clones stay quiet, so one change of mode gives one message.
      if (time - openTime_ > 5 && original == this)
        message(u"For change to take effect, Restart sound");
      return;
    case PN_FILE_NAME:
      if (fileMode_) fileNameChanged(time);
      return;
    case PN_GATE:
      if (!fileMode_) return;
      // Stored even while a load is pending, so that the scan after applyLoad() can find a rise
      // that came meanwhile.
      gateState_ = state > 1 ? state : 1;
      if (isProcess<&ug_wave_in::processWaiting>()) return;  // the load decides
      if (reader_.isLoaded()) {
        setProcess<&ug_wave_in::processGated>();
      } else {
        setProcess<&ug_wave_in::processIdle>();
        stopOutputs(time);
      }
      return;
    case PN_PITCH:
      if (!fileMode_) return;
      // With a steady pitch processPlay() never recomputes the increment, so a change must set it
      // here.
      pitchStreams_ = state == ST_RUN;
      if (reader_.isLoaded()) {
        phaseIncrement_ =
            compute_increment(plug->currentSample(), getSampleRate(), reader_.sampleRate());
        // An idle playback_ is left alone: choosing a routine now would start the file without a
        // rise of the gate.
        if (playback_ != &ug_wave_in::processIdle) choosePlayback();
      }
      return;
    default: return;
  }
}

void ug_wave_in::fileNameChanged(uint32_t time) {
  // A name that is already loaded plays on undisturbed; one that was refused is tried again.
  if (load_ && load_->result == WaveLoadResult::ok && fileName_ == load_->name) return;
  resetStaticCount();
  // What played stops; the next file waits for the next rise of the gate.
  playback_ = &ug_wave_in::processIdle;
  // Detached before the request, because WaveFileJob::load() drops the previous stream's file and
  // data as it begins.
  reader_.attach(nullptr, nullptr);
  load_ = nullptr;
  if (fileName_.empty()) {
    setProcess<&ug_wave_in::processGated>();
    stopOutputs(time);
    return;
  }
  if (WaveLoad* preloaded = job_->usePreload(fileName_)) {
    applyLoad(preloaded, time);
    return;
  }
  job_->request(fileName_);
  setProcess<&ug_wave_in::processWaiting>();
  stopOutputs(time);
}

void ug_wave_in::applyLoad(WaveLoad* load, uint32_t time) {
  load_ = load;
  playback_ = &ug_wave_in::processIdle;
  if (load->result != WaveLoadResult::ok) {  // the worker tells the user why
    setProcess<&ug_wave_in::processIdle>();
    stopOutputs(time);
    return;
  }
  reader_.attach(load->data.get(), load->stream);
  phaseIncrement_ =
      compute_increment(getPlug(PN_PITCH)->currentSample(), getSampleRate(), reader_.sampleRate());
  // Nothing sounds until processGated() finds a rise. gateHigh_ is deliberately kept: a gate that
  // was high before the change of file must fall first, while one that was low then and is high
  // now starts it.
  setProcess<&ug_wave_in::processGated>();
  stopOutputs(time);
}

void ug_wave_in::processWaiting(int32_t offset, int32_t count) {
  WaveLoad* load = job_->take();
  if (!load) {
    std::memset(left_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
    std::memset(right_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
    return;
  }
  applyLoad(load, timeAt(offset));
  // Runs the routine applyLoad() has just set on this same piece, whose samples would otherwise
  // stay unwritten.
  currentProcess()(this, offset, count);
}

void ug_wave_in::stopOutputs(uint32_t time) {
  getPlug(PN_LEFT)->transmitState(time, ST_STOP);
  getPlug(PN_RIGHT)->transmitState(time, ST_STOP);
}

// Settles channel count and pitch streaming once, outside the sample loop. Must run again when
// either changes during play.
void ug_wave_in::choosePlayback() {
  const bool stereo = reader_.channels() == 2;
  if (pitchStreams_) {
    playback_ = stereo ? &ug_wave_in::processPlay<2, true> : &ug_wave_in::processPlay<1, true>;
  } else {
    playback_ = stereo ? &ug_wave_in::processPlay<2, false> : &ug_wave_in::processPlay<1, false>;
  }
}

void ug_wave_in::restartPlayback(uint32_t time, int32_t offset) {
  // A refused restart leaves routine, phase and output states as they were.
  if (!reader_.restart(gate_[offset] > 0.0f, readIndex_)) return;
  // An idle piece earlier in the same scan may have set processSleep(); without this the module
  // would sleep instead of playing.
  setProcess<&ug_wave_in::processGated>();
  choosePlayback();
  phaseFraction_ = 0;
  getPlug(PN_LEFT)->transmitState(time, ST_RUN);
  getPlug(PN_RIGHT)->transmitState(time, ST_RUN);
  phaseIncrement_ = compute_increment(pitch_[offset], getSampleRate(), reader_.sampleRate());
}

void ug_wave_in::processGated(int32_t offset, int32_t count) {
  // The gate is steady and already scanned, so the whole block goes to playback_.
  if (gateState_ == 0) {
    (this->*playback_)(offset, count);
    return;
  }
  int32_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    const bool high = gate_[offset + i] > 0.0f;
    if (high == gateHigh_) continue;
    // The piece before an edge is played first, because a restart resets the phase and may replace
    // playback_. With a rise at i = 20 of 64, samples 0 to 19 use the old routine and 20 to 63 the
    // new one.
    if (i > from) (this->*playback_)(offset + from, i - from);
    from = i;
    gateHigh_ = high;
    if (high) restartPlayback(timeAt(offset + i), offset + i);
  }
  if (count > from) (this->*playback_)(offset + from, count - from);
  if (gateState_ == 1) gateState_ = 0;
}

void ug_wave_in::processIdle(int32_t offset, int32_t count) {
  // Silence until a whole sub-block of it is written; the buffers keep it from then on.
  if (holdSamplesLeft() > 0) {
    std::memset(left_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
    std::memset(right_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  }
  // Sleeps unless a streaming gate must be watched for its next rise (a gate that changed once
  // is scanned in this piece already: processGated called this routine, or there is no file).
  if (holdCounted(count) && gateState_ != ST_RUN) setProcess<&ug_base::processSleep>();
}

template <int32_t Channels, bool PitchStreams>
void ug_wave_in::processPlay(int32_t offset, int32_t count) {
  const float* buffer = reader_.buffer();
  const int32_t mark = reader_.refillMark();
  const float rate = getSampleRate();
  const uint32_t fileRate = reader_.sampleRate();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t o = offset + i;
    // A true result means the data is over; the rest of the piece, this sample included, goes to
    // endOfData().
    if (readIndex_ >= mark && reader_.refill(gate_[o] > 0.0f, readIndex_)) {
      endOfData(o, count - i);
      return;
    }
    const float* frame = buffer + readIndex_;
    if constexpr (Channels == 1) {
      const float v = sinc_interpolate_half(sinc_, frame, 1, phaseFraction_);
      left_[o] = v;
      right_[o] = v;
    } else {
      left_[o] = sinc_interpolate_half(sinc_, frame, 2, phaseFraction_);
      right_[o] = sinc_interpolate_half(sinc_, frame + 1, 2, phaseFraction_);
    }
    if constexpr (PitchStreams) phaseIncrement_ = compute_increment(pitch_[o], rate, fileRate);
    // The sum cannot overflow: a fraction below 2^24 plus at most 2^31 - 1. At 1.5 frames per
    // sample (25165824), a fraction of 0 steps 1 frame and leaves 8388608; the next sample steps 2
    // and leaves 0.
    phaseFraction_ += phaseIncrement_;
    // readIndex_ counts floats, not frames, hence the factor for interleaved stereo.
    readIndex_ += static_cast<int32_t>(phaseFraction_ >> 24) * Channels;
    phaseFraction_ &= 0xFFFFFF;
  }
}

// Only playback_ changes: processGated() stays the process routine and can find the next rise. The
// static count is reset before holdCounted(), so that the silence written here counts towards
// sleep.
void ug_wave_in::endOfData(int32_t offset, int32_t count) {
  playback_ = &ug_wave_in::processIdle;
  resetStaticCount();
  stopOutputs(timeAt(offset));
  holdCounted(count);
  std::memset(left_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  std::memset(right_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
}
