#pragma once
// Program (fxp) and bank (fxb) files in parameter form, for hosted plug-ins whose programs are
// not chunks: a bank header (156 bytes: "CcnK", byte size 0, "FxBk", version 1, plug-in id,
// plug-in version, program count, 128 zero bytes) followed by program records, or one program
// record alone (56 bytes: "CcnK", byte size 0, "FxCk", version 1, plug-in id, plug-in version,
// value count, a 28-byte zero-padded name; then the values). Every word is big-endian, floats as
// their bit patterns.
//
// Reading checks the whole file before anything is taken from it: the magics and the kind, each
// count against the bytes that remain, the plug-in id of every record. Any thread; no state.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vst_fx {

struct FxProgram {
  std::string name;  // at most 28 bytes, UTF-8 as the plug-in gave it
  std::vector<float> values;
};

struct FxParameterFile {
  int32_t fxId = 0;
  int32_t fxVersion = 0;
  std::vector<FxProgram> programs;  // one for a program file
};

// The message shown when a record names another plug-in.
inline constexpr const char* kNotCompatible = "This file not compatible\n";

std::vector<uint8_t> write_fx_parameters(const FxParameterFile& file, bool bank);
// False with `error` set for a file that is not of that kind, is cut short, holds counts that
// its bytes do not, or whose records name another plug-in than `expectedId` (kNotCompatible).
bool read_fx_parameters(std::span<const uint8_t> bytes, bool bank, int32_t expectedId,
                        FxParameterFile& out, std::string& error);

}  // namespace vst_fx
