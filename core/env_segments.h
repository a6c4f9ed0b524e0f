#pragma once
// Segment tables of the drawn envelope ("Multistage Env"): the document turns its points into a
// table of segments and publishes it; the audio side's envelope and each of its voice clones
// take the newest table when notified (UN_SEGMENTS_CHANGED) and read it without locks.
//
// Threads: build_env_segment_table and EnvSegmentTables::publish run on the GUI thread (the
// document's owner); acquireNewest and release run on the audio thread. A table never changes
// after it is published. The audio side takes the newest table with an acquire load and holds a
// use of it; the GUI side frees a table only when no use is held, no acquisition is under way
// and it is not one of the two newest.

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/notification_codes.h"

// One segment: the level it ends at (1.0 = 10 V), its slope in level units per second (never
// negative) and its kind. 12 bytes, as the table's stored form.
struct ms_segment {
  float level;
  float rate;
  int32_t kind;
};
static_assert(sizeof(ms_segment) == 12);

enum EnvSegmentKind : int32_t {
  kEnvSegmentPlain = 0,
  kEnvSegmentSustain = 1,
  kEnvSegmentLast = 2,  // the first entry of this kind ends the table
};

// A drawn point: seconds from the envelope's start and the level reached there.
struct env_point {
  float time;
  float level;
};

// The table of a chain of points: one segment per point (from time 0, level 0 before the first),
// rate = |level - previous level| / |time - previous time| with a duration of 0.0001 s or less
// taken as 0.0001; the sustain point (index `sustain`, -1 for none) has kind 1, the last point
// kind 2; then the closing entry {0, 10, 2}. No points give the closing entry alone.
std::vector<ms_segment> build_env_segment_table(std::span<const env_point> points, int32_t sustain);

// One published table and the uses the audio side holds of it.
class EnvSegmentRecord {
 public:
  explicit EnvSegmentRecord(std::vector<ms_segment> table) : table_(std::move(table)) {}
  const ms_segment* segments() const { return table_.data(); }
  int32_t size() const { return static_cast<int32_t>(table_.size()); }
  int32_t uses() const { return uses_.load(std::memory_order_acquire); }

 private:
  friend class EnvSegmentTables;
  const std::vector<ms_segment> table_;
  mutable std::atomic<int32_t> uses_{0};
};

// What the audio-side envelope asks of its document link (found at open). Audio thread.
class IEnvSegmentSource {
 public:
  virtual ~IEnvSegmentSource() = default;
  // The newest table with one use taken, or null before any was published.
  virtual const EnvSegmentRecord* acquireNewest() = 0;
  // Gives back a use taken by acquireNewest (null: nothing).
  virtual void release(const EnvSegmentRecord* record) = 0;
};

// The record list: oldest first, newest last.
class EnvSegmentTables : public IEnvSegmentSource {
 public:
  EnvSegmentTables() = default;
  ~EnvSegmentTables() override;
  EnvSegmentTables(const EnvSegmentTables&) = delete;
  EnvSegmentTables& operator=(const EnvSegmentTables&) = delete;

  // GUI thread: removes every record no voice holds except the two newest, then appends the
  // table and makes it the newest. The caller then notifies the audio side (UN_SEGMENTS_CHANGED).
  void publish(std::vector<ms_segment> table);
  // GUI thread: the records kept (for tests and the editor).
  int32_t recordCount() const { return static_cast<int32_t>(records_.size()); }
  const EnvSegmentRecord* record(int32_t i) const { return records_[static_cast<size_t>(i)].get(); }

  const EnvSegmentRecord* acquireNewest() override;
  void release(const EnvSegmentRecord* record) override;

 private:
  void prune();

  std::vector<std::unique_ptr<EnvSegmentRecord>> records_;  // GUI thread
  std::atomic<EnvSegmentRecord*> newest_{nullptr};
  // Acquisitions under way on the audio side (between reading newest_ and taking the use).
  std::atomic<int32_t> acquiring_{0};
};
