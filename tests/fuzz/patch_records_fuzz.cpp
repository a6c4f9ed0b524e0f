// Reads arbitrary bytes as a patch manager's document record (its fields and a list of
// parameters of any registered type) at a document version chosen by the first byte; or, when
// the version selector's top bit is set, as a chunk value block of each parameter type. Then
// checks that every value read lies within its parameter's range and asks every parameter read
// for its fields, values and texts. Only archive exceptions may come out, nothing may crash or
// hang, and everything read must be released.
//
// Seed inputs: TW_PATCH_RECORDS_FUZZ_SEEDS=<folder> fuzz_patch_records writes them there and
// exits.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/document_version.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "tests/fuzz/stored_ranges.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/patch_writer.h"

namespace {

constexpr int32_t kVersions[] = {95310,  95315,  95321,  95400,  95601,
                                 110000, 111000, 111001, 111360, 115800};

void exercise(PatchParameter_base& p) {
  patch_fuzz::check_stored_range(p);
  for (int32_t field = -1; field <= 17; ++field) {
    p.getField(field, 0, -1);
    p.getFieldSize(field, 0, -1);
    p.getFieldType(field);
  }
  p.getNormalized();
  p.getValueText();
  p.setNormalized(0.5f);
  p.copyCurrentToPrograms(0, 0, 127);
  MemoryFile out;
  CArchive ar(out, CArchive::store);
  p.serializeBankValues(ar, -1, kChunkTag, false);
}

void read_manager(int32_t version, const uint8_t* data, size_t size) {
  ScopedDocumentVersion scoped(version);
  MemoryFile file(data, size);
  std::vector<std::unique_ptr<CObject>> orphans;
  CPatchManager manager;
  {
    CArchive ar(file, CArchive::load);
    try {
      manager.Serialize(ar);
    } catch (const CArchiveException&) {}
    orphans = ar.TakeOrphans();
  }
  for (PatchParameter_base* p : manager.parameters()) exercise(*p);
  manager.GetProgramName(-1);
}

void read_block(const uint8_t* data, size_t size, int32_t program) {
  for (PersistentTypeId id : {0, 1, 4, 6, 8, 10}) {
    auto p = PersistenceRegistry::instance().create_as<PatchParameter_base>(id);
    p->setIgnoreProgramChange(false);
    p->allocateStorage(true, -1);
    MemoryFile file(data, size);
    CArchive ar(file, CArchive::load);
    try {
      p->serializeBankValues(ar, program, kChunkTag, true);
    } catch (const CArchiveException&) {}
    exercise(*p);
  }
}

void run(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint8_t selector = data[0];
  if (selector & 0x80) {
    read_block(data + 1, size - 1, (selector & 0x40) ? -1 : (selector & 0x3F));
  } else {
    read_manager(kVersions[selector % (sizeof(kVersions) / sizeof(kVersions[0]))], data + 1,
                 size - 1);
  }
}

void write_seeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  auto manager_seed = [&](uint8_t selector) {
    const int32_t version = kVersions[selector];
    patchfix::ManagerRecord m;
    m.program = 3;
    m.names = {{0, u"Init"}, {7, u"Lead"}};
    patchfix::ParameterRecord f;
    f.name = u"Gain";
    f.slots = 2;
    f.values = {patchfix::float_bytes(1.0f), patchfix::float_bytes(2.0f)};
    f.metadata = [](CArchive& ar) { ar << 0.0f << 10.0f; };
    patchfix::ParameterRecord t;
    t.handle = 2;
    t.name = u"File";
    t.values = {{'a', 0, 'b', 0}};
    t.metadata = [](CArchive& ar) { ar.WriteString(u"wav"); };
    patchfix::ParameterRecord h;
    h.handle = 3;
    h.hostControlName = u"Program";
    h.voices = 0;
    h.slots = 0;
    m.parameters = {{6, f}, {1, t}, {25, h}};
    auto bytes =
        objfix::build([&](CArchive& ar) { patchfix::patch_manager_fields(ar, version, m); });
    bytes.insert(bytes.begin(), selector);
    seeds.push_back(bytes);
  };
  manager_seed(9);
  manager_seed(6);
  manager_seed(1);
  auto block = objfix::build([](CArchive& ar) {
    ar << int32_t{2} << int32_t{5} << int32_t{6} << int32_t{0x02000007};
    ar.WriteString(u"F0 F7");
  });
  block.insert(block.begin(), uint8_t{0xC0});
  seeds.push_back(block);
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder + "/seed" + std::to_string(i), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seeds[i].data()),
              static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("TW_PATCH_RECORDS_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  run(data, size);
  return 0;
}
