#include "engine/modules/ug_adder2.h"

ug_base* create_ug_adder2() { return new ug_adder2; }

TW_REGISTER_AUDIO_MODULE(u"Float Adder2", ug_adder2,
                         {.nameId = 474, .groupId = 32829, .flags = kModuleFlagHidden});

const PinTable<ug_adder2::PN_COUNT> ug_adder2::kPins = pin_table<PN_COUNT>({
    pin<&ug_adder2::output>(PN_OUT, u"Out", DR_OUT),
    // Further sources land on copies of this plug.
    unbound_pin(PN_IN, DT_VOLTS, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT | PF_MULTI_INPUT),
});

void ug_adder2::open() {
  ug_base::open();
  inputCount = static_cast<int32_t>(plugList().size()) - 1;
  streams = std::make_unique<float*[]>(inputCount > 0 ? inputCount : 1);
}

void ug_adder2::addInput(UPlug* source) {
  UPlug* in = getPlug(PN_IN);
  if (!in->isConnected()) {
    connect_plugs(source, in);
    return;
  }
  auto* copy = new UPlug(this, *in);
  copy->setupBuffer();
  addPlug(copy);
  connect_plugs(source, copy);
}

void ug_adder2::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  constant = 0.0f;
  lastStream = -1;
  const int32_t pos = getBlockPosition();
  for (int32_t i = static_cast<int32_t>(plugList().size()) - 1; i >= 1; --i) {
    UPlug* p = plugList()[i];
    float* b = p->getBuffer();
    if (!b) continue;
    if (p->state == ST_RUN) {
      streams[++lastStream] = b;
    } else {
      constant += b[pos];
    }
  }
  UPlug* out = plugList()[0];
  if (lastStream < 0) {
    resetStaticCount();
    setProcess<&ug_adder2::processConstant>();
    out->transmitState(time, ST_STATIC);
  } else {
    if (constant != 0.0f) {
      setProcess<&ug_adder2::processSumConstant>();
    } else {
      setProcess<&ug_adder2::processSum>();
    }
    out->transmitState(time, ST_RUN);
  }
}

void ug_adder2::processConstant(int32_t offset, int32_t count) {
  fill_samples(output + offset, count, constant);
  sleepAfterHold(count);
}

namespace {

// o[i] += s[k][i] for k = last down to 1, each element's additions in that order (the same bits
// as one stream at a time), four streams per pass so the output is read and written a quarter
// as often.
// Samples four at a time, each the scalar sum.
void add_streams(float* o, float* const* streams, int32_t last, int32_t offset, int32_t count) {
  int32_t k = last;
  for (; k >= 4; k -= 4) {
    const float* a = streams[k] + offset;
    const float* b = streams[k - 1] + offset;
    const float* c = streams[k - 2] + offset;
    const float* d = streams[k - 3] + offset;
    int32_t i = 0;
#if TW_LANES_SSE2
    for (; i + 4 <= count; i += 4) {
      __m128 x = _mm_add_ps(_mm_loadu_ps(o + i), _mm_loadu_ps(a + i));
      x = _mm_add_ps(x, _mm_loadu_ps(b + i));
      x = _mm_add_ps(x, _mm_loadu_ps(c + i));
      _mm_storeu_ps(o + i, _mm_add_ps(x, _mm_loadu_ps(d + i)));
    }
#endif
    for (; i < count; ++i) o[i] = o[i] + a[i] + b[i] + c[i] + d[i];
  }
  for (; k >= 1; --k) {
    const float* a = streams[k] + offset;
    int32_t i = 0;
#if TW_LANES_SSE2
    for (; i + 4 <= count; i += 4)
      _mm_storeu_ps(o + i, _mm_add_ps(_mm_loadu_ps(o + i), _mm_loadu_ps(a + i)));
#endif
    for (; i < count; ++i) o[i] += a[i];
  }
}

}  // namespace

void ug_adder2::processSumConstant(int32_t offset, int32_t count) {
  float* o = output + offset;
  const float* s0 = streams[0] + offset;
  const float c = constant;
  int32_t i = 0;
#if TW_LANES_SSE2
  const __m128 cv = _mm_set1_ps(c);
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(o + i, _mm_add_ps(cv, _mm_loadu_ps(s0 + i)));
#endif
  for (; i < count; ++i) o[i] = c + s0[i];
  add_streams(o, streams.get(), lastStream, offset, count);
}

void ug_adder2::processSum(int32_t offset, int32_t count) {
  float* o = output + offset;
  const float* s0 = streams[0] + offset;
  for (int32_t i = 0; i < count; ++i) o[i] = s0[i];
  add_streams(o, streams.get(), lastStream, offset, count);
}
