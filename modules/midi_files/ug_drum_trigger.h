#pragma once
// "Drum Trigger": MIDI drum notes (the usual percussion map) as triggers, velocities and a
// hi-hat decay voltage for fifteen drums built from ordinary modules. It heads the voices of
// its container without cloning anything: every drum whose outputs are connected gets a voice
// of its own (the modules its outputs feed), so one drum rings on while another is struck.
//
// A note-on drops the drum's trigger to 0 at the note and raises it to 10 V three samples later
// (a drum struck again while high still gives a rising edge); it falls at the later of the
// note-off + 3 samples and the note-on + 20 ms. Audio thread, except assignVoiceNumbers() and
// open(), which run on the building thread.

#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_notesource.h"

class ug_drum_trigger : public ug_notesource {
 public:
  enum Pin : int32_t {
    PN_OPEN_HH_DECAY = ug_notesource::PN_COUNT,
    PN_PEDAL_HH_DECAY,
    PN_CLOSE_HH_DECAY,
    PN_KICK_TRIG,
    PN_KICK_VEL,
    PN_SNARE_TRIG,
    PN_SNARE_VEL,
    PN_HIHAT_TRIG,
    PN_HIHAT_VEL,
    PN_HIHAT_DECAY,
    PN_COWBELL_TRIG,
    PN_COWBELL_VEL,
    PN_TOM1_TRIG,
    PN_TOM1_VEL,
    PN_TOM2_TRIG,
    PN_TOM2_VEL,
    PN_TOM3_TRIG,
    PN_TOM3_VEL,
    PN_CLAP_TRIG,
    PN_CLAP_VEL,
    PN_CRASH_TRIG,
    PN_CRASH_VEL,
    PN_TAMB_TRIG,
    PN_TAMB_VEL,
    PN_RIDE_TRIG,
    PN_RIDE_VEL,
    PN_USER1_TRIG,
    PN_USER1_VEL,
    PN_USER2_TRIG,
    PN_USER2_VEL,
    PN_USER1_NOTE,
    PN_USER2_NOTE,
    PN_USER3_NOTE,
    PN_USER4_NOTE,
    PN_USER3_TRIG,
    PN_USER3_VEL,
    PN_USER4_TRIG,
    PN_USER4_VEL,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  static constexpr int32_t kSlots = 15;
  static constexpr int32_t kKeys = 58;  // drum keys 0 to 57
  // The engine's event type of a trigger change: parm1 the slot, parm2 the level (1 or 0).
  static constexpr int32_t UET_DRUM_GATE = 14;

  ug_drum_trigger();

  void handleEvent(TonweaverEvent* event) override;
  void resume() override;
  void open() override;
  void subProcess(int32_t offset, int32_t count) override;
  void noteOff(int32_t key, int32_t velocity) override;
  void noteOn(int32_t key, int32_t velocity) override;
  void decode_channel_message(uint32_t time, uint32_t message) override;
  // Building thread, before open: the modules fed by each connected drum's outputs get that
  // drum's voice (1, 2, ... in pin order).
  void assignVoiceNumbers() override;

  // The drum key of a MIDI note (user notes first), -1 for none.
  int32_t mapNote(int32_t note) const;
  // The voice of a slot's drum, -1 when its outputs are not connected.
  int32_t slotVoice(int32_t slot) const { return slots_[slot].voice; }

 private:
  struct DrumSlot {
    int32_t key = -1;
    int32_t voice = -1;
    UPlug* trigger = nullptr;
    USampBlock* triggerBuffer = nullptr;
    smart_output velocity{smart_output::LINEAR, 4};
    float level = 0.0f;
    uint32_t lastNoteOn = 0;
  };
  int32_t slotOfKey(int32_t key) const { return key >= 0 && key < kKeys ? noteMap_[key] : -1; }

  int16_t userNotes_[4] = {62, 64, 70, 37};
  float* openDecay_ = nullptr;
  float* pedalDecay_ = nullptr;
  float* closeDecay_ = nullptr;
  float decay_ = 0.0f;
  int32_t decayCountdown_ = 0;
  USampBlock* decayBuffer_ = nullptr;
  int32_t retriggerGap_ = 0;
  DrumSlot slots_[kSlots];
  int32_t noteMap_[kKeys];
};

ug_base* create_ug_drum_trigger();
