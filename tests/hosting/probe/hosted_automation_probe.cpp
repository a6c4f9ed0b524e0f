// Assigns a MIDI controller to one parameter of a VST 2.x plug-in hosted in a "VST Plugin"
// module, as a user does on the panel: the parameter's "Edit..." menu entry opens "Assign
// Controller", where the user picks "CC" and the controller and presses OK. Then, in the running
// document (in this process of its own), a note plays while the host sends that controller at
// three values; the parameter's value and the sound's level are measured at each.
//
// The plug-in is copied into the plug-in data folder (under HOME) and listed in the registry's
// path list, as a project carrying it leaves it.
//
// Prints "parameter <index> <name>", "assigned <id in hex>", then per value
// "cc <value> parameter <plug-in value> rms <level> heard <value the panel heard>", then "ok"; on
// a failed step names it on stderr and exits with 1 (2 for bad use or a plug-in that does not
// load). With --list it prints the parameters' names, one a line.
//
//   tw_hosted_automation_probe <plugin.so> <parameter name> <controller number>
//   tw_hosted_automation_probe <plugin.so> --list

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/module_registry.h"
#include "core/plug_types.h"
#include "core/plugin_folders.h"
#include "gui_modules/dlg_assign_controller.h"
#include "hosting/ctl_vst_plugin.h"
#include "platform/ui/list_box.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

namespace fs = std::filesystem;

CString text_field(IGuiHostParameter* p, int32_t field) {
  std::vector<uint8_t> bytes;
  p->getField(field, 0, &bytes);
  CString text(bytes.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * 2);
  return text;
}

// What the panel hears of one parameter's value.
class ValueListener : public IPluginGui {
 public:
  explicit ValueListener(int32_t handle) : handle_(handle) {}
  void onParameterUpdate(int32_t handle, int32_t field, int32_t, const void* data,
                         int32_t size) override {
    if (handle != handle_ || field != FT_NORMALIZED || size != 4) return;
    std::memcpy(&value, data, 4);
    ++count;
  }
  float value = -1.0f;
  int count = 0;

 private:
  int32_t handle_;
};

double rms(const std::vector<float>& x, size_t from) {
  double sum = 0;
  for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

int fail(const char* what) {
  std::fprintf(stderr, "failed: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool list = argc == 3 && std::strcmp(argv[2], "--list") == 0;
  if (argc != 4 && !list) {
    std::fprintf(stderr,
                 "usage: tw_hosted_automation_probe <plugin.so> <parameter name> <controller>\n"
                 "       tw_hosted_automation_probe <plugin.so> --list\n");
    return 2;
  }
  const fs::path library = argv[1];
  const std::string name = library.filename().string();
  fs::create_directories(plugin_data_folder());
  fs::copy_file(library, plugin_data_folder() + name, fs::copy_options::overwrite_existing);
  ModuleRegistry::instance().scan_module_file(u"", text::from_utf8(name),
                                              text::from_utf8(plugin_data_folder() + name));

  // A synth whose voice is the plug-in, every output to the host, "MIDI Automation" on.
  tw_test::ProjectBuilder b;
  b.header().flags = 1;
  auto& synth = b.container(u"Synth");
  Ctl_VST_Plugin* built = synth.vstPlugin(plugin_data_folder() + name, u"Hosted");
  if (!built || !built->Plugin().isLoaded()) {
    std::fprintf(stderr, "cannot load %s as a \"VST Plugin\" module\n", argv[1]);
    return 2;
  }
  synth.input(built, u"MIDI In");
  const int32_t outputs = built->Plugin().getNumOutputs();
  for (int32_t i = 1; i <= outputs; ++i) synth.output(built, text::wformat("Signal Out#%d", i));
  synth.set(built, u"MIDI Automation", u"1");
  tw_test::TestAudioApp app(b.bytes(), 44100.0, 256);
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(app.module(u"Hosted"));
  if (!module || !module->Plugin().isLoaded()) {
    std::fprintf(stderr, "the project's \"VST Plugin\" module has no plug-in\n");
    return 2;
  }

  // The parameter, found by its name among what the module's parameter host lists.
  IGuiHostParameter* parameter = nullptr;
  int32_t index = -1;
  IGuiHostParameterIterator* it = nullptr;
  module->createParameterIterator(module->getHandle(), &it);
  bool done = false;
  for (it->first(); it->isDone(&done), !done; it->next()) {
    IGuiHostParameter* p = nullptr;
    it->current(&p);
    int32_t handle = -1;
    if (p) p->getHandle(&handle);
    if (!p || handle >= VstHostParameter::kFirstHandle) continue;
    const std::string pname = text::to_utf8(text_field(p, FT_LONG_NAME));
    if (list) std::printf("%d %s\n", handle, pname.c_str());
    if (!list && pname == argv[2]) {
      parameter = p;
      index = handle;
    }
  }
  it->release();
  if (list) return 0;
  if (!parameter) return fail("no parameter of that name");
  std::printf("parameter %d %s\n", index, argv[2]);

  // "Edit..." of the parameter's menu, over the panel: "CC", the controller, OK.
  use_test_fonts();
  PanelTestBench bench({0, 0, 480, 360});
  app.setDialogOwner(&bench.window());
  const int32_t edit = parameter_vst::kMenuEdit;
  parameter->setField(FT_MENU_SELECTION, 0, &edit, 4);
  dlg_assign_controller* dialog = nullptr;
  for (ui::Dialog* d : ui::Dialog::openDialogs(bench.display()))
    if (auto* a = dynamic_cast<dlg_assign_controller*>(d)) dialog = a;
  if (!dialog) return fail("\"Edit...\" opened no \"Assign Controller\"");
  const int32_t controller = std::atoi(argv[3]);
  ui::ListBox* types = dialog->listBox(dlg_assign_controller::kTypeList);
  bench.screen().click(*types, types->itemCentre(1));  // "CC"
  ui::ListBox* controllers = dialog->listBox(dlg_assign_controller::kControllerList);
  bench.screen().click(*controllers, controllers->itemCentre(controller));
  bench.key(ui::VK_RETURN, u'\r');
  for (ui::Dialog* d : ui::Dialog::openDialogs(bench.display()))
    if (dynamic_cast<dlg_assign_controller*>(d)) return fail("the dialog stayed open after OK");
  std::vector<uint8_t> id;
  parameter->getField(FT_AUTOMATION, 0, &id);
  int32_t assigned = -1;
  if (id.size() == 4) std::memcpy(&assigned, id.data(), 4);
  std::printf("assigned 0x%08X\n", static_cast<unsigned>(assigned));

  // A running render: a note, and the controller at three values, each held a quarter second.
  ValueListener listener(index);
  module->addClient(&listener);
  app.resume();
  app.queueMidi(0, {0x90, 69, 100});
  app.run(4096);
  for (int32_t value : {127, 0, 64}) {
    app.queueMidi(0, {0xB0, static_cast<uint8_t>(controller), static_cast<uint8_t>(value)});
    std::vector<float> out;
    for (int32_t frames = 0; frames < 22050; frames += 256) {
      app.process(256);
      out.insert(out.end(), app.output(0).begin(), app.output(0).begin() + 256);
    }
    app.idle();
    std::printf("cc %d parameter %.6f rms %.6f heard %.6f\n", value,
                static_cast<double>(module->Plugin().parameter(index)), rms(out, out.size() / 2),
                static_cast<double>(listener.value));
  }
  module->removeClient(&listener);
  app.stop();
  std::printf("ok\n");
  return 0;
}
