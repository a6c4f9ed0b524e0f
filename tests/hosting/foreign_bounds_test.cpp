// Foreign code whose answers never end: a module library naming modules at every index, a module
// listing pins for ever, and hosted plug-ins reporting more parameters, programs or channels than
// any real one. Each is refused with a message naming it, after a bounded number of questions,
// and a patch holding the refused module still plays the rest.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/module_registry.h"
#include "hosting/foreign_bounds.h"
#include "hosting/module_info_plugin.h"
#include "hosting/vst_hosted_plugin.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk2_fixture.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using sdk2test::library_path;
using sdk2test::report_of;

std::vector<std::string> scan(const char* library) {
  user_message::Capture capture;
  ModuleRegistry::instance().scan_module_file(u"Tests",
                                              text::from_utf8(std::string(library) + ".twm"),
                                              text::from_utf8(library_path(library)));
  std::vector<std::string> texts;
  for (const CString& t : capture.texts()) texts.push_back(text::to_utf8(t));
  return texts;
}

TEST(ForeignBounds, ALibraryNamingModulesForEverIsRefusedWhole) {
  const std::vector<std::string> shown = scan("tw_sdk2_endless_properties");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Can't load TW Plugin. (reports more than 1024 modules). (" +
                          library_path("tw_sdk2_endless_properties") + ").");
  // Counted once up to the bound; no type was made.
  EXPECT_EQ(report_of("tw_sdk2_endless_properties").propertiesCalls,
            foreign_bounds::kModulesPerLibrary + 1);
  EXPECT_EQ(ModuleRegistry::instance().find(u"TW Endless Properties"), nullptr);
  EXPECT_EQ(ModuleRegistry::instance().find(u"tw_sdk2_endless_properties"), nullptr);
}

TEST(ForeignBounds, AModuleListingPinsForEverIsRefusedAndTheRestOfThePatchPlays) {
  const std::vector<std::string> shown = scan("tw_sdk2_endless_pins");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "Can't load TW Plugin. (the module \"TW Endless Pins\" lists more than 4096 "
            "pins). (" +
                library_path("tw_sdk2_endless_pins") + ").");
  EXPECT_EQ(report_of("tw_sdk2_endless_pins").pinCalls, foreign_bounds::kPinsPerModule + 1);
  auto* type =
      dynamic_cast<Module_Info_Plugin*>(ModuleRegistry::instance().find(u"TW Endless Pins"));
  ASSERT_NE(type, nullptr);
  EXPECT_TRUE(type->isRefused());
  EXPECT_FALSE(type->IsDescribed());
  EXPECT_EQ(type->CreateDspUnit(), nullptr);
  EXPECT_EQ(report_of("tw_sdk2_endless_pins").pinCalls, foreign_bounds::kPinsPerModule + 1);

  // The refused module in a patch: the oscillator beside it plays, and nothing else is said.
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  synth.module(u"TW Endless Pins", u"Endless");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  synth.output(osc, u"Audio Out");
  user_message::Capture capture;
  tw_test::TestAudioApp app(b.bytes(), 48000.0, 64);
  app.resume();
  std::vector<float> out;
  for (int32_t done = 0; done < 8192; done += 64) {
    app.process(64);
    out.insert(out.end(), app.output(0).begin(), app.output(0).begin() + 64);
  }
  const std::span<const float> tail(out.data() + 4096, 4096);
  EXPECT_GT(tw_test::rms(tail), 0.1);
  EXPECT_NEAR(tw_test::estimate_frequency(tail, 48000.0), 440.0, 2.0);
  EXPECT_TRUE(capture.texts().empty());
}

// The test plug-in reporting the given counts ("parameters,programs,inputs,outputs").
class ReportedCounts {
 public:
  explicit ReportedCounts(const char* counts) { ::setenv("TW_FAKE_HOSTED_COUNTS", counts, 1); }
  ~ReportedCounts() { ::unsetenv("TW_FAKE_HOSTED_COUNTS"); }
};

TEST(ForeignBounds, AHostedPluginReportingMoreThanAnyRealOneIsRefusedBeforeItIsAsked) {
  const std::string path = tw_test::hosted_plugin_path("fake_hosted_counts");
  struct Case {
    const char* counts;
    const char* why;  // empty: loaded
  };
  const Case cases[] = {
      {"100000000,8,1,2", "reports 100000000 parameters, more than 65536"},
      {"40,100000000,1,2", "reports 100000000 programs, more than 16384"},
      {"40,8,5000,2", "reports 5000 inputs, more than 1024"},
      {"40,8,1,2000000000", "reports 2000000000 outputs, more than 1024"},
      {"65536,16384,1,2",
       "reports 1073741824 program values (programs times parameters), more than 16777216"},
      // At the bounds: loaded, every program and parameter there.
      {"65536,256,1024,1024", ""},
      {"40,16384,1,2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.counts);
    ReportedCounts counts(c.counts);
    tw_test::RecordingHostApp app;
    VstHostedPlugin plugin(&app);
    user_message::Capture capture;
    const bool loaded = plugin.loadPlugin(path);
    if (*c.why) {
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(plugin.isLoaded());
      ASSERT_EQ(capture.texts().size(), 1u);
      EXPECT_EQ(text::to_utf8(capture.texts()[0]),
                std::string("Can't open VST Plugin. (") + c.why + "). (" + path + ").");
      // Nothing was asked of its programs: it was refused first.
      EXPECT_TRUE(plugin.programNames().empty());
    } else {
      ASSERT_TRUE(loaded);
      EXPECT_TRUE(capture.texts().empty());
      int32_t parameters = 0, programs = 0, inputs = 0, outputs = 0;
      std::sscanf(c.counts, "%d,%d,%d,%d", &parameters, &programs, &inputs, &outputs);
      EXPECT_EQ(plugin.getParameterCount(), parameters);
      EXPECT_EQ(plugin.programNames().size(), static_cast<size_t>(programs));
      EXPECT_EQ(plugin.getNumInputs(), inputs);
      EXPECT_EQ(plugin.getNumOutputs(), outputs);
    }
  }
}

// A plug-in that grows its counts after it was loaded is taken within the bounds.
TEST(ForeignBounds, CountsAPluginRaisesLaterStayWithinTheBounds) {
  tw_test::RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  {
    ReportedCounts counts("40,8,1,2");
    ASSERT_TRUE(plugin.loadPlugin(tw_test::hosted_plugin_path("fake_hosted_counts")));
  }
  vst::AEffect* effect = plugin.effect();
  effect->numParams = 100000000;
  effect->numPrograms = 100000000;
  effect->numInputs = 100000000;
  effect->numOutputs = 100000000;
  EXPECT_EQ(plugin.getParameterCount(), foreign_bounds::kHostedParameters);
  EXPECT_EQ(plugin.getNumPrograms(), foreign_bounds::kHostedPrograms);
  EXPECT_EQ(plugin.getNumInputs(), foreign_bounds::kHostedChannels);
  EXPECT_EQ(plugin.getNumOutputs(), foreign_bounds::kHostedChannels);
  effect->numParams = 40;
  effect->numPrograms = 8;
  effect->numInputs = 1;
  effect->numOutputs = 2;
}

}  // namespace
