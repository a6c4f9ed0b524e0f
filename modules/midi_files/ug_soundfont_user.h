#pragma once
// ug_soundfont_user: the playback of one zone's sample from a shared SoundfontBank, used beside
// ug_base by "Soundfont Oscillator" and "Soundfont Player". It holds one reference to the bank,
// finds the zone for a key and velocity on a channel, works out the zone's positions (the sample
// header's plus the zone's offset generators) and steps an 8.24 phase through the sample data,
// looping as the zone's sample mode says, with the 8-tap interpolation of the shared
// "Sine-C Interpolation" table.
//
// Positions are kept inside the bank's sample data, so the interpolation's taps (three words
// before the position, four after it) stay within the zero margin the bank keeps around it; a
// loop that is empty plays as no loop; the stereo pair's second position never leaves the data.
//
// Threads: the audio thread, except acquireBankAtOpen() (the building thread, no block runs) and
// what the document reads: soundfontMailbox() (GUI thread posts, audio thread takes) and
// soundfontStatus() (an atomic the audio thread writes and the GUI thread reads).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "modules/midi_files/sinc_interpolation.h"
#include "modules/midi_files/soundfont_bank.h"

class ug_base;

class ug_soundfont_user : public SoundfontBankHolder {
 public:
  ug_soundfont_user() = default;
  ug_soundfont_user(const ug_soundfont_user&) = delete;
  ug_soundfont_user& operator=(const ug_soundfont_user&) = delete;
  // Building or GUI thread, no block runs: drops the held reference.
  ~ug_soundfont_user() override;

  SoundfontBankMailbox& soundfontMailbox() override { return mailbox_; }
  // Any thread: 1 when the last note found only a ROM sample (the voice-0 copy's is shown).
  int32_t soundfontStatus() const override { return status_.load(std::memory_order_relaxed); }

  // The largest 8.24 increment: 255 samples a step, so the phase's sum never wraps.
  static constexpr uint32_t kMaxIncrement = 0xFF000000u;
  // trunc(ratio * 2^24) for a ratio of rates: 0 when it is no number or not above 0, at most
  // kMaxIncrement.
  static uint32_t increment_for(float ratio);

  // For tests and benchmarks (audio thread, or while no block runs).
  SoundfontBank* heldBank() const { return bank_; }
  const Jzone* playingZone() const { return zone_; }
  uint32_t phaseIncrement() const { return phaseIncrement_; }
  bool playsPair() const { return second_ != nullptr; }

 protected:
  enum class Start { kPlaying, kNoZone, kRomSample };

  // Building thread, at open: a bank waiting in the mailbox, else the document's bank (the
  // voice-0 copy) or the voice-0 copy's (the other voices' copies, which open after it).
  void acquireBankAtOpen(ug_base& self);
  // Audio thread, at notification 9: the mailbox's delivery replaces the held bank.
  void takeMailboxBank();
  // Finds the zone and sets up the positions and the loop; kPlaying when a sample in RAM with a
  // sample rate was found (the caller then sets the increment and the phase).
  Start startNote(int32_t channel, int32_t key, int32_t velocity);
  // The playback increment for a frequency ratio of `octaves` at the output rate.
  uint32_t incrementFor(float octaves, float outputRate) const;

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
  std::atomic<int32_t> status_{0};

 private:
  void holdBank(SoundfontBank* bank);
  bool wrap(bool held);
  SoundfontBankMailbox mailbox_;
};
