#pragma once
// The fuzz targets' check of what a load stored: every value of a ranged parameter lies within
// its range (a range with a bound that is no number holds nothing, but a value that is no
// number is never kept). A value outside aborts the target.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "patch/typed_patch_parameter.h"

namespace patch_fuzz {

template <class P>
void check_stored_range(const P& p) {
  const auto minimum = p.metadata().minimum;
  const auto maximum = p.metadata().maximum;
  const bool bounded =
      !std::isnan(static_cast<double>(minimum)) && !std::isnan(static_cast<double>(maximum));
  const auto lo = std::min(minimum, maximum);
  const auto hi = std::max(minimum, maximum);
  for (int32_t voice = 0; voice < p.voiceCount(); ++voice) {
    for (int32_t program = 0; program < p.slotCount(); ++program) {
      const auto v = p.getValue(voice, program);
      if (std::isnan(static_cast<double>(v))) std::abort();
      if (bounded && !(v >= lo && v <= hi)) std::abort();
    }
  }
}

// Ranged float and int parameters; the others have no range.
inline void check_stored_range(const PatchParameter_base& p) {
  if (auto* f = dynamic_cast<const PatchParameterFloat*>(&p)) check_stored_range(*f);
  if (auto* i = dynamic_cast<const PatchParameterInt*>(&p)) check_stored_range(*i);
}

}  // namespace patch_fuzz
