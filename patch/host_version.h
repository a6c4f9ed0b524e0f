#pragma once
// The version of a parameter's host value: a count of the host's changes of that parameter,
// which every change advances. Both sides carry the newest version they have taken, and their
// value messages carry it too, so that the panel side can tell a report the audio side wrote
// before the host's newest value reached it (older, superseded) from one written after (which
// may carry a later change, from MIDI for one). Versions are 64-bit counts that never wrap, so
// two of them are ordered right however many changes lie between them.
//
// Where a version shares one atomic word with its value, the word keeps only its low bits; the
// full version is found again from the parameter's count of changes (host_version_widen), which
// can only be a few changes ahead of the newest version such a word holds.

#include <cstdint>

using HostVersion = uint64_t;

// The low bits a host parameter's value word keeps of its version.
inline constexpr uint64_t kHostVersionMask = 0xFFFFFF;

// The full version whose low bits (under `mask`) are `low`: the newest one not after `count`.
constexpr HostVersion host_version_widen(uint64_t low, HostVersion count, uint64_t mask) {
  return count - ((count - low) & mask);
}
