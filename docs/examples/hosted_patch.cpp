// Writes a project whose patch hosts a VST 2.x plug-in of yours, sends every output it has to the
// host, lets controllers assigned to its parameters move them, and shows the plug-in's own
// editor on the panel at the editor's size:
//
//   hosted_patch <path of the plug-in's .so> <out.tw1>
//
// The editor's size is asked only with an X display (DISPLAY set): some plug-ins end the
// process when there is none. Without one the panel keeps 400 by 300 pixels for it.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

    auto& synth = b.container(u"Example Hosted Synth");
    // The writer loads the plug-in (its channels give the module's signal pins) and the project
    // carries its library.
    Ctl_VST_Plugin* hosted = synth.vstPlugin(argv[1], u"Hosted");
    VstHostedPlugin& plugin = hosted->Plugin();
    // The host's MIDI: notes, and the controllers of the assignments below.
    synth.input(hosted, u"MIDI In");
    // One "Signal Out" per output of the plug-in, each to an output of the host: one for a mono
    // plug-in, two for a stereo one. The n-th pin of a name is "<name>#n".
    for (int32_t n = 1; n <= plugin.getNumOutputs(); ++n)
      synth.output(hosted, text::from_utf8("Signal Out#" + std::to_string(n)));
    // A controller assigned to one of its parameters in the panel ("Assign Controller") moves
    // that parameter only while "MIDI In" is connected and "MIDI Automation" is 1.
    synth.set(hosted, u"MIDI Automation", u"1");

    // Its editor (or, without one, the table of its parameters) on the panel, at this place.
    int32_t width = 400, height = 300;
    const char* display = std::getenv("DISPLAY");
    if (plugin.hasEditor() && display && *display) {
      int32_t left = 0, top = 0, right = 0, bottom = 0;
      plugin.getEditorRect(left, top, right, bottom);
      width = std::max(right - left, 20);
      height = std::max(bottom - top, 20);
    } else if (plugin.hasEditor()) {
      std::fprintf(stderr, "hosted_patch: no X display to ask the editor's size; it gets %d x %d\n",
                   width, height);
    }
    synth.set(hosted, u"Controls On Panel", u"1");
    constexpr int32_t kMargin = 10;
    hosted->SetPlacement(kPanelView, {kMargin, kMargin, kMargin + width, kMargin + height});
    // The plug-in's editor is the panel: large enough for the hosted editor and the margins.
    b.header().panelWidth = width + 2 * kMargin;
    b.header().panelHeight = height + 2 * kMargin;
    b.write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hosted_patch: %s\n", e.what());
    return 1;
  }
  return 0;
}
