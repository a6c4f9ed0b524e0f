// Reads arbitrary bytes as the plug-in's embedded project (the version gate, the header, the
// embedded files, the tree), wires the host's inputs and outputs to the container the host sees
// and reads what the host would ask. Nothing may crash, leak or hang; a refused or damaged
// project gives a message and no document.
//
// Seed inputs: TW_PLUGIN_PROJECT_FUZZ_SEEDS=<folder> fuzz_plugin_project writes them there.

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "platform/user_message.h"
#include "tests/support/project_builder.h"
#include "tools/twdemo/demo_project.h"
#include "vst/app_vst.h"
#include "vst/document.h"

namespace {

void run(const uint8_t* data, size_t size) {
  static user_message::Capture* quiet = new user_message::Capture;  // the messages are expected
  quiet->clear();
  CTonweaverAppVST app(nullptr);
  CTonweaverDocVST doc(&app);
  if (!doc.LoadProjectBytes(std::vector<uint8_t>(data, data + size), "fuzz")) return;
  CContainer* top = doc.GetTopContainer();
  CContainer* root = doc.GetRootContainer();
  if (!top) std::abort();
  if (root) {
    connect_host_io(*top, *root);
    root->CountAudioPlugs(DR_IN);
    root->CountAudioPlugs(DR_OUT);
    root->FirstMidiInput();
    root->GetTitle();
    root->GetProgramName(0);
  }
  doc.GetUniqueId();
}

void write_seeds(const std::string& folder) {
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(demo::demo_project_bytes());
  for (int32_t version : {115800, 68, 55}) {
    tw_test::ProjectBuilder b(version);
    auto& c = b.container(u"Fx");
    CUG* vca = c.module(u"VCA");
    c.input(vca, u"Signal");
    c.output(vca, u"Output");
    b.embed(u"loop.wav", {'R', 'I', 'F', 'F'});
    seeds.push_back(b.bytes());
  }
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream out(folder + "/seed" + std::to_string(i), std::ios::binary);
    out.write(reinterpret_cast<const char*>(seeds[i].data()),
              static_cast<std::streamsize>(seeds[i].size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    // Module libraries a project carries are written by the first instance only: none here.
    ModuleRegistry::instance().set_loaded();
    if (const char* folder = std::getenv("TW_PLUGIN_PROJECT_FUZZ_SEEDS")) {
      write_seeds(folder);
      std::exit(0);
    }
    return true;
  }();
  (void)ready;
  run(data, size);
  return 0;
}
