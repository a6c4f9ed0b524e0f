// Loads arbitrary bytes as a whole project (header, embedded files, the document tree, module
// descriptions) the way the plug-in does, then walks the tree. Only the load's errors may come
// out; nothing may crash, leak or hang, and a failed load leaves no handle registered and no
// document copy in the registry.
//
// Seed inputs: TW_PROJECT_FUZZ_SEEDS=<folder> fuzz_project writes them there and exits.

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/doc_iterators.h"
#include "core/module_registry.h"
#include "tests/support/project_builder.h"

namespace {

void walk(CContainer* root) {
  it_doc_ob_recursive it(root);
  int steps = 0;
  for (it.first(); !it.isDone() && steps < 100000; it.next(), ++steps) {
    if (auto* m = dynamic_cast<CUG*>(it.currentItem())) {
      for (IPlug* p : m->Plugs()) {
        p->getName();
        p->getEnumList();
        p->isSpare();
      }
      m->GetPath();
    }
  }
}

void run(const uint8_t* data, size_t size) {
  tw_test::TestDocument doc;
  try {
    tw_test::LoadedProject project =
        tw_test::load_project(std::vector<uint8_t>(data, data + size), doc);
    walk(project.root());
  } catch (const CArchiveException&) {
  } catch (const std::runtime_error&) {  // a newer version, a skin part
  }
  if (doc.registry.size() != 0) std::abort();
  if (!ModuleRegistry::instance().take_document_infos().empty()) std::abort();
}

void write_seeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int32_t version : {115800, 110999, 95320, 94810, 47}) {
    tw_test::ProjectBuilder b(version);
    b.embed(u"tune.mid", {'M', 'T', 'h', 'd'});
    b.describe(u"Fuzz Described",
               {{u"In", DR_IN, DT_VOLTS, {}, {}, 0}, {u"Out", DR_OUT, DT_VOLTS, {}, {}, 0}});
    auto& s = b.container(u"Synth");
    CUG* a = s.module(u"Float Adder2", u"A");
    CUG* d = s.module(u"Fuzz Described", u"D");
    s.container(u"Voice");
    s.connect(a, u"Out", d, u"In");
    s.output(d, u"Out");
    s.input(a, u"In");
    s.programs(1, {{0, u"Init"}, {1, u"Lead"}});
    seeds.push_back(b.bytes());
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(folder + "/seed" + std::to_string(i), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()),
            static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const char* folder = std::getenv("TW_PROJECT_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  run(data, size);
  return 0;
}
