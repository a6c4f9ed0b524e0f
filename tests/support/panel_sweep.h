#pragma once
// The panel sweep: every registered type that shows on the panel, placed alone in a project that
// is loaded and shown on a headless panel as the editor shows it, drawn, then fed hostile values
// (not-a-number, infinities and huge numbers, negative numbers, empty and overlong texts, list
// texts and indices out of every range) through every road a value takes to a panel control:
// the module's pins (a stored value, a value typed into its properties), the GUI pins of its
// panel objects (what a wired module sends), the features of its panel objects (what a bound
// variable holds) and, for a control module, its value as the panel's parameter (what the host
// and the patch memory set). With each kind of value in place the panel is drawn and used: every
// panel object clicked, double-clicked, dragged, scrolled with the wheel, typed at (arrows, page
// keys, Space, Enter, Escape, text), hovered until its tool tip shows and right-clicked (its menu
// closed again; dialogs that open are cancelled). A project that stores the hostile values is
// loaded, shown, drawn and clicked too. It reports what breaks the rules every panel control
// keeps:
//   "build"      the project loads, and the module's panel builds and opens, without throwing
//   "drawn"      the module's panel draws something (its picture differs from an empty panel's)
//   "recovery"   once the hostile values are replaced by the ones before, the panel draws as
//                it did before them
//   "exception"  an exception below excused nothing (it is stale)
// Crashes and leaks fail the sweep's test program itself (the sanitizer build).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"

class CUG;
class CVisualOb;
class PanelTestBench;
namespace projectkit {
class ContainerBuilder;
}

namespace tw_test {

struct PanelSweepFinding {
  std::string type;    // the module type's id
  std::string check;   // one of the checks above
  std::string detail;  // what was done and what came of it
};

// A rule a type keeps otherwise: `check` is one of the checks above, or "run" for a type that
// is not swept at all; with the reason.
struct PanelSweepException {
  const char* type;
  const char* check;
  const char* why;
};

// Places a module of the type in the container (the sweep gives it its panel rectangle); for a
// type that cannot be made as a plain module.
using PanelSweepPlacer = std::function<CUG*(projectkit::ContainerBuilder& container)>;

struct PanelSweepSettings {
  std::vector<PanelSweepException> exceptions;
  std::map<std::string, PanelSweepPlacer> placers;
};

// Sweeps one panel object that the caller placed on the bench (a panel control no registered
// type makes alone): the features whose controls are not bound get variables of their own (held
// until the object goes), then its GUI pins and features are fed every hostile kind, and it is
// drawn and used as above, each kind put back after. Findings ("recovery") are named `name`.
std::vector<PanelSweepFinding> sweep_panel_object(PanelTestBench& bench, CVisualOb* object,
                                                  const std::string& name);

// The ids of every registered type that shows on the panel, in id order.
std::vector<CString> registered_panel_types();

// Sweeps the types; one finding per (type, check).
std::vector<PanelSweepFinding> sweep_panel_types(const std::vector<CString>& ids,
                                                 const PanelSweepSettings& settings);

// One line per finding, for a test's failure message.
std::string describe(const std::vector<PanelSweepFinding>& findings);

}  // namespace tw_test
