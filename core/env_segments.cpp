#include "core/env_segments.h"

#include <cmath>

std::vector<ms_segment> build_env_segment_table(std::span<const env_point> points,
                                                int32_t sustain) {
  std::vector<ms_segment> table;
  table.reserve(points.size() + 1);
  float previousTime = 0.0f;
  float previousLevel = 0.0f;
  for (size_t i = 0; i < points.size(); ++i) {
    const env_point& p = points[i];
    float duration = std::fabs(p.time - previousTime);
    if (!(duration > 0.0001f)) duration = 0.0001f;  // also a NaN time
    ms_segment s{};
    s.level = p.level;
    s.rate = std::fabs(p.level - previousLevel) / duration;
    s.kind = static_cast<int32_t>(i) == sustain ? kEnvSegmentSustain : kEnvSegmentPlain;
    if (i + 1 == points.size()) s.kind = kEnvSegmentLast;
    table.push_back(s);
    previousTime = p.time;
    previousLevel = p.level;
  }
  table.push_back({0.0f, 10.0f, kEnvSegmentLast});
  return table;
}

EnvSegmentTables::~EnvSegmentTables() = default;

void EnvSegmentTables::publish(std::vector<ms_segment> table) {
  prune();
  records_.push_back(std::make_unique<EnvSegmentRecord>(std::move(table)));
  newest_.store(records_.back().get(), std::memory_order_seq_cst);
}

void EnvSegmentTables::prune() {
  // An acquisition under way may be about to take a use of any record it read as the newest:
  // free nothing until it has finished (the next edit prunes again).
  if (acquiring_.load(std::memory_order_seq_cst) != 0) return;
  if (records_.size() <= 2) return;
  for (size_t i = records_.size() - 2; i-- > 0;) {
    if (records_[i]->uses_.load(std::memory_order_acquire) == 0) {
      records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

const EnvSegmentRecord* EnvSegmentTables::acquireNewest() {
  acquiring_.fetch_add(1, std::memory_order_seq_cst);
  EnvSegmentRecord* r = newest_.load(std::memory_order_seq_cst);
  if (r) r->uses_.fetch_add(1, std::memory_order_acq_rel);
  acquiring_.fetch_sub(1, std::memory_order_seq_cst);
  return r;
}

void EnvSegmentTables::release(const EnvSegmentRecord* record) {
  if (!record) return;
  record->uses_.fetch_sub(1, std::memory_order_release);
}
