/*
 * Turns a gate signal into MIDI notes: when the gate rises above 0 it sends a note on with the
 * pitch and velocity of that moment, and when it falls back, the matching note off. While the gate
 * signal runs, scanGate() looks at each sample; once it settles, onPlugStateChange() checks it one
 * last time and puts the processing to sleep. Both go through onGate(), which keeps gateHigh_ and
 * lastNote_.
 */
#include "modules/midi_files/ug_cv_midi.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Trigger to MIDI", ug_cv_midi,
                         {.nameId = 484, .groupId = 292, .flags = kModuleFlagStructureView});

ug_base* create_ug_cv_midi() { return new ug_cv_midi; }

constexpr PinTable<ug_cv_midi::PN_COUNT> ug_cv_midi::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_cv_midi::gate_>(PN_GATE, u"Gate", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
                              u"Triggers the Note on message"),
      pin<&ug_cv_midi::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                               u"Sets the note pitch"),
      pin<&ug_cv_midi::velocity_>(PN_VELOCITY, u"Velocity", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                                  u"Sets the note velocity"),
      pin<&ug_cv_midi::channel_>(PN_CHANNEL, u"Channel", DR_IN, u"0",
                                 u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                                 PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin<&ug_cv_midi::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
      pin<&ug_cv_midi::frequencyScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ", PF_MINIMISED,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_cv_midi::pinList() const { return pin_list<&ug_cv_midi::pinTable>(); }

ug_cv_midi::ug_cv_midi() { setProcess<&ug_base::processSleep>(); }

void ug_cv_midi::open() {
  ug_base::open();
  // Nothing to do until the gate changes.
  setProcess<&ug_base::processSleep>();
}

void ug_cv_midi::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  wake();
  if (plug->index != PN_GATE) return;
  if (state == ST_RUN) {
    setProcess<&ug_cv_midi::scanGate>();
  } else {
    onGate(gate_[getBlockPosition()]);
    setProcess<&ug_base::processSleep>();
  }
}

void ug_cv_midi::scanGate(int32_t offset, int32_t count) {
  const uint32_t start = position;
  const float* g = gate_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    // A sample that is not a number is not above 0.
    if ((g[i] > 0.0f) != gateHigh_) {
      // onGate() stamps its message with position, so it is moved to the edge's sample: a block
      // starting at 1000 with an edge at i = 5 sends at 1005. It is put back after the loop.
      position = start + static_cast<uint32_t>(i);
      onGate(g[i]);
    }
  }
  position = start;
}

// Scales 0 to 1 onto 1 to 127, so 0.5 gives 63. The floor is 1 because MIDI reads a note on with
// velocity 0 as a note off.
int32_t ug_cv_midi::velocityOf(float velocity) {
  const int32_t v = truncate_to_int(velocity * 127.0f);
  return v >= 127 ? 127 : (v <= 1 ? 1 : v);
}

int32_t ug_cv_midi::pitchToNote(float pitch, int32_t frequencyScale) {
  const float volts = pitch * 10.0f;
  float note;
  if (frequencyScale == 0) {
    // The extra half makes the truncation round to the nearest note: pitch 0.5 is 5 volts, and
    // 69.5 becomes note 69; 0.6 gives 81.
    note = (volts - 5.0f) * 12.0f + 69.5f;
  } else {
    // No logarithm of 0, of a negative frequency or of something that is not a number: note 0.
    if (!(volts > 0.0f)) return 0;
    note = 12.0f * (std::log2(volts * 1000.0f) - std::log2(440.0f)) + 69.0f;
  }
  const int32_t n = truncate_to_int(note);  // not a number gives 0
  return n >= 127 ? 127 : (n <= 0 ? 0 : n);
}

void ug_cv_midi::onGate(float gateSample) {
  const bool high = gateSample > 0.0f;
  // An unchanged gate sends nothing, so callers may report the same level repeatedly.
  if (high == gateHigh_) return;
  gateHigh_ = high;
  // The pin's list counts on from All=-1, so entry "1" is value 0 and "16" is 15, as the status
  // byte wants them. All goes out as channel value 0.
  const uint32_t channel = channel_ < 0 ? 0u : static_cast<uint32_t>(channel_ & 0x0F);
  const int32_t at = getBlockPosition();
  if (high) {
    const int32_t velocity = velocityOf(velocity_[at]);
    lastNote_ = pitchToNote(pitch_[at], frequencyScale_);
    send_midi_message(midiOut_, position,
                      (0x90u + channel) | (static_cast<uint32_t>(lastNote_) << 8) |
                          (static_cast<uint32_t>(velocity) << 16));
  } else {
    // Releases the note that was started, not the one the pitch input shows now; otherwise a pitch
    // change under a held gate would leave the old note sounding.
    send_midi_message(midiOut_, position,
                      (0x80u + channel) | (static_cast<uint32_t>(lastNote_) << 8) | (64u << 16));
  }
}
