// Writes a project whose patch plays a 440 Hz sine through "Example Gain" (example_gain.cpp) at
// half its level, and carries the module library:
//
//   module_patch <path of example_gain.twm> <out.tw1>
//
// (a library named without a slash is the file in the current folder).

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "tools/project_writer/project_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: module_patch <example_gain.twm> <out.tw1>\n");
    return 2;
  }
  const std::string library = argv[1];
  try {
    // The writer knows a type of interface version 1 or 2 once its library is registered: the
    // registry loads it and reads its modules' ids, names and pins. A library that cannot be
    // loaded throws, naming the file and the loader's reason. (A version-3 module is described
    // by the project itself instead: ProjectBuilder::describeXml.)
    projectkit::register_module_library(library);

    projectkit::ProjectBuilder b;
    b.header().uniqueId = u"ExGn";  // the plug-in's unique id
    // The project carries the library under this file name; the plug-in writes it into its data
    // folder when it loads and registers it from there.
    b.embed(u"example_gain.twm", files::read_file(library));

    auto& synth = b.container(u"Example Gain Synth");  // the plug-in's name
    CUG* tone = synth.module(u"Oscillator", u"Tone");
    CUG* gain = synth.module(u"Example Gain", u"Gain");
    synth.connect(tone, u"Audio Out", gain, u"In");
    synth.set(gain, u"Gain", u"0.5");
    synth.output(gain, u"Out");  // to the host's first output
    b.write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "module_patch: %s\n", e.what());
    return 1;
  }
  return 0;
}
