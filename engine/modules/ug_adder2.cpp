#include "engine/modules/ug_adder2.h"

ug_base* create_ug_adder2() { return new ug_adder2; }

TW_REGISTER_AUDIO_MODULE(u"Float Adder2", ug_adder2,
                         {.nameId = 474, .groupId = 32829, .flags = kModuleFlagHidden});

constexpr PinTable<ug_adder2::PN_COUNT> ug_adder2::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_adder2::output>(PN_OUT, u"Out", DR_OUT),
      // Further sources land on copies of this plug.
      unbound_pin(PN_IN, DT_VOLTS, u"In", DR_IN, u"0", u"", PF_LINEAR_INPUT | PF_MULTI_INPUT),
  });
}
PinList ug_adder2::pinList() const { return pin_list<&ug_adder2::pinTable>(); }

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

// One pass over the output: o[i] = src[i] (after the constant k, with kConstant) + a[i] + b[i] +
// c[i] + d[i] (the first M of them), in that order. `src` is stream 0 in the first pass and the
// output itself in the others.
template <int M, bool kConstant>
void sum_pass(float* o, const float* src, float k, const float* a, const float* b, const float* c,
              const float* d, int32_t count) {
  int32_t i = 0;
#if TW_LANES_SSE2
  const __m128 kv = _mm_set1_ps(k);
  for (; i + 4 <= count; i += 4) {
    __m128 x = _mm_loadu_ps(src + i);
    if constexpr (kConstant) x = _mm_add_ps(kv, x);
    if constexpr (M > 0) x = _mm_add_ps(x, _mm_loadu_ps(a + i));
    if constexpr (M > 1) x = _mm_add_ps(x, _mm_loadu_ps(b + i));
    if constexpr (M > 2) x = _mm_add_ps(x, _mm_loadu_ps(c + i));
    if constexpr (M > 3) x = _mm_add_ps(x, _mm_loadu_ps(d + i));
    _mm_storeu_ps(o + i, x);
  }
#endif
  for (; i < count; ++i) {
    float x = src[i];
    if constexpr (kConstant) x = k + x;
    if constexpr (M > 0) x = x + a[i];
    if constexpr (M > 1) x = x + b[i];
    if constexpr (M > 2) x = x + c[i];
    if constexpr (M > 3) x = x + d[i];
    o[i] = x;
  }
}

// o[i] = (k +) s[0][i] + s[last][i] + s[last - 1][i] + ... + s[1][i]: each element's additions in
// that order (the same bits as one stream at a time), four streams per pass over the output, the
// first pass reading stream 0 (so the output is read and written a quarter as often, and no pass
// only copies).
template <bool kConstant>
void sum_streams(float* o, float k, float* const* streams, int32_t last, int32_t offset,
                 int32_t count) {
  auto s = [&](int32_t j) -> const float* { return streams[j] + offset; };
  const float* s0 = s(0);
  int32_t n = last;  // streams 1 to n are still to add
  switch (n) {
    case 0: sum_pass<0, kConstant>(o, s0, k, nullptr, nullptr, nullptr, nullptr, count); break;
    case 1: sum_pass<1, kConstant>(o, s0, k, s(1), nullptr, nullptr, nullptr, count); break;
    case 2: sum_pass<2, kConstant>(o, s0, k, s(2), s(1), nullptr, nullptr, count); break;
    case 3: sum_pass<3, kConstant>(o, s0, k, s(3), s(2), s(1), nullptr, count); break;
    default: sum_pass<4, kConstant>(o, s0, k, s(n), s(n - 1), s(n - 2), s(n - 3), count); break;
  }
  n -= n < 4 ? n : 4;
  for (; n >= 4; n -= 4) sum_pass<4, false>(o, o, 0.0f, s(n), s(n - 1), s(n - 2), s(n - 3), count);
  switch (n) {
    case 3: sum_pass<3, false>(o, o, 0.0f, s(3), s(2), s(1), nullptr, count); break;
    case 2: sum_pass<2, false>(o, o, 0.0f, s(2), s(1), nullptr, nullptr, count); break;
    case 1: sum_pass<1, false>(o, o, 0.0f, s(1), nullptr, nullptr, nullptr, count); break;
    default: break;
  }
}

}  // namespace

void ug_adder2::processSumConstant(int32_t offset, int32_t count) {
  sum_streams<true>(output + offset, constant, streams.get(), lastStream, offset, count);
}

void ug_adder2::processSum(int32_t offset, int32_t count) {
  sum_streams<false>(output + offset, 0.0f, streams.get(), lastStream, offset, count);
}
