#include "modules/tone/ug_wave_shaper.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "core/wave_shape.h"

TW_REGISTER_AUDIO_MODULE(u"WaveShaper", ug_wave_shaper,
                         {.nameId = 447,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagPanelView});

ug_base* create_ug_wave_shaper() { return new ug_wave_shaper; }

namespace {

constexpr int32_t kEntries = 514;
constexpr int32_t kLast = kWaveShapeTableSize - 1;  // 512
constexpr size_t kShapeTextCapacity = 2048;

uint64_t text_hash(const CString& text) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a over the code units and the length
  for (char16_t c : text) {
    h = (h ^ static_cast<uint64_t>(c)) * 0x100000001b3ull;
  }
  return (h ^ text.size()) * 0x100000001b3ull;
}

}  // namespace

constexpr PinTable<ug_wave_shaper::PN_COUNT> ug_wave_shaper::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_wave_shaper::in_>(PN_SIGNAL_IN, u"Signal In", DR_IN, u"0", u"", PF_NONLINEAR_INPUT),
      pin<&ug_wave_shaper::out_>(PN_SIGNAL_OUT, u"Signal Out", DR_OUT, u""),
      pin<&ug_control::ignoreProgramChange>(
          PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change", DR_IN, u"0", u"",
          PF_MINIMISED | PF_PRIVATE,
          u"Prevents this control responding to patch changes from 'Patch Select' module"),
      pin<&ug_wave_shaper::shapeText_>(PN_SHAPE, u"shape", DR_OUT, u"", u"",
                                       PF_PARAMETER_REVERSED | PF_GUI | PF_PRIVATE),
  });
}
PinList ug_wave_shaper::pinList() const { return pin_list<&ug_wave_shaper::pinTable>(); }

void ug_wave_shaper::open() {
  // Named after the voice-0 copy's handle (the document module's): every voice reads one table,
  // every module its own.
  char name[48];
  std::snprintf(name, sizeof name, "ug_wave_shaper Curve %x",
                static_cast<unsigned>(getCloneOriginal()->handle));
  getSharedTable(text::from_utf8(name), table_, -1);
  if (!table_->ready) {
    table_->allocate(kEntries);
    table_->ready = 1;
  }
  ug_base::open();
  curve_ = table_->data.get();
  // Room for the texts "shape" brings, so that storing them on the audio thread does not
  // allocate (formulas are read to 199 characters, point lists are shorter).
  shapeText_.reserve(kShapeTextCapacity);
}

void ug_wave_shaper::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (plug->index == PN_SHAPE) {
    rebuildIfChanged();
    updateProcessRoutine();
  }
  if (plug->index == PN_SIGNAL_IN) {
    if (state == ST_RUN) {
      setProcess<&ug_wave_shaper::processSignal>();
    } else {
      setProcess<&ug_wave_shaper::processStatic>();
      resetStaticCount();
    }
    getPlug(PN_SIGNAL_OUT)->transmitState(time, state);
  }
}

void ug_wave_shaper::rebuildIfChanged() {
  auto* first = static_cast<ug_wave_shaper*>(getCloneOriginal());
  const uint64_t h = text_hash(shapeText_);
  if (first->built_ && first->builtHash_ == h) return;  // another voice built it already
  updateCurve();
  table_->data[kLast + 1] = table_->data[kLast];
  first->built_ = true;
  first->builtHash_ = h;
  ++first->rebuilds_;
}

void ug_wave_shaper::updateProcessRoutine() {
  if (getPlug(PN_SIGNAL_IN)->state == ST_RUN) {
    setProcess<&ug_wave_shaper::processSignal>();
    return;
  }
  setProcess<&ug_wave_shaper::processStatic>();
  resetStaticCount();
  getPlug(PN_SIGNAL_OUT)->transmitState(position, ST_STATIC);
}

// Segment k runs from point k's output value, placed at the previous segment's end p, toward
// point k + 1's; the slope divides by the distance from the first entry the segment writes.
void ug_wave_shaper::updateCurve() {
  std::array<WaveShapePoint, kWaveShapePoints> points{};
  wave_shape_parse_points(points, shapeText_);
  int32_t i = 0;
  float p = 0.0f;
  for (int32_t k = 0; k + 1 < kWaveShapePoints; ++k) {
    const float e = points[k + 1].x * 512.0f * 0.01f;
    const float slope = 0.01f * (points[k + 1].y - points[k].y) / (static_cast<float>(i) - e);
    const float offset = (0.5f - 0.01f * points[k].y) - slope * p;
    const int32_t n = std::min(truncate_to_int(e), kLast);
    for (; i < n; ++i) table_->setValue(i, static_cast<float>(i) * slope + offset);
    p = e;
  }
  table_->setValue(kLast, 2.0f * table_->data[kLast - 1] - table_->data[kLast - 2]);
}

void ug_wave_shaper::processSignal(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  const float* T = curve_;
  for (int32_t i = 0; i < count; ++i) {
    float s = in[i];
    if (s != s) s = 0.0f;  // NaN counts as 0 V
    float g = (s + 0.5f) * 512.0f;
    g = g > 0.0f ? g : 0.0f;
    g = g < 512.0f ? g : 512.0f;
    const auto j = static_cast<int32_t>(g);
    const float t = g - static_cast<float>(j);
    out[i] = T[j] + t * (T[j + 1] - T[j]);
  }
}

void ug_wave_shaper::processStatic(int32_t offset, int32_t count) {
  processSignal(offset, count);
  sleepAfterHold(count);
}
