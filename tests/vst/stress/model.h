#pragma once
// The model of what the host set on an instance (each program's values and name, the current
// program), the oracle that says what the plug-in should answer for it (a checker instance of the
// same plug-in, driven on the creating thread alone, reads chunks and gives display texts), and
// the comparison at quiet points. Creating thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/vst/stress/stress.h"

namespace stress {

struct ParamValue {
  float value = 0.0f;
  std::string display;
};

struct ProgramState {
  std::vector<ParamValue> values;
  std::string name;
};

struct InstanceState {
  int32_t current = 0;
  std::vector<ProgramState> programs;
};

// A chunk the host got at a quiet point, with what it holds.
struct Snapshot {
  bool program = false;
  std::vector<uint8_t> bytes;
  std::vector<ProgramState> programs;  // a bank: every program
  ProgramState single;                 // a program chunk: its one program
};

class Oracle {
 public:
  explicit Oracle(Instance& checker) : checker_(checker) {}
  // The display text of the value (the checker shows it on its own thread).
  std::string display(int32_t index, float value);
  // Every program of a bank chunk, or the one program of a program chunk, as the checker reads
  // them after taking the chunk; false when it takes none.
  bool readBank(const std::vector<uint8_t>& bytes, std::vector<ProgramState>& out);
  bool readProgram(const std::vector<uint8_t>& bytes, ProgramState& out);
  // The parameter's range as its display shows it (the numbers at 0 and at 1).
  std::pair<double, double> range(int32_t index);
  Instance& checker() { return checker_; }

 private:
  ProgramState readCurrent();
  Instance& checker_;
  std::map<std::pair<int32_t, uint32_t>, std::string> displays_;
};

// The number a display text starts with (NaN when none).
double display_number(const std::string& text);
// A program name as the plug-in keeps it (cut to its buffer).
std::string kept_name(const std::string& name);

// What to compare at a quiet point.
enum Compared : uint32_t {
  kCompareProgram = 1u << 0,  // effGetProgram
  kCompareValues = 1u << 1,   // getParameter
  kCompareDisplay = 1u << 2,  // effGetParamDisplay
  kCompareNames = 1u << 3,    // effGetProgramName and effGetProgramNameIndexed
  kCompareBank = 1u << 4,     // the bank chunk, read by the checker
  kCompareProgramChunk = 1u << 5,
  kCompareAll = (1u << 6) - 1,
};

// The instance's answers against the model: one line per difference (empty: they agree).
std::vector<std::string> compare(Instance& instance, const InstanceState& model, Oracle& oracle,
                                 uint32_t compared = kCompareAll);
// The instance's whole state as it answers it (its bank chunk through the checker, its current
// program); `ok` false when the checker could not read it.
InstanceState read_state(Instance& instance, Oracle& oracle, bool* ok = nullptr);
// A chunk of the instance with what it holds by the model.
std::shared_ptr<const Snapshot> snapshot(Instance& instance, const InstanceState& model,
                                         bool program);

}  // namespace stress
