/*
 * Converts plug-in programs to and from big-endian records, either one program or a bank header
 * with programs behind it. Writing appends to one growing vector; reading moves a cursor past each
 * record that read_program accepts. Each count is compared with the bytes left before it sizes a
 * container or drives a loop. The output is reset first and filled record by record, so after a
 * failure it may hold some programs and has to be discarded.
 */
#include "hosting/vst_fx_parameters.h"

#include <algorithm>
#include <cstring>

#include "platform/vst/vst_abi.h"

namespace vst_fx {

namespace {

void put32(std::vector<uint8_t>& b, uint32_t v) {
  // Most significant byte first: 0x01020304 is appended as 01 02 03 04. The shift is signed
  // because the loop ends when it reaches -8.
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// There is no range check here: the caller makes sure that four bytes exist at `at`. The bytes are
// widened before shifting, since 0x80 or more shifted by 24 would not fit an int.
uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

void put_program(std::vector<uint8_t>& b, const FxParameterFile& file, const FxProgram& p) {
  put32(b, static_cast<uint32_t>(vst::cMagic));
  // The byte-size word stays 0, and the reader does not look at it.
  put32(b, 0);
  put32(b, static_cast<uint32_t>(vst::fMagic));
  put32(b, 1);
  put32(b, static_cast<uint32_t>(file.fxId));
  put32(b, static_cast<uint32_t>(file.fxVersion));
  put32(b, static_cast<uint32_t>(p.values.size()));
  // Shorter names are padded with zeros; one that fills the field has no terminator, which is why
  // reading uses strnlen.
  uint8_t name[vst::kFxProgramNameBytes] = {};
  std::memcpy(name, p.name.data(), std::min(p.name.size(), sizeof name));
  b.insert(b.end(), name, name + sizeof name);
  for (float v : p.values) {
    // The bits are copied rather than the value converted, so nothing is rounded: 1.0f is stored
    // as 3F 80 00 00.
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put32(b, bits);
  }
}

// Reads the program record at `at`; false with `error` when it does not hold.
bool read_program(std::span<const uint8_t> bytes, size_t& at, int32_t expectedId,
                  FxParameterFile& out, std::string& error) {
  // `at` must not be past the end, or the unsigned subtraction would wrap. It holds because `at`
  // advances only by lengths already checked.
  if (bytes.size() - at < vst::kFxProgramHeaderBytes) {
    error = "the program record is cut short";
    return false;
  }
  const auto record = bytes.subspan(at);
  if (static_cast<int32_t>(get32(record, vst::kFxProgramChunkMagic)) != vst::cMagic ||
      static_cast<int32_t>(get32(record, vst::kFxProgramFxMagic)) != vst::fMagic) {
    error = "not a program record of parameter values";
    return false;
  }
  const auto id = static_cast<int32_t>(get32(record, vst::kFxProgramFxId));
  if (id != expectedId) {
    error = kNotCompatible;
    return false;
  }
  const uint32_t count = get32(record, vst::kFxProgramNumParams);
  // Dividing the room avoids the overflow that 4 * count could have in 32 bits, where 0x40000001
  // would come out as 4. With 40 bytes after the header, at most 10 values pass.
  if (count > (record.size() - vst::kFxProgramHeaderBytes) / 4) {
    error = "the program record holds fewer values than it counts";
    return false;
  }
  FxProgram p;
  const auto* name = reinterpret_cast<const char*>(record.data() + vst::kFxProgramName);
  p.name.assign(name, strnlen(name, vst::kFxProgramNameBytes));
  p.values.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t bits = get32(record, vst::kFxProgramHeaderBytes + 4 * i);
    std::memcpy(&p.values[i], &bits, 4);
  }
  // The first record supplies the version, which is the final one for a program file only.
  if (out.programs.empty())
    out.fxVersion = static_cast<int32_t>(get32(record, vst::kFxProgramFxVersion));
  out.programs.push_back(std::move(p));
  at += vst::kFxProgramHeaderBytes + 4 * static_cast<size_t>(count);
  return true;
}

}  // namespace

std::vector<uint8_t> write_fx_parameters(const FxParameterFile& file, bool bank) {
  std::vector<uint8_t> b;
  if (bank) {
    put32(b, static_cast<uint32_t>(vst::cMagic));
    put32(b, 0);
    put32(b, static_cast<uint32_t>(vst::bankMagic));
    put32(b, 1);
    put32(b, static_cast<uint32_t>(file.fxId));
    put32(b, static_cast<uint32_t>(file.fxVersion));
    put32(b, static_cast<uint32_t>(file.programs.size()));
    b.resize(b.size() + vst::kFxBankFutureBytes, 0);
    for (const FxProgram& p : file.programs) put_program(b, file, p);
  } else if (!file.programs.empty()) {
    // A program file takes the first program alone; with no programs the result is empty.
    put_program(b, file, file.programs.front());
  }
  return b;
}

bool read_fx_parameters(std::span<const uint8_t> bytes, bool bank, int32_t expectedId,
                        FxParameterFile& out, std::string& error) {
  out = FxParameterFile{};
  out.fxId = expectedId;
  size_t at = 0;
  if (!bank) return read_program(bytes, at, expectedId, out, error);
  if (bytes.size() < vst::kFxBankHeaderBytes) {
    error = "the bank header is cut short";
    return false;
  }
  if (static_cast<int32_t>(get32(bytes, vst::kFxBankChunkMagic)) != vst::cMagic ||
      static_cast<int32_t>(get32(bytes, vst::kFxBankFxMagic)) != vst::bankMagic) {
    error = "not a bank of parameter values";
    return false;
  }
  if (static_cast<int32_t>(get32(bytes, vst::kFxBankFxId)) != expectedId) {
    error = kNotCompatible;
    return false;
  }
  out.fxVersion = static_cast<int32_t>(get32(bytes, vst::kFxBankFxVersion));
  const uint32_t count = get32(bytes, vst::kFxBankNumPrograms);
  // A program needs at least its own header, so 112 bytes behind the bank header allow at most 2
  // programs.
  if (count > (bytes.size() - vst::kFxBankHeaderBytes) / vst::kFxProgramHeaderBytes) {
    error = "the bank holds fewer programs than it counts";
    return false;
  }
  // The first record overwrites out.fxVersion, so the bank's own version is kept aside and put
  // back.
  const int32_t version = out.fxVersion;
  at = vst::kFxBankHeaderBytes;
  for (uint32_t i = 0; i < count; ++i)
    if (!read_program(bytes, at, expectedId, out, error)) return false;
  out.fxVersion = version;
  return true;
}

}  // namespace vst_fx
