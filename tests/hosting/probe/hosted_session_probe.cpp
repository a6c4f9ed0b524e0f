// What a user sets in a VST 2.x plug-in hosted in a "VST Plugin" module survives the host's
// session, in this process of its own: in a running document the user moves one parameter on
// the module's panel (its value field, as the editor or the parameter table sets it) and assigns
// a MIDI controller to it; the host saves the state (the container's chunk, bank or program); a
// fresh copy of the document, as a host opens its saved session, gets that chunk; both render
// the same input (noise for an effect, a note for a synth), and so does a third fresh copy that
// gets nothing.
//
// The plug-in is copied into the plug-in data folder (under HOME) and listed in the registry's
// path list, as a project carrying it leaves it.
//
// Prints "parameter <index> <name>", "default chunk <bytes>", "saved chunk <bytes> differs
// <yes|no>", "restored <value> set <value>", "assignment 0x<id>", "rms set <level> restored
// <level> default <level>", "difference <largest sample difference>", then "ok"; on a failed
// step names it on stderr and exits with 1 (2 for bad use or a plug-in that does not load).
//
//   tw_hosted_session_probe <plugin.so> <parameter name> <value> bank|program

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/module_registry.h"
#include "core/plug_types.h"
#include "core/plugin_folders.h"
#include "hosting/ctl_vst_plugin.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kBlock = 256;
constexpr int32_t kController = 0x02000007;  // controller 7

CString text_field(IGuiHostParameter* p, int32_t field) {
  std::vector<uint8_t> bytes;
  p->getField(field, 0, &bytes);
  CString text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

int32_t int_field(IGuiHostParameter* p, int32_t field) {
  std::vector<uint8_t> bytes;
  p->getField(field, 0, &bytes);
  int32_t v = -1;
  if (bytes.size() == 4) std::memcpy(&v, bytes.data(), 4);
  return v;
}

// The parameter named `name` among those the module lists for its panel; its handle in `index`.
IGuiHostParameter* find_parameter(Ctl_VST_Plugin& module, const std::string& name, int32_t& index) {
  IGuiHostParameter* found = nullptr;
  IGuiHostParameterIterator* it = nullptr;
  module.createParameterIterator(module.getHandle(), &it);
  bool done = false;
  for (it->first(); it->isDone(&done), !done; it->next()) {
    IGuiHostParameter* p = nullptr;
    it->current(&p);
    int32_t handle = -1;
    if (p) p->getHandle(&handle);
    if (!p || handle >= VstHostParameter::kFirstHandle) continue;
    if (!found && text::to_utf8(text_field(p, FT_LONG_NAME)) == name) {
      found = p;
      index = handle;
    }
  }
  it->release();
  return found;
}

Ctl_VST_Plugin* hosted(tw_test::TestAudioApp& app) {
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(app.module(u"Hosted"));
  return module && module->Plugin().isLoaded() ? module : nullptr;
}

std::vector<uint8_t> chunk_of(tw_test::TestAudioApp& app, bool program) {
  const uint8_t* data = nullptr;
  const int32_t n = app.root().GetChunk(&data, program);
  return std::vector<uint8_t>(data, data + n);
}

// One second from a fresh start: noise into every input, or a note for a synth. The first
// output.
std::vector<float> render(tw_test::TestAudioApp& app, int32_t inputs) {
  app.resume();
  if (inputs == 0) app.queueMidi(0, {0x90, 69, 100});
  std::vector<float> out;
  uint32_t x = 12345;
  for (int32_t frames = 0; frames < 44100; frames += kBlock) {
    app.input.assign(static_cast<size_t>(inputs), std::vector<float>(kBlock));
    for (int32_t i = 0; i < kBlock; ++i) {
      x = x * 1664525u + 1013904223u;
      const float v = static_cast<float>(x >> 8) / 16777216.0f - 0.5f;
      for (auto& channel : app.input) channel[static_cast<size_t>(i)] = v;
    }
    app.process(kBlock);
    out.insert(out.end(), app.output(0).begin(), app.output(0).begin() + kBlock);
  }
  app.stop();
  return out;
}

double rms(const std::vector<float>& x) {
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

int fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[4], "bank") != 0 && std::strcmp(argv[4], "program") != 0)) {
    std::fprintf(stderr,
                 "usage: tw_hosted_session_probe <plugin.so> <parameter name> <value> "
                 "bank|program\n");
    return 2;
  }
  const fs::path library = argv[1];
  const std::string name = library.filename().string();
  const float value = std::strtof(argv[3], nullptr);
  const bool program = std::strcmp(argv[4], "program") == 0;
  fs::create_directories(plugin_data_folder());
  fs::copy_file(library, plugin_data_folder() + name, fs::copy_options::overwrite_existing);
  ModuleRegistry::instance().scan_module_file(u"", text::from_utf8(name),
                                              text::from_utf8(plugin_data_folder() + name));

  // The plug-in wired to the host: a synth takes the host's MIDI, an effect its audio.
  tw_test::ProjectBuilder b;
  auto& c = b.container(u"Peer");
  Ctl_VST_Plugin* built = c.vstPlugin(plugin_data_folder() + name, u"Hosted");
  if (!built || !built->Plugin().isLoaded()) {
    std::fprintf(stderr, "cannot load %s as a \"VST Plugin\" module\n", argv[1]);
    return 2;
  }
  const int32_t inputs = built->Plugin().getNumInputs();
  b.header().flags = inputs == 0 ? 1 : 0;
  if (inputs == 0) c.input(built, u"MIDI In");
  for (int32_t i = 1; i <= inputs; ++i) c.input(built, text::wformat("Signal in#%d", i));
  for (int32_t i = 1; i <= built->Plugin().getNumOutputs(); ++i)
    c.output(built, text::wformat("Signal Out#%d", i));
  const std::vector<uint8_t> project = b.bytes();

  tw_test::TestAudioApp set(project, 44100.0, kBlock);
  tw_test::TestAudioApp restored(project, 44100.0, kBlock);
  tw_test::TestAudioApp untouched(project, 44100.0, kBlock);
  Ctl_VST_Plugin* module = hosted(set);
  if (!module || !hosted(restored) || !hosted(untouched)) {
    std::fprintf(stderr, "the project's \"VST Plugin\" module has no plug-in\n");
    return 2;
  }
  const std::vector<uint8_t> defaults = chunk_of(set, program);
  std::printf("default chunk %zu\n", defaults.size());

  // The user moves the parameter and assigns controller 7 to it.
  int32_t index = -1;
  IGuiHostParameter* parameter = find_parameter(*module, argv[2], index);
  if (!parameter) return fail("no parameter of that name");
  std::printf("parameter %d %s\n", index, argv[2]);
  parameter->setField(FT_NORMALIZED, 0, &value, 4);
  parameter->setField(FT_AUTOMATION, 0, &kController, 4);
  const float setValue = module->Plugin().parameter(index);

  // The host saves its session; the fresh copy opens it.
  const std::vector<uint8_t> saved = chunk_of(set, program);
  std::printf("saved chunk %zu differs %s\n", saved.size(), saved != defaults ? "yes" : "no");
  restored.root().SetChunk(saved.data(), static_cast<int32_t>(saved.size()), program);
  Ctl_VST_Plugin* again = hosted(restored);
  std::printf("restored %.6f set %.6f\n", static_cast<double>(again->Plugin().parameter(index)),
              static_cast<double>(setValue));
  IGuiHostParameter* p = nullptr;
  again->getParameter(index, &p);
  std::printf("assignment 0x%08X\n", static_cast<unsigned>(p ? int_field(p, FT_AUTOMATION) : -1));

  const std::vector<float> a = render(set, inputs);
  const std::vector<float> r = render(restored, inputs);
  const std::vector<float> d = render(untouched, inputs);
  std::printf("rms set %.6f restored %.6f default %.6f\n", rms(a), rms(r), rms(d));
  double difference = 0;
  for (size_t i = 0; i < std::min(a.size(), r.size()); ++i)
    difference = std::max(difference, std::fabs(static_cast<double>(a[i]) - r[i]));
  std::printf("difference %.9f\n", difference);
  std::printf("ok\n");
  return 0;
}
