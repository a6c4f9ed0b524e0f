/*
 * Multiplies a signal by a gain, with the work split by what is streaming. onPlugStateChange is
 * where control comes together: it refreshes staticGain_, picks the curve table and installs one
 * of four processing routines. A static volume uses staticGain_, while a streaming one is
 * converted sample by sample, directly for the linear curve and through curveEntries_ for the
 * others. open must have fetched the three shared tables before the table routines run.
 */
#include "modules/tone/ug_vca.h"

#include "engine/module.h"
#include "modules/tone/vca_curves.h"

TW_REGISTER_AUDIO_MODULE(u"VCA", ug_vca,
                         {.nameId = 413, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_vca() { return new ug_vca; }

constexpr PinTable<ug_vca::PN_COUNT> ug_vca::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_vca::signal_>(
          PN_SIGNAL, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT,
          u"The 2 inputs are Multiplied (Ring Modulated). Then 'normalised' eg 5V multiplied by 2 "
          u"V = 1V, (5 * 2 ) / 10 "),
      pin<&ug_vca::volume_>(PN_VOLUME, u"Volume", DR_IN, u"8", u"", PF_NONLINEAR_INPUT, u""),
      pin<&ug_vca::out_>(PN_OUT, u"Output", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_vca::responseCurve_>(
          PN_CURVE, u"Response Curve", DR_IN, u"1", u"Exponential=1,Linear,Decibel,Decibel (old)=0",
          0, u"In db mode: 10V to 2V gives 0 to -40db, 2V to 0v gives -40db to -70db (silence)"),
  });
}
PinList ug_vca::pinList() const { return pin_list<&ug_vca::pinTable>(); }

void ug_vca::open() {
  fill_trunc_exp_curve(this, truncExpCurve_);
  fill_db_curve(this, dbCurve_);
  fill_db_curve_old(this, dbCurveOld_);
  // Matches the default of responseCurve_; a change on the curve pin moves the pointer later.
  curveEntries_ = truncExpCurve_ ? truncExpCurve_->data.get() : nullptr;
  ug_base::open();
}

// True when both factors differ by voice. Such voices cannot be mixed before the product, since
// (a1 + a2) * (b1 + b2) is not a1 * b1 + a2 * b2.
bool ug_vca::hasNonLinearPolyphonicInput() {
  return (getPlug(PN_SIGNAL)->flags & UPF_POLY_FED) && (getPlug(PN_VOLUME)->flags & UPF_POLY_FED);
}

float ug_vca::volumeToGain(float v) const {
  if (!(v > 0.0f)) return 0.0f;  // also NaN
  float g;
  switch (responseCurve_) {
    case CURVE_DB_OLD: g = db_old_gain(v); break;
    case CURVE_LINEAR: g = v; break;
    case CURVE_DECIBEL: g = db_curve_gain(v); break;
    // Takes the exponential curve and also any value outside the enum, as selectCurveTable does.
    default: g = trunc_exp_gain(v); break;
  }
  // Below 0.001 the gain is faded by the factor v * 1000, so that it reaches 0 without a step. The
  // old decibel law alone would still give 1e-7 near 0 V. At v = 0.0005 the gain is halved.
  if (v < 0.001f) g = v * g * 1000.0f;
  return flush_denormal(g);
}

// Linear leaves curveEntries_ where it was, as processLinear does not read it.
void ug_vca::selectCurveTable() {
  const ULookup* t = nullptr;
  switch (responseCurve_) {
    case CURVE_DB_OLD: t = dbCurveOld_; break;
    case CURVE_LINEAR: break;  // linear reads no table
    case CURVE_DECIBEL: t = dbCurve_; break;
    default: t = truncExpCurve_; break;
  }
  if (t) curveEntries_ = t->data.get();
}

void ug_vca::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  UPlug* signal = getPlug(PN_SIGNAL);
  UPlug* volume = getPlug(PN_VOLUME);
  const bool curveChanged = plug->index == PN_CURVE;
  if (curveChanged) {
    selectCurveTable();
    // A static volume need not report anything when the curve changes, so its gain is converted
    // again here.
    staticGain_ = volumeToGain(volume->currentSample());
  }
  if (plug == volume && state < ST_RUN) staticGain_ = volumeToGain(volume->currentSample());

  int32_t out = signal->state > volume->state ? signal->state : volume->state;
  // A signal resting at exactly 0 keeps the product at 0 however the volume moves, so the output
  // counts as static even under a streaming volume.
  if (signal->state < ST_RUN && signal->currentSample() == 0.0f) out = ST_STATIC;
  // A new curve changes a static output as a new volume would.
  if (curveChanged && out < ST_STATIC) out = ST_STATIC;

  const float v = volume->currentSample();
  // The table curves treat a static volume at or below 0, or NaN, as silence. Linear does so for
  // exactly 0; a static negative volume under a streaming signal goes through processGain with
  // gain 0.
  const bool silent =
      volume->state < ST_RUN && (responseCurve_ == CURVE_LINEAR ? v == 0.0f : !(v > 0.0f));
  if (silent || out < ST_RUN) {
    // A streaming signal had made out ST_RUN; with the volume shut the output is constant, so the
    // state is lowered before it is sent on.
    if (silent) out = ST_STATIC;
    setProcess<&ug_vca::processStatic>();
    resetStaticCount();
  } else if (volume->state < ST_RUN) {
    // The second routine named here handles a group of clones in one call and must give the same
    // samples as the first.
    setProcess<&ug_vca::processGain, &ug_vca::gainLanes>();
  } else if (responseCurve_ == CURVE_LINEAR) {
    setProcess<&ug_vca::processLinear, &eachClone<&ug_vca::processLinear>>();
  } else {
    setProcess<&ug_vca::processCurve, &ug_vca::curveLanes>();
  }
  getPlug(PN_OUT)->transmitState(time, out);
}

void ug_vca::processGain(int32_t offset, int32_t count) {
  scale_samples(out_ + offset, signal_ + offset, staticGain_, count);
}

void ug_vca::gainLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count) {
  // scale_samples of each clone, written out here: one call for the group.
  for (int32_t j = 0; j < n; ++j) {
    const auto* v = static_cast<const ug_vca*>(modules[j]);
    const float* s = v->signal_ + offset;
    float* o = v->out_ + offset;
    const float k = v->staticGain_;
    int32_t i = 0;
#if TW_LANES_SSE2
    const __m128 kv = _mm_set1_ps(k);
    for (; i + 4 <= count; i += 4) _mm_storeu_ps(o + i, _mm_mul_ps(kv, _mm_loadu_ps(s + i)));
#endif
    // Takes what is left after the groups of four, or the whole block without SSE2: of 10 samples,
    // the last two.
    for (; i < count; ++i) o[i] = k * s[i];
  }
}

void ug_vca::processStatic(int32_t offset, int32_t count) {
  // One product serves the whole block, because either both inputs are static or one factor is 0.
  const float v = signal_[offset] * staticGain_;
  float* o = out_ + offset;
  for (int32_t i = 0; i < count; ++i) o[i] = v;
  sleepAfterHold(count);
}

void ug_vca::processLinear(int32_t offset, int32_t count) {
  const float* s = signal_ + offset;
  const float* vol = volume_ + offset;
  float* o = out_ + offset;
  // The comparison turns negative and NaN volumes into 0. There is no upper limit: a volume of 1.2
  // amplifies by 1.2.
  for (int32_t i = 0; i < count; ++i) o[i] = vol[i] > 0.0f ? s[i] * vol[i] : 0.0f;
}

void ug_vca::curveRun(int32_t offset, int32_t count) {
  const float* s = signal_ + offset;
  const float* vol = volume_ + offset;
  float* o = out_ + offset;
  int32_t i = 0;
#if TW_LANES_SSE2
  // Four samples at a time, each through the same operations as curveTail (the table read is
  // one per sample, the conversion truncates as the cast does); a block with a volume above
  // 10 V goes the way of the formula, sample by sample. No call inside the loop: the constants
  // stay in registers across the clones of a group.
  const float* e = curveEntries_;
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(512.0f);
  for (; i + 4 <= count; i += 4) {
    const __m128 raw = _mm_loadu_ps(vol + i);
    // The mask clears samples that are not above 0 to +0. NaN fails the comparison and is cleared
    // too, which keeps the table index from going negative.
    const __m128 v = _mm_and_ps(_mm_cmpgt_ps(raw, zero), raw);
    // i still points at the start of this group, so curveTail takes these four samples and the
    // rest of the block.
    if (_mm_movemask_ps(_mm_cmpgt_ps(v, one)) != 0) break;
    const __m128 t = _mm_mul_ps(scale, v);
    const __m128i j = _mm_cvttps_epi32(t);
    alignas(16) int32_t k[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(k), j);
    const __m128 lo = _mm_setr_ps(e[k[0]], e[k[1]], e[k[2]], e[k[3]]);
    // At a volume of exactly 1 the index is 512 and this reads entry 513, which is why the tables
    // hold 514 entries.
    const __m128 hi = _mm_setr_ps(e[k[0] + 1], e[k[1] + 1], e[k[2] + 1], e[k[3] + 1]);
    const __m128 frac = _mm_sub_ps(t, _mm_cvtepi32_ps(j));
    const __m128 gain = _mm_add_ps(lo, _mm_mul_ps(frac, _mm_sub_ps(hi, lo)));
    _mm_storeu_ps(o + i, _mm_mul_ps(gain, _mm_loadu_ps(s + i)));
  }
#endif
  if (i < count) curveTail(s + i, vol + i, o + i, count - i);
}

void ug_vca::curveTail(const float* s, const float* vol, float* o, int32_t count) const {
  const float* e = curveEntries_;
  for (int32_t i = 0; i < count; ++i) {
    // Negative volumes (and NaN) read entry 0; above 10 V the formula takes over.
    const float v = vol[i] > 0.0f ? vol[i] : 0.0f;
    if (v > 1.0f) {
      o[i] = volumeToGain(v) * s[i];
      continue;
    }
    // Volume 0.3 gives t = 153.6: entry 153 plus 0.6 of the way to entry 154.
    const float t = 512.0f * v;
    const int32_t j = static_cast<int32_t>(t);
    o[i] = (e[j] + (t - static_cast<float>(j)) * (e[j + 1] - e[j])) * s[i];
  }
}

void ug_vca::processCurve(int32_t offset, int32_t count) { curveRun(offset, count); }

void ug_vca::curveLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count) {
  for (int32_t j = 0; j < n; ++j) static_cast<ug_vca*>(modules[j])->curveRun(offset, count);
}
