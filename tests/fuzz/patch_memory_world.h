#pragma once
// The document the patch-memory fuzz targets load into (chunks, program and bank files): built
// once per process, put back to its start after every input, so that an input's result does
// not depend on the inputs before it and stored values do not pile up.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/container.h"
#include "core/module_registry.h"
#include "hosting/ctl_vst_plugin.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/fuzz/stored_ranges.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace patch_fuzz {

enum WorldKind { kStopped = 0, kRunning = 1, kSelector = 2 };

inline std::vector<uint8_t> project(bool programSelector) {
  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(tw_test::kParamModuleId, u"A");
  CUG* c = synth.module(tw_test::kParamModuleId, u"B");
  synth.connect(a, u"Output", c, u"Input");
  synth.output(c, u"Output");
  if (programSelector) synth.module(u"TW Patch Automator", u"Programs");
  return b.bytes();
}

inline std::vector<uint8_t> save(CContainer& c, bool program) {
  const uint8_t* data = nullptr;
  const int32_t n = c.GetChunk(&data, program);
  return std::vector<uint8_t>(data, data + n);
}

// A document with parameters of every kind the chunk formats know (legacy ids, a legacy text
// value, an enumeration); running or not, with the program selector module or without; with
// `hosted`, also two "VST Plugin" modules hosting the test plug-ins (one keeping parameter
// values, one whose programs are chunks), whose state the chunk's module section carries.
struct World {
  explicit World(WorldKind kind, bool hosted = false) : app(project(kind == kSelector)) {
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
    if (hosted) addHosted();
    if (kind != kStopped) app.resume();
    bank = save(app.root(), false);
    program = save(app.root(), true);
    for (int32_t n = 0; n < kParameterPrograms; ++n)
      names.push_back(app.patchManager().GetProgramName(n));
  }

  void addHosted() {
#ifdef TW_VST_PLUGINS_DIR
    for (const char* name : {"fake_hosted", "fake_hosted_level_chunks"}) {
      CDocOb* ob = ModuleRegistry::instance().create_doc_ob(u"VST Plugin");
      auto* module = dynamic_cast<Ctl_VST_Plugin*>(ob);
      if (!module || !module->LoadPluginFile(std::string(TW_VST_PLUGINS_DIR) + "/" + name + ".so"))
        std::abort();  // the world is not what the target claims to test
      app.root().AddChild(module);
      module->Setup(false);
    }
#else
    std::abort();
#endif
  }

  // After a load: every stored value lies within its parameter's range, whatever was loaded
  // must save (the current program, whose values every load sets: a bank saved whole would cost
  // what its 128 programs cost, for the same code), and reach the audio side when it runs.
  void check() {
    for (PatchParameter_base* p : app.patchManager().parameters())
      if (p->isPersistent() && !p->isAudioOutput()) check_stored_range(*p);
    save(app.root(), true);
    if (app.running()) run();
  }

  // Back to the start: the program, the memory a load could change, the records kept. A bank
  // can have changed every program, anything else the current one.
  void reset(bool bank) {
    CPatchManager& pm = app.patchManager();
    if (pm.GetProgram() != 0) pm.SetProgram(0);
    if (bank) {
      // Reloading the saved bank would cost as much as the input: the defaults and the names
      // are put back directly (a document that runs takes no banks).
      for (PatchParameter_base* p : pm.parameters())
        if (p->isPersistent()) p->allocateStorage(true, -1);
      // The names a load set (a program without one reads its default).
      for (const auto& [number, name] : std::map<int32_t, CString>(pm.programNames())) {
        if (number < 0 || number >= kParameterPrograms) continue;
        if (name != names[static_cast<size_t>(number)])
          pm.SetProgramName(names[static_cast<size_t>(number)], number);
      }
    }
    // The saved program again (the values a bank's reset does not reach: the hosted plug-ins'
    // state); its values reach the audio side too.
    if (save(app.root(), true) != program) {
      app.root().SetChunk(program.data(), static_cast<int32_t>(program.size()), true);
      if (app.running()) run();
    }
    app.delivered.clear();
    app.automated.clear();
    app.hostMidi.clear();
  }

  // The queue to the audio side is serviced about every 10 ms of audio.
  void run() {
    for (int i = 0; i < 8; ++i) app.process(64);
    app.idle();
  }

  tw_test::TestAudioApp app;
  std::vector<uint8_t> bank;
  std::vector<uint8_t> program;
  std::vector<CString> names;
};

}  // namespace patch_fuzz
