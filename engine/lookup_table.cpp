/*
 * Finds shared tables by name, reads and writes their entries, and computes the windowed-sinc one.
 * The store only creates a table or clears ready when its rate key changes; filling is the
 * caller's job, so a fill routine allocates, computes and sets ready last, as fill_sinc_table()
 * does.
 */
#include "engine/lookup_table.h"

#include <cmath>
#include <cstring>

void ULookup::allocate(int32_t n) {
  if (n < 0) n = 0;
  data.reset(new float[n > 0 ? n : 1]());
  size = n;
}

void ULookup::setValue(int32_t index, float x) {
  if (x != 0.0f && std::fabs(x) < 1e-20f) x = 0.0f;
  data[index] = x;
}

void ULookup::setRaw(int32_t index, uint32_t bits) { std::memcpy(&data[index], &bits, 4); }

float ULookup::getInterpolated(float u) const {
  if (u < 0.0f) u = 0.0f;
  const float x = u * 512.0f;
  const int32_t j = static_cast<int32_t>(x);  // x >= 0: truncation is floor
  const float t = x - static_cast<float>(j);
  // Entry j + 1 is read even when t is 0, so u = 1 touches entries 512 and 513 and needs a table
  // of at least 514.
  return data[j] + t * (data[j + 1] - data[j]);
}

void ULookup_Integer::allocate(int32_t n) {
  if (n < 0) n = 0;
  data.reset(new int32_t[n > 0 ? n : 1]());
  size = n;
}

LookupTable* LookupTableStore::getLookupTable(CStringView name, int32_t rateKey, LookupKind kind) {
  for (auto& e : entries_) {
    if (e.name != name) continue;
    if (e.kind != kind) return nullptr;
    if (e.rateKey != rateKey) {
      e.table->ready = 0;
      e.rateKey = rateKey;
    }
    return e.table.get();
  }
  std::unique_ptr<LookupTable> table;
  if (kind == LOOKUP_INTEGER) {
    table = std::make_unique<ULookup_Integer>();
  } else {
    table = std::make_unique<ULookup>();
  }
  entries_.push_back(Entry{CString(name), rateKey, kind, std::move(table)});
  // Entries own their tables through pointers, so a table handed out earlier stays put when the
  // vector grows.
  return entries_.back().table.get();
}

void fill_sinc_table(ULookup& table) {
  constexpr double kPi = 3.14159265358979323846;
  table.allocate(320);
  float* d = table.data.get();
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < 8; ++k) {
      // Distance from tap k in 1/32 sample: phase i = 8 gives 8 at tap 3 and -24 at tap 4.
      const int a = i + 96 - 32 * k;
      const double x = a / 32.0;
      const double w = std::cos(kPi * a / 256.0);
      // sinc is exactly 0 at whole-sample distances (sin(pi * n) in doubles is not), so that
      // phase 0 reads one sample alone.
      const double s = a == 0 ? 1.0 : a % 32 == 0 ? 0.0 : std::sin(kPi * x) / (kPi * x);
      d[8 * i + k] = static_cast<float>(w * w * s);
    }
  }
  d[3] = 1.0f;
  // Group 32 is group 0 moved up one tap, so a reader can blend group g with g + 1 without
  // wrapping at g = 31.
  for (int k = 0; k < 8; ++k) d[257 + k] = d[k];
  d[256] = 0.0f;
  for (int g = 0; g < 33; ++g) {
    float sum = 0.0f;
    for (int k = 0; k < 8; ++k) sum += d[8 * g + k];
    for (int k = 0; k < 8; ++k) {
      float q = d[8 * g + k] / sum;
      if (std::fpclassify(q) == FP_SUBNORMAL) q = 0.0f;
      d[8 * g + k] = q;
    }
  }
  table.ready = 1;
}
