/*
 * Measures a signal in two parts that share level_: a per-sample follower (followAverage,
 * followRms or followPeak) keeps the level up to date, and a self-rescheduling tick converts it to
 * volts or decibels and sends it. selectResponse picks the follower and its coefficients and
 * remembers it in follow_, so that it can be put back after sleep. timerOn_ tells whether a tick
 * is pending, and stopNext_ lets the ticks end once the input is still and the reading has
 * settled.
 */
#include "modules/signal/ug_volts_to_float.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"VoltsToFloat", ug_volts_to_float,
                         {.nameId = 142,
                          .groupId = 299,
                          .flags = kModuleFlagStructureView,
                          .form = RegistrationForm::sdk2Record});

ug_base* create_ug_volts_to_float() { return new ug_volts_to_float; }

namespace {

// A follower coefficient for a time constant of `seconds`.
float coefficient(float sampleRate, float seconds) {
  // The result multiplies the old distance, so a value nearer 1 follows more slowly.
  return std::exp(-1.0f / (sampleRate * seconds));
}

}  // namespace

ug_volts_to_float::ug_volts_to_float() {
  flags |= UG_FLAG_VOICE_MONITOR_IGNORE | UG_FLAG_POLYPHONIC_AGGREGATOR;
}

// "Volts In" keeps the list text its stored descriptions have always carried.
constexpr PinTable<ug_volts_to_float::PN_COUNT> ug_volts_to_float::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_volts_to_float::in_>(PN_VOLTS_IN, u"Volts In", DR_IN, u"",
                                   u"None,Fast (4 samp),Smooth (30ms)", PF_LINEAR_INPUT),
      pin<&ug_volts_to_float::response_>(
          PN_RESPONSE, u"Response", DR_IN, u"4",
          u"dB VU,dB PPM,dB Peak,dB HeadRoom, Volts DC (Fast), Volts DC Average, Volts RMS"),
      pin<&ug_volts_to_float::rate_>(PN_UPDATE_RATE, u"Update Rate", DR_IN, u"10",
                                     u"1 Hz=1,5 Hz=5,10 Hz=10,20 Hz=20,40 Hz=40"),
      pin<&ug_volts_to_float::out_>(PN_FLOAT_OUT, u"Float Out", DR_OUT, u""),
  });
}
PinList ug_volts_to_float::pinList() const { return pin_list<&ug_volts_to_float::pinTable>(); }

// At 44100 Hz a rate of 10 gives 44100 / 10.03, cut to 4396 samples; a rate of 0 gives about
// 1470000.
int32_t ug_volts_to_float::tickPeriod(int16_t rate, float sampleRate) {
  // The 0.03 keeps the division defined for a rate of 0; a negative rate would schedule every
  // tick before the one that schedules it, so the period is at least one sample.
  const float period = sampleRate / (static_cast<float>(rate) + 0.03f);
  // Written as a negated test so that a period that is no number also ends up as 1.
  if (!(period >= 1.0f)) return 1;
  // The largest float below 2^31: anything above it would not fit the conversion to int32_t.
  if (period >= 2147483520.0f) return 2147483520;
  return static_cast<int32_t>(period);
}

void ug_volts_to_float::selectResponse() {
  const float sr = getSampleRate();
  switch (response_) {
    case DB_VU:
    case VOLTS_RMS:
      attack_ = release_ = coefficient(sr, 0.1f);
      setProcess<&ug_volts_to_float::followRms>();
      break;
    case DB_PPM:
      // The short attack and long release let the level rise quickly and fall slowly.
      attack_ = coefficient(sr, 0.017f);
      release_ = coefficient(sr, 0.65f);
      setProcess<&ug_volts_to_float::followRms>();
      break;
    case VOLTS_DC_FAST:
      attack_ = 0.0f;
      release_ = coefficient(sr, 0.03f);
      setProcess<&ug_base::processNothing>();  // the tick reads the input itself
      break;
    case VOLTS_DC_AVERAGE:
      attack_ = release_ = coefficient(sr, 0.1f);
      setProcess<&ug_volts_to_float::followAverage>();
      break;
    case DB_PEAK:
    case DB_HEADROOM:
    default:  // a choice outside the list reads peaks, the module's initial response
      // An attack of 0 drops the old distance entirely, so a higher peak is taken over within one
      // sample.
      attack_ = 0.0f;
      release_ = coefficient(sr, 0.03f);
      setProcess<&ug_volts_to_float::followPeak>();
      break;
  }
  // Read before the sleep routine can replace it, because tick and onPlugStateChange restore the
  // follower from here.
  follow_ = currentProcess();
  // Without ticks nothing would put the module back to sleep: it follows again when its input
  // changes.
  if (!timerOn_) setProcess<&ug_base::processSleep>();
}

void ug_volts_to_float::open() {
  ug_base::open();
  period_ = tickPeriod(rate_, getSampleRate());
  // Set before selectResponse, which would otherwise put the module to sleep.
  timerOn_ = true;
  selectResponse();
  // Far from a normal reading, so the first tick sends.
  shown_ = -1000.0f;
  // One-pole smoothing at 100 Hz; at 44100 Hz the coefficient is about 0.986.
  squareCoef_ = std::exp(-6.2831855f * 100.0f / getSampleRate());
  scheduleCallback<&ug_volts_to_float::tick>(0);  // overdue: runs at once
}

void ug_volts_to_float::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  switch (plug->pinId) {
    case PN_RESPONSE: selectResponse(); break;
    // The tick already scheduled keeps its time; the new period counts from the one after it.
    case PN_UPDATE_RATE: period_ = tickPeriod(rate_, getSampleRate()); break;
    case PN_VOLTS_IN:
      if (state != ST_STATIC && state != ST_RUN) break;
      setProcess(follow_);
      // Only one chain of ticks may run, so a new one starts only when the last has ended.
      if (!timerOn_) {
        scheduleCallback<&ug_volts_to_float::tick>(time + static_cast<uint32_t>(period_));
        timerOn_ = true;
      }
      stopNext_ = false;
      break;
    default: break;
  }
}

// Keeps the sign of the input, unlike the other two followers, so a negative voltage reads as
// negative.
void ug_volts_to_float::followAverage(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float level = level_;
  const float c = release_;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    level = flush_denormal(x + (level - x) * c);
  }
  level_ = level;
}

// Works in two stages: the square is smoothed first, then its root is followed. A negative d means
// the root lies above the level, so it is rising and attack_ applies.
void ug_volts_to_float::followRms(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float level = level_;
  float square = square_;
  for (int32_t i = 0; i < count; ++i) {
    const float q = in[i] * in[i];
    square = flush_denormal(q + (square - q) * squareCoef_);
    const float r = std::sqrt(square);
    const float d = level - r;
    level = flush_denormal(r + d * (d < 0.0f ? attack_ : release_));
  }
  level_ = level;
  square_ = square;
}

void ug_volts_to_float::followPeak(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float level = level_;
  for (int32_t i = 0; i < count; ++i) {
    const float a = std::fabs(in[i]);
    const float d = level - a;
    level = flush_denormal(a + d * (d < 0.0f ? attack_ : release_));
  }
  level_ = level;
}

void ug_volts_to_float::tick() {
  UPlug* in = findPlugById(PN_VOLTS_IN);
  const float v = response_ == VOLTS_DC_FAST ? (in ? in->currentSample() : 0.0f) : level_;
  // A level that is no number would stay one for good: the followers start again from 0.
  if (!std::isfinite(level_)) level_ = square_ = 0.0f;
  // The negated comparison counts a reading that is no number as changed.
  if (!(std::fabs(shown_ - v) < 1e-8f)) {
    shown_ = v;
    stopNext_ = false;
    if (response_ >= VOLTS_DC_FAST && response_ <= VOLTS_RMS) {
      out_ = v * 10.0f;
    } else {
      // A level of 1 reads 10 dB and 0.1 reads -10 dB. The floor of -160 equals 20 log10 of 1e-8,
      // so the scale has no jump there.
      const float db = (v < 1e-8f ? -160.0f : 20.0f * std::log10(v)) + 10.0f;
      out_ = response_ == DB_HEADROOM ? -db : db;
    }
    if (UPlug* out = findPlugById(PN_FLOAT_OUT)) sendPinValue(position, out);
  }
  // stopNext_ survives to this point only if an earlier tick set it and this reading is unchanged;
  // a level still decaying after the input stops therefore keeps the ticks going.
  if (stopNext_) {
    timerOn_ = false;
    setProcess<&ug_base::processSleep>();
  } else {
    setProcess(follow_);
    scheduleCallback<&ug_volts_to_float::tick>(position + static_cast<uint32_t>(period_));
  }
  if (!in || in->state != ST_RUN) stopNext_ = true;
}
