#pragma once
// The host's chunk of the current format read from its documented byte layout, apart from the
// plug-in's own reader, so that tests and the stress host can say what a chunk the plug-in gave
// holds without asking the plug-in:
//
//   int32 tag 852174, int32 count, count × int32 handle, int32 program count, that many names
//   (archive strings), then per handle int32 type id and a value block: int32 value count, the
//   values (float and int32 4 bytes, bool 1 byte, text an archive string, blob int32 size and
//   bytes), int32 automation id, archive string SysEx template. The module section may follow.
//
// An archive string: a length byte (255: a 16-bit length follows; 0xFFFF: a 32-bit one), or
// the marker 255 and 16-bit 0xFFFE, then the length in UTF-16 units the same way and the units.

#include <cstdint>
#include <string>
#include <vector>

namespace tw_test {

struct DecodedBlock {
  int32_t handle = 0;
  int32_t type = 0;  // 0 enum, 1 text, 4 bool, 6 float, 8 int, 10 blob
  std::vector<std::vector<uint8_t>> values;
  int32_t automation = 0;
  std::u16string sysex;
  // Where in the chunk its type id, its SysEx template and its end are.
  size_t at = 0, sysexAt = 0, end = 0;
  // The first value as a float (float blocks), NaN when there is none.
  float firstFloat() const;
};

struct DecodedChunk {
  std::vector<std::u16string> names;
  std::vector<DecodedBlock> blocks;  // in the chunk's order
  size_t end = 0;                    // where the patch memory ends (a module section may follow)
  // The block of a handle, or null.
  const DecodedBlock* block(int32_t handle) const;
};

// False, with what is wrong in `error`, when the bytes are not a whole chunk of this format.
bool decode_chunk(const std::vector<uint8_t>& bytes, DecodedChunk& out, std::string* error);

}  // namespace tw_test
