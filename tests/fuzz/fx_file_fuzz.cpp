// Reads arbitrary bytes as a program (fxp) or bank (fxb) file into a document's patch memory:
// the first byte chooses the kind, the rest is the file. Nothing may crash, hang or throw.
//
// Seed inputs: TW_FX_FILE_FUZZ_SEEDS=<folder> fuzz_fx_file writes them there and exits.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

std::vector<uint8_t> project() {
  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(g, u"Output");
  synth.module(u"TW Patch Automator", u"Programs");
  return b.bytes();
}

struct World {
  World() : app(project()), path("/tmp/tw_fx_file_fuzz_" + std::to_string(::getpid())) {}
  ~World() { ::unlink(path.c_str()); }
  user_message::Capture quiet;
  tw_test::TestAudioApp app;
  std::string path;
};

World& world() {
  static World w;
  return w;
}

void write_seeds(const std::string& folder) {
  World& w = world();
  for (int kind = 0; kind < 2; ++kind) {
    const std::string file = folder + "/seed" + std::to_string(kind);
    w.app.root().SaveFxFile(kind == 1, text::from_utf8(file));
    std::vector<uint8_t> bytes = files::read_file(file);
    bytes.insert(bytes.begin(), static_cast<uint8_t>(kind));
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("TW_FX_FILE_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  if (size < 1) return 0;
  World& w = world();
  w.quiet.clear();
  files::write_file_atomic(w.path, std::span<const uint8_t>(data + 1, size - 1));
  w.app.root().LoadFxFile((data[0] & 1) != 0, text::from_utf8(w.path));
  return 0;
}
