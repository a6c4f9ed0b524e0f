/*
 * Generates a tone by stepping a 32-bit phase and reading a cosine table at a bent phase or under
 * a window. open() fetches the tables and limits, onPlugStateChange() turns pin values into an
 * increment, breakpoint records and a process routine, and processWave() then runs sample by
 * sample. Phase, record and DC state rest in members between runs and in locals during one, so
 * they are written back before another routine takes over. pitchToIncrement() and nextSlot() can
 * change silent_ and reso_ in mid-run, and the routine has to be chosen again after such a change.
 */
#include "modules/tone/ug_oscillator_pd.h"

#include <cmath>
#include <cstring>

#include "modules/tone/wave_tables.h"

TW_REGISTER_AUDIO_MODULE(u"Phase Dist Osc", ug_oscillator_pd,
                         {.nameId = 32822, .groupId = 32820, .flags = kModuleFlagStructureView});

ug_base* create_ug_oscillator_pd() { return new ug_oscillator_pd; }

constexpr PinTable<ug_oscillator_pd::PN_COUNT> ug_oscillator_pd::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_oscillator_pd::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"100, 0, 10, 0",
                                     PF_NONLINEAR_INPUT, u"1 Volt per Octave, 5V = Middle A"),
      pin<&ug_oscillator_pd::depth_>(PN_DEPTH, u"Modulation Depth", DR_IN, u"5", u"",
                                     PF_NONLINEAR_INPUT,
                                     u"Controls Waveshape distortion. 0 to 10 Volts = 0 to 100%"),
      pin<&ug_oscillator_pd::out_>(PN_OUT, u"Audio Out", DR_OUT, u"0"),
      pin<&ug_oscillator_pd::wave1_>(PN_WAVE1, u"Wave1", DR_IN, u"0",
                                     u"Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3",
                                     PF_NONLINEAR_INPUT, u"Selects different wave shapes"),
      pin<&ug_oscillator_pd::wave2_>(
          PN_WAVE2, u"Wave2", DR_IN, u"0",
          u"None=-1,Saw,Square,Pulse,Dbl Sine,Saw-Pulse,Reso1,Reso2,Reso3", PF_NONLINEAR_INPUT,
          u"Selects different wave shapes"),
      pin<&ug_oscillator_pd::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ", PF_MINIMISED,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_oscillator_pd::pinList() const { return pin_list<&ug_oscillator_pd::pinTable>(); }

namespace {

struct Shape {
  // Rows in use; the remaining rows are zero and are not copied. The longest shape has 6, so two
  // slots fit the 12 entries of records_ exactly.
  int32_t count;
  bool resonant;
  float records[6][3];  // X, Y, S
};

// Breakpoints per waveform: base position X, table phase Y (in cycles), and S, the amount the
// position moves per unit of depth (bending) or the window value (resonant).
constexpr Shape kShapes[ug_oscillator_pd::WAVE_COUNT] = {
    {3, false, {{0, 0, 0}, {0.5f, 0.5f, -0.5f}, {1, 1, 0}}},  // Saw
    {6,
     false,
     {{0, 0, 0},
      {0, 0, 0.25f},
      {0.5f, 0.5f, -0.25f},
      {0.5f, 0.5f, 0.25f},  // Square
      {1, 1, -0.25f},
      {1, 1, 0}}},
    {4, false, {{0, 0, 0}, {0, 0, 0.5f}, {1, 1, -0.5f}, {1, 1, 0}}},     // Pulse
    {3, false, {{0, 0, 0}, {0.5f, 1, -0.5f}, {1, 2, 0}}},                // Dbl Sine
    {4, false, {{0, 0, 0}, {0.5f, 0.5f, 0}, {1, 1, -0.5f}, {1, 1, 0}}},  // Saw-Pulse
    {2, true, {{0, 0, 1}, {1, 1, 0}}},                                   // Reso1
    {3, true, {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, 1, 0}}},                  // Reso2
    {3, true, {{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}}},                  // Reso3
};

// The top 23 bits of the phase as a fraction of the cycle.
inline float phase_fraction(uint32_t phase) {
  // The bits form a float in [1, 2): exponent of 1.0, phase as mantissa. Phase 0x80000000 gives
  // 0x3FC00000 = 1.5, hence 0.5 after the subtraction. The result never reaches 1, which the
  // breakpoint search relies on.
  const uint32_t bits = 0x3F800000u | (phase >> 9);
  float f;
  std::memcpy(&f, &bits, 4);
  return f - 1.0f;
}

// A table phase in cycles (0 to about 11) as a 32-bit phase, modulo one cycle.
inline uint32_t to_table_phase(float cycles) {
  // The step through int64_t keeps whole cycles in range, and the cut to 32 bits then drops them:
  // 1.25 cycles become 0x140000000, then 0x40000000, a quarter cycle. A direct conversion of 1.25
  // cycles to uint32_t would be undefined.
  return static_cast<uint32_t>(static_cast<int64_t>(cycles * 4294967296.0f));
}

}  // namespace

void ug_oscillator_pd::open() {
  fill_osc_pitch_lookup(getSampleRate(), this, pitchLookup_);
  if (!pitchLookup_) {
    // The shared store refused the name (taken by a table of another kind): use a private one.
    ownPitchLookup_ = std::make_unique<ULookup_Integer>();
    fill_osc_pitch_table(getSampleRate(), *ownPitchLookup_);
    pitchLookup_ = ownPitchLookup_.get();
  }
  pitchEntries_ = pitchLookup_->data.get();
  build_phase_dist_wave_tables();
  ug_base::open();
  staticIncrement_ = 0;
  const Uwavetable* table = osc_cosine_tables.poorest();
  cosine_ = table->data.get();
  maxIncrement_ = table->maxIncrement;
  // Must come before choosePdRoutine(), which picks the routine by the reso_ set here.
  setupWaves();
  const float q = 21.991149187088013f / getSampleRate();  // 7 pi / rate
  // At a rate of 44100 this is about 0.001, which puts the corner of the DC filter near 7 Hz.
  dcCoef_ = 2.0f * std::sin(q);
  choosePdRoutine();
  getPlug(PN_OUT)->transmitState(position, ST_RUN);
}

uint32_t ug_oscillator_pd::pitchToIncrement(float s) {
  const uint32_t inc = freqScale_ == 0 ? osc_pitch_to_increment(pitchEntries_, s)
                                       : osc_khz_to_increment(s, getSampleRate());
  // An increment equal to the limit still plays. The routine is chosen anew only when the state
  // flips, because a streaming pitch comes through here every sample.
  const bool silent = maxIncrement_ < inc;
  if (silent != silent_) {
    silent_ = silent;
    choosePdRoutine();
  }
  return inc;
}

void ug_oscillator_pd::onPlugStateChange(uint32_t, UPlug* plug, int32_t state) {
  const int32_t pin = plug->index;
  // Only a static pitch is converted here; processWave() converts a streaming one per sample and
  // ignores staticIncrement_.
  if ((pin == PN_PITCH || pin == PN_FREQ_SCALE) && state == ST_STATIC) {
    staticIncrement_ = pitchToIncrement(getPlug(PN_PITCH)->currentSample());
  }
  if (pin == PN_WAVE1 || pin == PN_WAVE2) setupWaves();
  choosePdRoutine();
}

void ug_oscillator_pd::setupWaves() {
  // A list value outside the lists (from a damaged document) plays Saw, or no second wave.
  const int32_t w1 = wave1_ >= 0 && wave1_ < WAVE_COUNT ? wave1_ : int32_t{WAVE_SAW};
  const int32_t w2 = wave2_ >= 0 && wave2_ < WAVE_COUNT ? wave2_ : int32_t{WAVE_NONE};
  int32_t n = 0;
  const auto add = [&](int32_t slot, int32_t wave) {
    const Shape& shape = kShapes[wave];
    slotFirst_[slot] = n;
    slotReso_[slot] = shape.resonant;
    for (int32_t i = 0; i < shape.count; ++i) {
      records_[n++] = {shape.records[i][0], shape.records[i][1], shape.records[i][2]};
    }
  };
  // Clears what an earlier two-wave setup left. Zero can mark an unused slot because slot 0 holds
  // at least two records, so a used slot 1 never starts at 0. Saw with Reso1 gives {0, 3, 0}.
  slotFirst_[1] = slotFirst_[2] = 0;
  add(0, w1);
  if (w2 != WAVE_NONE) add(1, w2);
  // Playback restarts at the first slot while phase_ runs on, so the next search walks forward
  // from record 0 to the current phase.
  slot_ = 0;
  record_ = 0;
  reso_ = slotReso_[0];
}

void ug_oscillator_pd::nextSlot() {
  // With slot 1 in play this reads the third entry, which stays 0 and so leads back to slot 0.
  slot_ = slotFirst_[slot_ + 1] != 0 ? slot_ + 1 : 0;
  record_ = slotFirst_[slot_];
  reso_ = slotReso_[slot_];
}

void ug_oscillator_pd::choosePdRoutine() {
  const bool pitchRun = getPlug(PN_PITCH) && getPlug(PN_PITCH)->state == ST_RUN;
  // Silence goes first. A streaming pitch still has to be watched for its return, whereas a static
  // one can only change through onPlugStateChange().
  if (silent_) {
    if (pitchRun) {
      setProcess<&ug_oscillator_pd::processSilentTracking>();
    } else {
      setProcess<&ug_oscillator_pd::processSilent>();
    }
  } else if (pitchRun) {
    if (reso_) {
      setProcess<&ug_oscillator_pd::processWave<true, true>>();
    } else {
      setProcess<&ug_oscillator_pd::processWave<true, false>>();
    }
  } else if (reso_) {
    setProcess<&ug_oscillator_pd::processWave<false, true>>();
  } else {
    setProcess<&ug_oscillator_pd::processWave<false, false>>();
  }
}

template <bool PitchRun, bool Reso>
void ug_oscillator_pd::processWave(int32_t offset, int32_t count) {
  const float* pitch = pitch_ + offset;
  const float* depth = depth_ + offset;
  float* out = out_ + offset;
  const Record* r = records_;
  const float* cosine = cosine_;
  const float coef = dcCoef_;
  const uint32_t staticInc = staticIncrement_;
  uint32_t phase = phase_;
  int32_t e = record_;
  float dc = dcState_;
  for (int32_t i = 0; i < count; ++i) {
    const float f = phase_fraction(phase);
    float n;
    if constexpr (Reso) {
      float d = depth[i];
      if (!(d > 0.0f)) d = 0.0f;
      if (!(d < 0.97f)) d = 0.97f;
      while (f >= r[e + 1].x) ++e;
      while (f < r[e].x) --e;
      const float q = (f - r[e].x) / (r[e + 1].x - r[e].x);
      const float w = r[e].s + (r[e + 1].s - r[e].s) * q;
      const float m = wave_table_read(cosine, to_table_phase(f * (10.0f * d + 1.0f)));
      // A window of 1 passes the cosine and a window of 0 gives a constant 0.5, so Reso1 fades to
      // that level by the end of the cycle, wherever the cosine then stands.
      n = 0.5f - 0.5f * w + w * m;
    } else {
      float d = depth[i];
      if (!(d > 0.0f)) d = 0.0f;
      // Below 1 the moving breakpoints stay apart. Square at full depth would put two of them at
      // 0.25 and divide by zero below; at 0.97 they lie at 0.2425 and 0.2575. The test is written
      // so that a depth that is not a number becomes 0 above.
      if (!(d < 0.97f)) d = 0.97f;
      while (f >= r[e + 1].x + d * r[e + 1].s) ++e;
      // Depth can move a breakpoint past the current phase, so the search also goes back. It ends
      // with x0 <= f < x1, which skips segments of zero width. The outer breakpoints stay at 0 and
      // 1 at any depth, and this keeps e inside the slot's records.
      float x0 = r[e].x + d * r[e].s;
      while (f < x0) {
        --e;
        x0 = r[e].x + d * r[e].s;
      }
      const float x1 = r[e + 1].x + d * r[e + 1].s;
      const float q = (f - x0) / (x1 - x0);
      // Saw at depth 0.5 has its middle breakpoint at 0.5 - 0.25 = 0.25. At f = 0.125, q is 0.5
      // and y is 0.25, so a quarter of the cosine is done after an eighth of the cycle.
      const float y = r[e].y + (r[e + 1].y - r[e].y) * q;
      n = wave_table_read(cosine, to_table_phase(y));
    }
    out[i] = n - dc;
    dc = dc - coef * (dc - n);

    const uint32_t before = phase;
    if constexpr (PitchRun) {
      phase += pitchToIncrement(pitch[i]);
    } else {
      phase += staticInc;
    }
    // Unsigned overflow marks the end of the cycle; an increment of 0 does not count as a wrap.
    const bool wrapped = phase < before;
    if (wrapped || (PitchRun && silent_)) {
      // The members must be current before nextSlot() replaces record_ and before another routine
      // continues from them.
      phase_ = phase;
      record_ = e;
      dcState_ = dc;
      if (wrapped) nextSlot();
      e = record_;
      if (silent_ || reso_ != Reso) {
        // Silent from here (zeros for the rest of the run), or a cycle of the other kind: the
        // rest of the run is the new routine's.
        choosePdRoutine();
        if (i + 1 < count) {
          if (silent_) {
            // Called directly, not through the chosen routine, which for a streaming pitch would
            // test the pitch again within this run.
            processSilent(offset + i + 1, count - i - 1);
          } else {
            // The new routine may meet a wrap and hand over in turn, so calls nest once per swap
            // when the two waves are of different kinds.
            currentProcess()(this, offset + i + 1, count - i - 1);
          }
        }
        return;
      }
    }
  }
  phase_ = phase;
  record_ = e;
  dcState_ = dc;
}

void ug_oscillator_pd::processSilent(int32_t offset, int32_t count) {
  std::memset(out_ + offset, 0, sizeof(float) * static_cast<size_t>(count));
}

void ug_oscillator_pd::processSilentTracking(int32_t offset, int32_t count) {
  // Clears the silent state when the pitch has fallen: the next run plays.
  pitchToIncrement(pitch_[offset]);
  processSilent(offset, count);
}
