#pragma once
// A small SoundFont 2 writer for test fixtures: presets, instruments, their zones and
// generators, sample headers and 16-bit sample data, written as a RIFF "sfbk" file with the
// terminal records the format asks for. Chunks can be left out or replaced by raw bytes to make
// damaged files.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tw_test {

struct Sf2Gen {
  uint16_t oper = 0;
  uint16_t amount = 0;
};
// A range generator (key range 43, velocity range 44).
inline Sf2Gen sf2_range(uint16_t oper, uint8_t lo, uint8_t hi) {
  return {oper, static_cast<uint16_t>(hi << 8 | lo)};
}
inline Sf2Gen sf2_gen(uint16_t oper, int16_t amount) {
  return {oper, static_cast<uint16_t>(amount)};
}

struct Sf2Zone {
  std::vector<Sf2Gen> gens;
};

struct Sf2Preset {
  std::string name;
  uint16_t program = 0;
  uint16_t bank = 0;
  std::vector<Sf2Zone> zones;
};

struct Sf2Instrument {
  std::string name;
  std::vector<Sf2Zone> zones;
};

struct Sf2Sample {
  std::string name;
  uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;
  uint32_t sampleRate = 44100;
  uint8_t rootKey = 60;
  int8_t correction = 0;
  uint16_t link = 0;
  uint16_t type = 1;  // mono
};

struct Sf2File {
  std::vector<int16_t> data;  // the "smpl" chunk
  std::vector<Sf2Preset> presets;
  std::vector<Sf2Instrument> instruments;
  std::vector<Sf2Sample> samples;
  // Chunk ids ("smpl", "phdr", ...) left out of the file.
  std::set<std::string> omit;
  // Chunk ids whose bytes are replaced by these.
  std::map<std::string, std::vector<uint8_t>> raw;

  // One mono sample of `frames` words (a ramp) with a loop over its second half; its index.
  uint16_t addSample(const std::string& name, uint32_t frames, uint16_t type = 1);
  std::vector<uint8_t> bytes() const;
};

// The fixture bank most SoundFont tests use. Samples: 0 "Low", 1 "High" (mono), 2 "Rom" (in ROM),
// 3 "Right" and 4 "Left" (a stereo pair). Instruments: 0 "LowInst" (keys 0-59, sample 0),
// 1 "HighInst" (keys 60-127, sample 1), 2 "GlobalInst" (a global zone with loop mode 1 and
// coarse tune 7; sample 0 on keys 0-63; a zone without generators; sample 1 on keys 64-127 with
// generators 60 and 99 before it), 3 "RomInst" (sample 2), 4 "StereoInst" (samples 3 and 4).
// Presets (bank:program): 0:0 "Split" (instrument 0 under a wider key range 0-127, and
// instrument 1), 0:1 "Narrow" (keys 10-20 over instrument 0), 0:2 "Global" (instrument 2),
// 0:3 "Rom" (instrument 3), 0:5 "GlobalRange" (a global zone with keys 30-90 and velocities
// 0-100, then instruments 0 and 1), 0:9 "Piano, Bright" (instrument 0), 1:7 "Stereo"
// (instrument 4), 128:0 "Drums" (instrument 1).
Sf2File sf2_test_bank();

}  // namespace tw_test
