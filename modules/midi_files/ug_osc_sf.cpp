/*
 * Plays one SoundFont sample at a time, started by the gate and stepped at a rate taken from the
 * pitch. Pin changes and gate edges lead to noteOn, retrigger or stopPlayback, and these call
 * chooseProcessRoutine to match the process routine to the new state. A static gate lets the sound
 * routine run alone; a streaming gate puts processGated in front of it, which cuts each block at
 * the edges. gateStreams_, pitchStreams_ and playing_ drive that choice, so they must be set
 * before chooseProcessRoutine is called.
 */
#include "modules/midi_files/ug_osc_sf.h"

#include <cmath>
#include <cstring>

#include "modules/midi_files/soundfont_pins.h"

TW_REGISTER_AUDIO_MODULE(u"Soundfont Oscillator", ug_osc_sf,
                         {.nameId = 514,
                          .groupId = 144,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_osc_sf() { return new ug_osc_sf; }

constexpr PinTable<ug_osc_sf::PN_COUNT> ug_osc_sf::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_osc_sf::unused_>(
          PN_UNUSED, u"Unused", DR_IN, u"", u"sf2",
          PF_PRIVATE | PF_FILENAME | PF_IGNORE_PATCH_CHANGE,
          u"A Soundfont-2 (*.sf2) file. (Use a 'Audio In' module for wave files, *.wav)"),
      pin<&ug_osc_sf::bankIn_>(PN_BANK, u"Bank", DR_IN, u"0", u"1,2,3", 0, kSoundfontBankHelp),
      pin<&ug_osc_sf::patchIn_>(PN_PATCH, u"Patch", DR_IN, u"0", u"1,2,3", 0, kSoundfontPatchHelp),
      pin<&ug_osc_sf::gate_>(PN_GATE, u"Gate", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
                             u"Triggers the sample when greater then 0 V "),
      pin<&ug_osc_sf::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0", PF_NONLINEAR_INPUT,
                              u"1 Volt per Octave, 5V = Middle A"),
      pin<&ug_osc_sf::velocity_>(
          PN_VELOCITY, u"Velocity", DR_IN, u"8", u"100, 0, 10, 0", PF_NONLINEAR_INPUT,
          u"Chooses between velocity-split samples in soundfont file (if any)"),
      pin<&ug_osc_sf::left_>(PN_LEFT, u"Left (mono)", DR_OUT, u""),
      pin<&ug_osc_sf::right_>(PN_RIGHT, u"Right", DR_OUT, u""),
      pin<&ug_osc_sf::ignoreProgramChange_>(PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change",
                                            DR_IN, u"1", u"", PF_MINIMISED | PF_PRIVATE),
      unbound_pin(PN_FILE_NAME, DT_STRING, u"File Name", DR_OUT, u"", u"sf2",
                  kSoundfontFileNameFlags)
          .parameter(0),
  });
}
PinList ug_osc_sf::pinList() const { return pin_list<&ug_osc_sf::pinTable>(); }

int32_t ug_osc_sf::key_for_pitch(float pitch) {
  // Adding 69.5 before the floor rounds to the nearest key: 0.5 gives 69, and 0.6, one octave up,
  // gives 81.
  const float k = std::floor((pitch - 0.5f) * 120.0f + 69.5f);
  if (!(k > 0.0f)) return 0;  // below 0, or not a number
  return k >= 127.0f ? 127 : static_cast<int32_t>(k);
}

int32_t ug_osc_sf::velocity_for(float velocity) {
  // Truncated, not rounded: the default 8 V arrives as 0.8, which makes 101.6 and so velocity 101.
  const float v = velocity * 127.0f;
  if (!(v > 0.0f)) return 0;
  return v >= 127.0f ? 127 : static_cast<int32_t>(v);
}

void ug_osc_sf::open() {
  ug_base::open();
  sinc_ = getSincTable()->data.get();
  acquireBankAtOpen(*this);
  playing_ = false;
  chooseProcessRoutine();
  // The first values of every pin arrive at the open time, before this member event.
  scheduleCallback<&ug_osc_sf::checkGateAtOpen>(position);
}

void ug_osc_sf::checkGateAtOpen() {
  // A high gate may already have started a note that announced running outputs, and a static state
  // sent now would contradict it.
  if (getPlug(PN_GATE)->currentSample() > 0.0f) return;
  getPlug(PN_LEFT)->transmitState(position, ST_STATIC);
  getPlug(PN_RIGHT)->transmitState(position, ST_STATIC);
}

void ug_osc_sf::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  switch (plug->index) {
    case PN_GATE:
      gateStreams_ = state == ST_RUN;
      // With a static gate the change is handled here; with a streaming one processGated finds the
      // edges in the samples. gateChanged does not compare with the earlier level, so each static
      // report above 0 starts a note.
      if (!gateStreams_) gateChanged(time, plug->currentSample());
      chooseProcessRoutine();
      return;
    case PN_PITCH:
      pitchStreams_ = state == ST_RUN;
      chooseProcessRoutine();
      return;
    case PN_BANK:
      if (!bank_) return;
      setStatus(0);
      bank_->setChannelBank(documentChannel(), bankIn_);
      getCloneOriginal()->requestRefresh();
      if (playing_) retrigger(time);
      return;
    case PN_PATCH:
      onSampleDataChanged(documentChannel(), patchIn_);
      retrigger(time);
      return;
    default: ug_base::onPlugStateChange(time, plug, state); return;
  }
}

void ug_osc_sf::onSampleDataChanged(int32_t channel, int32_t program) {
  if (!bank_) return;
  setStatus(0);
  bank_->setChannelProgram(channel, program);
  getCloneOriginal()->requestRefresh();
}

void ug_osc_sf::onUiNotify(int32_t code, int32_t value) {
  if (code == UN_CHANNEL_STATES) {
    if (!bank_ || !document()) return;
    const SoundfontDocument::ChannelState s = document()->channelState(0);
    bank_->setChannelBank(0, s.bank);
    bank_->setChannelProgram(0, s.program);
    getCloneOriginal()->requestRefresh();
  } else if (code == UN_BANK_CHANGED) {
    // Stops first, so that zone_ is cleared before the bank is exchanged.
    stopPlayback(position);
    takeMailboxBank();
  } else {
    ug_base::onUiNotify(code, value);
  }
}

void ug_osc_sf::gateChanged(uint32_t time, float gate) {
  gateHigh_ = gate > 0.0f;
  if (gateHigh_)
    noteOn(time, getPlug(PN_PITCH)->currentSample(), getPlug(PN_VELOCITY)->currentSample());
}

void ug_osc_sf::retrigger(uint32_t time) {
  if (!playing_) return;
  stopPlayback(time);
  noteOn(time, getPlug(PN_PITCH)->currentSample(), getPlug(PN_VELOCITY)->currentSample());
}

void ug_osc_sf::noteOn(uint32_t time, float pitch, float velocity) {
  if (!bank_) return;
  const int32_t key = key_for_pitch(pitch);
  const Start start = startNote(0, key, velocity_for(velocity));
  if (start != Start::kPlaying) {
    if (start == Start::kRomSample) setStatus(1);
    // A note that cannot start also ends the one before it, so the old sample does not play on
    // under the new key.
    if (playing_) stopPlayback(time);
    return;
  }
  setStatus(0);
  // The pitch at which the sample plays at its own rate, and volts to octaves.
  const auto k = static_cast<float>(key);
  // The key cancels out, leaving 0.5 + (root - 69 - tuning) / 120. A root key of 60 without tuning
  // gives 0.425; at a scale tuning of 100 the scale is 10, so pitch 0.5 plays (0.5 - 0.425) * 10 =
  // 0.75 octave, or 9 semitones, above the sample's own rate.
  pitchOffset_ = ((k - 69.0f) / 120.0f + 0.5f) -
                 (k - static_cast<float>(rootKey()) + tuneSemitones()) / 120.0f;
  scale_ = static_cast<float>(scaleTuning()) * 0.1f;
  playing_ = true;
  // Needs playing_, pitchOffset_ and scale_ as set above, because it picks the routine and may
  // compute an increment from them.
  chooseProcessRoutine();
  getPlug(PN_LEFT)->transmitState(time, ST_RUN);
  getPlug(PN_RIGHT)->transmitState(time, ST_RUN);
  phaseIncrement_ = computeIncrement(pitch);
  // processPlay advances before it reads, so the phase begins one increment back; the unsigned
  // subtraction wraps as intended.
  phaseFraction_ = 0u - phaseIncrement_;  // the first output sample lies on the start
}

void ug_osc_sf::stopPlayback(uint32_t time) {
  getPlug(PN_LEFT)->transmitState(time, ST_STOP);
  getPlug(PN_RIGHT)->transmitState(time, ST_STOP);
  playing_ = false;
  chooseProcessRoutine();
  zone_ = nullptr;
}

uint32_t ug_osc_sf::computeIncrement(float pitch) const {
  return incrementFor((pitch - pitchOffset_) * scale_, getSampleRate());
}

// Stores the routine for processGated to call, and installs it as the process routine itself only
// while the gate is static.
template <ug_osc_sf::SoundFn Routine>
void ug_osc_sf::useSound() {
  soundRoutine_ = Routine;
  if (!gateStreams_) setProcess<Routine>();
}

// Must run after each change of gate state, pitch state or playing_. Without a note it selects
// silence; with one it selects by mono or pair, and by whether the pitch streams.
void ug_osc_sf::chooseProcessRoutine() {
  if (gateStreams_) setProcess<&ug_osc_sf::processGated>();
  if (!playing_) {
    soundRoutine_ = &ug_osc_sf::silenceOutputs;
    if (!gateStreams_) {
      resetStaticCount();
      setProcess<&ug_osc_sf::processIdle>();
    }
    return;
  }
  if (pitchStreams_) {
    if (playsPair()) {
      useSound<&ug_osc_sf::processPlay<true, true>>();
    } else {
      useSound<&ug_osc_sf::processPlay<false, true>>();
    }
    return;
  }
  // A static pitch needs its increment only once here, which spares the per-sample computation in
  // processPlay.
  phaseIncrement_ = computeIncrement(getPlug(PN_PITCH)->currentSample());
  if (playsPair()) {
    useSound<&ug_osc_sf::processPlay<true, false>>();
  } else {
    useSound<&ug_osc_sf::processPlay<false, false>>();
  }
}

void ug_osc_sf::processGated(int32_t offset, int32_t count) {
  int32_t from = 0;
  for (int32_t i = 0; i < count; ++i) {
    const bool high = gate_[offset + i] > 0.0f;
    if (high == gateHigh_) continue;
    // The stretch before the edge is rendered before gateHigh_ changes, because processPlay reads
    // it once per call. For a rise at sample 10 of 64, the old routine renders 10 samples, noteOn
    // runs, and the routine it selected renders the other 54. A fall starts nothing; it only
    // changes what processPlay takes as held.
    if (i > from) (this->*soundRoutine_)(offset + from, i - from);
    from = i;
    gateHigh_ = high;
    if (high) noteOn(timeAt(offset + i), pitch_[offset + i], velocity_[offset + i]);
  }
  if (count > from) (this->*soundRoutine_)(offset + from, count - from);
}

void ug_osc_sf::silenceOutputs(int32_t offset, int32_t count) {
  std::memset(left_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  std::memset(right_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
}

void ug_osc_sf::processIdle(int32_t offset, int32_t count) {
  silenceOutputs(offset, count);
  sleepAfterHold(count);
}

template <bool Stereo, bool Modulated>
void ug_osc_sf::processPlay(int32_t offset, int32_t count) {
  const float rate = getSampleRate();
  // Constant for the whole call: a streaming gate is split at its edges by processGated, and a
  // static one changes between calls.
  const bool held = gateHigh_;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t o = offset + i;
    if constexpr (Modulated)
      phaseIncrement_ = incrementFor((pitch_[o] - pitchOffset_) * scale_, rate);
    if (!advance(held)) {
      // The sample ended inside the stretch, so the rest of the block is zeroed here; the next
      // call already goes to the silent routine.
      stopPlayback(timeAt(o));
      silenceOutputs(o, count - i);
      // Must follow stopPlayback, which restarts the static count through chooseProcessRoutine.
      // With a streaming gate processIdle is not installed, so nothing is counted.
      if (!gateStreams_) holdCounted(count - i);
      return;
    }
    if constexpr (Stereo) {
      // In a pair the first sample is the right channel and the second the left.
      left_[o] = secondSample();
      right_[o] = firstSample();
    } else {
      const float v = firstSample();
      left_[o] = v;
      right_[o] = v;
    }
  }
}
