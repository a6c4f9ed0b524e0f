// Writes a project whose patch hosts a VST 2.x plug-in of yours, shows the plug-in's own editor
// on the panel and sends its first two outputs to the host:
//
//   hosted_patch <path of the plug-in's .so> <out.tw1>

#include <cstdio>
#include <string>

#include "hosting/ctl_vst_plugin.h"
#include "tools/project_writer/project_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hosted_patch <plugin.so> <out.tw1>\n");
    return 2;
  }
  try {
    projectkit::ProjectBuilder b;
    b.header().uniqueId = u"ExHo";
    b.header().flags = 1;  // a synthesizer: the host sends it notes
    b.header().panelWidth = 420;
    b.header().panelHeight = 320;

    auto& synth = b.container(u"Example Hosted Synth");
    // The writer loads the plug-in (its channels give the module's signal pins) and the project
    // carries its library.
    Ctl_VST_Plugin* hosted = synth.vstPlugin(argv[1], u"Hosted");
    synth.input(hosted, u"MIDI In");
    // The signal pins repeat once per channel: the n-th of a name is "<name>#n".
    synth.output(hosted, u"Signal Out#1");
    synth.output(hosted, u"Signal Out#2");
    // Its editor (or, without one, the table of its parameters) on the panel, at this place.
    synth.set(hosted, u"Controls On Panel", u"1");
    hosted->SetPlacement(kPanelView, {10, 10, 410, 310});
    b.write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hosted_patch: %s\n", e.what());
    return 1;
  }
  return 0;
}
