#pragma once
// SoundfontPlayback: the playback of one zone's sample from a SoundfontBank. It finds the zone
// for a key and velocity on a channel, works out the zone's positions (the sample header's plus
// the zone's offset generators) and steps an 8.24 phase through the sample data, looping as the
// zone's sample mode says, with the 8-tap interpolation of the shared "Sine-C Interpolation"
// table. The SoundFont modules play through it (ug_soundfont_user); it needs nothing of the
// engine.
//
// Positions are kept inside the bank's sample data, so the interpolation's taps (three words
// before the position, four after it) stay within the zero margin the bank keeps around it; a
// loop that is empty plays as no loop; the stereo pair's second position never leaves the data.
// A stereo pair is a left and a right sample whose links name each other, or, where the link leads
// elsewhere, a left and a right zone that one key and velocity select; a sample typed left or
// right without its other side plays as a mono sample.
//
// One thread at a time (the audio thread in the modules); the bank's selections must not run
// while a note starts.

#include <cstddef>
#include <cstdint>

#include "modules/midi_files/sinc_interpolation.h"
#include "modules/midi_files/soundfont_bank.h"

class SoundfontPlayback {
 public:
  enum class Start { kPlaying, kNoZone, kRomSample };

  // The largest 8.24 increment: 255 samples a step, so the phase's sum never wraps.
  static constexpr uint32_t kMaxIncrement = 0xFF000000u;
  // trunc(ratio * 2^24) for a ratio of rates: 0 when it is no number or not above 0, at most
  // kMaxIncrement.
  static uint32_t increment_for(float ratio);

  // The bank notes are played from (not held here) and the interpolation table (33 rows of 8).
  void setBank(SoundfontBank* bank) {
    bank_ = bank;
    zone_ = nullptr;
  }
  void setInterpolationTable(const float* table) { sinc_ = table; }

  // Finds the zone and sets up the positions and the loop; kPlaying when a sample in RAM with a
  // sample rate was found (the caller then sets the increment and the phase).
  Start startNote(int32_t channel, int32_t key, int32_t velocity);
  // The playback increment for a frequency ratio of `octaves` at the output rate.
  uint32_t incrementFor(float octaves, float outputRate) const;
  // Starts the phase so that the first step lands exactly on the start.
  void setIncrement(uint32_t increment) { phaseIncrement_ = increment; }
  void startPhase() { phaseFraction_ = 0u - phaseIncrement_; }

  // One output sample's phase step; false once a sample that does not loop has ended. `held`:
  // loop mode 3 loops while it is true.
  bool advance(bool held) {
    phaseFraction_ += phaseIncrement_;
    if (phaseFraction_ > 0xFFFFFF) {
      position_ += phaseFraction_ >> 24;
      phaseFraction_ &= 0xFFFFFF;
      if (position_ >= wrapLimit_) return wrap(held);
    }
    return true;
  }
  // The sample at the position (the right sample of a pair) and the pair's left sample.
  float firstSample() const { return sinc_interpolate_words(sinc_, position_, phaseFraction_); }
  float secondSample() const {
    return sinc_interpolate_words(sinc_, position_ + secondOffset_, phaseFraction_);
  }

  // The playing zone's tuning, copied at the note's start (a selection may rebuild the zones
  // while the note plays): the root key (overriding root key, else the sample's), the coarse and
  // fine tune with the sample's correction in semitones, the scale tuning in cents a key.
  int32_t rootKey() const { return rootKey_; }
  float tuneSemitones() const { return tune_; }
  int32_t scaleTuning() const { return scaleTuning_; }

  const Jzone* playingZone() const { return zone_; }
  uint32_t phaseIncrement() const { return phaseIncrement_; }
  bool playsPair() const { return second_ != nullptr; }
  // The word the position stands at, counted from the start of the sample data.
  ptrdiff_t playPosition() const { return bank_ ? position_ - bank_->sampleData() : 0; }
  ptrdiff_t secondOffset() const { return secondOffset_; }

 protected:
  SoundfontBank* bank_ = nullptr;
  const Jzone* zone_ = nullptr;
  SoundfontSample sample_;  // the zone's sample (the right one of a pair)
  SoundfontSample secondSample_;
  const SoundfontSample* second_ = nullptr;  // &secondSample_ for a pair
  int32_t loopMode_ = 0;
  uint32_t phaseIncrement_ = 0;
  uint32_t phaseFraction_ = 0;
  const int16_t* position_ = nullptr;
  const int16_t* loopStart_ = nullptr;
  const int16_t* loopEnd_ = nullptr;
  const int16_t* sampleEnd_ = nullptr;
  const int16_t* wrapLimit_ = nullptr;
  ptrdiff_t secondOffset_ = 0;
  int32_t rootKey_ = 60;
  float tune_ = 0.0f;
  int32_t scaleTuning_ = 100;
  const float* sinc_ = nullptr;

 private:
  bool wrap(bool held);
};
