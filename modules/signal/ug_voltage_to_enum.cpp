/*
 * Turns an input voltage into a list value. scan compares each streamed sample with the band low_
 * to high_ and calls select only for one outside it; select rounds the sample to an index and
 * sends that entry's value, and setThresholds then lays a new band round the entry just sent. open
 * loads the list and resets the band, so the first sample makes a selection whatever was sent
 * before.
 */
#include "modules/signal/ug_voltage_to_enum.h"

#include <cmath>

#include "core/doc_interfaces.h"
#include "core/enum_list.h"
#include "core/plug.h"

TW_REGISTER_AUDIO_MODULE(u"Voltage To List", ug_voltage_to_enum,
                         {.nameId = 499, .groupId = 299, .flags = kModuleFlagStructureView});

ug_base* create_ug_voltage_to_enum() { return new ug_voltage_to_enum; }

constexpr PinTable<ug_voltage_to_enum::PN_COUNT> ug_voltage_to_enum::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_voltage_to_enum::in_>(PN_SIGNAL_IN, u"Signal in", DR_IN, u"0", u"", PF_LINEAR_INPUT,
                                    u"Input signal"),
      pin<&ug_voltage_to_enum::value_>(PN_LIST_OUT, u"List Out", DR_OUT, u"0"),
  });
}
PinList ug_voltage_to_enum::pinList() const { return pin_list<&ug_voltage_to_enum::pinTable>(); }

ug_voltage_to_enum::ug_voltage_to_enum() { setProcess<&ug_voltage_to_enum::scan>(); }

void ug_voltage_to_enum::setList(std::vector<int16_t> values) {
  values_ = std::move(values);
  // Kept as a float because select and setThresholds do their arithmetic in float; it must change
  // together with values_.
  count_ = static_cast<float>(values_.size());
}

void ug_voltage_to_enum::open() {
  ug_base::open();
  low_ = high_ = 1e8f;  // the first sample always selects
  value_ = -32768;      // and the first selection always sends
  IPlugOwner* doc = documentRole<IPlugOwner>();
  IPlug* listed = doc ? doc->FindPlugByType(DR_OUT, DT_ENUM, 0) : nullptr;
  if (!listed) return;  // keeps a list set before (tests)
  std::vector<int16_t> values;
  it_enum_list it(listed->getEnumList());
  for (it.first(); !it.isDone(); it.next()) {
    values.push_back(static_cast<int16_t>(it.currentItem()->value));
  }
  setList(std::move(values));
}

void ug_voltage_to_enum::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (plug->index != PN_SIGNAL_IN) return;
  if (state == ST_RUN) {
    setProcess<&ug_voltage_to_enum::scan>();
  } else {
    // With no stream to scan, the one current sample is selected directly before the module
    // sleeps.
    select(time, plug->currentSample());
    setProcess<&ug_base::processSleep>();
  }
}

void ug_voltage_to_enum::scan(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    if (x < low_ || x > high_) select(position + static_cast<uint32_t>(i), x);
  }
}

// Rounds to the nearest index: with four entries, x = 0.4 gives floor(3 * 0.4 + 0.5) = 1.
void ug_voltage_to_enum::select(uint32_t time, float x) {
  if (values_.empty()) return;
  const float last = count_ - 1.0f;
  float c = std::floor(static_cast<float>(last * x + 0.5f));
  // Clamped before it becomes an index: a value that is no number selects the first entry, a
  // huge one the last (the thresholds of the clamped entry then hold it as any other).
  if (!(c >= 0.0f)) c = 0.0f;
  if (c > last) c = last;
  const int16_t v = values_[static_cast<size_t>(c)];
  if (v == value_) return;
  value_ = v;
  sendPinValue(time, getPlug(PN_LIST_OUT));
  setThresholds(c);
}

// With four entries w is 0.25 and h about 0.083, so entry 1 holds from about 0.167 to 0.583: an
// input of 0.55 stays on it, though select alone would round it to 2. The first entry has no lower
// limit and the last no upper one.
void ug_voltage_to_enum::setThresholds(float c) {
  const float w = 1.0f / (count_ > 1.0f ? count_ : 1.0f);
  const float h = w / 3.0f;
  low_ = w * c - h;
  high_ = w * (c + 1.0f) + h;
  if (c == 0.0f) low_ = -1e8f;
  if (c >= count_ - 1.0f) high_ = 1e8f;
}
