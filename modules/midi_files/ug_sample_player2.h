#pragma once
// "Soundfont Player": a polyphonic MIDI instrument. The voice-0 copy decodes the MIDI stream of
// the channels its document marks enabled (all 16 channels pass the note source's filter); the
// container's voices each play the zone of their note's own channel's preset, chosen by key and
// velocity, with the zone's tuning and loop, the channel's pitch bend and a linear volume
// envelope (attack, decay, sustain, release). A voice's note ends at the end of its release, at
// the end of a sample that does not loop, when its decay reaches a sustain level of 0, or when
// the bank changes.
//
// Audio thread, except open() (building thread). The document (Ctl_SamplePlay2) hands banks over
// through each copy's mailbox before UN_BANK_CHANGED, applies its 16 channel states at
// UN_CHANNEL_STATES, and reads the voice-0 copy's status (1 after a note that found only a ROM
// sample).

#include <cstdint>

#include "engine/modules/ug_notesource.h"
#include "modules/midi_files/ug_soundfont_user.h"

class ug_sample_player2 : public ug_notesource, public ug_soundfont_user {
 public:
  enum Pin : int32_t {
    PN_MIDI_IN,
    PN_LEFT,
    PN_RIGHT,
    PN_BANK,
    PN_PATCH,
    PN_POLYPHONY,
    PN_RESERVE,
    PN_FILE_NAME,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // Envelope stages.
  enum Stage : int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3, kIdle = 4 };

  ug_sample_player2();
  void open() override;
  void handleEvent(TonweaverEvent* event) override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void onUiNotify(int32_t code, int32_t value) override;
  // A program change for a channel (MIDI, or the "Patch" input for the document's channel).
  void onSampleDataChanged(int32_t channel, int32_t program) override;

  // Note source.
  void onMidiChannelChange() override;
  void selectBankProgram(int32_t channel, int32_t bank) override;
  void noteOn(int32_t key, int32_t velocity) override;
  void noteOff(int32_t key, int32_t velocity) override;
  // Only the channels the bank has enabled reach the note source's decoder.
  void decode_channel_message(uint32_t time, uint32_t message) override;
  void pitchBend(float value) override;

  // The samples of a stage of `timecents` at an output rate: 2^(timecents / 1200) seconds, at
  // least 1 and at most kMaxStageSamples.
  static double stage_samples(int32_t timecents, float sampleRate);
  static constexpr double kMaxStageSamples = 1 << 30;
  // The sustain level of a sustain generator in centibels: 1 - sustain / 1000, 0 from 1000 on.
  static float sustain_level(int32_t centibels);

  // State for tests.
  int32_t stage() const { return stage_; }
  float envelopeLevel() const { return level_; }

 private:
  uint32_t timeAt(int32_t offset) const { return position - getBlockPosition() + offset; }
  void computeIncrement();
  // Starts the next stage at `now`; false when the voice has ended.
  bool advanceEnvelope(uint32_t now);
  void startStage(uint32_t now, int32_t timecents, float target);
  void endVoice();

  void processIdle(int32_t offset, int32_t count);
  void endVoiceOutput(int32_t offset, int32_t count);
  template <bool Stereo>
  void processPlay(int32_t offset, int32_t count);
  // Plays up to `count` samples of the current stage; answers the samples done (fewer when the
  // sample ended).
  template <bool Stereo>
  int32_t playRun(int32_t offset, int32_t count);

  int32_t key_ = 0;
  float bendValue_ = 0.0f;
  int32_t stage_ = kIdle;
  float level_ = 0.0f;
  float slope_ = 0.0f;
  bool hasStageEnd_ = false;
  uint32_t stageEnd_ = 0;
  int32_t attack_ = -12000;  // timecents
  int32_t decay_ = -12000;
  int32_t release_ = -12000;
  float sustain_ = 1.0f;  // level
  bool outputsRun_ = false;

  float* left_ = nullptr;
  float* right_ = nullptr;
  int16_t bankIn_ = 0;
  int16_t patchIn_ = 0;
  int32_t polyphony_ = 6;
  int32_t reserve_ = 3;
};

// The audio side of "Soundfont Player".
ug_base* create_ug_sample_player2();
