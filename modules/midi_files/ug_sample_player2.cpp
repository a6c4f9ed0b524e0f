/*
 * Plays one soundfont note per voice by switching process functions: processIdle writes silence,
 * processPlay renders the note, and endVoiceOutput sends the stop on the way back to idle. noteOn
 * starts the sample, loads the zone's envelope values and enters processPlay; noteOff and finished
 * stages go through advanceEnvelope, and every ending through endVoice. level_, slope_ and
 * stageEnd_ carry the envelope from block to block. Bank and program choices are stored per
 * channel in the held bank, so they have no effect until one is held.
 */
#include "modules/midi_files/ug_sample_player2.h"

#include <cmath>
#include <cstring>

#include "modules/midi_files/soundfont_pins.h"

TW_REGISTER_AUDIO_MODULE(u"Soundfont Player", ug_sample_player2,
                         {.nameId = 486,
                          .groupId = 144,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView |
                                   kModuleFlagOwnAudioContainer | kModuleFlagPolyphonicSource});

ug_base* create_ug_sample_player2() { return new ug_sample_player2; }

constexpr PinTable<ug_sample_player2::PN_COUNT> ug_sample_player2::pinTable() {
  return pin_table<PN_COUNT>({
      ug_notesource::pinTable()[ug_notesource::PN_MIDI_IN],
      pin<&ug_sample_player2::left_>(PN_LEFT, u"Left Out", DR_OUT, u""),
      pin<&ug_sample_player2::right_>(PN_RIGHT, u"Right Out", DR_OUT, u""),
      pin<&ug_sample_player2::bankIn_>(PN_BANK, u"Bank", DR_IN, u"0", u"1,2,3", 0,
                                       kSoundfontBankHelp),
      pin<&ug_sample_player2::patchIn_>(PN_PATCH, u"Patch", DR_IN, u"0", u"1,2,3", 0,
                                        kSoundfontPatchHelp),
      pin<&ug_sample_player2::polyphony_>(PN_POLYPHONY, u"Polyphony", DR_IN, u"6", u"",
                                          PF_NO_AUTOMATION),
      pin<&ug_sample_player2::reserve_>(PN_RESERVE, u"Polyphony Reserve", DR_IN, u"3", u"",
                                        PF_NO_AUTOMATION),
      unbound_pin(PN_FILE_NAME, DT_STRING, u"File Name", DR_OUT, u"", u"sf2",
                  kSoundfontFileNameFlags)
          .parameter(0),
  });
}
PinList ug_sample_player2::pinList() const { return pin_list<&ug_sample_player2::pinTable>(); }

ug_sample_player2::ug_sample_player2() {
  flags |= UG_FLAG_CLONED;
  channel = -1;  // every channel: the bank's enabled flags choose
}

// At 44100 Hz, -12000 timecents give 2^-10 seconds, about 43.07 samples, and 1200 give 2 seconds,
// 88200 samples. The negated test also turns a NaN into 1, and an overflow to infinity meets the
// upper limit.
double ug_sample_player2::stage_samples(int32_t timecents, float sampleRate) {
  const float n = std::exp2(static_cast<float>(timecents) / 1200.0f) * sampleRate;
  if (!(n >= 1.0f)) return 1.0;
  return n > kMaxStageSamples ? kMaxStageSamples : static_cast<double>(n);
}

// 250 centibels give 10 - 2.5 = 7.5, scaled to a level of 0.75. 1200 would give -2 and is held at
// 0, which advanceEnvelope takes as the end of the note after its decay.
float ug_sample_player2::sustain_level(int32_t centibels) {
  const float value = 10.0f - static_cast<float>(centibels) / 100.0f;
  return value > 0.0f ? value * 0.1f : 0.0f;
}

void ug_sample_player2::open() {
  ug_notesource::open();
  bendValue_ = static_cast<ug_sample_player2*>(getCloneOriginal())->bendValue_;
  stage_ = kIdle;
  level_ = 0.0f;
  sinc_ = getSincTable()->data.get();
  acquireBankAtOpen(*this);
  resetStaticCount();
  setProcess<&ug_sample_player2::processIdle>();
  getPlug(PN_LEFT)->transmitState(position, ST_STATIC);
  getPlug(PN_RIGHT)->transmitState(position, ST_STATIC);
}

void ug_sample_player2::handleEvent(TonweaverEvent* e) {
  switch (e->eventType) {
    case UET_REPLAY_HELD_KEYS: replayHeldKeys(e->timeStamp); return;
    // parm1 is divided by 8192, so 4096 becomes 0.5, half of the channel's bend range.
    case UET_PITCH_BEND:
      // A voice bends with its own note's channel.
      if ((e->parm2 & 15) == noteChannel) pitchBend(static_cast<float>(e->parm1) / 8192.0f);
      return;
    default: ug_notesource::handleEvent(e); return;
  }
}

void ug_sample_player2::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (plug->index == PN_BANK || plug->index == PN_PATCH) {
    if (!isPrototype()) return;
    if (plug->index == PN_BANK) {
      selectBankProgram(documentChannel(), bankIn_);
    } else {
      onSampleDataChanged(documentChannel(), patchIn_);
    }
    return;
  }
  ug_notesource::onPlugStateChange(time, plug, state);
}

void ug_sample_player2::onUiNotify(int32_t code, int32_t value) {
  if (code == UN_CHANNEL_STATES) {
    if (!bank_ || !document()) return;
    for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) {
      const SoundfontDocument::ChannelState s = document()->channelState(ch);
      bank_->setChannelBank(ch, s.bank);
      bank_->setChannelProgram(ch, s.program);
    }
    getCloneOriginal()->requestRefresh();
  } else if (code == UN_BANK_CHANGED) {
    // The voice drops its zone before the banks are exchanged, because holdBank gives up the
    // reference to the old bank.
    endVoice();
    takeMailboxBank();
  } else {
    ug_base::onUiNotify(code, value);
  }
}

void ug_sample_player2::onSampleDataChanged(int32_t ch, int32_t program) {
  if (!bank_) return;
  setStatus(0);
  bank_->setChannelProgram(ch, program);
  getCloneOriginal()->requestRefresh();
}

void ug_sample_player2::selectBankProgram(int32_t ch, int32_t bank) {
  if (!bank_) return;
  setStatus(0);
  bank_->setChannelBank(ch, bank);
  getCloneOriginal()->requestRefresh();
}

void ug_sample_player2::onMidiChannelChange() { getCloneOriginal()->requestRefresh(); }

void ug_sample_player2::decode_channel_message(uint32_t time, uint32_t message) {
  // The low four bits are the channel, so status 0x93 asks for channel 3. Without a bank, every
  // channel message stops here.
  if (!bank_ || !bank_->channelEnabled(static_cast<int32_t>(message & 0x0F))) return;
  ug_notesource::decode_channel_message(time, message);
}

void ug_sample_player2::noteOn(int32_t key, int32_t velocity) {
  key_ = key;
  currentKey = static_cast<int16_t>(key);
  bendValue_ = channelTable ? channelTable[noteChannel & 15].bend : 0.0f;
  const Start start = startNote(noteChannel, key, velocity);
  if (start != Start::kPlaying) {
    if (start == Start::kRomSample) setStatus(1);
    stage_ = kIdle;
    zone_ = nullptr;
    // Outputs that were told ST_RUN need the matching ST_STOP, which endVoiceOutput sends. If none
    // was running, plain silence is enough.
    if (outputsRun_) {
      setProcess<&ug_sample_player2::endVoiceOutput>();  // a note that played before stops
    } else {
      resetStaticCount();
      setProcess<&ug_sample_player2::processIdle>();
    }
    return;
  }
  setStatus(0);
  if (playsPair()) {
    setProcess<&ug_sample_player2::processPlay<true>>();
  } else {
    setProcess<&ug_sample_player2::processPlay<false>>();
  }
  attack_ = zone_->gen(Jzone::kAttackVolEnv);
  decay_ = zone_->gen(Jzone::kDecayVolEnv);
  release_ = zone_->gen(Jzone::kReleaseVolEnv);
  sustain_ = sustain_level(zone_->gen(Jzone::kSustainVolEnv));
  getPlug(PN_LEFT)->transmitState(position, ST_RUN);
  getPlug(PN_RIGHT)->transmitState(position, ST_RUN);
  outputsRun_ = true;
  computeIncrement();
  phaseFraction_ = 0u - phaseIncrement_;  // the first output sample lies on the start
  // From kIdle, advanceEnvelope sets the level to 0 and begins the attack, so nothing remains of
  // the envelope of an earlier note.
  stage_ = kIdle;
  advanceEnvelope(position);
}

void ug_sample_player2::noteOff(int32_t, int32_t) {
  // Relies on the order of Stage: a voice that is already in its release, or idle, ignores the
  // note-off.
  if (stage_ >= kRelease) return;
  // The stage after kSustain is kRelease, so a note let go during its attack or decay skips what
  // is left of them.
  stage_ = kSustain;
  advanceEnvelope(position);  // the release starts from the level reached
}

void ug_sample_player2::pitchBend(float value) {
  if (!zone_) return;
  bendValue_ = value;
  computeIncrement();  // the phase is kept
}

// Adds everything in semitones, then turns them into octaves by 1/12. Without tuning or bend, key
// 72 on root 60 at scale tuning 100 gives 12 semitones, one octave; at 50 it gives 6. A bend of
// 0.5 with a range of 2 adds 1 semitone.
void ug_sample_player2::computeIncrement() {
  const float range = channelTable ? channelTable[noteChannel & 15].bendRange : 2.0f;
  const float semitones =
      tuneSemitones() +
      static_cast<float>(key_ - rootKey()) * (static_cast<float>(scaleTuning()) * 0.01f) +
      range * bendValue_;
  phaseIncrement_ = incrementFor(semitones * 0.083333336f, getSampleRate());
}

// The slope uses the unrounded length and the end uses whole samples: an attack of 43.07 samples
// makes 43 steps of about 0.0232 and ends just under 1. The ramp starts from whatever level_ holds
// at the call.
void ug_sample_player2::startStage(uint32_t now, int32_t timecents, float target) {
  const double n = stage_samples(timecents, getSampleRate());
  slope_ = static_cast<float>((target - level_) / n);
  stageEnd_ = now + static_cast<uint32_t>(n);
  hasStageEnd_ = true;
}

// Sustain does not call startStage, so with hasStageEnd_ cleared it has no end of its own and
// lasts until noteOff or the end of the sample.
bool ug_sample_player2::advanceEnvelope(uint32_t now) {
  hasStageEnd_ = false;
  switch (stage_) {
    case kIdle:
      stage_ = kAttack;
      level_ = 0.0f;
      startStage(now, attack_, 1.0f);
      return true;
    case kAttack:
      stage_ = kDecay;
      startStage(now, decay_, sustain_);
      return true;
    case kDecay:
      stage_ = kSustain;
      slope_ = 0.0f;
      // Removes the small difference that cutting the decay to whole samples leaves.
      level_ = sustain_;
      if (sustain_ > 0.0f) return true;
      endVoice();
      return false;
    case kSustain:
      stage_ = kRelease;
      startStage(now, release_, 0.0f);
      return true;
    default:
      level_ = 0.0f;
      slope_ = 0.0f;
      endVoice();
      return false;
  }
}

// Leaves the output buffers alone: endVoiceOutput writes the silence and the stop, either as the
// next process function or called directly by processPlay for the rest of its block.
void ug_sample_player2::endVoice() {
  setProcess<&ug_sample_player2::endVoiceOutput>();
  clearNoteOfThisVoice();
  zone_ = nullptr;
  stage_ = kIdle;
  hasStageEnd_ = false;
}

// The stop is stamped with the time of the first silent sample. A count of 0 is valid, when the
// voice ends exactly with the block: nothing is cleared and the stop falls on the block's end.
void ug_sample_player2::endVoiceOutput(int32_t offset, int32_t count) {
  std::memset(left_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  std::memset(right_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  getPlug(PN_LEFT)->transmitState(timeAt(offset), ST_STOP);
  getPlug(PN_RIGHT)->transmitState(timeAt(offset), ST_STOP);
  outputsRun_ = false;
  resetStaticCount();
  setProcess<&ug_sample_player2::processIdle>();
}

void ug_sample_player2::processIdle(int32_t offset, int32_t count) {
  std::memset(left_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  std::memset(right_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
  sleepAfterHold(count);
}

// The level moves before it is applied, so the first sample of an attack is already one slope
// above 0. With a pair, the first sample goes right and the second left.
template <bool Stereo>
int32_t ug_sample_player2::playRun(int32_t offset, int32_t count) {
  const bool held = stage_ < kRelease;
  float level = level_;
  const float slope = slope_;
  float* left = left_ + offset;
  float* right = right_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    if (!advance(held)) {
      level_ = level;
      return i;
    }
    level += slope;
    if constexpr (Stereo) {
      right[i] = level * firstSample();
      left[i] = level * secondSample();
    } else {
      const float v = level * firstSample();
      left[i] = v;
      right[i] = v;
    }
  }
  level_ = level;
  return count;
}

// Cuts the block at stage ends so that each playRun has a single slope. With 256 samples to fill
// and 100 left in the attack, it plays 100, starts the decay and goes on with the other 156.
template <bool Stereo>
void ug_sample_player2::processPlay(int32_t offset, int32_t count) {
  uint32_t now = timeAt(offset);
  while (count > 0) {
    int32_t run = count;
    if (hasStageEnd_) {
      // The unsigned difference read as signed stays right when the sample time wraps; the limit
      // of 2^30 samples per stage keeps an end that lies ahead positive.
      const auto left = static_cast<int32_t>(stageEnd_ - now);
      if (left <= 0) {
        if (!advanceEnvelope(now)) return endVoiceOutput(offset, count);
        continue;
      }
      if (left < run) run = left;
    }
    const int32_t done = playRun<Stereo>(offset, run);
    if (done < run) {  // the sample has ended
      endVoice();
      return endVoiceOutput(offset + done, count - done);
    }
    offset += run;
    count -= run;
    now += static_cast<uint32_t>(run);
    // Advancing here as well lets a stage that ends with the block change, or stop the outputs, at
    // its exact time and not in the next block.
    if (hasStageEnd_ && now == stageEnd_ && !advanceEnvelope(now))
      return endVoiceOutput(offset, count);
  }
}
