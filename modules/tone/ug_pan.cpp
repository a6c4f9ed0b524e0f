/*
 * Splits one input into two outputs by multiplying it with a left and a right gain, each a
 * fade-law value times a volume gain. open() obtains the curves, from the shared store or else
 * from tables the module owns. onPlugStateChange() folds static controls into gainLeft_ and
 * gainRight_, picks the process routine and reports the output state. While pan or volume streams,
 * the routines work the gains out from the samples instead. The curve pointers have to be set
 * before any gain is computed.
 */
#include "modules/tone/ug_pan.h"

#include <cmath>

#include "modules/tone/vca_curves.h"

TW_REGISTER_AUDIO_MODULE(u"Pan", ug_pan,
                         {.nameId = 437, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_pan() { return new ug_pan; }

constexpr PinTable<ug_pan::PN_COUNT> ug_pan::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_pan::input_>(PN_INPUT, u"Input", DR_IN, u"0", u"", PF_LINEAR_INPUT,
                           u"Audio signal input"),
      pin<&ug_pan::pan_>(PN_PAN, u"Pan", DR_IN, u"0", u"5,-5,5,-5", PF_NONLINEAR_INPUT,
                         u"-5V = Left, +5V = Right"),
      pin<&ug_pan::left_>(PN_LEFT, u"Left Out", DR_OUT, u"5"),
      pin<&ug_pan::right_>(PN_RIGHT, u"Right Out", DR_OUT, u"5"),
      pin<&ug_pan::volume_>(
          PN_VOLUME, u"Volume", DR_IN, u"8", u"", PF_NONLINEAR_INPUT,
          u"Controls the Volume of the input signal. 10 V = original volume, 0 V = silence"),
      pin<&ug_pan::fadeLaw_>(PN_FADE_LAW, u"Fade Law", DR_IN, u"1",
                             u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root", PF_MINIMISED,
                             u"Chooses different cross fade laws"),
  });
}
PinList ug_pan::pinList() const { return pin_list<&ug_pan::pinTable>(); }

namespace {

// 512 steps need entries 0 to 512, and one more because interpolation at exactly 1.0 reads entries
// 512 and 513.
constexpr int32_t kEntries = 514;
constexpr float kStep = 0.001953125f;  // 1/512

// Entry 256, the centre position, is sqrt(0.5) = 0.707. The sine curve gives the same there, as
// sin(pi / 4).
float equal_power_entry(int32_t i) { return std::sqrt(static_cast<float>(i) * kStep); }
float sin_power_entry(int32_t i) {
  return std::sin(static_cast<float>(static_cast<float>(i) * 1.5707964f * kStep));
}

template <typename Entry>
void fill_entries(ULookup& t, Entry entry) {
  t.allocate(kEntries);
  for (int32_t i = 0; i < kEntries; ++i) t.setValue(i, entry(i));
  // Set last, after every entry is written: fillFadeCurves() takes a ready table as it is and does
  // not fill it again.
  t.ready = 1;
}

// Above 10 V the decibel law's formula goes on: 10^((v - 1) * 35/9 / 2), flushed.
[[gnu::noinline]] float boost_gain(float v) {
  // The slope is about 3.9 dB per volt. At 11 V, v = 1.1 gives f = 0.389 and a gain of 10^0.194,
  // about 1.56; at v = 1 the gain is exactly 1.
  const float f = (v - 1.0f) * 3.8888888f;
  const float g = std::pow(10.0f, f * 0.5f);
  return flush_denormal(g);
}

// The gain of a volume sample: "db Curve" up to 10 V; at or below 0 V, and for a volume that is
// not a number, the curve's first entry (0).
inline float volume_gain(const float* curve, float v) {
  // Values above 1 must leave here, since the table ends at entry 513 and v = 1.1 would index
  // entry 563.
  if (v > 1.0f) return boost_gain(v);
  if (!(v > 0.0f)) return curve[0];
  return fade_table_at(curve, v);
}

}  // namespace

// Builds the table on first request and keeps it in ownTables_, so the returned pointer is good
// for as long as the module lives. Index 0 is the square root, 1 the sine and any other the volume
// curve.
const float* ug_pan::ownTable(int32_t which) {
  auto& t = ownTables_[which];
  if (!t) {
    t = std::make_unique<ULookup>();
    switch (which) {
      case 0: fill_entries(*t, equal_power_entry); break;
      case 1: fill_entries(*t, sin_power_entry); break;
      default:
        fill_entries(*t, [](int32_t i) {
          // Entry 0 is forced to 0 so that a volume of 0 V is full silence.
          return i == 0 ? 0.0f : db_curve_gain(static_cast<float>(i) * kStep);
        });
        break;
    }
  }
  return t->data.get();
}

void ug_pan::fillFadeCurves() {
  ULookup* power = nullptr;
  getSharedTable(kEqualPowerCurveName, power, -1);
  // A shared table may already have been filled by another user of the same name; only one that is
  // not ready is written.
  if (power && !power->ready) fill_entries(*power, equal_power_entry);
  powerCurve_ = power ? power->data.get() : ownTable(0);

  ULookup* sine = nullptr;
  getSharedTable(kSinEqualPowerCurveName, sine, -1);
  if (sine && !sine->ready) fill_entries(*sine, sin_power_entry);
  sinPowerCurve_ = sine ? sine->data.get() : ownTable(1);
}

void ug_pan::open() {
  fillFadeCurves();
  ULookup* db = nullptr;
  fill_db_curve(this, db);
  volumeCurve_ = db ? db->data.get() : ownTable(2);
  // Copies one of the pointers set by fillFadeCurves(), so it has to follow that call.
  selectFadeCurve();
  ug_base::open();
}

// The linear law gets the square root curve too, but computeGains() and processLinear() do not
// read it.
void ug_pan::selectFadeCurve() { fadeCurve_ = fadeLaw_ == LAW_SINE ? sinPowerCurve_ : powerCurve_; }

void ug_pan::computeGains(float x) {
  // Example at +2.5 V (x = 0.25): p = 0.25, so linear gives 0.25 left and 0.75 right, the square
  // root 0.5 and 0.866, the sine 0.383 and 0.924. For the last two the squares add up to 1. Volume
  // is not included; the caller multiplies it in.
  const float p = fade_position(x);
  if (fadeLaw_ == LAW_LINEAR) {
    gainLeft_ = p;
    gainRight_ = 1.0f - p;
  } else {
    gainLeft_ = fade_table_at(fadeCurve_, p);
    gainRight_ = fade_table_at(fadeCurve_, 1.0f - p);
  }
}

float ug_pan::volumeToGain(float v) const { return volume_gain(volumeCurve_, v); }

bool ug_pan::hasNonLinearPolyphonicInput() {
  const auto fed = [this](int32_t pin) { return (getPlug(pin)->flags & UPF_POLY_FED) != 0; };
  // Gains multiply the input, so voices cannot be summed first: two voices of 1 at gain 0.5 add up
  // to 1, but summed inputs times summed gains give 2.
  return fed(PN_INPUT) && (fed(PN_PAN) || fed(PN_VOLUME));
}

void ug_pan::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  const int32_t pin = plug->index;
  UPlug* input = getPlug(PN_INPUT);
  UPlug* pan = getPlug(PN_PAN);
  UPlug* volume = getPlug(PN_VOLUME);
  // Comes before computeGains(), which reads the curve chosen here.
  if (pin == PN_FADE_LAW) selectFadeCurve();
  // Also reached when a control stops streaming, so the fixed gains are taken from its final
  // value.
  if ((pin == PN_VOLUME || pin == PN_PAN || pin == PN_FADE_LAW) && state < ST_RUN) {
    computeGains(pan->currentSample());
    const float v = volumeToGain(volume->currentSample());
    gainLeft_ *= v;
    gainRight_ *= v;
  }

  if (pan->state == ST_RUN || volume->state == ST_RUN) {
    selectControlRoutine(pan->state == ST_RUN, volume->state == ST_RUN);
  } else if (input->state == ST_RUN) {
    setProcess<&ug_pan::processGains>();
  } else {
    resetStaticCount();
    setProcess<&ug_pan::processStatic>();
  }

  // The outputs take the highest state of the three signals, which relies on the state values
  // being ordered with ST_RUN above ST_STATIC.
  int32_t s = input->state;
  if (pan->state > s) s = pan->state;
  if (volume->state > s) s = volume->state;
  // Zero times the gains stays zero, so a streaming pan or volume need not keep the outputs
  // running.
  if (input->state < ST_RUN && input->currentSample() == 0.0f) s = ST_STATIC;
  // A new fade law changes a static output as a new pan position would.
  if (pin == PN_FADE_LAW && s < ST_STATIC) s = ST_STATIC;
  const bool silent = volume->state < ST_RUN && volume->currentSample() == 0.0f;
  if (silent) s = ST_STATIC;
  // Replaces the routine picked above, even if pan still streams: at 0 V the folded gains are
  // already 0, and an input of 0 gives 0 with the gains as they stand.
  if (silent || s < ST_RUN) {
    resetStaticCount();
    setProcess<&ug_pan::processStatic>();
  }
  getPlug(PN_LEFT)->transmitState(time, s);
  getPlug(PN_RIGHT)->transmitState(time, s);
}

void ug_pan::processGains(int32_t offset, int32_t count) {
  const float* in = input_ + offset;
  float* l = left_ + offset;
  float* r = right_ + offset;
  const float gl = gainLeft_;
  const float gr = gainRight_;
  for (int32_t i = 0; i < count; ++i) {
    l[i] = gl * in[i];
    r[i] = in[i] * gr;
  }
}

void ug_pan::processStatic(int32_t offset, int32_t count) {
  // The held value is written on every run until the module sleeps; onPlugStateChange() resets the
  // count each time it selects this routine.
  processGains(offset, count);
  sleepAfterHold(count);
}

template <bool PanRun, bool VolumeRun>
void ug_pan::processTable(int32_t offset, int32_t count) {
  const float* in = input_ + offset;
  const float* pan = pan_ + offset;
  const float* vol = volume_ + offset;
  float* l = left_ + offset;
  float* r = right_ + offset;
  const float* curve = fadeCurve_;
  const float* volumeCurve = volumeCurve_;
  // A static control's buffer holds one value: its part of the gains is taken once per run.
  float v = volume_gain(volumeCurve, vol[0]);
  float p = fade_position(pan[0]);
  float fl = fade_table_at(curve, p);
  float fr = fade_table_at(curve, 1.0f - p);
  float gl = fl * v;
  float gr = fr * v;
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (VolumeRun) v = volume_gain(volumeCurve, vol[i]);
    if constexpr (PanRun) {
      p = fade_position(pan[i]);
      fl = fade_table_at(curve, p);
      fr = fade_table_at(curve, 1.0f - p);
    }
    // The products are redone only if a factor can change within the run.
    if constexpr (PanRun || VolumeRun) {
      gl = fl * v;
      gr = fr * v;
    }
    l[i] = gl * in[i];
    r[i] = in[i] * gr;
  }
  // Leaves the gains of the last sample in the members, where gainLeft() and gainRight() read
  // them. processLinear() does not do this, so there they keep older values.
  gainLeft_ = gl;
  gainRight_ = gr;
}

template <bool PanRun, bool VolumeRun>
void ug_pan::processLinear(int32_t offset, int32_t count) {
  const float* in = input_ + offset;
  const float* pan = pan_ + offset;
  const float* vol = volume_ + offset;
  float* l = left_ + offset;
  float* r = right_ + offset;
  const float* volumeCurve = volumeCurve_;
  float v = volume_gain(volumeCurve, vol[0]);
  float p = fade_position(pan[0]);
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (VolumeRun) v = volume_gain(volumeCurve, vol[i]);
    if constexpr (PanRun) p = fade_position(pan[i]);
    l[i] = (p * in[i]) * v;
    r[i] = ((1.0f - p) * in[i]) * v;
  }
}

// The caller makes sure that at least one control streams; the last two branches take it for
// granted that it is the volume.
void ug_pan::selectControlRoutine(bool panRun, bool volumeRun) {
  const bool linear = fadeLaw_ == LAW_LINEAR;
  if (panRun && volumeRun) {
    if (linear) {
      setProcess<&ug_pan::processLinear<true, true>>();
    } else {
      setProcess<&ug_pan::processTable<true, true>>();
    }
  } else if (panRun) {
    if (linear) {
      setProcess<&ug_pan::processLinear<true, false>>();
    } else {
      setProcess<&ug_pan::processTable<true, false>>();
    }
  } else if (linear) {
    setProcess<&ug_pan::processLinear<false, true>>();
  } else {
    setProcess<&ug_pan::processTable<false, true>>();
  }
}
