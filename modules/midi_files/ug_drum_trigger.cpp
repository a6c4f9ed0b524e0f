/*
 * Turns incoming note messages into trigger, velocity and hi-hat decay levels for a fixed table of
 * drums. A note becomes a drum key through mapNote(), and the key becomes a slot through noteMap_.
 * Strokes and releases queue UET_DRUM_GATE events, handleEvent() turns those into the slot's
 * level, and subProcess() writes the levels into the output buffers. The handlers and subProcess()
 * share the slots' state: a handler arms a count, and subProcess() writes until things settle,
 * then puts the module to sleep. assignVoiceNumbers() has to run before open(), because open()
 * maps only drums that already have a voice.
 */
#include "modules/midi_files/ug_drum_trigger.h"

#include "core/conversion.h"

TW_REGISTER_AUDIO_MODULE(u"Drum Trigger", ug_drum_trigger,
                         {.nameId = 414,
                          .groupId = 292,
                          .flags = kModuleFlagStructureView | kModuleFlagOwnAudioContainer |
                                   kModuleFlagPolyphonicSource});

ug_base* create_ug_drum_trigger() { return new ug_drum_trigger; }

namespace {

constexpr const char16_t* kUserNoteHelp =
    u"Set this to the MIDI note number of the percussion you want to use";

#define TW_DRUM_OUT(id, name) unbound_pin(ug_drum_trigger::id, DT_VOLTS, name, DR_OUT, u"0")

// Slot by slot: the drum key that selects it and its trigger and velocity plugs.
struct SlotLayout {
  // Has to lie below kKeys, since it indexes noteMap_. Keys 0 to 3 are what mapNote() returns for
  // the four user notes.
  int32_t key;
  int32_t trigger;
  int32_t velocity;
};
// Row order fixes the slot numbers, and with them the order in which voices are handed out. The
// keys are distinct, so no two rows compete for one noteMap_ entry.
constexpr SlotLayout kLayout[ug_drum_trigger::kSlots] = {
    {35, ug_drum_trigger::PN_KICK_TRIG, ug_drum_trigger::PN_KICK_VEL},
    {38, ug_drum_trigger::PN_SNARE_TRIG, ug_drum_trigger::PN_SNARE_VEL},
    {42, ug_drum_trigger::PN_HIHAT_TRIG, ug_drum_trigger::PN_HIHAT_VEL},
    {56, ug_drum_trigger::PN_COWBELL_TRIG, ug_drum_trigger::PN_COWBELL_VEL},
    {45, ug_drum_trigger::PN_TOM1_TRIG, ug_drum_trigger::PN_TOM1_VEL},
    {47, ug_drum_trigger::PN_TOM2_TRIG, ug_drum_trigger::PN_TOM2_VEL},
    {50, ug_drum_trigger::PN_TOM3_TRIG, ug_drum_trigger::PN_TOM3_VEL},
    {39, ug_drum_trigger::PN_CLAP_TRIG, ug_drum_trigger::PN_CLAP_VEL},
    {49, ug_drum_trigger::PN_CRASH_TRIG, ug_drum_trigger::PN_CRASH_VEL},
    {54, ug_drum_trigger::PN_TAMB_TRIG, ug_drum_trigger::PN_TAMB_VEL},
    {51, ug_drum_trigger::PN_RIDE_TRIG, ug_drum_trigger::PN_RIDE_VEL},
    {0, ug_drum_trigger::PN_USER1_TRIG, ug_drum_trigger::PN_USER1_VEL},
    {1, ug_drum_trigger::PN_USER2_TRIG, ug_drum_trigger::PN_USER2_VEL},
    {2, ug_drum_trigger::PN_USER3_TRIG, ug_drum_trigger::PN_USER3_VEL},
    {3, ug_drum_trigger::PN_USER4_TRIG, ug_drum_trigger::PN_USER4_VEL},
};

// Index of the hi-hat row in kLayout; it has to move with that row, or the decay plug's modules
// would be numbered with another drum's voice.
constexpr int32_t kHiHatSlot = 2;

// Sample times compare by their difference, so the clock may wrap.
bool later(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

}  // namespace

// The inherited pins come first, matching the enum, which starts at ug_notesource::PN_COUNT. The
// user note inputs sit between the User2 and User3 outputs, which is why open() has to skip them
// when it walks the outputs.
constexpr PinTable<ug_drum_trigger::PN_COUNT> ug_drum_trigger::pinTable() {
  return pin_table<PN_COUNT>(
      ug_notesource::pinTable(),
      {
          pin<&ug_drum_trigger::openDecay_>(
              PN_OPEN_HH_DECAY, u"Open HH Decay", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
              u"Three different MIDI notes can trigger a hi-hat, but each one will vary the 'Hi "
              u"Hat "
              u"Decay' output, which you can connect to an envelope generator"),
          pin<&ug_drum_trigger::pedalDecay_>(PN_PEDAL_HH_DECAY, u"Pedal HH Decay", DR_IN, u"3.5",
                                             u"", PF_NONLINEAR_INPUT),
          pin<&ug_drum_trigger::closeDecay_>(PN_CLOSE_HH_DECAY, u"Close HH Decay", DR_IN, u"2.5",
                                             u"", PF_NONLINEAR_INPUT),
          TW_DRUM_OUT(PN_KICK_TRIG, u"Kick Trig"),
          TW_DRUM_OUT(PN_KICK_VEL, u"Vel"),
          TW_DRUM_OUT(PN_SNARE_TRIG, u"Snare Trig"),
          TW_DRUM_OUT(PN_SNARE_VEL, u"Vel"),
          TW_DRUM_OUT(PN_HIHAT_TRIG, u"Hi Hat Trig"),
          TW_DRUM_OUT(PN_HIHAT_VEL, u"Vel"),
          TW_DRUM_OUT(PN_HIHAT_DECAY, u"Hi Hat Decay"),
          TW_DRUM_OUT(PN_COWBELL_TRIG, u"Cow Bell Trig"),
          TW_DRUM_OUT(PN_COWBELL_VEL, u"Vel"),
          TW_DRUM_OUT(PN_TOM1_TRIG, u"Tom1 Trig"),
          TW_DRUM_OUT(PN_TOM1_VEL, u"Vel"),
          TW_DRUM_OUT(PN_TOM2_TRIG, u"Tom2 Trig"),
          TW_DRUM_OUT(PN_TOM2_VEL, u"Vel"),
          TW_DRUM_OUT(PN_TOM3_TRIG, u"Tom3 Trig"),
          TW_DRUM_OUT(PN_TOM3_VEL, u"Vel"),
          TW_DRUM_OUT(PN_CLAP_TRIG, u"Clap Trig"),
          TW_DRUM_OUT(PN_CLAP_VEL, u"Vel"),
          TW_DRUM_OUT(PN_CRASH_TRIG, u"Crash Trig"),
          TW_DRUM_OUT(PN_CRASH_VEL, u"Vel"),
          TW_DRUM_OUT(PN_TAMB_TRIG, u"Tamb Trig"),
          TW_DRUM_OUT(PN_TAMB_VEL, u"Vel"),
          TW_DRUM_OUT(PN_RIDE_TRIG, u"Ride Trig"),
          TW_DRUM_OUT(PN_RIDE_VEL, u"Vel"),
          TW_DRUM_OUT(PN_USER1_TRIG, u"User1 Trig"),
          TW_DRUM_OUT(PN_USER1_VEL, u"Vel"),
          TW_DRUM_OUT(PN_USER2_TRIG, u"User2 Trig"),
          TW_DRUM_OUT(PN_USER2_VEL, u"Vel"),
          pin_element<&ug_drum_trigger::userNotes_, 0>(PN_USER1_NOTE, u"User1 Note #", DR_IN, u"62",
                                                       u"range 0,127", PF_MINIMISED, kUserNoteHelp),
          pin_element<&ug_drum_trigger::userNotes_, 1>(PN_USER2_NOTE, u"User2 Note #", DR_IN, u"64",
                                                       u"range 0,127", PF_MINIMISED),
          pin_element<&ug_drum_trigger::userNotes_, 2>(PN_USER3_NOTE, u"User3 Note #", DR_IN, u"70",
                                                       u"range 0,127", PF_MINIMISED, kUserNoteHelp),
          pin_element<&ug_drum_trigger::userNotes_, 3>(PN_USER4_NOTE, u"User4 Note #", DR_IN, u"37",
                                                       u"range 0,127", PF_MINIMISED),
          TW_DRUM_OUT(PN_USER3_TRIG, u"User3 Trig"),
          TW_DRUM_OUT(PN_USER3_VEL, u"Vel"),
          TW_DRUM_OUT(PN_USER4_TRIG, u"User4 Trig"),
          TW_DRUM_OUT(PN_USER4_VEL, u"Vel"),
      });
}
PinList ug_drum_trigger::pinList() const { return pin_list<&ug_drum_trigger::pinTable>(); }

#undef TW_DRUM_OUT

ug_drum_trigger::ug_drum_trigger() {
  // Heads voices without being cloned: not polyphonic itself.
  flags &= ~static_cast<uint32_t>(UG_FLAG_POLYPHONIC);
  flags |= UG_FLAG_MUTE_VOICES;
  // With every entry at -1, slotOfKey() finds no drum until open() has filled the map.
  for (int32_t& s : noteMap_) s = -1;
  setProcess<&ug_drum_trigger::subProcess>();
}

// User notes are tested first, so they override the standard mapping: with User1 set to 36, note
// 36 gives key 0 instead of the kick's 35. When two user notes are equal, the lower-numbered one
// wins.
int32_t ug_drum_trigger::mapNote(int32_t note) const {
  for (int32_t i = 0; i < 4; ++i) {
    if (note == userNotes_[i]) return i;
  }
  // Neighbouring percussion notes share a drum: 41, 43 and 45 all give key 45, and 42, 44 and 46
  // all give the hi-hat's key 42.
  switch (note) {
    case 36: return 35;
    case 40: return 38;
    case 41:
    case 43: return 45;
    case 44:
    case 46: return 42;
    case 48: return 47;
    case 57: return 49;
    // Passing the range check doesn't mean a drum exists. Note 52 returns 52, which no slot uses,
    // so slotOfKey() then yields -1; note 60 is outside the keys and returns -1 here.
    default: return note >= 0 && note < kKeys ? note : -1;
  }
}

// Voices are numbered without gaps over the connected drums only. With just the kick and hi-hat
// wired, the kick gets 1, the hi-hat gets 2 and the other slots keep -1.
void ug_drum_trigger::assignVoiceNumbers() {
  int32_t voice = 1;
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    const SlotLayout& l = kLayout[slot];
    bool connected = false;
    auto number = [&](int32_t plugIndex) {
      UPlug* p = getPlug(plugIndex);
      if (!p) return;
      for (plug_link* link : p->links) {
        connected = true;
        ug_base* to = link->to->owner;
        // A link leading into another container still counts as a connection, but the module there
        // isn't given this drum's voice.
        if (to->getParentContainer() == getParentContainer()) {
          setVoiceIdDown(to, voice);
        }
      }
    };
    number(l.trigger);
    number(l.velocity);
    if (slot == kHiHatSlot) number(PN_HIHAT_DECAY);
    // The number advances only here, after all of the drum's plugs are done, so modules on its
    // trigger and velocity outputs share one voice.
    if (connected) slots_[slot].voice = voice++;
  }
}

void ug_drum_trigger::open() {
  ug_notesource::open();
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    DrumSlot& s = slots_[slot];
    s.key = kLayout[slot].key;
    s.trigger = getPlug(kLayout[slot].trigger);
    s.triggerBuffer = s.trigger->getSampleBlock();
    s.velocity.attachPlug(getPlug(kLayout[slot].velocity));
  }
  // Unconnected drums stay at -1 in the map, so their notes are dropped before any voice or buffer
  // is touched.
  for (int32_t& k : noteMap_) k = -1;
  for (int32_t slot = kSlots - 1; slot >= 0; --slot) {
    if (slots_[slot].voice > 0) noteMap_[slots_[slot].key] = slot;
  }
  for (int32_t p = PN_KICK_TRIG; p < PN_COUNT; ++p) {
    if (p >= PN_USER1_NOTE && p <= PN_USER4_NOTE) continue;
    getPlug(p)->transmitState(position, ST_STATIC);
  }
  decayBuffer_ = getPlug(PN_HIHAT_DECAY)->getSampleBlock();
  // At 44100 Hz this is 882 samples.
  retriggerGap_ = ms_to_samples(20, static_cast<int32_t>(getSampleRate()));
}

void ug_drum_trigger::resume() {
  ug_base::resume();
  for (DrumSlot& s : slots_) s.velocity.resetStaticCount();
}

// The word holds the status in its low byte, then note, then velocity: 0x642490 is a note-on for
// note 36 at velocity 100, which maps to key 35 and slot 0.
void ug_drum_trigger::decode_channel_message(uint32_t time, uint32_t message) {
  const uint32_t status = message & 0xF0;
  const int32_t note = static_cast<int32_t>((message >> 8) & 0x7F);
  const int32_t velocity = static_cast<int32_t>((message >> 16) & 0x7F);
  if (!voiceList() || (message & 0xFF) >= 0xF0) return;
  const int32_t key = mapNote(note);
  const int32_t slot = slotOfKey(key);
  // A note-on with velocity 0 counts as a release, as MIDI defines. Keys are released by drum key,
  // not by note, so the release matches a stroke that came in through any note of the same drum.
  if (status == 0x80 || (status == 0x90 && velocity == 0)) {
    if (slot >= 0) releaseKey(time, key, velocity);
    return;
  }
  if (status != 0x90 || slot < 0 || slots_[slot].voice < 0) return;
  // Notes other than 42, 44 and 46 leave the decay as it was, so striking another drum doesn't
  // disturb a ringing hi-hat.
  float decay = decay_;
  const int32_t at = getBlockPosition();
  if (note == 42) decay = closeDecay_[at];
  if (note == 44) decay = pedalDecay_[at];
  if (note == 46) decay = openDecay_[at];
  const bool decayChanged = decay != decay_;
  if (decayChanged) {
    decay_ = decay;
    // Makes subProcess() write the new decay over a whole sub-block's worth of samples, so no part
    // of the buffer keeps the old value.
    decayCountdown_ = getSubBlockSize();
  }
  noteOnVoice(time, key, velocity, slots_[slot].voice);
  if (decayChanged) getPlug(PN_HIHAT_DECAY)->transmitState(position, ST_STATIC);
}

// For a stroke at sample 1000 with velocity 100, the level is 0 from 1000, the velocity output
// heads for 100 / 127 = 0.787, and the queued event raises the trigger at 1003.
void ug_drum_trigger::noteOn(int32_t key, int32_t velocity) {
  const int32_t slot = slotOfKey(key);
  if (slot < 0) return;
  currentKey = static_cast<int16_t>(key);
  setProcess<&ug_drum_trigger::subProcess>();
  DrumSlot& s = slots_[slot];
  s.level = 0.0f;
  s.trigger->transmitState(position, ST_STATIC);
  s.velocity.setValueDefault(position, static_cast<float>(velocity) / 127.0f);
  // subProcess() skips a slot whose velocity output has settled, so this count is also what gets
  // the lowered trigger level written.
  s.velocity.staticCount = getSubBlockSize();
  s.lastNoteOn = position;
  addEvent(eventPool().allocate(position + 3, UET_DRUM_GATE, slot, 1), true);
}

// With a gap of 882 samples, a stroke at 1000 released at 1100 falls at 1882, since 1103 would be
// too soon; released at 3000 it falls at 3003.
void ug_drum_trigger::noteOff(int32_t key, int32_t velocity) {
  const int32_t slot = slotOfKey(key);
  if (slot < 0) return;  // also the release of every key (a channel change)
  const uint32_t soonest = position + 3;
  const uint32_t heldUntil = slots_[slot].lastNoteOn + static_cast<uint32_t>(retriggerGap_);
  addEvent(
      eventPool().allocate(later(heldUntil, soonest) ? heldUntil : soonest, UET_DRUM_GATE, slot, 0),
      true);
}

// A stroke at 1000 released at 1100 queues a fall for 1882. If the drum is struck again at 1500,
// that fall arrives only 382 samples after the newer stroke and is ignored. A fall exactly one gap
// after the stroke is accepted, which is what noteOff() relies on for short notes.
void ug_drum_trigger::handleEvent(TonweaverEvent* e) {
  if (e->eventType != UET_DRUM_GATE) {
    ug_notesource::handleEvent(e);
    return;
  }
  const int32_t slot = e->parm1;
  if (slot < 0 || slot >= kSlots) return;
  setProcess<&ug_drum_trigger::subProcess>();
  DrumSlot& s = slots_[slot];
  // A fall queued before a newer stroke of the drum: that stroke's own note-off ends it.
  if (e->parm2 == 0 && static_cast<int32_t>(position - s.lastNoteOn) < retriggerGap_) return;
  s.level = e->parm2 != 0 ? 1.0f : 0.0f;
  // Rearmed even though the velocity is unchanged, because the trigger buffer is filled only while
  // this count runs or the velocity is still moving.
  s.velocity.staticCount = getSubBlockSize();
  s.trigger->transmitState(position, ST_STATIC);
}

// maySleep starts true and is handed to each active velocity output, which can veto sleep.
void ug_drum_trigger::subProcess(int32_t offset, int32_t count) {
  bool maySleep = true;
  for (int32_t slot = kSlots - 1; slot >= 0; --slot) {
    DrumSlot& s = slots_[slot];
    if (s.velocity.staticCount <= 0 && s.velocity.isStatic) continue;
    s.velocity.process(offset, count, maySleep);
    s.triggerBuffer->fillRange(offset, count, s.level);
  }
  // A running decay count keeps the module awake for this pass; sleep is considered again on the
  // next one. noteOn() and handleEvent() reinstate this routine afterwards.
  if (decayCountdown_ > 0) {
    decayBuffer_->fillRange(offset, count, decay_);
    decayCountdown_ -= count;
  } else if (maySleep) {
    setProcess<&ug_base::processSleep>();
  }
}
