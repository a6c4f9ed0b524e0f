#pragma once
// The module sweep: runs registered audio module types on the module test bench at several
// sample rates and host block sizes, feeds each input pin in turn what its datatype allows
// (silence, a static value, a streaming signal or a changing value, denormals, then NaN,
// ±infinity, out-of-range values or malformed MIDI, then its default again; MIDI inputs not
// under test get a few notes), then every input at once (streaming, then static; once with all
// outputs watched and once per output alone), then, for a type that voices clone, the module fed
// by four voices of "Midi to CV" playing more notes than there are voices. It reports what breaks
// the rules every module keeps:
//   "pins"        the pin list, the registry's description of the type and the plugs agree,
//                 and each pin that makes a plug is the plug at its place in the list
//   "build"       the module builds, opens and runs without throwing
//   "finite"      outputs stay finite while the inputs are finite, and while a non-finite
//                 value reaches an input that is not a linear signal path
//   "recovery"    outputs are finite again soon after the non-finite input has gone
//   "inputs"      the module leaves the buffers of its audio inputs as they come: they are the
//                 outputs of the modules that feed it (an output declared as an input writes
//                 there)
//   "allocation"  processing after the first block allocates nothing (nor grows the event pool)
//   "sleep"       with every input static the module (each voice's copy) goes to sleep, and
//                 does so soon after its outputs stop changing
//   "exception"   an exception below excused nothing (it is stale)
// A type that has a reason to do otherwise is listed in the settings' exceptions, with the
// reason. A program that calls the sweep links `tw_allocation_counter` (tests/CMakeLists.txt).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"

class ug_base;

namespace tw_test {

class ModuleTestBench;

struct SweepFinding {
  std::string type;     // the module type's id
  std::string check;    // one of the checks above
  std::string pin;      // the input the run drove, or "output <name>" (runs watching one output)
  std::string detail;   // rate, host block, pin, input and what came out
  int32_t repeats = 0;  // further runs that found the same (type, check, pin)
};

// A rule a type keeps otherwise. `check` is one of the checks above, or "run" for a type that
// is not run at all (it cannot run outside its context). `pin` limits the exception to the
// runs that drive that input pin (null: every run).
struct SweepException {
  const char* type;
  const char* check;
  const char* pin;
  const char* why;
};

// What a type needs around it to do its work (the patch automator its patch manager), made
// after the module joins the bench and before its inputs are driven.
using SweepContext = std::function<void(ModuleTestBench& bench, ug_base* module, double rate)>;

struct SweepSettings {
  std::vector<double> sampleRates{44100.0, 96000.0};
  std::vector<int32_t> hostBlocks{64, 1000};
  std::vector<SweepException> exceptions;
  // Contexts by type id.
  std::map<std::string, SweepContext> contexts;
  // Seconds of audio with every input static after which the module must be asleep.
  double sleepAfter = 1.5;
  // Seconds beyond one sub-block (and the host block it is seen in) that a module may take to
  // go to sleep once its outputs have stopped changing: the time a quiescence check needs to
  // see a decay below its own threshold.
  double sleepWithin = 0.1;
  // Seconds after the last non-finite input within which the outputs must be finite again (the
  // filters reset a non-finite state at their next check, at most a second away).
  double recoverWithin = 1.25;
};

// The ids of every registered type that has an audio side, in id order.
std::vector<CString> registered_audio_types();

// Sweeps the types; one finding per (type, check, pin), repeats counted.
std::vector<SweepFinding> sweep_module_types(const std::vector<CString>& ids,
                                             const SweepSettings& settings);

// One line per finding, for a test's failure message.
std::string describe(const std::vector<SweepFinding>& findings);

}  // namespace tw_test
