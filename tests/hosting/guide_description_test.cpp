// The version-3 description of docs/external-modules.md, taken from the guide as it stands,
// written into a project, packed and looked at through the exported entry by the host program:
// its parameter reaches the host as the guide says, 0 to 1 across the range its pin's metadata
// gives (0 to 10 without it), whether or not the pin says private="true"; made private on its
// Parameter element, it is left out of the host's list and kept in the chunk.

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

// `xml` with `attribute` added to the element that begins with `element`.
std::string with_attribute(std::string xml, const std::string& element,
                           const std::string& attribute) {
  const size_t at = xml.find(element);
  if (at == std::string::npos) return {};
  xml.insert(xml.find("/>", at), " " + attribute);
  return xml;
}

// Writes an effect with the module `xml` describes into `dir` and packs it; the plug-in's path.
std::string pack(const TempDir& dir, const std::string& xml, const std::string& name) {
  projectkit::ProjectBuilder b;
  b.header().uniqueId = u"TWgd";
  b.describeXml(u"example_gain3", text::from_utf8(xml));
  auto& synth = b.container(u"Synth");
  CUG* gain = synth.module(u"Example Gain 3", u"Gain");
  synth.input(gain, u"In");
  synth.output(gain, u"Out");
  b.write(dir.file(name + ".tw1"));
  const std::string plugin = dir.file(name + ".so");
  const Outcome packed =
      run_program(TW_TWPACK, {TW_PLUGIN_BARE, dir.file(name + ".tw1"), "-o", plugin}, dir.path());
  EXPECT_EQ(packed.status, 0) << packed;
  return plugin;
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
  // private="true" on the pin changes nothing: a pin bound to a parameter is private anyway.
  const std::string privatePin = with_attribute(xml, "<Pin id=\"1\"", "private=\"true\"");
  ASSERT_NE(privatePin.find("parameterId=\"0\" metadata=\"1,0,1,0\" private=\"true\"/>"),
            std::string::npos)
      << privatePin;
  const Case cases[] = {
      {xml, "display \"0.50\" label \"\" value 0.500000",
       "display \"0.80\" label \"\" value 0.800000"},
      {unranged, "display \"0.50\" label \"\" value 0.050000",
       "display \"8.00\" label \"\" value 0.800000"},
      {privatePin, "display \"0.50\" label \"\" value 0.500000",
       "display \"0.80\" label \"\" value 0.800000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    TempDir dir;
    const std::string plugin = pack(dir, c.xml, "guide");
    if (::testing::Test::HasFailure()) return;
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

// private="true" on the Parameter element: the host's list leaves the parameter out, and the
// chunk keeps it as it keeps the parameter the host sees: the two chunks are the same, and they
// hold the gain (a gain the host moved gives another).
TEST(ExternalModulesGuide, APrivateParameterIsLeftOutOfTheHostsListAndKeptInTheChunk) {
  const std::string xml = guide_description();
  const std::string privateParameter =
      with_attribute(xml, "<Parameter id=\"0\"", "private=\"true\"");
  ASSERT_NE(privateParameter.find("default=\"0.5\" private=\"true\"/>"), std::string::npos)
      << privateParameter;
  TempDir dir;
  const std::string shown = pack(dir, xml, "shown");
  const std::string hidden = pack(dir, privateParameter, "hidden");
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Outcome info = run_program(TW_TWHOST, {hidden, "--info"}, dir.path());
  ASSERT_EQ(info.status, 0) << info;
  EXPECT_NE(info.out.find("\nparameters: 0\n"), std::string::npos) << info;
  const auto chunk_of = [&](const std::string& plugin, std::vector<std::string> more) {
    const std::string chunk = dir.file("saved.chunk");
    more.insert(more.begin(), {plugin, "--save-chunk", chunk});
    const Outcome saved = run_program(TW_TWHOST, more, dir.path());
    EXPECT_EQ(saved.status, 0) << saved;
    return read_text(chunk);
  };
  const std::string kept = chunk_of(shown, {});
  EXPECT_FALSE(kept.empty());
  EXPECT_EQ(chunk_of(hidden, {}), kept);
  EXPECT_NE(chunk_of(shown, {"--param", "0=0.8"}), kept);
}

}  // namespace
