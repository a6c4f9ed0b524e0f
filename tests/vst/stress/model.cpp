/*
 * Checks a plug-in instance against a model of what was set on it, with a second instance, the
 * checker, as the reference. compare() asks the instance for its answers and passes its chunks to
 * the oracle, which loads them into the checker and reads the programs back. read_state() goes the
 * other way and builds a model from an instance, while snapshot() pairs a chunk with the model's
 * content. The oracle's calls overwrite the checker's values and current program, so nothing may
 * rely on what the checker holds between calls.
 */
#include "tests/vst/stress/model.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace stress {

namespace {

// Values the host reads back may differ from what it set by a rounding of the parameter's range.
constexpr float kTolerance = 1e-5f;

// The float's bit pattern as a cache key: it compares exactly and orders every value, NaN
// included, which a float key in a map would not.
uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

// Only the first request for a value reaches the checker. It leaves that value set in the
// checker's current program; later requests come from the map and change nothing.
std::string Oracle::display(int32_t index, float value) {
  const auto key = std::make_pair(index, bits(value));
  auto it = displays_.find(key);
  if (it != displays_.end()) return it->second;
  checker_.setParameter(index, value);
  std::string text = checker_.text(vst::effGetParamDisplay, index);
  displays_.emplace(key, text);
  return text;
}

ProgramState Oracle::readCurrent() {
  ProgramState s;
  for (int32_t i = 0; i < checker_.params; ++i)
    s.values.push_back({checker_.getParameter(i), checker_.text(vst::effGetParamDisplay, i)});
  s.name = checker_.text(vst::effGetProgramName);
  return s;
}

// Selects each program in turn and reads it, so the checker ends on its last program. `out` is
// emptied even when the answer is false.
bool Oracle::readBank(const std::vector<uint8_t>& bytes, std::vector<ProgramState>& out) {
  out.clear();
  // The plug-in answers 0 whether it took the chunk or not.
  if (bytes.empty()) return false;
  checker_.setChunk(bytes, false);
  for (int32_t p = 0; p < checker_.programs; ++p) {
    checker_.dispatch(vst::effSetProgram, 0, p);
    out.push_back(readCurrent());
  }
  return true;
}

// The chunk lands in the checker's current program, whichever that is, and is read back from
// there. `out` keeps its old content when there are no bytes.
bool Oracle::readProgram(const std::vector<uint8_t>& bytes, ProgramState& out) {
  if (bytes.empty()) return false;
  checker_.setChunk(bytes, true);
  out = readCurrent();
  return true;
}

std::pair<double, double> Oracle::range(int32_t index) {
  return {display_number(display(index, 0.0f)), display_number(display(index, 1.0f))};
}

// strtod skips leading spaces and stops at the first character that is no part of a number, so
// "-12.5 dB" gives -12.5. An untouched `end` means that no number was found.
double display_number(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  return end == begin ? std::nan("") : v;
}

// One byte of the buffer goes to the terminating zero, so one less than its length is kept.
// Shorter names come back unchanged.
std::string kept_name(const std::string& name) {
  return name.substr(0, vst::kVstMaxProgNameLen - 1);
}

// A model without programs gives no differences. Otherwise model.current must be a valid index,
// and its program needs a value for each of the instance's parameters.
std::vector<std::string> compare(Instance& instance, const InstanceState& model, Oracle& oracle,
                                 uint32_t compared) {
  std::vector<std::string> out;
  if (model.programs.empty()) return out;
  const ProgramState& cur = model.programs[static_cast<size_t>(model.current)];
  if (compared & kCompareProgram) {
    const intptr_t program = instance.dispatch(vst::effGetProgram);
    if (program != model.current)
      out.push_back(format("effGetProgram: expected %d, got %lld", model.current,
                           static_cast<long long>(program)));
  }
  for (int32_t i = 0; i < instance.params; ++i) {
    const ParamValue& want = cur.values[static_cast<size_t>(i)];
    if (compared & kCompareValues) {
      const float got = instance.getParameter(i);
      // Written as a negated "within tolerance" so that NaN, for which every comparison is false,
      // counts as a difference. With 0.5 expected, 0.500004 passes and 0.50002 is reported.
      if (!(std::fabs(got - want.value) <= kTolerance))
        out.push_back(format("getParameter(%d) on program %d: expected %.6f, got %.6f", i,
                             model.current, static_cast<double>(want.value),
                             static_cast<double>(got)));
    }
    if (compared & kCompareDisplay) {
      const std::string got = instance.text(vst::effGetParamDisplay, i);
      if (got != want.display)
        out.push_back(format("effGetParamDisplay(%d) on program %d: expected \"%s\", got \"%s\"", i,
                             model.current, want.display.c_str(), got.c_str()));
    }
  }
  if (compared & kCompareNames) {
    const std::string name = instance.text(vst::effGetProgramName);
    if (name != cur.name)
      out.push_back(
          format("effGetProgramName: expected \"%s\", got \"%s\"", cur.name.c_str(), name.c_str()));
    for (int32_t p = 0; p < instance.programs; ++p) {
      const std::string got = instance.text(vst::effGetProgramNameIndexed, p);
      const std::string& want = model.programs[static_cast<size_t>(p)].name;
      if (got != want)
        out.push_back(format("effGetProgramNameIndexed(%d): expected \"%s\", got \"%s\"", p,
                             want.c_str(), got.c_str()));
    }
  }
  // Checks one program read from a chunk against the model's program `p`. Display texts are left
  // out, and only parameters that both sides have are compared.
  auto compareProgram = [&](const char* what, int32_t p, const ProgramState& got) {
    const ProgramState& want = model.programs[static_cast<size_t>(p)];
    for (size_t i = 0; i < want.values.size() && i < got.values.size(); ++i)
      if (!(std::fabs(got.values[i].value - want.values[i].value) <= kTolerance))
        out.push_back(format("%s: program %d, parameter %zu: expected %.6f, holds %.6f", what, p, i,
                             static_cast<double>(want.values[i].value),
                             static_cast<double>(got.values[i].value)));
    if (got.name != want.name)
      out.push_back(format("%s: program %d's name: expected \"%s\", holds \"%s\"", what, p,
                           want.name.c_str(), got.name.c_str()));
  };
  if (compared & kCompareBank) {
    std::vector<ProgramState> bank;
    if (!oracle.readBank(instance.getChunk(false), bank)) {
      out.push_back("the bank chunk: none, or the checker does not take it");
    } else {
      for (int32_t p = 0; p < static_cast<int32_t>(bank.size()); ++p)
        compareProgram("the bank chunk", p, bank[static_cast<size_t>(p)]);
    }
  }
  if (compared & kCompareProgramChunk) {
    ProgramState single;
    if (!oracle.readProgram(instance.getChunk(true), single)) {
      out.push_back("the program chunk: none, or the checker does not take it");
    } else {
      compareProgram("the program chunk", model.current, single);
    }
  }
  return out;
}

// Starts from the bank chunk, then overwrites the current program with the instance's direct
// answers. The checker must have the same program and parameter counts, since both index the same
// vectors.
InstanceState read_state(Instance& instance, Oracle& oracle, bool* ok) {
  InstanceState s;
  const bool read = oracle.readBank(instance.getChunk(false), s.programs);
  if (ok) *ok = read;
  s.current = static_cast<int32_t>(instance.dispatch(vst::effGetProgram));
  // Blank programs of the full size keep the indexing below valid when no bank could be read; the
  // current program still gets its real values.
  if (!read) {
    s.programs.assign(static_cast<size_t>(instance.programs), ProgramState{});
    for (auto& p : s.programs) p.values.assign(static_cast<size_t>(instance.params), {});
  }
  // An answer out of range falls back to program 0, so that it can't index past the programs.
  if (s.current < 0 || s.current >= instance.programs) s.current = 0;
  // The current program as the instance answers it (a value set but not yet in any chunk shows
  // here first).
  ProgramState& cur = s.programs[static_cast<size_t>(s.current)];
  for (int32_t i = 0; i < instance.params; ++i) {
    cur.values[static_cast<size_t>(i)].value = instance.getParameter(i);
    cur.values[static_cast<size_t>(i)].display = instance.text(vst::effGetParamDisplay, i);
  }
  cur.name = instance.text(vst::effGetProgramName);
  return s;
}

// The content is copied from the model and not read out of the bytes, so the model must match the
// instance at the time of the call. Null when the instance gives no chunk.
std::shared_ptr<const Snapshot> snapshot(Instance& instance, const InstanceState& model,
                                         bool program) {
  auto s = std::make_shared<Snapshot>();
  s->program = program;
  s->bytes = instance.getChunk(program);
  if (s->bytes.empty()) return nullptr;
  if (program) {
    s->single = model.programs[static_cast<size_t>(model.current)];
  } else {
    s->programs = model.programs;
  }
  return s;
}

}  // namespace stress
