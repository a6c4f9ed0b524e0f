// Reads arbitrary bytes as one document object (pins with their description chains and
// connections, connections, IO pairs, old pins, document objects) at a document version chosen
// by the first byte, then asks every pin read the questions that walk connections. Only archive
// exceptions may come out, nothing may crash or hang, and everything read must be released.
//
// Seed inputs: TW_DOC_OBJECTS_FUZZ_SEEDS=<folder> fuzz_doc_objects writes them there and exits.

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/line.h"
#include "core/plug.h"
#include "core/plug_io4.h"
#include "tests/support/objmodel_fakes.h"
#include "tests/support/objmodel_writer.h"

namespace {

constexpr int32_t kVersions[] = {35, 36, 37, 58, 59, 110000, 110001, 111379, 111380, 115800};

void exercise(IPlug* pin) {
  pin->getName();
  pin->getDefault();
  pin->getValueText();
  pin->getEnumList();
  pin->getFileExtension();
  pin->getRange();
  pin->isShown();
  pin->isSpare();
  pin->holdsValue();
  pin->usesOwnValue();
  pin->acceptsMoreConnections();
  pin->getParameterId();
  pin->isGuiPlug();
  pin->followToDirection(DR_IN);
  pin->followToDirection(DR_OUT);
  it_plug_destinations it(pin);
  int steps = 0;
  for (it.first(); !it.isDone() && steps < 10000; it.next()) ++steps;
}

void run(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const int32_t version = kVersions[data[0] % (sizeof(kVersions) / sizeof(kVersions[0]))];
  ScopedDocumentVersion scoped(version);
  MemoryFile file(data + 1, size - 1);
  std::vector<std::unique_ptr<CObject>> objects;
  {
    CArchive ar(file, CArchive::load);
    try {
      objects.emplace_back(ar.ReadOwnedObject(nullptr));
      for (auto& o : ar.TakeOrphans()) objects.push_back(std::move(o));
    } catch (const CArchiveException&) {
      return;  // the archive released what it read
    }
    for (auto& o : objects)
      if (auto* pin = dynamic_cast<IPlug*>(o.get())) exercise(pin);
    objects.clear();  // unlinked objects release only what they own, in any order
  }
}

std::vector<uint8_t> with_version(uint8_t selector, std::vector<uint8_t> bytes) {
  bytes.insert(bytes.begin(), selector);
  return bytes;
}

void write_seeds(const std::string& folder) {
  using namespace objfix;
  std::vector<std::vector<uint8_t>> seeds;
  PinFields out;
  out.direction = DR_OUT;
  out.name = u"Out";
  out.extraText = u"a=1,b=2";
  out.datatype = DT_ENUM;
  PinFields io;
  io.name = u"Spare";
  io.flags = 0x80000 | 0x8;
  // A decorated pin connected to a second pin (version 115800).
  seeds.push_back(with_version(9, build([&](CArchive& ar) {
                                 const uint32_t a = begin(ar, "CPlug4");
                                 begin(ar, "Plug_decorator_namable");
                                 begin(ar, "Plug_decorator_sdk2");
                                 begin(ar, "Plug_decorator_default");
                                 interface_object(ar, out);
                                 default_field(ar, u"1");
                                 sdk2_field(ar, 115800, 2);
                                 namable_field(ar, u"Name");
                                 ar.WriteCount(1);
                                 const uint32_t line = begin(ar, "CLine2");
                                 line_head(
                                     ar, 115800, [&] { module_type(ar, u"Line"); }, 5, nullptr);
                                 ar.WriteObjectRef(a);
                                 begin(ar, "CPlug4");
                                 begin(ar, "Plug_decorator_autoduplicate");
                                 interface_object(ar, PinFields{});
                                 autoduplicate_field(ar, 3);
                                 ar.WriteCount(1);
                                 ar.WriteObjectRef(line);
                               })));
  // An IO pair that is connected to itself through one connection.
  seeds.push_back(with_version(9, build([&](CArchive& ar) {
                                 const uint32_t a = begin(ar, "CPlugIO4");
                                 interface_object(ar, io);
                                 ar.WriteCount(1);
                                 const uint32_t line = begin(ar, "CLine2");
                                 line_head(ar, 115800, nullptr, 1, nullptr);
                                 ar.WriteObjectRef(a);
                                 const uint32_t b = begin(ar, "CPlugIO4");
                                 interface_object(ar, io);
                                 ar.WriteCount(1);
                                 ar.WriteObjectRef(line);
                                 plugio4_fields(ar, 1, 5);
                                 ar.WriteObjectRef(a);
                                 plugio4_fields(ar, 0, 5);
                                 ar.WriteObjectRef(b);
                               })));
  // A run-time pin over a self-contained base.
  seeds.push_back(with_version(9, build([&](CArchive& ar) {
                                 begin(ar, "CPlugSdk2Dynamic");
                                 begin(ar, "Plug_decorator_sdk2");
                                 self_contained(ar, 4, false, u"Dyn", DT_FLOAT, DR_OUT);
                                 sdk2_field(ar, 115800, 1);
                                 ar.WriteCount(0);
                               })));
  // An old pin with its connection list (version 36) and a document object (version 58).
  seeds.push_back(with_version(1, build([&](CArchive& ar) {
                                 begin(ar, "CPlug2");
                                 plug2_fields(ar, 2, u"0.5");
                                 ar.WriteCount(0);
                               })));
  seeds.push_back(with_version(3, build([&](CArchive& ar) {
                                 begin(ar, "CDocOb");
                                 docob_fields(ar, 58, nullptr, 0, [&] { archived_container(ar); });
                               })));
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(folder + "/seed" + std::to_string(i), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()),
            static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("TW_DOC_OBJECTS_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  run(data, size);
  return 0;
}
