#pragma once
// "Voltage To List": a voltage selects one entry of the list of the input that "List Out"
// drives: 0 to 10 V spans the list, entry k around k / (count - 1) of full scale. Each entry
// keeps its selection over a band a third of a step wider on either side (hysteresis), so a
// signal near a boundary does not flip the output back and forth. An entry whose value equals
// the current one sends nothing; an empty list sends nothing. Scans while its input streams,
// selects once and sleeps while it is static. Audio thread.

#include <cstdint>
#include <vector>

#include "engine/module.h"

class ug_voltage_to_enum : public ug_base {
 public:
  enum Pin : int32_t { PN_SIGNAL_IN, PN_LIST_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_voltage_to_enum();
  // Building thread: reads the list from the document module's first list output.
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The entry values the module selects among (set by open() from the document; building
  // thread).
  void setList(std::vector<int16_t> values);

 private:
  void scan(int32_t offset, int32_t count);
  void select(uint32_t time, float x);
  void setThresholds(float c);

  float* in_ = nullptr;
  int16_t value_ = 0;
  float low_ = 1e8f;
  float high_ = 1e8f;
  float count_ = 0.0f;
  std::vector<int16_t> values_;
};

ug_base* create_ug_voltage_to_enum();
