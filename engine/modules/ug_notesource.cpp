/*
 * Decodes raw MIDI into requests to the container's voice list and into events for the voice
 * copies. A MIDI event enters handleEvent() on the prototype, is packed into one word and goes to
 * decode_channel_message(). Notes leave through the voice list, bend and pressure through
 * postToClones(), and handleEvent() turns the resulting events into calls of the virtual methods a
 * subclass overrides. The prototype owns the table of bends per channel and the copies take its
 * pointer in open(), so the prototype has to open before them.
 */
#include "engine/modules/ug_notesource.h"

#include "engine/midi_helpers.h"
#include "engine/module_graph.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"

ug_notesource::ug_notesource() {
  flags |= UG_FLAG_POLYPHONIC | UG_FLAG_POLYPHONIC_SOURCE | UG_FLAG_NEVER_SUSPEND |
           UG_FLAG_AUTOMATION_SOURCE;
  setProcess<&ug_notesource::subProcess>();
}

ug_notesource::~ug_notesource() = default;

VoiceList* ug_notesource::voiceList() const { return getParentContainer(); }

void ug_notesource::noteOnVoice(uint32_t time, int32_t key, int32_t velocity, int32_t voice) {
  // The fourth argument is the allocation mode and the fifth the voice: here no mode is given,
  // while decode_channel_message() passes a mode and -1 for the voice.
  if (VoiceList* vl = voiceList()) vl->NoteOn(time, key, velocity, -1, voice);
}

void ug_notesource::releaseKey(uint32_t time, int32_t key, int32_t velocity) {
  if (VoiceList* vl = voiceList()) vl->ReleaseKey(time, key, velocity);
}

void ug_notesource::replayHeldKeys(uint32_t time) {
  if (VoiceList* vl = voiceList()) vl->ReplayHeldKeys(time);
}

void ug_notesource::clearNoteOfThisVoice() {
  if (VoiceList* vl = voiceList()) vl->ClearNoteOfVoice(this);
}

void ug_notesource::setVoiceIdDown(ug_base* module, int32_t voice) {
  ModuleGraph::setVoiceIdDown(module, voice);
}

// Reads the filter and lastBendChannel from the prototype, because it alone decodes MIDI. The
// table exists only once open() has run.
const NoteSourceChannel& ug_notesource::bendChannel() const {
  const auto* proto = static_cast<const ug_notesource*>(getCloneOriginal());
  const int32_t ch =
      proto->channel >= 0 && proto->channel < 16 ? proto->channel : proto->lastBendChannel;
  return channelTable[ch & 15];
}

void ug_notesource::open() {
  if (!isPrototype()) {
    auto* proto = static_cast<ug_notesource*>(getCloneOriginal());
    channelTable = proto->channelTable;
    // Clones run right after their prototype, so that its note-on reaches them in the same piece.
    sortOrder = proto->sortOrder - 1;
    // Only the prototype decodes MIDI: the copies' MIDI inputs take nothing (a suspended copy
    // would otherwise keep every message until its voice is resumed).
    for (UPlug* p : plugList())
      if (p->direction == DR_IN && p->datatype == DT_MIDI) p->flags |= UPF_MIDI_IGNORED;
  }
  ug_base::open();
  if (isPrototype() && !ownTable_) {
    // Each entry starts from its member defaults: no bend and a range of 2 semitones.
    ownTable_ = std::make_unique<NoteSourceChannel[]>(16);
    channelTable = ownTable_.get();
  }
}

void ug_notesource::close() {
  if (isPrototype()) {
    ownTable_.reset();
    channelTable = nullptr;
  }
  ug_base::close();
}

void ug_notesource::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  // A repeated notification of the same value does nothing here. On a real change the held keys
  // are released, since their note-offs may not pass the new filter.
  if (isPrototype() && plug->index == PN_CHANNEL && channel != lastChannel) {
    if (VoiceList* vl = voiceList()) vl->ReleaseKey(master->pieceEnd, kAllKeys, 64);
    onMidiChannelChange();
    lastChannel = channel;
  }
  ug_base::onPlugStateChange(time, plug, state);
}

void ug_notesource::handleEvent(TonweaverEvent* e) {
  switch (e->eventType) {
    case UET_NOTE_ON:
      noteChannel = static_cast<int16_t>(e->parm1 & 15);
      noteOn(e->parm2, e->parm3);
      return;
    case UET_NOTE_OFF: noteOff(e->parm2, e->parm3); return;
    case UET_PITCH_BEND: pitchBend(static_cast<float>(e->parm1) / 8192.0f); return;
    case UET_AFTERTOUCH: aftertouch(static_cast<float>(e->parm1) / 127.0f); return;
    case UET_EVENT_MIDI: {
      if (e->parm2 > 4 || e->parm2 < 1 || !isPrototype()) return;
      const uint8_t* b = e->data();
      const uint8_t status = b[0];
      // System messages (0xF0 and up) carry no channel, so they skip the filter; the decoder then
      // ignores them.
      if (channel != -1 && status < 0xF0 && (status & 0x0F) != channel) return;
      uint32_t word = status;
      if (e->parm2 > 1) word |= static_cast<uint32_t>(b[1]) << 8;
      if (e->parm2 > 2) word |= static_cast<uint32_t>(b[2]) << 16;
      decode_channel_message(e->timeStamp, word);
      return;
    }
    default: ug_base::handleEvent(e); return;
  }
}

void ug_notesource::postToClones(int32_t type, int32_t parm1, int32_t parm2) {
  EventPool& pool = master->eventPool();
  // Each clone gets an event of its own, stamped with the current position rather than the
  // message's time.
  forEachClone(
      [&](ug_notesource* c) { c->addEvent(pool.allocate(position, type, parm1, parm2), true); });
}

void ug_notesource::decode_channel_message(uint32_t time, uint32_t message) {
  const int32_t status = static_cast<int32_t>(message & 0xF0);
  const int32_t ch = static_cast<int32_t>(message & 0x0F);
  const int32_t d1 = static_cast<int32_t>((message >> 8) & 0x7F);
  const int32_t d2 = static_cast<int32_t>((message >> 16) & 0x7F);
  VoiceList* vl = voiceList();
  // MIDI allows a note-on with velocity 0 as a note-off; it is caught here, before the 0x90 case
  // could start a note.
  const bool noteOffMessage = status == 0x80 || (status == 0x90 && d2 == 0);
  if (noteOffMessage) {
    if (vl) vl->KeyUp(time, d1, static_cast<float>(d2) * (1.0f / 127.0f), mono != 0, priority);
    return;
  }
  switch (status) {
    case 0x90: {
      const int32_t mode = mono ? voice_mode_word(VA_MONO, priority) : polyMode;
      if (vl) vl->NoteOn(time, d1, d2, mode, -1, ch);
      return;
    }
    case 0xB0:
      switch (d1) {
        // Bank 0 on MIDI channel 10 (ch 9), the usual drum channel, becomes 128, which no
        // controller value can reach.
        case 0: selectBankProgram(ch, ch == 9 && d2 == 0 ? 128 : d2); return;
        case 6:
        case 38:
          if (rpnNumber != 0 || !channelTable) return;
          if (d1 == 6) {
            set_high7(rpnData, d2);
          } else {
            set_low7(rpnData, d2);
          }
          // The coarse byte counts semitones and the fine byte 128ths: coarse 2 and fine 64 give
          // 320, and 320 / 128 is 2.5 semitones.
          channelTable[ch].bendRange = static_cast<float>(rpnData) / 128.0f;
          return;
        case 64:
        case 69:
          if (vl) vl->SetHoldPedal(time, d2 >= 64);
          return;
        case 98:
        case 99: rpnNumber = -1; return;
        case 100: set_low7(rpnNumber, d2); return;
        case 101: set_high7(rpnNumber, d2); return;
        case 120:
        case 123:
          if (vl) vl->ReleaseKey(time, kAllKeys, 64);
          return;
        default: return;
      }
    case 0xC0: forEachClone([&](ug_notesource* c) { c->onSampleDataChanged(ch, d1); }); return;
    case 0xD0: postToClones(UET_AFTERTOUCH, d1, 0); return;
    case 0xE0: {
      // The centre, d2 = 64 and d1 = 0, gives 0; the extremes are -8192 and 8191.
      const int32_t value = d1 + d2 * 128 - 8192;
      // The table serves notes that start later. The clones get the unscaled value, which
      // handleEvent() divides by 8192 in turn.
      if (channelTable) channelTable[ch].bend = static_cast<float>(value) / 8192.0f;
      lastBendChannel = ch;
      postToClones(UET_PITCH_BEND, value, ch);
      return;
    }
    default: return;
  }
}
