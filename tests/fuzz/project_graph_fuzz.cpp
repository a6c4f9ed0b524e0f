// Loads arbitrary bytes as a whole project, builds its audio graph the way the plug-in does on
// resume, runs a few blocks with a note and a host parameter change, then stops. Only the load's
// and the build's errors may come out; nothing may crash, leak or hang.
//
// Seed inputs: TW_PROJECT_GRAPH_FUZZ_SEEDS=<folder> fuzz_project_graph writes them there and
// exits.

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/module_info.h"
#include "patch/audio_graph.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

void run(const uint8_t* data, size_t size) {
  static user_message::Capture quiet;
  quiet.clear();
  try {
    tw_test::TestAudioApp app(std::vector<uint8_t>(data, data + size));
    app.resume();
    app.queueMidi(0, {0x90, 60, 100});
    app.queueMidi(1, {0xB0, 7, 64});
    if (app.hostParameters().count() > 0)
      app.hostParameters().setParameter(0, 0.5f, true, app.master());
    app.run(512);
    app.idle();
    app.stop();
  } catch (const CArchiveException&) {
  } catch (const ModuleUnavailableError&) {
  } catch (const AudioGraphError&) {
  } catch (const std::runtime_error&) {  // a newer version, a skin part, no host-facing container
  }
}

void write_seeds(const std::string& folder) {
  tw_test::ensure_param_test_module();
  std::vector<std::vector<uint8_t>> seeds;
  {
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* keys = synth.module(u"Midi to CV", u"Keys");
    synth.input(keys, u"MIDI In");
    CUG* osc = synth.module(u"Oscillator", u"Osc");
    CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
    CUG* mix = synth.module(u"Voice Combiner", u"Mix");
    synth.connect(keys, u"Pitch", osc, u"Pitch");
    synth.connect(osc, u"Audio Out", gain, u"Input");
    synth.connect(gain, u"Output", mix, u"In");
    synth.output(mix, u"Out");
    auto& inner = synth.container(u"Inner");
    CUG* g2 = inner.module(tw_test::kParamModuleId, u"G2");
    inner.output(g2, u"Output");
    seeds.push_back(b.bytes());
  }
  {
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
    synth.output(gain, u"Output");
    CUG* a = synth.module(u"TW Patch Automator", u"Automator");
    synth.input(a, u"MIDI In");
    synth.output(a, u"MIDI Out");
    auto& own = synth.container(u"Own");
    own.module(u"MIDI Automator", u"Automation");
    own.module(tw_test::kParamModuleId, u"Y");
    seeds.push_back(b.bytes());
  }
  {
    // A drawn envelope into a loop closed through "Feedback Delay".
    tw_test::ProjectBuilder b;
    auto& synth = b.container(u"Synth");
    CUG* env = synth.module(u"Multistage Env", u"Env");
    CUG* pass = synth.module(u"Delay", u"Pass");
    synth.set(pass, u"Delay Time (secs)", u"0");
    synth.connect(env, u"Signal Out", pass, u"Signal In");
    CUG* loop = synth.module(u"Feedback Delay", u"Loop");
    synth.connect(pass, u"Signal Out", loop, u"Audio In");
    synth.connect(loop, u"Audio Out", pass, u"Signal In");
    synth.output(pass, u"Signal Out");
    synth.output(loop, u"Delay Time Out");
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
  if (const char* folder = std::getenv("TW_PROJECT_GRAPH_FUZZ_SEEDS")) {
    write_seeds(folder);
    std::exit(0);
  }
  tw_test::ensure_param_test_module();
  run(data, size);
  return 0;
}
