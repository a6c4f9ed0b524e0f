#pragma once
// "Soundfont Oscillator": plays one sample of the SoundFont preset chosen on channel index 0 of
// its document's bank, picked by pitch and velocity like a key press, started by a rising "Gate"
// and played at a pitch that follows "Pitch" at 1 V per octave (5 V is key 69 at the zone's
// tuning). The sample is heard raw: the zone's tuning and loop, no envelope. Loop mode 3 loops
// while the gate stays high and plays on to the end once it falls. A full-scale sample word gives
// about 2.5 V.
//
// Audio thread, except open() (building thread). The document (Cosc_sf) hands banks over through
// the mailbox before UN_BANK_CHANGED and applies its channel states at UN_CHANNEL_STATES; it
// reads the status (1 after a note that found only a ROM sample).

#include <cstdint>

#include "engine/module.h"
#include "modules/midi_files/ug_soundfont_user.h"

class ug_osc_sf : public ug_base, public ug_soundfont_user {
 public:
  enum Pin : int32_t {
    PN_UNUSED,
    PN_BANK,
    PN_PATCH,
    PN_GATE,
    PN_PITCH,
    PN_VELOCITY,
    PN_LEFT,
    PN_RIGHT,
    PN_IGNORE_PROGRAM_CHANGE,
    PN_FILE_NAME,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void onUiNotify(int32_t code, int32_t value) override;
  // A program for a channel of the bank (the "Patch" input).
  void onSampleDataChanged(int32_t channel, int32_t program) override;

  // The key a "Pitch" sample p (1.0 = 10 V) chooses: floor((p - 0.5) 120 + 69.5), 0 to 127 (a
  // pitch that is no number gives 0).
  static int32_t key_for_pitch(float pitch);
  // The velocity of a "Velocity" sample v: trunc(v 127), 0 to 127.
  static int32_t velocity_for(float velocity);

 private:
  using SoundFn = void (ug_osc_sf::*)(int32_t offset, int32_t count);

  uint32_t timeAt(int32_t offset) const { return position - getBlockPosition() + offset; }
  void checkGateAtOpen();
  void gateChanged(uint32_t time, float gate);
  void noteOn(uint32_t time, float pitch, float velocity);
  void retrigger(uint32_t time);
  void stopPlayback(uint32_t time);
  void chooseProcessRoutine();
  template <SoundFn Routine>
  void useSound();
  uint32_t computeIncrement(float pitch) const;

  // Process routines: the gate scan, and the sound routines it calls (or that run alone while
  // the gate is static).
  void processGated(int32_t offset, int32_t count);
  void processIdle(int32_t offset, int32_t count);
  void silenceOutputs(int32_t offset, int32_t count);
  template <bool Stereo, bool Modulated>
  void processPlay(int32_t offset, int32_t count);

  SoundFn soundRoutine_ = &ug_osc_sf::silenceOutputs;
  bool gateHigh_ = false;
  bool gateStreams_ = false;
  bool pitchStreams_ = false;
  bool playing_ = false;
  float pitchOffset_ = 0.5f;  // the note's pitch offset P0 and scale factor S
  float scale_ = 10.0f;

  CString unused_;
  int16_t bankIn_ = 0;
  int16_t patchIn_ = 0;
  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* velocity_ = nullptr;
  float* left_ = nullptr;
  float* right_ = nullptr;
  bool ignoreProgramChange_ = true;
};

// The audio side of "Soundfont Oscillator".
ug_base* create_ug_osc_sf();
