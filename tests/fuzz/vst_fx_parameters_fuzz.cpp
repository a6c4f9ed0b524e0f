// Reads arbitrary bytes as a hosted plug-in's program (fxp) or bank (fxb) file in parameter form:
// the first byte chooses the kind, the rest is the file, read for the plug-in id "TwHo". Nothing
// may crash, hang or leak; what is read is written again and must read back the same.
//
// Seed inputs: TW_VST_FX_PARAMETERS_FUZZ_SEEDS=<folder> fuzz_vst_fx_parameters writes them there
// and exits.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "hosting/vst_fx_parameters.h"
#include "platform/vst/vst_abi.h"

namespace {

constexpr int32_t kId = vst::fourcc("TwHo");

void write_seeds(const char* folder) {
  vst_fx::FxParameterFile file;
  file.fxId = kId;
  file.fxVersion = 5;
  for (int p = 0; p < 3; ++p)
    file.programs.push_back({"Program " + std::to_string(p), {0.25f, 0.5f, float(p)}});
  int n = 0;
  for (const bool bank : {false, true}) {
    std::vector<uint8_t> bytes = vst_fx::write_fx_parameters(file, bank);
    bytes.insert(bytes.begin(), bank ? 1 : 0);
    std::ofstream(std::string(folder) + "/seed" + std::to_string(n++), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool seeded = [] {
    if (const char* folder = std::getenv("TW_VST_FX_PARAMETERS_FUZZ_SEEDS")) {
      write_seeds(folder);
      std::exit(0);
    }
    return true;
  }();
  (void)seeded;
  if (size < 1) return 0;
  const bool bank = data[0] & 1;
  vst_fx::FxParameterFile file;
  std::string error;
  if (!vst_fx::read_fx_parameters({data + 1, size - 1}, bank, kId, file, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::vector<uint8_t> again = vst_fx::write_fx_parameters(file, bank);
  vst_fx::FxParameterFile back;
  if (!vst_fx::read_fx_parameters(again, bank, kId, back, error)) std::abort();
  if (back.programs.size() != file.programs.size()) std::abort();
  for (size_t i = 0; i < file.programs.size(); ++i) {
    if (back.programs[i].name != file.programs[i].name) std::abort();
    if (back.programs[i].values.size() != file.programs[i].values.size()) std::abort();
    const size_t bytes = 4 * file.programs[i].values.size();
    if (bytes &&
        std::memcmp(back.programs[i].values.data(), file.programs[i].values.data(), bytes) != 0)
      std::abort();
  }
  return 0;
}
