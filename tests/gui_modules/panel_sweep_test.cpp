// Every registered type that shows on the panel, swept on a headless panel
// (tests/support/panel_sweep.h): built from a project, drawn, fed hostile values through its
// pins, its panel objects' GUI pins and features and its value as a parameter, used as a user
// would, and loaded from a project that stores hostile values; nothing may crash or leak (the
// sanitizer build), and the panel draws as before once the values are put back. A new type
// joins by being registered; a type that must behave otherwise is listed below with the reason
// (an entry that excuses nothing fails the sweep), one that cannot be placed as a plain module
// gets a placer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/container.h"
#include "tests/support/panel_sweep.h"
#include "tests/support/project_builder.h"

namespace {

using tw_test::PanelSweepException;

const std::vector<PanelSweepException> kExceptions = {
    {"Container", "drawn", "a container alone shows no control of its own on the panel"},
    {"ListEntry3", "drawn", "an empty list field draws nothing until it has a choice to show"},
    {"TextEntry3", "drawn", "an empty text field draws nothing until it has text"},
    {"TW FileDialog", "drawn", "not visible: it opens a file dialog when triggered"},
    {"TW Patch Automator", "drawn", "not visible: it carries the patch's program pins"},
    {"TW Que Monitor", "drawn", "not visible alone: it shows what the engine's queues hold"},
    {"VST Plugin", "drawn", "with no plug-in loaded there is nothing to show"},
    {"ImageJoystick", "recovery",
     "after not-a-number positions the knob is drawn elsewhere once they are put back (open)"},
    {"Multistage Env", "recovery",
     "after infinite values the envelope is drawn otherwise once they are put back (open)"},
    {"WaveShaper", "recovery",
     "after infinite values the curve is drawn otherwise once they are put back (open)"},
};

tw_test::PanelSweepSettings sweep_settings() {
  tw_test::PanelSweepSettings settings;
  settings.exceptions = kExceptions;
  // A container is made as one, with its IO module.
  settings.placers["Container"] = [](tw_test::ContainerBuilder& c) -> CUG* {
    return &c.container(u"Swept").self();
  };
  return settings;
}

std::vector<std::string> type_names() {
  std::vector<std::string> names;
  for (const CString& id : tw_test::registered_panel_types()) names.push_back(text::to_utf8(id));
  return names;
}

// One test per type, named after it, so that types are swept in parallel and a failure names
// its type.
class PanelSweep : public testing::TestWithParam<std::string> {};

TEST_P(PanelSweep, KeepsTheRules) {
  const auto findings = tw_test::sweep_panel_types({W(GetParam())}, sweep_settings());
  EXPECT_TRUE(findings.empty()) << tw_test::describe(findings);
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredPanelType, PanelSweep, testing::ValuesIn(type_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(PanelSweepList, CoversThePanelTypesAndNamesOnlyRegisteredOnes) {
  const auto names = type_names();
  EXPECT_GT(names.size(), 20u);
  const auto registered = [&](const std::string& type) {
    return std::find(names.begin(), names.end(), type) != names.end();
  };
  for (const char* type : {"Slider", "List Entry", "ListEntry3", "TextEntry3", "TW Popup Menu"})
    EXPECT_TRUE(registered(type)) << type;
  for (const PanelSweepException& e : kExceptions) EXPECT_TRUE(registered(e.type)) << e.type;
  for (const auto& [type, placer] : sweep_settings().placers) EXPECT_TRUE(registered(type)) << type;
}

}  // namespace
