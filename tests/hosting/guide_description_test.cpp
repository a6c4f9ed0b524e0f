// The version-3 description of docs/external-modules.md, taken from the guide as it stands,
// written into a project, packed and looked at through the exported entry by the host program:
// its parameter reaches the host as the guide says, 0 to 1 across the range its pin's metadata
// gives (0 to 10 without it).

#include <gtest/gtest.h>

#include <fstream>

#include "platform/files.h"
#include "tests/tools/tool_runner.h"
#include "tools/project_writer/project_builder.h"

using namespace tooltest;

namespace {

// The XML of the guide's `b.describeXml(u"example_gain3", uR"(...)");`.
std::string guide_description() {
  const std::string guide = read_text(TW_SOURCE_DIR "/docs/external-modules.md");
  const size_t call = guide.find("b.describeXml(u\"example_gain3\",");
  const std::string opening = "uR\"(";
  const size_t from = guide.find(opening, call);
  const size_t to = guide.find(")\");", from);
  if (call == std::string::npos || from == std::string::npos || to == std::string::npos) return {};
  return guide.substr(from + opening.size(), to - from - opening.size());
}

TEST(ExternalModulesGuide, AParameterReachesTheHostAcrossTheRangeItsPinGives) {
  const std::string xml = guide_description();
  ASSERT_NE(xml.find("metadata=\"1,0,1,0\""), std::string::npos) << xml;
  struct Case {
    std::string xml;
    const char* atDefault;  // what the host sees at the default, 0.5
    const char* moved;      // and after --param 0=0.8
  };
  std::string unranged = xml;
  unranged.erase(unranged.find(" metadata=\"1,0,1,0\""), 19);
  const Case cases[] = {
      {xml, "display \"0.50\" label \"\" value 0.500000",
       "display \"0.80\" label \"\" value 0.800000"},
      {unranged, "display \"0.50\" label \"\" value 0.050000",
       "display \"8.00\" label \"\" value 0.800000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TempDir dir;
    projectkit::ProjectBuilder b;
    b.header().uniqueId = u"TWgd";
    b.describeXml(u"example_gain3", text::from_utf8(c.xml));
    auto& synth = b.container(u"Synth");
    CUG* gain = synth.module(u"Example Gain 3", u"Gain");
    synth.input(gain, u"In");
    synth.output(gain, u"Out");
    b.write(dir.file("guide.tw1"));
    const std::string plugin = dir.file("guide.so");
    const Outcome packed =
        run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file("guide.tw1"), "-o", plugin}, dir.path());
    ASSERT_EQ(packed.status, 0) << packed;
    const Outcome info = run_program(TW_TWHOST, {plugin, "--info"}, dir.path());
    ASSERT_EQ(info.status, 0) << info;
    EXPECT_NE(info.out.find("parameter 0: name \"Gain\" " + std::string(c.atDefault)),
              std::string::npos)
        << info;
    EXPECT_NE(info.out.find("inputs: 1\n"), std::string::npos) << info;  // an effect
    const Outcome moved =
        run_program(TW_TWHOST, {plugin, "--param", "0=0.8", "--info"}, dir.path());
    ASSERT_EQ(moved.status, 0) << moved;
    EXPECT_NE(moved.out.find("parameter 0: name \"Gain\" " + std::string(c.moved)),
              std::string::npos)
        << moved;
  }
}

}  // namespace
