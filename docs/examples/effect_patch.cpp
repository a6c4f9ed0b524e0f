// Writes a project whose patch is an effect: the host's first input through "Example Gain 3"
// (example_gain3.cpp) to the host's output, the gain a parameter the host sees, 0 to 1 (at 0.5
// to start with). The project describes the module and carries its library:
//
//   effect_patch <path of example_gain3.twm> <out.tw1>
//
// (a library named without a slash is the file in the current folder).

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "tools/project_writer/project_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: effect_patch <example_gain3.twm> <out.tw1>\n");
    return 2;
  }
  const std::string path = argv[1];
  try {
    projectkit::ProjectBuilder b;
    // The module's pins and parameter, under the library's file name without ".twm".
    b.describeXml(u"example_gain3",
                  uR"(<Plugin id="Example Gain 3" name="Example Gain 3" category="Examples">
  <Parameters><Parameter id="0" name="Gain" datatype="float" default="0.5"/></Parameters>
  <Audio>
    <Pin id="0" name="In" datatype="float" rate="audio"/>
    <Pin id="1" name="Gain" datatype="float" parameterId="0" metadata="1,0,1,0"/>
    <Pin id="2" name="Out" datatype="float" rate="audio" direction="out"/>
  </Audio>
</Plugin>)");
    b.header().uniqueId = u"ExG3";  // the plug-in's unique id; header().flags 0: an effect

    b.embed(u"example_gain3.twm", files::read_file(path));  // the project carries the library
    auto& synth = b.container(u"Example Gain Effect");      // the plug-in's name
    CUG* gain = synth.module(u"Example Gain 3", u"Gain");
    synth.input(gain, u"In");    // from the host's first input
    synth.output(gain, u"Out");  // to the host's first output
    b.write(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "effect_patch: %s\n", e.what());
    return 1;
  }
  return 0;
}
