// Reads arbitrary bytes as the host's chunk into a running document's patch memory: the first
// byte chooses a program chunk or a bank, the rest is the chunk. Nothing may crash, hang or
// throw, and every value read must be released. The document lives across inputs (its state
// changing is fine: any state must take any chunk).
//
// Seed inputs: TW_CHUNK_FUZZ_SEEDS=<folder> fuzz_chunk writes them there and exits.

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_values.h"
#include "core/doc_interfaces.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/archive.h"
#include "platform/cfile.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

std::vector<uint8_t> project() {
  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(tw_test::kParamModuleId, u"A");
  CUG* c = synth.module(tw_test::kParamModuleId, u"B");
  synth.connect(a, u"Output", c, u"Input");
  synth.output(c, u"Output");
  synth.module(u"TW Patch Automator", u"Programs");
  return b.bytes();
}

struct World {
  World() : app(project()) {
    ModuleParameterInfo d;
    d.id = 7;
    d.datatype = DT_ENUM;
    d.name = u"Mode";
    d.defaultValue = u"3";
    d.metadata = u"Low=3,High=5";
    PatchParameter_base* mode = app.patchManager().GetOrCreateParameter(app.module(u"A"), d);
    mode->setLegacyId(12);
    mode->setIgnoreProgramChange(false);
    mode->allocateStorage(true, -1);
    d.id = 8;
    d.datatype = DT_STRING;
    d.name = u"Text";
    d.defaultValue = u"abc";
    d.metadata = {};
    PatchParameter_base* t = app.patchManager().GetOrCreateParameter(app.module(u"B"), d);
    t->setLegacyTextValue(true);
    t->setLegacyId(13);
    app.patchManager().FindParameter(app.module(u"A"), 0)->setLegacyId(11);
    app.resume();
  }
  user_message::Capture quiet;
  tw_test::TestAudioApp app;
};

World& world() {
  static World w;
  return w;
}

void run(const uint8_t* data, size_t size) {
  if (size < 1) return;
  World& w = world();
  w.quiet.clear();
  w.app.root().SetChunk(data + 1, static_cast<int32_t>(size - 1), (data[0] & 1) != 0);
  // Whatever was loaded must save and reach the audio side.
  const uint8_t* out = nullptr;
  w.app.root().GetChunk(&out, (data[0] & 2) != 0);
  w.app.process(64);
  w.app.idle();
}

std::vector<uint8_t> chunk_of(uint8_t selector, const std::function<void(CArchive&)>& write) {
  CMemFile file;
  {
    CArchive ar(file, CArchive::store);
    write(ar);
  }
  std::vector<uint8_t> bytes = file.Detach();
  bytes.insert(bytes.begin(), selector);
  return bytes;
}

void write_seeds(const std::string& folder) {
  World& w = world();
  std::vector<std::vector<uint8_t>> seeds;
  for (uint8_t program : {0, 1}) {
    const uint8_t* data = nullptr;
    const int32_t n = w.app.root().GetChunk(&data, program != 0);
    std::vector<uint8_t> bytes(data, data + n);
    bytes.insert(bytes.begin(), program);
    seeds.push_back(bytes);
  }
  const int32_t handleA = w.app.patchManager().FindParameter(w.app.module(u"A"), 0)->getHandle();
  seeds.push_back(chunk_of(0, [&](CArchive& ar) {
    ar << int32_t{852173} << int32_t{2} << handleA << int32_t{4242};
    ar << int32_t{2};
    archive_write_wstring(ar, u"One");
    archive_write_wstring(ar, u"Two");
    ar << int32_t{6} << int32_t{1} << 7.0f;
    ar << int32_t{8} << int32_t{1} << int32_t{3};
  }));
  for (int32_t tag : {852171, 852172}) {
    seeds.push_back(chunk_of(0, [&](CArchive& ar) {
      ar << tag << int32_t{1} << int32_t{2} << int32_t{13} << int32_t{11} << int32_t{12};
      ar << int32_t{2};
      archive_write_wstring(ar, u"P0");
      archive_write_wstring(ar, u"P1");
      archive_write_wstring(ar, u"x");
      archive_write_wstring(ar, u"y");
      if (tag == 852172) ar << int32_t{6};
      ar << int32_t{2} << 1.5f << 2.5f;
      if (tag == 852172) ar << int32_t{0};
      ar << int32_t{2} << int16_t{5} << int16_t{0};
    }));
  }
  for (int32_t tag : {852154, 852170}) {
    seeds.push_back(chunk_of(1, [&](CArchive& ar) {
      ar << tag << int32_t{2} << int32_t{13} << int32_t{14};
      ar << int32_t{1};
      archive_write_wstring(ar, u"N");
      archive_write_wstring(ar, u"t1");
      archive_write_wstring(ar, u"t2");
    }));
  }
  seeds.push_back(chunk_of(0, [&](CArchive& ar) {
    ar << int32_t{852218} << int32_t{1};
    archive_write_wstring(ar, u"Text");
    ar << int32_t{1};
    archive_write_wstring(ar, u"N");
    archive_write_wstring(ar, u"hello");
  }));
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder + "/seed" + std::to_string(i), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seeds[i].data()),
              static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("TW_CHUNK_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  run(data, size);
  return 0;
}
