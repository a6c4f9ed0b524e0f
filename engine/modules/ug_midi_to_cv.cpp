/*
 * Turns notes into gate, pitch, velocity and aftertouch signals. Key aftertouch goes to the voice
 * list and other channel messages to the base class; noteOn() and noteOff() set targets and steps
 * and schedule the gate changes. subProcess() renders each stretch, using writeMovingPitch() while
 * the pitch moves, and gives way to sleep once the outputs settle, so handlers select it again.
 * The glide is kept twice: portaPosition advances once per stretch and gives the next note its
 * start, while glidePitch advances per sample and is what reaches the output.
 */
#include "engine/modules/ug_midi_to_cv.h"

#include <cmath>

#include "engine/float_to_int.h"
#include "engine/midi_helpers.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"

TW_REGISTER_AUDIO_MODULE(u"Midi to CV", ug_midi_to_cv,
                         {.nameId = 409,
                          .groupId = 292,
                          .flags = kModuleFlagStructureView | kModuleFlagOwnAudioContainer |
                                   kModuleFlagPolyphonicSource});

ug_midi_to_cv::ug_midi_to_cv() { flags |= UG_FLAG_CLONED | UG_FLAG_MUTE_VOICES; }

constexpr PinTable<ug_midi_to_cv::PN_COUNT> ug_midi_to_cv::pinTable() {
  return pin_table<PN_COUNT>(
      ug_notesource::pinTable(),
      {
          pin<&ug_midi_to_cv::bendRangePin>(PN_BEND_RANGE, u"Bend Range", DR_IN, u"12",
                                            u"range 0,12", 0,
                                            u"Maximum MIDI bender range in semitones"),
          pin<&ug_midi_to_cv::gateBuffer_>(PN_GATE, u"Gate", DR_OUT, u"0", u"", 0,
                                           u"Use this to control an envelope (ADSR)"),
          pin<&ug_midi_to_cv::pitchBuffer>(PN_PITCH, u"Pitch", DR_OUT, u"0", u"", 0,
                                           u"Use this to control an Oscillator or Filter Pitch"),
          pin<&ug_midi_to_cv::velocityBuffer_>(
              PN_VELOCITY, u"Velocity", DR_OUT, u"0", u"", 0,
              u"Provides MIDI velocity level (How fast you hit the key)"),
          pin<&ug_midi_to_cv::aftertouchBuffer_>(PN_AFTERTOUCH, u"Aftertouch", DR_OUT, u"0", u"", 0,
                                                 u"Provides MIDI Aftertouch level"),
          pin<&ug_midi_to_cv::mono>(PN_MONO, u"Mono Mode", DR_IN, u"0", u"On=1,Off=0",
                                    PF_IGNORE_PATCH_CHANGE,
                                    u"Limit sound to one voice. Enables the Retrigger option"),
          pin<&ug_midi_to_cv::retrigger>(
              PN_RETRIGGER, u"Retrigger", DR_IN, u"1", u"On=1,Off=0", PF_IGNORE_PATCH_CHANGE,
              u"Retrigger Envelopes when playing legato (you hit a note before releasing "
              u"previous). Used with Mono Mode."),
          pin<&ug_midi_to_cv::portamentoIn_>(
              PN_PORTAMENTO, u"Portamento Time", DR_IN, u"0", u"",
              PF_LINEAR_INPUT | PF_IGNORE_PATCH_CHANGE,
              u"Time for pitch to slide to a new note (When you play legato)"),
          pin<&ug_midi_to_cv::priority>(PN_PRIORITY, u"Mono Note Priority", DR_IN, u"3",
                                        u"Off,Low,High,Last", PF_IGNORE_PATCH_CHANGE),
          pin<&ug_midi_to_cv::polyphonyPin_>(PN_POLYPHONY, u"Polyphony", DR_IN, u"6", u"",
                                             PF_NO_AUTOMATION),
          pin<&ug_midi_to_cv::reservePin_>(PN_RESERVE, u"Polyphony Reserve", DR_IN, u"3", u"",
                                           PF_NO_AUTOMATION),
          pin<&ug_midi_to_cv::polyMode>(PN_POLY_MODE, u"Polyphony Mode", DR_IN, u"1",
                                        u"Soft Steal, Hard Steal, Overlap", PF_NO_AUTOMATION),
      });
}
PinList ug_midi_to_cv::pinList() const { return pin_list<&ug_midi_to_cv::pinTable>(); }

// Pitch is written straight to its buffer, so its state is sent here; the other three outputs need
// their plugs attached before a note sets a value.
void ug_midi_to_cv::open() {
  ug_notesource::open();
  getPlug(PN_PITCH)->transmitState(position, ST_STATIC);
  velocityOut.attachPlug(getPlug(PN_VELOCITY));
  aftertouchOut.attachPlug(getPlug(PN_AFTERTOUCH));
  gateOut.attachPlug(getPlug(PN_GATE));
}

void ug_midi_to_cv::resume() {
  ug_base::resume();
  gateOut.resetStaticCount();
  velocityOut.resetStaticCount();
  aftertouchOut.resetStaticCount();
  // The next note's velocity then jumps to its value, with no smoothing from an old one.
  firstNote = true;
}

void ug_midi_to_cv::handleEvent(TonweaverEvent* e) {
  if (e->eventType == UET_REPLAY_HELD_KEYS) {
    if (VoiceList* vl = voiceList()) vl->ReplayHeldKeys(e->timeStamp);
    return;
  }
  ug_notesource::handleEvent(e);
}

// The status is in the low byte and the data bytes follow above it: 0x00403CA0 is key aftertouch
// for key 60 with amount 64.
void ug_midi_to_cv::decode_channel_message(uint32_t time, uint32_t message) {
  const uint32_t status = message & 0xF0;
  // System messages carry no channel, so they are dropped here.
  if ((message & 0xFF) >= 0xF0) return;
  if (status == 0xA0) {
    if (VoiceList* vl = voiceList()) {
      vl->Aftertouch(time, static_cast<int32_t>((message >> 8) & 0x7F),
                     static_cast<int32_t>((message >> 16) & 0x7F));
    }
    return;
  }
  if (status == 0xB0) {
    const uint32_t controller = (message >> 8) & 0x7F;
    // All sound off and all notes off clear the held keys, then still go on to the base class.
    if (controller == 120 || controller == 123) {
      if (VoiceList* vl = voiceList()) vl->ClearHeldKeys();
    }
  }
  ug_notesource::decode_channel_message(time, message);
}

double ug_midi_to_cv::glideSeconds(float portamento) {
  const double volts = static_cast<double>(portamento) * 10.0;
  return std::exp2(((volts - 2.0) * 12000.0 / 10.0 - 8000.0) / 1200.0);
}

void ug_midi_to_cv::noteOn(int32_t key, int32_t velocity) {
  const uint32_t t = position;
  currentKey = static_cast<int16_t>(key);
  setProcess<&ug_notesource::subProcess>();

  // New notes start from the bend the wheel stands at.
  bendPitch = bendTarget =
      channelTable ? bendChannel().bend * static_cast<float>(bendRangePin) * kSemitone : 0.0f;
  bendStep = 0.0f;

  // Must be read before the next line lowers the gate, since a gate still up is what marks the
  // note as legato.
  const bool legato = mono != 0 && gateOut.value > 0.0f;
  if (retrigger != 0 || mono == 0) gateOut.setValueDefault(t, 0.0f);

  const float v = static_cast<float>(velocity) * (1.0f / 127.0f);
  int32_t smoothing = 0;
  if (mono != 0 && !firstNote) {
    // The length grows with the jump: 60 for an unchanged velocity, 120 for a full-scale change.
    smoothing = truncate_to_int(std::fabs(v - velocityOut.value) * 60.0f + 60.0f);
  }
  velocityOut.setValue(t, v, smoothing);
  firstNote = false;

  // The gap of 3 samples after the gate is lowered lets an envelope see a new rise.
  scheduleCallback<&ug_midi_to_cv::gateOn>(t + 3);

  const float p = getPlug(PN_PORTAMENTO)->currentSample();
  const double sr = static_cast<double>(getSampleRate());
  portaTarget = key_to_pitch(key);
  portaStep = 0.0f;
  // Without legato or portamento the step stays zero and the position jumps to the target below. A
  // legato note during a glide starts from where portaPosition has got to.
  if (legato && p != 0.0f) {
    const double seconds = glideSeconds(p);
    if (seconds >= 0.00001) {
      portaStep = static_cast<float>((portaTarget - portaPosition) / (sr * seconds));
    }
  }
  if (portaStep == 0.0f) portaPosition = portaTarget;

  glidePitch = portaPosition;
  glideTarget = portaTarget;
  const double samples = sr * glideSeconds(p);
  glideStep = glideTarget != glidePitch && samples > 0.0
                  ? static_cast<float>((glideTarget - glidePitch) / samples)
                  : 0.0f;
  // A step that overflowed or is not a number becomes zero, and the next line then jumps to the
  // target.
  if (!std::isfinite(glideStep)) glideStep = 0.0f;
  if (glideStep == 0.0f) glidePitch = glideTarget;
  getPlug(PN_PITCH)->transmitState(t, glideStep != 0.0f || bendStep != 0.0f ? ST_RUN : ST_STATIC);
  // subProcess() writes pitch only while hold samples are left, so the count has to restart here.
  resetStaticCount();
}

// The module may have settled into its sleep routine since the note: the gate's move runs it
// again.
void ug_midi_to_cv::gateOn() {
  setProcess<&ug_notesource::subProcess>();
  gateOut.setValueDefault(position, 1.0f);
  gateOnTime = position;
}

void ug_midi_to_cv::noteOff(int32_t, int32_t) {
  wake();
  setProcess<&ug_notesource::subProcess>();
  // The same delay as in noteOn() keeps the gate's length: a key down at 100 and up at 500 gives a
  // gate from 103 to 503.
  scheduleCallback<&ug_midi_to_cv::gateOff>(position + 3);
}

void ug_midi_to_cv::gateOff() {
  // A note on and off both at sample 100 bring gateOn() and gateOff() to 103; the fall then moves
  // to 104.
  if (position == gateOnTime) {
    // The gate rose at this very sample: it falls one sample later.
    scheduleCallback<&ug_midi_to_cv::gateOff>(position + 1);
    return;
  }
  setProcess<&ug_notesource::subProcess>();
  gateOut.setValueDefault(position, 0.0f);
}

void ug_midi_to_cv::pitchBend(float value) {
  wake();
  const bool wasMoving = bendStep != 0.0f;
  bendTarget = static_cast<float>(bendRangePin) * value * kSemitone;
  // Reaches the new target in a sixtieth of a second, which is 800 samples at 48000 Hz.
  bendStep = (bendTarget - bendPitch) / (getSampleRate() / 60.0f);
  // A bend already under way just takes the new target and step, as its output is streaming
  // already.
  if (!wasMoving && bendStep != 0.0f) {
    setProcess<&ug_notesource::subProcess>();
    resetStaticCount();
    getPlug(PN_PITCH)->transmitState(position, ST_RUN);
  }
}

void ug_midi_to_cv::aftertouch(float value) {
  setProcess<&ug_notesource::subProcess>();
  aftertouchOut.setValueDefault(position, value);
}

// Splits the stretch wherever a ramp ends. With 16 samples to write, 10 left of the glide and 4 of
// the bend, it writes 4 with both moving, 6 with the glide alone and 6 held.
void ug_midi_to_cv::writeMovingPitch(int32_t offset, int32_t count) {
  float* out = pitchBuffer + offset;
  int32_t done = 0;
  while (done < count && (glideStep != 0.0f || bendStep != 0.0f)) {
    int32_t n = count - done;
    int32_t glideLeft = n, bendLeft = n;
    if (glideStep != 0.0f) {
      glideLeft = truncate_to_int((glideTarget - glidePitch) / glideStep + 0.5f);
      // A ramp already past its target counts as finished, so it is set to the target below
      // without writing a sample.
      if (glideLeft < 0) glideLeft = 0;
    }
    if (bendStep != 0.0f) {
      bendLeft = truncate_to_int((bendTarget - bendPitch) / bendStep + 0.5f);
      if (bendLeft < 0) bendLeft = 0;
    }
    if (glideLeft < n) n = glideLeft;
    if (bendLeft < n) n = bendLeft;
    for (int32_t i = 0; i < n; ++i) {
      bendPitch += bendStep;
      glidePitch += glideStep;
      out[done + i] = bendPitch + glidePitch;
    }
    done += n;
    // Landing exactly on the target removes the rounding error gathered by repeated adding. It
    // also ends the loop, even when n is 0.
    if (glideStep != 0.0f && glideLeft == n) {
      glidePitch = glideTarget;
      glideStep = 0.0f;
    }
    if (bendStep != 0.0f && bendLeft == n) {
      bendPitch = bendTarget;
      bendStep = 0.0f;
    }
    if (glideStep == 0.0f && bendStep == 0.0f) {
      // Arrived: static from the sample after the last moving one.
      getPlug(PN_PITCH)->transmitState(position + static_cast<uint32_t>(done), ST_STATIC);
      resetStaticCount();
    }
  }
  // The rest of the stretch holds the arrived value.
  const float held = bendPitch + glidePitch;
  for (int32_t i = done; i < count; ++i) out[i] = held;
  // Only held samples count; a stretch that moves to its end counts none, so the hold is not used
  // up by a ramp.
  holdCounted(count - done);
}

void ug_midi_to_cv::subProcess(int32_t offset, int32_t count) {
  bool maySleep = true;
  // The quotient is the number of samples left, positive for rising and falling glides alike. With
  // 1000 left and a count of 64, the position moves 64 steps.
  if (portaStep != 0.0f && (portaTarget - portaPosition) / portaStep > static_cast<float>(count)) {
    portaPosition += static_cast<float>(count) * portaStep;
    maySleep = false;
  } else {
    portaPosition = portaTarget;
    portaStep = 0.0f;
  }
  if (holdSamplesLeft() > 0) {
    if (glideStep != 0.0f || bendStep != 0.0f) {
      writeMovingPitch(offset, count);
    } else {
      const float v = bendPitch + glidePitch;
      float* out = pitchBuffer + offset;
      for (int32_t i = 0; i < count; ++i) out[i] = v;
      holdCounted(count);
    }
    if (holdSamplesLeft() > 0 || glideStep != 0.0f || bendStep != 0.0f) maySleep = false;
  }
  gateOut.process(offset, count, maySleep);
  velocityOut.process(offset, count, maySleep);
  aftertouchOut.process(offset, count, maySleep);
  // Reached with the flag still true only when the portamento has arrived and the pitch has been
  // held long enough.
  if (maySleep) setProcess<&ug_base::processSleep>();
}
