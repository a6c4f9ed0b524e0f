#pragma once
// Base of the modules that turn MIDI notes into voices ("Midi to CV", the SoundFont player, the
// drum trigger). In a polyphonic container it heads each voice. The prototype (the module of
// voice 0) receives the MIDI stream, filters it by channel and decodes channel messages: notes go
// to the container's voice list, which picks a voice and sends that voice's copy (clone) a note
// event (carrying the note's MIDI channel); bend (with its channel) and pressure go to every
// clone as events; controllers set the hold pedal, the bend range (registered parameter 0) and
// the bank. Clones ignore MIDI.
//
// Audio thread, except open() and close(), which run on the building thread.

#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "engine/module_roles.h"

class VoiceList;

// One MIDI channel's pitch bend (-1 to just under 1) and bend range (semitones).
struct NoteSourceChannel {
  float bend = 0.0f;
  float bendRange = 2.0f;
};

class ug_notesource : public ug_base, public VoiceHead {
 public:
  enum Pin : int32_t { PN_MIDI_IN, PN_CHANNEL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_notesource();
  ~ug_notesource() override;

  void handleEvent(TonweaverEvent* event) override;
  void open() override;
  void close() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Operations subclasses fill in.
  virtual void subProcess(int32_t offset, int32_t count) {}
  virtual void onMidiChannelChange() {}
  virtual void selectBankProgram(int32_t channel, int32_t bank) {}
  virtual void noteOff(int32_t key, int32_t velocity) {}
  virtual void noteOn(int32_t key, int32_t velocity) { currentKey = static_cast<int16_t>(key); }
  // Decodes one channel message (status in bits 0-7, data bytes in 8-15 and 16-23); prototype.
  virtual void decode_channel_message(uint32_t time, uint32_t message);
  virtual void aftertouch(float value) {}
  virtual void pitchBend(float value) {}
  // VoiceHead: a drum trigger overrides assignVoiceNumbers().

  // The container's voice list (null outside a container).
  VoiceList* voiceList() const;
  // What a head asks of its voice list (nothing outside a container); audio thread. A note on
  // the given voice (numbered by assignVoiceNumbers()); a key's release; the held keys played
  // again; this voice's note forgotten (the voice is free for the next note).
  void noteOnVoice(uint32_t time, int32_t key, int32_t velocity, int32_t voice);
  void releaseKey(uint32_t time, int32_t key, int32_t velocity);
  void replayHeldKeys(uint32_t time);
  void clearNoteOfThisVoice();
  // Building thread, in assignVoiceNumbers(): `module` and the modules it feeds play in voice
  // `voice` of the container.
  static void setVoiceIdDown(ug_base* module, int32_t voice);
  bool isPrototype() const { return getCloneOriginal() == this; }
  // The bend entry that new notes start from: the filter channel's, or with every channel
  // passing, the channel that bent last.
  const NoteSourceChannel& bendChannel() const;

  NoteSourceChannel* channelTable = nullptr;  // 16 entries, owned by the prototype
  int16_t currentKey = -1;
  int16_t channel = -1;  // "Channel": -1 all, 0..15
  int16_t priority = 0;  // mono note priority
  int16_t polyMode = 1;  // allocation mode
  int16_t mono = 0;
  int16_t retrigger = 0;
  int16_t rpnData = 0;
  int16_t rpnNumber = 0;  // -1 after a non-registered parameter was selected
  int32_t lastChannel = -1;
  int32_t lastBendChannel = 0;
  // The MIDI channel (0 to 15) of the note this copy plays (from its note-on event).
  int16_t noteChannel = 0;

 protected:
  midi_input midiIn = 0;

 private:
  std::unique_ptr<NoteSourceChannel[]> ownTable_;
  // Every clone of the prototype, the prototype first.
  template <typename F>
  void forEachClone(F&& f) {
    for (ug_base* m = getCloneOriginal(); m; m = m->getNextClone())
      f(static_cast<ug_notesource*>(m));
  }
  // Every clone gets the event; parm2 carries the message's MIDI channel (bend) or 0.
  void postToClones(int32_t type, int32_t parm1, int32_t parm2);
};

constexpr PinTable<ug_notesource::PN_COUNT> ug_notesource::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_notesource::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
      pin<&ug_notesource::channel>(PN_CHANNEL, u"Channel", DR_IN, u"-1",
                                   u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                   PF_IGNORE_PATCH_CHANGE | PF_NONLINEAR_INPUT, u"MIDI Channel"),
  });
}
inline PinList ug_notesource::pinList() const { return pin_list<&ug_notesource::pinTable>(); }
