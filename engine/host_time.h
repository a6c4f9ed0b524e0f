#pragma once
// The host's 88-byte time information record as the host interface defines it.

#include <cstdint>

struct HostTimeInfo {
  double samplePos;
  double sampleRate;
  double nanoSeconds;
  double ppqPos;  // position in quarter notes
  double tempo;
  double barStartPos;
  double cycleStartPos;
  double cycleEndPos;
  int32_t timeSigNumerator;
  int32_t timeSigDenominator;
  int32_t smpteOffset;
  int32_t smpteFrameRate;
  int32_t samplesToNextClock;
  int32_t flags;
};
static_assert(sizeof(HostTimeInfo) == 88, "host time information is 88 bytes");

enum HostTimeFlags : int32_t {
  kHostTransportPlaying = 2,
  kHostPpqPosValid = 0x200,
  kHostTempoValid = 0x400,
  kHostBarsValid = 0x800,
};
