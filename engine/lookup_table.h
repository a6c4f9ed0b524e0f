#pragma once
// Shared lookup tables: computed once per instance and shared by name by every module and
// voice that asks for them. A table knows whether its contents are valid; the first module that
// finds it not ready fills it. Tables keyed by sample rate are marked not ready when the rate
// changes.
//
// Obtained while modules open or run, on the building thread or the audio thread; not locked.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"

class LookupTable {
 public:
  virtual ~LookupTable() = default;
  int32_t size = 0;
  uint8_t ready = 0;
};

class ULookup : public LookupTable {
 public:
  // n new entries, all 0.
  void allocate(int32_t n);
  // Stores x; a non-zero value of magnitude below 1e-20 is stored as 0.
  void setValue(int32_t index, float x);
  void setRaw(int32_t index, uint32_t bits);
  float getValue(int32_t index) const { return data[index]; }
  // Linear interpolation for tables where entry i belongs to i/512; u below 0 reads as 0, no
  // clamp at the top.
  float getInterpolated(float u) const;

  std::unique_ptr<float[]> data;
};

class ULookup_Integer : public LookupTable {
 public:
  void allocate(int32_t n);
  void setValue(int32_t index, int32_t x) { data[index] = x; }
  int32_t getValue(int32_t index) const { return data[index]; }

  std::unique_ptr<int32_t[]> data;
};

// The oscillators' wave table.
class Uwavetable : public ULookup {
 public:
  uint32_t keepMinIncrement = 0;
  uint32_t maxIncrement = 0;
  uint32_t selectMinIncrement = 0;
  int32_t waveIndex = -1;
};

enum LookupKind : int32_t {
  LOOKUP_FLOAT = 0,
  LOOKUP_INTEGER = 1,
};

// The store of named tables of one instance; owned by the application.
class LookupTableStore {
 public:
  // The table of that name (a new, empty, not-ready one of the kind when there is none). A
  // table made for another rate key is marked not ready and takes the new key. A name already
  // used by a table of the other kind gives null.
  LookupTable* getLookupTable(CStringView name, int32_t rateKey, LookupKind kind);
  size_t count() const { return entries_.size(); }

 private:
  struct Entry {
    CString name;
    int32_t rateKey;
    LookupKind kind;
    std::unique_ptr<LookupTable> table;
  };
  std::vector<Entry> entries_;
};

// Fills the "Sine-C Interpolation" table: 33 groups of 8 taps of a windowed-sinc interpolator,
// each group normalised to sum 1. The table gets 320 entries and is marked ready.
void fill_sinc_table(ULookup& table);
inline constexpr char16_t kSincTableName[] = u"Sine-C Interpolation";
