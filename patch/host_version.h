#pragma once
// The version of a parameter's host value: a 24-bit count that every change the host makes
// advances. Both sides carry the newest version they have taken, and their value messages carry
// it too, so that the panel side can tell a report the audio side wrote before the host's
// newest value reached it (older, superseded) from one written after (which may carry a later
// change, from MIDI for one). Versions fewer than 2^23 changes apart are ordered right.

#include <cstdint>

inline constexpr uint32_t kHostVersionMask = 0xFFFFFF;

// True when version `a` came after version `b`.
constexpr bool host_version_after(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(((a - b) & kHostVersionMask) << 8) > 0;
}
