/*
 * Keeps a finished text and a converter from normalised values for each host parameter, so that a
 * thread which must not wait can still show a current value. publish stores text, converter and
 * version in that order; read compares the caller's version with the stored one and either runs
 * the converter or copies the text. Replaced converters go to a retired list, which a publish
 * empties once it finds the reader count at zero.
 */
#include "vst/host_displays.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/conversion.h"
#include "core/enum_list.h"
#include "patch/typed_patch_parameter.h"

namespace {

// `n` bytes of `text` cut to what the host reads (31 bytes of ASCII), terminated.
void copy_cut(const char* text, int32_t n, char* out) {
  const int32_t keep = std::clamp(n, 0, HostDisplays::kBytes - 1);
  std::memcpy(out, text, static_cast<size_t>(keep));
  out[keep] = 0;
}

}  // namespace

// ---------------------------------------------------------------------------- Format

HostDisplays::Format::Format(const NormalisedTextForm& form)
    : kind_(form.kind),
      floatMinimum_(form.floatMinimum),
      floatMaximum_(form.floatMaximum),
      intMinimum_(form.intMinimum),
      intMaximum_(form.intMaximum) {
  if (kind_ != NormalisedTextForm::Kind::enumeration) return;
  host_text(enum_list_entry_text(form.enumList, 0), kBytes - 1, emptyText_.data(), kBytes);
  it_enum_list it(form.enumList);
  if (it.isRange()) {
    range_ = true;
    entries_ = it.count();
    low_ = it.rangeLow();
    return;
  }
  // Each entry shows the name of the first entry with its value.
  std::vector<int32_t> values;
  std::map<int32_t, CString> names;
  // emplace keeps the name already stored for a value, so with entries valued 3, 5, 3 the third
  // shows the first one's name.
  for (it.first(); !it.isDone(); it.next()) {
    values.push_back(it.currentItem()->value);
    names.emplace(it.currentItem()->value, it.currentItem()->name);
  }
  entries_ = static_cast<int32_t>(values.size());
  texts_.resize(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    host_text(names[values[i]], kBytes - 1, texts_[i].data(), kBytes);
}

bool HostDisplays::Format::write(float value, char* out) const {
  char text[64];
  int32_t n = -1;
  switch (kind_) {
    case NormalisedTextForm::Kind::none: return false;
    case NormalisedTextForm::Kind::rangedFloat:
      n = float_text(ranged_from_normalised(value, floatMinimum_, floatMaximum_), -1, text,
                     static_cast<int32_t>(sizeof text));
      break;
    case NormalisedTextForm::Kind::rangedInt:
      n = int_text(ranged_from_normalised(value, intMinimum_, intMaximum_), text,
                   static_cast<int32_t>(sizeof text));
      break;
    case NormalisedTextForm::Kind::boolean:
      // The lengths leave out the terminator, which copy_cut adds: 0.5 gives the 4 bytes of true,
      // 0.49 the 5 of false.
      n = value >= 0.5f ? 4 : 5;
      std::memcpy(text, value >= 0.5f ? "true" : "false", static_cast<size_t>(n));
      break;
    case NormalisedTextForm::Kind::enumeration: {
      if (entries_ == 0) {
        std::memcpy(out, emptyText_.data(), kBytes);
        return true;
      }
      const int32_t index = enum_list_index_of_normalised(entries_, value);
      if (!range_) {
        std::memcpy(out, texts_[static_cast<size_t>(index)].data(), kBytes);
        return true;
      }
      // The sum is taken in 64 bits so that the addition itself cannot overflow: low 10 and index
      // 2 print 12.
      n = int_text(static_cast<int32_t>(static_cast<int64_t>(low_) + index), text,
                   static_cast<int32_t>(sizeof text));
      break;
    }
  }
  // A negative length means no text was made; out stays untouched and read falls back to the
  // published text.
  if (n < 0) return false;
  copy_cut(text, n, out);
  return true;
}

// ---------------------------------------------------------------------------- HostDisplays

HostDisplays::HostDisplays(int32_t count)
    : slots_(std::make_unique<Slot[]>(static_cast<size_t>(std::max(count, 0)))),
      count_(std::max(count, 0)),
      made_(static_cast<size_t>(count_)) {}

HostDisplays::~HostDisplays() = default;

void HostDisplays::publish(int32_t index, const char* text, HostVersion taken,
                           const NormalisedTextForm& form) {
  if (index < 0 || index >= count_) return;
  const auto i = static_cast<size_t>(index);
  Slot& slot = slots_[i];
  slot.text.store(text);
  Made& made = made_[i];
  // An equal form keeps its converter, so publishing only a new text builds nothing.
  if (!made.format || !(form == made.form)) {
    auto format = std::make_unique<const Format>(form);
    slot.format.store(format.get());
    // A reader may still be using the old converter; moving it out first keeps the assignment
    // below from destroying it.
    if (made.format) retired_.push_back(std::move(made.format));
    made = {form, std::move(format)};
  }
  // After the text: a reader that finds this version reads this text, or a later one.
  slot.version.store(taken, std::memory_order_release);
  freeRetired();
}

void HostDisplays::freeRetired() {
  // A reader counts itself in before it loads a format: none counted after the new ones were
  // stored holds an old one.
  if (!retired_.empty() && readers_.load() == 0) retired_.clear();
}

void HostDisplays::read(int32_t index, float value, HostVersion version, char* out) const {
  if (index < 0 || index >= count_) {
    out[0] = 0;
    return;
  }
  const Slot& slot = slots_[static_cast<size_t>(index)];
  // With version 7 published, a caller at 7 gets the stored text and one at 8 gets text made from
  // its value.
  if (version > slot.version.load(std::memory_order_acquire)) {
    // A host value the published text does not show yet.
    readers_.fetch_add(1);
    const Format* format = slot.format.load();
    const bool written = format && format->write(value, out);
    // Release order puts this reader's last use of the format before the zero count on which
    // freeRetired deletes it.
    readers_.fetch_sub(1, std::memory_order_release);
    if (written) return;
  }
  slot.text.load(out);
}
