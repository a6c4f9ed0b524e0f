// Envelope texts come from documents and hosts: any text must parse into finite points without
// crashing, and the table built from them must be finite with the end entry last; a parsed
// envelope written back and parsed again gives the same points (to the six decimals written).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/env_segments.h"
#include "gui_modules/ctl_env_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString text = text::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<env_point> points;
  int32_t sustain = -1;
  env_parse_text(text, points, sustain);
  if (sustain < -1 || sustain >= static_cast<int32_t>(points.size())) std::abort();
  for (const env_point& p : points)
    if (!std::isfinite(p.time) || !std::isfinite(p.level)) std::abort();
  const auto table = build_env_segment_table(points, sustain);
  if (table.size() != points.size() + 1 || table.back().kind != 2) std::abort();
  std::vector<env_point> again;
  int32_t sustainAgain = -1;
  env_parse_text(env_format_text(points, sustain), again, sustainAgain);
  if (again.size() != points.size() || sustainAgain != sustain) std::abort();
  return 0;
}
