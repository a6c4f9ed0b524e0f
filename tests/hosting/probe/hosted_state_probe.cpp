// Drives one VST 2.x plug-in through a "VST Plugin" module, in this process of its own: a program
// switch, a program (fxp) and a bank (fxb) file saved then loaded into a fresh module, and the
// module's archived state written then read into a fresh module. The plug-in is copied into the
// plug-in data folder (under HOME) and listed in the registry's path list, as a project carrying
// it leaves it, so that reading the state finds it by its file name.
//
// Prints one line per fact ("programs 128", "switch 1 <name>", ...), then "ok"; on a mismatch
// names it on stderr and exits with 1 (2 for bad use or a plug-in that does not load).
//
//   tw_hosted_state_probe <plugin.so> <work folder>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/document_version.h"
#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "hosting/ctl_vst_plugin.h"
#include "platform/archive.h"
#include "platform/byte_file.h"

namespace {

namespace fs = std::filesystem;

int failures = 0;

void fail(const std::string& what) {
  std::fprintf(stderr, "mismatch: %s\n", what.c_str());
  ++failures;
}

std::unique_ptr<Ctl_VST_Plugin> fresh_module() {
  CDocOb* ob = ModuleRegistry::instance().create_doc_ob(u"VST Plugin");
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(ob);
  if (!module) delete ob;
  return std::unique_ptr<Ctl_VST_Plugin>(module);
}

std::unique_ptr<Ctl_VST_Plugin> loaded_module(const CString& file) {
  auto module = fresh_module();
  if (!module) return module;
  module->SetDllPath(file);
  module->Setup(false);
  if (!module->Plugin().isLoaded()) module.reset();
  return module;
}

std::vector<float> values(Ctl_VST_Plugin& module) {
  std::vector<float> v;
  VstHostedPlugin& p = module.Plugin();
  for (int32_t i = 0; i < p.getParameterCount(); ++i) v.push_back(p.parameter(i));
  return v;
}

// Compares the current program and every parameter of `module` with what was kept.
void expect_same(const char* step, Ctl_VST_Plugin& module, int32_t program,
                 const std::vector<float>& kept) {
  if (module.GetCurrentProgram() != program)
    fail(std::string(step) + ": program " + std::to_string(module.GetCurrentProgram()) +
         ", expected " + std::to_string(program));
  const std::vector<float> now = values(module);
  if (now.size() != kept.size()) {
    fail(std::string(step) + ": parameter count differs");
    return;
  }
  int differ = 0;
  for (size_t i = 0; i < now.size(); ++i) {
    if (std::fabs(now[i] - kept[i]) <= 1e-4f) continue;
    if (++differ <= 4)
      fail(std::string(step) + ": parameter " + std::to_string(i) + " is " +
           std::to_string(now[i]) + ", expected " + std::to_string(kept[i]));
  }
  std::printf("%s restored %d of %zu\n", step, static_cast<int>(now.size()) - differ, now.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tw_hosted_state_probe <plugin.so> <work folder>\n");
    return 2;
  }
  const fs::path library = argv[1];
  const fs::path work = argv[2];
  const std::string name = library.filename().string();
  fs::create_directories(plugin_data_folder());
  fs::copy_file(library, plugin_data_folder() + name, fs::copy_options::overwrite_existing);
  ModuleRegistry::instance().scan_module_file(u"", text::from_utf8(name),
                                              text::from_utf8(plugin_data_folder() + name));
  const CString file = text::from_utf8(name);

  auto a = loaded_module(file);
  if (!a) {
    std::fprintf(stderr, "cannot load %s as a \"VST Plugin\" module\n", argv[1]);
    return 2;
  }
  VstHostedPlugin& p = a->Plugin();
  const int32_t programs = a->GetProgramCount();
  const int32_t parameters = p.getParameterCount();
  std::printf("plugin %s\nprograms %d\nparameters %d\nchunks %d\n",
              text::to_utf8(p.getEffectName()).c_str(), programs, parameters,
              a->UsesChunks() ? 1 : 0);

  // A program switch: the plug-in reports the new program; say whether its name or values moved.
  if (programs > 1) {
    const CString before = a->GetCurrentProgramName();
    const std::vector<float> first = values(*a);
    a->SetCurrentProgram(1);
    if (a->GetCurrentProgram() != 1)
      fail("switch: program " + std::to_string(a->GetCurrentProgram()) + " after choosing 1");
    std::printf("switch %d %s -> %s, name %s, values %s\n", a->GetCurrentProgram(),
                text::to_utf8(before).c_str(), text::to_utf8(a->GetCurrentProgramName()).c_str(),
                before != a->GetCurrentProgramName() ? "changed" : "same",
                values(*a) != first ? "changed" : "same");
  }

  // Change the first parameters away from where they are, as a user would.
  for (int32_t i = 0; i < std::min(parameters, 8); ++i) {
    const float v = p.parameter(i);
    p.setParameter(i, v < 0.5f ? v + 0.3f : v - 0.3f);
  }
  const int32_t program = a->GetCurrentProgram();
  const std::vector<float> changed = values(*a);

  // Program and bank files (chunks or parameter form, as the module's own commands choose),
  // each loaded into a fresh module.
  for (const bool programOnly : {true, false}) {
    const std::string path = (work / (programOnly ? "probe.fxp" : "probe.fxb")).string();
    if (!a->SavePatchFile(programOnly, text::from_utf8(path))) {
      fail(std::string("saving ") + path);
      continue;
    }
    std::printf("%s %ju bytes\n", programOnly ? "fxp" : "fxb",
                static_cast<uintmax_t>(fs::file_size(path)));
    auto b = loaded_module(file);
    if (!b) return 2;
    b->SetCurrentProgram(program);
    if (!b->LoadPatchFile(programOnly, text::from_utf8(path))) fail(std::string("loading ") + path);
    expect_same(programOnly ? "fxp" : "fxb", *b, program, changed);
  }

  // The archived state, read into a fresh module that finds the plug-in by its file name.
  MemoryFile stored;
  {
    CArchive ar(stored, CArchive::store);
    a->WriteState(ar, kNewestDocumentVersion);
  }
  std::printf("state %ju bytes\n", static_cast<uintmax_t>(stored.GetLength()));
  // Writing leaves the plug-in as it was.
  expect_same("written", *a, program, changed);
  auto c = fresh_module();
  {
    MemoryFile back(stored.Detach());
    CArchive ar(back, CArchive::load);
    c->ReadState(ar, kNewestDocumentVersion);
  }
  if (!c->Plugin().isLoaded()) {
    fail("state: the plug-in was not found again by its file name");
  } else {
    expect_same("state", *c, program, changed);
    if (programs > 1 && c->GetProgramName(program) != a->GetProgramName(program))
      fail("state: program name " + text::to_utf8(c->GetProgramName(program)));
  }
  if (failures) return 1;
  std::printf("ok\n");
  return 0;
}
