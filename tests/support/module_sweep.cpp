/*
 * Plays each requested module type through a scripted timeline of ordinary, extreme and non-finite
 * input and returns the rules it broke as findings. For every type, one throwaway instance is read
 * for its pins and flags, its pin descriptions are compared with each other, and then it is run at
 * each sample rate and host block size, once per input and in several combined setups. A probe
 * connected to the outputs notes when they change or stop being finite, and the run then judges
 * these notes against the timeline. Findings and the record of used exceptions are shared by all
 * types, so repeats are counted and idle exceptions can be reported at the end.
 */
#include "tests/support/module_sweep.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>

#include "core/conversion.h"
#include "core/enum_list.h"
#include "core/module_registry.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace tw_test {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Below the smallest normal float (about 1.18e-38), so it is stored as a subnormal number;
// multiplied by up to 7 in driveAudio() it still is one.
constexpr float kDenormal = 1e-40f;

// The timeline of one run, in seconds: what the input under test receives from when.
enum Phase {
  kSilence,
  kValue,
  kStream,
  kDenormals,
  kNaNPhase,
  kPosInf,
  kNegInf,
  kSpikes,
  kDefault
};
// Indexed by Phase, so it needs one entry per enumerator, in the same order and ascending:
// phaseAt() walks it and stops at the first start that lies in the future.
constexpr double kPhaseStart[] = {0.0, 0.05, 0.10, 0.30, 0.40, 0.45, 0.50, 0.55, 0.75};
constexpr int kPhaseCount = 9;

// The note source that plays the voices of the runs in voices, and how many voices.
constexpr const char16_t* kNoteSource = u"Midi to CV";
constexpr int32_t kVoices = 4;

// Words for the findings. Types without NaN or infinity get other values in those phases, so the
// text depends on the datatype: for a text input kNaNPhase reads "out-of-range or malformed
// values", for a float input "NaN".
const char* phase_name(Phase p, PlugDatatype datatype) {
  const bool numeric = datatype == DT_VOLTS || datatype == DT_FLOAT || datatype == DT_DOUBLE;
  switch (p) {
    case kSilence: return datatype == DT_MIDI ? "nothing" : "silence";
    case kValue: return datatype == DT_MIDI ? "one note" : "a static value";
    case kStream: return datatype == DT_MIDI ? "a stream of messages" : "a changing signal";
    case kDenormals: return numeric ? "denormals" : "a changing signal";
    case kNaNPhase: return numeric ? "NaN" : "out-of-range or malformed values";
    case kPosInf: return numeric ? "+infinity" : "out-of-range or malformed values";
    case kNegInf: return numeric ? "-infinity" : "out-of-range or malformed values";
    case kSpikes: return numeric ? "a signal with non-finite spikes" : "out-of-range values";
    case kDefault: return "its default again";
  }
  return "?";
}

std::string narrow(CStringView s) { return text::to_utf8(s); }

std::string format_value(float v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

// Watches outputs without storing samples: records the stretches where an output is not
// finite (preallocated, so that watching allocates nothing while audio runs). Past kMaxRuns
// stretches, the rest are kept as one: from the start of the first of them to the end of the
// last, with their number.
class SweepProbe : public ug_base {
 public:
  // Times are in samples. For audio, end is the last non-finite sample seen; for a value output it
  // is the time the next finite value arrived, or kOpen while none has.
  struct Run {
    uint32_t start;
    uint32_t end;
    float value;
  };
  // One output of one voice and the probe input connected to it. Its place in watched must equal
  // the index of that input, since the callbacks find the entry through the index.
  struct Watched {
    ug_base* module;
    int32_t plug;
    int32_t voice;
    UPlug* in;
    std::vector<Run> runs;
    Run rest{0, 0, 0.0f};  // the stretches past kMaxRuns, as one
    uint32_t restCount = 0;
    bool inRun = false;
    // The last time the output changed: a sample more than kStill away from the one at the
    // change before, a value, a MIDI message.
    uint32_t lastChange = 0;
    // Compared with the sample at the last counted change, not with the previous sample, so a slow
    // drift adds up: a ramp of 4e-6 per sample counts at the third sample, when it is 1.2e-5 away.
    float reference = 0.0f;
  };
  // -100 dB of full scale (10 V): a decay below it has settled.
  static constexpr float kStill = 1e-5f;
  static constexpr size_t kMaxRuns = 64;

  ug_base* create() override { return new SweepProbe; }

  // Each call adds one plug and one entry, which keeps plug index and entry in step; any other
  // plug added to the probe would break that. The list of stretches gets its full capacity here
  // and the entry is moved, not copied, because a copied vector need not keep reserved capacity
  // and begin() would then allocate during the run.
  void watch(ug_base* m, int32_t plug, int32_t voice) {
    UPlug* out = m->getPlug(plug);
    auto* in = new UPlug(this, DR_IN, out->datatype);
    in->setupBuffer();
    addPlug(in);
    connect_plugs(out, in);
    Watched w{m, plug, voice, in, {}, {0, 0, 0.0f}, 0, false};
    w.runs.reserve(kMaxRuns);
    watched.push_back(std::move(w));
  }

  void open() override {
    ug_base::open();
    setProcess<&SweepProbe::scan>();
  }

  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t) override {
    if (plug->index < 0 || static_cast<size_t>(plug->index) >= watched.size()) return;
    Watched& w = watched[static_cast<size_t>(plug->index)];
    if (plug->datatype == DT_VOLTS) return;  // a stream state: the samples tell the changes
    // Set before the datatype is looked at, so integer, enum and boolean outputs count as changing
    // too, though only float and double are checked for finiteness.
    w.lastChange = time;
    double v = 0.0;
    if (plug->datatype == DT_FLOAT) {
      v = plug->valueAs<float>();
    } else if (plug->datatype == DT_DOUBLE) {
      v = plug->valueAs<double>();
    } else {
      return;
    }
    if (!std::isfinite(v)) {  // holds until the next value
      // A value output has no samples to scan, so a non-finite value opens a stretch without a
      // known end. A second non-finite value leaves the stretch as it is, because begin() returns
      // early, and the next finite one closes it.
      begin(w, time, static_cast<float>(v));
      current(w).end = kOpen;
    } else if (w.inRun) {
      current(w).end = time;
      w.inRun = false;
    }
  }

  void handleEvent(TonweaverEvent* e) override {
    // parm1 is taken as the index of the receiving plug and is checked against the list before
    // use. The base class still gets the event.
    if (e->eventType == UET_EVENT_MIDI && e->parm1 >= 0 &&
        static_cast<size_t>(e->parm1) < watched.size()) {
      watched[static_cast<size_t>(e->parm1)].lastChange = e->timeStamp;
    }
    ug_base::handleEvent(e);
  }

  // Larger than the times a run reaches, so an open stretch also compares as ending late.
  static constexpr uint32_t kOpen = 0xFFFFFFFFu;
  std::vector<Watched> watched;

 private:
  // Opens a stretch unless one is running. The first stretch past kMaxRuns sets start and value of
  // rest; later ones only raise restCount, and the caller then moves the end of rest forward. With
  // 70 stretches, runs holds 64 and restCount is 6.
  void begin(Watched& w, uint32_t time, float v) {
    if (w.inRun) return;
    w.inRun = true;
    if (w.runs.size() < kMaxRuns) {
      w.runs.push_back({time, time, v});
    } else if (w.restCount++ == 0) {
      w.rest = {time, time, v};
    }
  }
  // The stretch that is running.
  static Run& current(Watched& w) { return w.restCount > 0 ? w.rest : w.runs.back(); }

  // Looks at one block per call: offset is where it starts in the buffer, and position + i is the
  // time of sample i. Stretches are kept per block, not per sample: non-finite samples at 3 and 40
  // of a block that starts at 640 give one stretch from 643 to 680.
  void scan(int32_t offset, int32_t count) {
    for (Watched& w : watched) {
      if (w.in->datatype != DT_VOLTS) continue;
      const float* b = w.in->getBuffer();
      if (!b) continue;
      int32_t first = -1, last = -1;
      for (int32_t i = 0; i < count; ++i) {
        // Written as a negated "less or equal" so that NaN counts as a change, since comparisons
        // with NaN are false. A steady infinity counts at every sample too, because infinity minus
        // infinity is NaN, so such an output does not settle.
        if (!(std::fabs(b[offset + i] - w.reference) <= kStill)) {
          w.reference = b[offset + i];
          w.lastChange = position + static_cast<uint32_t>(i);
        }
        if (!std::isfinite(b[offset + i])) {
          if (first < 0) first = i;
          last = i;
        }
      }
      // Only a block without a single non-finite sample ends the stretch; otherwise the running
      // one is extended across the block boundary.
      if (first < 0) {
        w.inRun = false;
        continue;
      }
      begin(w, position + static_cast<uint32_t>(first), b[offset + first]);
      current(w).end = position + static_cast<uint32_t>(last);
    }
  }
};

// What a type is and how it lists its pins.
struct TypeInfo {
  CString id;
  std::string name;
  Module_Info* type = nullptr;
  InterfaceObjectArray listed;
  // The module's pin table (pinList()), which `listed` is made from.
  std::vector<PinInfo> table;
  bool polyphonicSource = false;
  // Cloned into voices when a note source feeds it: not a note source, not where polyphony
  // ends, with audio in and out.
  bool voiced = false;
};

struct RunSetup {
  double rate;
  int32_t hostBlock;
  // The input under test (plug index), or -1: every input streams, then holds its default.
  int32_t pin = -1;
  // Only this output is watched (plug index), or -1: every output.
  int32_t onlyOutput = -1;
  // Cloned into voices that a note source plays (its gate and pitch drive the first two audio
  // inputs); the other inputs hold their defaults.
  bool inVoices = false;
};

// Sweeps one type. It holds references only, so the type's description, the settings and both
// result lists must outlive it; the results are appended to what earlier types left there.
class TypeSweep {
 public:
  TypeSweep(const TypeInfo& info, const SweepSettings& settings,
            std::vector<SweepFinding>& findings, std::vector<bool>& used)
      : info_(info), settings_(settings), findings_(findings), used_(used) {}

  void sweep() {
    // No input is driven yet, so an exception that names a pin does not match the "run" and "pins"
    // checks.
    runPin_.clear();
    if (const int e = exceptionFor("run"); e >= 0) {
      used_[static_cast<size_t>(e)] = true;
      return;
    }
    // The runs address plugs by index and look pins up by id, so they are skipped when the
    // descriptions disagree.
    if (!checkPins()) return;
    for (double rate : settings_.sampleRates) {
      for (int32_t block : settings_.hostBlocks) {
        std::vector<int32_t> inputs, outputs;
        if (!plugsOf(inputs, outputs)) return;
        // For each rate and block size: one run per input, one with every input, one in voices
        // where that applies, and one per output if there are several. A voiced type with 3 inputs
        // and 2 outputs gets 3 + 1 + 1 + 2 = 7 runs.
        for (int32_t p : inputs) run({rate, block, p, -1});
        run({rate, block, -1, -1});
        if (info_.voiced && find_audio_factory(kNoteSource)) run({rate, block, -1, -1, true});
        // With a single output, the run that watches every output has already covered this case.
        if (outputs.size() > 1) {
          for (int32_t o : outputs) run({rate, block, -1, o});
        }
      }
    }
  }

 private:
  // The exception that excuses `check` in the current run, or -1.
  int exceptionFor(const char* check) const {
    // The first match wins: a later exception that fits the same check and pin is not marked as
    // used by this one. An exception without a pin fits every input.
    for (size_t i = 0; i < settings_.exceptions.size(); ++i) {
      const SweepException& e = settings_.exceptions[i];
      if (info_.name != e.type || std::strcmp(e.check, check) != 0) continue;
      if (e.pin && runPin_ != e.pin) continue;
      return static_cast<int>(i);
    }
    return -1;
  }

  // A broken rule, unless an exception excuses it; one finding per (check, key), repeats
  // counted.
  void report(const char* check, const std::string& key, const std::string& detail) {
    const int e = exceptionFor(check);
    if (e >= 0) {
      used_[static_cast<size_t>(e)] = true;
      return;
    }
    // The detail of the first occurrence is kept and later ones only raise its count. The key
    // holds neither rate nor block size, so one fault seen in six setups gives one finding with
    // repeats at 5.
    for (SweepFinding& f : findings_) {
      if (f.type == info_.name && f.check == check && f.pin == key) {
        ++f.repeats;
        return;
      }
    }
    findings_.push_back({info_.name, check, key, detail, 0});
  }

  // ---- pins -------------------------------------------------------------------------------

  static PlugDirection plugDirection(const InterfaceObject& pin) {
    PlugDirection d = pin.getDirection();
    // A reversed parameter pin faces the other way on the audio side, so a pin listed as an output
    // becomes an input plug.
    if (pin.getFlags() & PF_PARAMETER_REVERSED) d = d == DR_OUT ? DR_IN : DR_OUT;
    return d;
  }

  static bool makesPlug(const InterfaceObject& pin) {
    // Auto-duplicated pins get no plug when the module is made; addDuplicates() adds theirs
    // afterwards, behind the others.
    return !pin.isPanelOnly() && !pin.testFlag0x40() && !pin.isAutoDuplicate();
  }

  // The registry's description agrees with the pin list, and the plugs made from the pin list
  // are the pins that have an audio side, in list order.
  bool checkPins() {
    bool ok = true;
    auto fail = [&](const std::string& what) {
      // The text itself is the key, so each mismatch becomes a finding of its own. The result
      // turns false even if an exception excuses the report, so the type is not run in that case
      // either.
      report("pins", what, what);
      ok = false;
    };
    const InterfaceObjectArray& listed = info_.listed;
    if (info_.type->DspPinsDescribed()) {
      if (info_.type->DspPinCount() != static_cast<int32_t>(listed.size())) {
        fail("the registry describes " + std::to_string(info_.type->DspPinCount()) +
             " pins, the module lists " + std::to_string(listed.size()));
      }
      for (size_t k = 0; k < listed.size(); ++k) {
        const InterfaceObject& pin = *listed[k];
        const InterfaceObject* reg = info_.type->FindPlug(static_cast<int32_t>(k));
        const std::string where = "pin " + std::to_string(k) + " \"" + narrow(pin.getName()) + "\"";
        if (!reg) {
          fail(where + ": not in the registry's description");
          continue;
        }
        if (reg->getName() != pin.getName()) {
          fail(where + ": the registry names it \"" + narrow(reg->getName()) + "\"");
        }
        if (reg->getDirection() != pin.getDirection() || reg->getDatatype() != pin.getDatatype()) {
          fail(where + ": the registry gives another direction or datatype");
        }
        if (reg->getDefault() != pin.getDefault()) {
          fail(where + ": the registry's default is \"" + narrow(reg->getDefault()) +
               "\", the module's \"" + narrow(pin.getDefault()) + "\"");
        }
        if (reg->getExtraText() != pin.getExtraText()) {
          fail(where + ": the registry's list or range text differs");
        }
        // PF_SDK2 is masked out on both sides, so a difference in that flag alone is accepted.
        if ((reg->getFlags() & ~PF_SDK2) != (pin.getFlags() & ~PF_SDK2)) {
          fail(where + ": the registry's flags differ");
        }
      }
    }
    // The pin table follows the pin enum (entry k is enum value k), and every pin that makes a
    // plug comes before the pins that make none, so that a pin's enum value is its plug index.
    // pin_table() checks this while compiling; a table made otherwise is caught here.
    bool plugless = false;
    for (size_t k = 0; k < info_.table.size(); ++k) {
      const PinInfo& pin = info_.table[k];
      const std::string where =
          "table entry " + std::to_string(k) + " \"" + narrow(CString(pin.name)) + "\"";
      if (pin.id != static_cast<int32_t>(k)) {
        fail(where + " has enum value " + std::to_string(pin.id));
      }
      // Once an entry without a plug has been seen, every later entry that makes one is reported,
      // because its enum value would be higher than its plug index.
      if (pin.makesNoPlug()) {
        plugless = true;
      } else if (plugless) {
        fail(where + " makes a plug after a pin that makes none");
      }
      // The bound lets a table longer than the list through to the size comparison after the loop
      // instead of reading past the list.
      if (k < listed.size() && (listed[k]->getName() != CString(pin.name) ||
                                listed[k]->getPlugId() != static_cast<int32_t>(k) ||
                                listed[k]->getDatatype() != pin.datatype)) {
        fail(where + ": the listed pin " + std::to_string(k) + " differs from it");
      }
    }
    // An empty table is accepted: a type may be described by its registry record alone.
    if (!info_.table.empty() && info_.table.size() != listed.size()) {
      fail("the pin table has " + std::to_string(info_.table.size()) +
           " entries, the module lists " + std::to_string(listed.size()) + " pins");
    }
    ModuleTestBench bench(44100, 64);
    ug_base* m = bench.addById(info_.id);
    if (!m) {
      fail("the registry's factory makes no module");
      return false;
    }
    // Plug i is the table's entry i: same name, datatype and enum value.
    for (UPlug* plug : m->plugList()) {
      const size_t i = static_cast<size_t>(plug->index);
      if (i >= info_.table.size()) continue;
      const PinInfo& pin = info_.table[i];
      if (plug->name != CString(pin.name) || plug->datatype != pin.datatype ||
          plug->pinId != pin.id) {
        fail("plug " + std::to_string(i) + " \"" + narrow(plug->name) +
             "\" is not the pin table's entry " + std::to_string(i) + " \"" +
             narrow(CString(pin.name)) + "\"");
      }
    }
    // Walks the pins with k and the plugs with p, advancing p only for pins that make a plug. If
    // pin 2 is panel-only, pin 3 meets plug 2 and is reported, since its place in the list no
    // longer leads to its plug.
    size_t p = 0;
    for (size_t k = 0; k < listed.size(); ++k) {
      const InterfaceObject& pin = *listed[k];
      if (!makesPlug(pin)) continue;
      const std::string where = "pin " + std::to_string(k) + " \"" + narrow(pin.getName()) + "\"";
      UPlug* plug = m->getPlug(static_cast<int32_t>(p));
      if (!plug) {
        fail(where + ": no plug");
        break;
      }
      if (plug->index != static_cast<int32_t>(p) || plug->pinId != pin.getPlugId() ||
          plug->datatype != pin.getDatatype() || plug->direction != plugDirection(pin)) {
        fail(where + ": plug " + std::to_string(p) +
             " has another index, id, datatype or direction");
      }
      // Modules reach a pin's plug at the pin's place in the list.
      if (p != k) {
        fail(where + " is plug " + std::to_string(p) +
             ": a pin that makes no plug comes before it");
      }
      ++p;
    }
    // Catches plugs left over after the last pin; a missing plug was already found in the loop and
    // ended it.
    if (m->plugList().size() != p) {
      fail(std::to_string(m->plugList().size()) + " plugs for " + std::to_string(p) +
           " pins with an audio side");
    }
    return ok;
  }

  // Plug indices of the inputs and outputs a document would give the module (duplicated pins
  // twice).
  bool plugsOf(std::vector<int32_t>& inputs, std::vector<int32_t>& outputs) {
    ModuleTestBench bench(44100, 64);
    ug_base* m = bench.addById(info_.id);
    if (!m) return false;
    // run() builds its module with the same two steps in the same order, so the indices gathered
    // from this temporary instance also hold for the instances of the runs.
    addDuplicates(m);
    for (UPlug* p : m->plugList()) (p->direction == DR_IN ? inputs : outputs).push_back(p->index);
    return true;
  }

  // A document shows duplicated pins as often as they are used: two of each.
  void addDuplicates(ug_base* m) {
    for (const auto& pin : info_.listed) {
      if (pin->isPanelOnly() || !pin->isAutoDuplicate()) continue;
      for (int i = 0; i < 2; ++i) {
        auto* plug = new UPlug(m, plugDirection(*pin), pin->getDatatype());
        // The plug takes the id of the pin it duplicates, which lets pinOf() find the default,
        // flags and name for it; both duplicates share one description.
        plug->pinId = pin->getPlugId();
        plug->name = pin->getName();
        m->addPlug(plug);
        if (plug->datatype == DT_VOLTS) plug->setupBuffer();
      }
    }
  }

  const InterfaceObject* pinOf(const UPlug* plug) const {
    const int32_t id = plug->pinId;
    // Returns null for an id outside the list; callers then use an empty default or name the plug
    // by its index.
    if (id < 0 || static_cast<size_t>(id) >= info_.listed.size()) return nullptr;
    return info_.listed[static_cast<size_t>(id)].get();
  }

  std::string pinName(const UPlug* plug) const {
    if (const InterfaceObject* pin = pinOf(plug)) return narrow(pin->getName());
    return "plug " + std::to_string(plug->index);
  }

  // ---- driving ----------------------------------------------------------------------------

  struct Clock {
    double rate;
    // Seconds to samples, cut to a whole number: 0.75 s at 44100 Hz is sample 33075. Drivers and
    // judges both use it, so they agree on where a phase begins.
    uint32_t at(double seconds) const { return static_cast<uint32_t>(seconds * rate); }
    uint32_t at(Phase p) const { return at(kPhaseStart[p]); }
  };

  // Every ~`ms` milliseconds from `from` to `to`: f(time, step).
  template <typename F>
  static void every(const Clock& c, Phase from, Phase to, double ms, F&& f) {
    // At least one sample, or a very short interval would step by zero and loop forever. 5 ms at
    // 44100 Hz is 220.5 samples, cut to 220. The end time itself is not included.
    const uint32_t step = std::max<uint32_t>(1, c.at(ms / 1000.0));
    int32_t n = 0;
    for (uint32_t t = c.at(from); t < c.at(to); t += step) f(t, n++);
  }

  void driveAudio(ModuleTestBench& b, const Clock& c, ug_base* m, int32_t plug, float def) {
    // Radians per sample of a 110 Hz sine. The modulo in the stream functions keeps the argument
    // small enough for a float to stay precise.
    const float w = static_cast<float>(2.0 * M_PI * 110.0 / c.rate);
    b.setStatic(c.at(kSilence), m, plug, 0.0f);
    b.setStatic(c.at(kValue), m, plug, 0.5f);
    b.setStream(c.at(kStream), m, plug, [w](uint32_t t) {
      return 0.1f + 0.6f * std::sin(w * static_cast<float>(t % 44100));
    });
    // The sign flips at each sample and the size cycles through 1 to 7 times kDenormal, so the
    // signal keeps changing without leaving the subnormal range.
    b.setStream(c.at(kDenormals), m, plug, [](uint32_t t) {
      return (t & 1 ? kDenormal : -kDenormal) * static_cast<float>(1 + t % 7);
    });
    b.setStatic(c.at(kNaNPhase), m, plug, kNaN);
    b.setStatic(c.at(kPosInf), m, plug, kInf);
    b.setStatic(c.at(kNegInf), m, plug, -kInf);
    b.setStream(c.at(kSpikes), m, plug, [w](uint32_t t) {
      // One NaN and one infinity of each sign in every 97 samples, with an ordinary sine between
      // them. As 97 and 64 share no factor, the spikes move to new places from one 64-sample block
      // to the next.
      switch (t % 97) {
        case 0: return kNaN;
        case 32: return kInf;
        case 64: return -kInf;
        default: return 0.1f + 0.6f * std::sin(w * static_cast<float>(t % 44100));
      }
    });
    b.setStatic(c.at(kDefault), m, plug, def);
  }

  // The timeline of driveAudio() for inputs that receive single values: set(time, value) is called
  // once for a steady phase and about every 5 ms for a changing one. The three lists are cycled by
  // a modulo on their size, so none may be empty.
  template <typename T, typename Set>
  static void driveValues(const Clock& c, Set&& set, T silence, T value, std::vector<T> stream,
                          std::vector<T> denormals, T nan, T posInf, T negInf,
                          std::vector<T> spikes, T def) {
    set(c.at(kSilence), silence);
    set(c.at(kValue), value);
    every(c, kStream, kDenormals, 5, [&](uint32_t t, int n) { set(t, stream[n % stream.size()]); });
    every(c, kDenormals, kNaNPhase, 5,
          [&](uint32_t t, int n) { set(t, denormals[n % denormals.size()]); });
    set(c.at(kNaNPhase), nan);
    set(c.at(kPosInf), posInf);
    set(c.at(kNegInf), negInf);
    every(c, kSpikes, kDefault, 5, [&](uint32_t t, int n) { set(t, spikes[n % spikes.size()]); });
    set(c.at(kDefault), def);
  }

  static std::vector<int16_t> enumValues(const InterfaceObject* pin, int16_t def) {
    std::vector<int16_t> values;
    if (pin) {
      it_enum_list it(pin->getExtraText());
      // Stops at 64 values, which bounds the work for a very long list.
      for (it.first(); !it.isDone() && values.size() < 64; it.next()) {
        values.push_back(static_cast<int16_t>(it.currentItem()->value));
      }
    }
    // Keeps the result from being empty, on which the caller's front(), back() and minimum and
    // maximum depend.
    if (values.empty()) values = {def, static_cast<int16_t>(def + 1)};
    return values;
  }

  void driveMidi(ModuleTestBench& b, const Clock& c, ug_base* m, int32_t plug, bool underTest) {
    auto send = [&](uint32_t t, std::vector<uint8_t> bytes) { b.sendMidi(t, m, plug, bytes); };
    // Two overlapping notes: the first from 0.10 to 0.20 s, the second from 0.15 to 0.30 s. Both
    // are over long before the defaults come back, so they do not keep the module busy when its
    // sleep is judged.
    if (!underTest) {  // a few notes while the input under test streams
      send(c.at(kStream), {0x90, 60, 100});
      send(c.at(kStream) + c.at(0.05), {0x90, 64, 90});
      send(c.at(kStream) + c.at(0.1), {0x80, 60, 0});
      send(c.at(kDenormals), {0x80, 64, 0});
      return;
    }
    send(c.at(kValue), {0x90, 60, 100});
    const std::vector<std::vector<uint8_t>> stream = {
        {0x80, 60, 0},
        {0x91, 62, 80},
        {0xB0, 1, 64},
        {0xE0, 0, 0x50},
        {0x81, 62, 64},
        {0x90, 67, 127},
        {0xB0, 64, 127},
        {0xD0, 90},
        {0xA0, 67, 40},
        {0x80, 67, 0},
        {0xB0, 64, 0},
        {0xC0, 3},
        {0xB0, 101, 0},
        {0xB0, 100, 0},
        {0xB0, 6, 7},
        {0xB0, 38, 0},
        {0xB0, 99, 1},
        {0xB0, 98, 2},
        {0xB0, 6, 100},
        {0xB0, 38, 5},
        {0xB0, 0, 1},
        {0xB0, 32, 0},
        {0xF8},
        {0x9F, 36, 100},
        {0x8F, 36, 0},
        {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
        {0x90, 72, 100},
        {0x90, 72, 0},
        {0xE0, 0x7F, 0x7F},
        {0xE0, 0, 0x40}};
    // MIDI has no denormals, so the stream also fills that phase. The 30 messages at 7 ms take 210
    // ms of the 300 ms available, so each is sent at least once.
    every(c, kStream, kNaNPhase, 7, [&](uint32_t t, int n) { send(t, stream[n % stream.size()]); });
    // Messages cut short, data bytes above 0x7F and stray bytes, mixed with well-formed messages.
    // The 18 entries take 54 ms per pass, so the 350 ms up to kDefault repeat them six times.
    const std::vector<std::vector<uint8_t>> malformed = {
        {0x40},
        {0x90},
        {0x90, 61},
        {0xF7},
        {0xF0},
        {0xFF},
        {0x90, 0xC8, 0xFF},
        {0xB0, 0x7F, 0x7F},
        {0xC0, 0x7F},
        {0x9F, 0, 127},
        {0x9F, 127, 127},
        {0x8F, 0, 0},
        {0x8F, 127, 0},
        {0xB0, 123, 0},
        {0xB0, 120, 0},
        {0xF0, 0x7F, 0x7F, 0x0A, 0, 0, 61, 0x78, 0xF7},
        {0xF0, 0x00, 0x00, 0x41, 1, 2, 3, 0xF7},
        std::vector<uint8_t>(60, 0x55)};
    every(c, kNaNPhase, kDefault, 3,
          [&](uint32_t t, int n) { send(t, malformed[n % malformed.size()]); });
    for (uint8_t ch = 0; ch < 16; ++ch) {  // every note ends
      // In MIDI, controller 123 means all notes off and controller 64 at zero lifts the sustain
      // pedal. A note still held would keep the module sounding and spoil the recovery and sleep
      // checks.
      send(c.at(kDefault), {static_cast<uint8_t>(0xB0 | ch), 123, 0});
      send(c.at(kDefault), {static_cast<uint8_t>(0xB0 | ch), 64, 0});
    }
    // The same notes are also ended one by one, for a module that does not act on controller 123.
    for (uint8_t key : {60, 61, 62, 67, 72}) {
      send(c.at(kDefault), {0x80, key, 0});
      send(c.at(kDefault), {0x81, key, 0});
    }
    send(c.at(kDefault), {0x8F, 36, 0});
    send(c.at(kDefault), {0x8F, 0, 0});
    send(c.at(kDefault), {0x8F, 127, 0});
  }

  void drive(ModuleTestBench& b, const Clock& c, ug_base* m, int32_t plug) {
    UPlug* p = m->getPlug(plug);
    const InterfaceObject* pin = pinOf(p);
    const CString def = pin ? pin->getDefault() : CString();
    switch (p->datatype) {
      case DT_VOLTS:
        // Defaults of audio pins are written in volts while a sample of 1.0 stands for 10 V, so a
        // default of "5" becomes 0.5.
        driveAudio(b, c, m, plug, static_cast<float>(string_to_double(def)) / 10.0f);
        break;
      case DT_FLOAT:
        driveValues<float>(
            c, [&](uint32_t t, float v) { b.setFloat(t, m, plug, v); }, 0.0f, 0.5f,
            {0.25f, 1.0f, 10.0f, -1.0f, 100.0f, -100.0f, 0.001f, 3.0f}, {kDenormal, -kDenormal},
            kNaN, kInf, -kInf, {0.5f, kNaN, 1.0f, kInf, 2.0f, -kInf},
            static_cast<float>(string_to_double(def)));
        break;
      case DT_DOUBLE: {
        const double inf = std::numeric_limits<double>::infinity();
        // The denormals need their own numbers here: 1e-40 is an ordinary double, while 1e-310 is
        // below the smallest normal one (about 2.2e-308).
        driveValues<double>(
            c, [&](uint32_t t, double v) { b.setDouble(t, m, plug, v); }, 0.0, 0.5,
            {0.25, 1.0, 10.0, -1.0, 100.0, -100.0, 0.001, 3.0}, {1e-310, -1e-310},
            std::numeric_limits<double>::quiet_NaN(), inf, -inf,
            {0.5, std::numeric_limits<double>::quiet_NaN(), 1.0, inf, 2.0, -inf},
            string_to_double(def));
        break;
      }
      case DT_INT:
        // In place of non-finite values come the ends of the 32-bit range and -1, then numbers
        // just past the 16-bit ranges such as 65536 and -32769, which change if they are narrowed.
        driveValues<int32_t>(
            c, [&](uint32_t t, int32_t v) { b.setInt(t, m, plug, v); }, 0, 1,
            {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 64, 127}, {2, 1}, INT32_MIN, INT32_MAX, -1,
            {1000000, -1000000, 65536, -32769}, string_to_int(def));
        break;
      case DT_ENUM: {
        const auto d = static_cast<int16_t>(string_to_int(def));
        const std::vector<int16_t> values = enumValues(pin, d);
        // Used to step just outside the list: for the values 0 to 3, the kNegInf phase sends -1
        // and the spikes start with 4.
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        driveValues<int16_t>(
            c, [&](uint32_t t, int16_t v) { b.setEnum(t, m, plug, v); }, values.front(),
            values.back(), values, values, INT16_MIN, INT16_MAX, static_cast<int16_t>(*lo - 1),
            {static_cast<int16_t>(*hi + 1), -2, 1000, -1000}, d);
        break;
      }
      case DT_BOOL:
        // Both values are legal, so the later phases only keep switching before the default
        // returns.
        driveValues<bool>(
            c, [&](uint32_t t, bool v) { b.setBool(t, m, plug, v); }, false, true, {true, false},
            {false, true}, true, false, true, {false, true}, string_to_int(def) != 0);
        break;
      case DT_STRING: {
        const CString longText(300, u'x');
        // The explicit length keeps the null character inside the text, where a plain literal
        // would end. It is followed by a lone high surrogate, which is invalid UTF-16, and by
        // printf conversions.
        const CString hostile = CString(u"a\0b", 3) + CString(1, char16_t(0xD800)) + u"%s%n";
        driveValues<CString>(
            c, [&](uint32_t t, const CString& v) { b.setText(t, m, plug, v); }, CString(), u"a",
            {u"short", longText, CString(), u"x"}, {u"y"}, hostile, CString(2000, u'z'), CString(),
            {hostile, longText}, def);
        break;
      }
      case DT_BLOB: {
        using Bytes = std::vector<uint8_t>;
        // Parentheses give a size and a fill byte, braces the bytes themselves: Bytes(7, 1) is
        // seven ones, Bytes{1, 2, 3, 4} four bytes. The pin's default text is not used; the run
        // ends with an empty blob.
        driveValues<Bytes>(
            c, [&](uint32_t t, const Bytes& v) { b.setBlob(t, m, plug, v); }, Bytes(),
            Bytes{1, 2, 3, 4}, {Bytes(), Bytes(7, 1), Bytes(300, 2), Bytes(1, 3)}, {Bytes(5, 4)},
            Bytes(4000, 0xFF), Bytes(1, 0), Bytes(), {Bytes(3, 9)}, Bytes());
        break;
      }
      case DT_MIDI: driveMidi(b, c, m, plug, true); break;
    }
  }

  // Every input streams, then holds its default (the runs that watch one output each).
  void driveAll(ModuleTestBench& b, const Clock& c, ug_base* m) {
    for (UPlug* p : m->plugList()) {
      if (p->direction != DR_IN) continue;
      const InterfaceObject* pin = pinOf(p);
      const CString def = pin ? pin->getDefault() : CString();
      // Only audio and MIDI inputs are driven; inputs of other types are left as they are. The
      // sine stays between -0.3 and 0.7, so nothing non-finite enters and run() can report any
      // non-finite output.
      if (p->datatype == DT_VOLTS) {
        const float w = static_cast<float>(2.0 * M_PI * 70.0 / c.rate);
        b.setStream(c.at(kStream), m, p->index, [w](uint32_t t) {
          return 0.2f + 0.5f * std::sin(w * static_cast<float>(t % 44100));
        });
        b.setStatic(c.at(kDefault), m, p->index, static_cast<float>(string_to_double(def)) / 10.0f);
      } else if (p->datatype == DT_MIDI) {
        driveMidi(b, c, m, p->index, false);
      }
    }
  }

  // Notes into the note source, more at once than there are voices (so voices are stolen),
  // all ended when the defaults come back. Its gate and pitch drive the module's first two
  // audio inputs; the first audio output ends the voices in a "Voice Combiner".
  void playVoices(ModuleTestBench& b, const Clock& c, ug_base* source, ug_base* m) {
    // Inputs that carry polyphony into the module first: a module fed by voices on linear
    // inputs only stays shared (the voices are summed before it, through voice mutes).
    std::vector<UPlug*> audioIn, linearIn, audioOut;
    for (UPlug* p : m->plugList()) {
      if (p->datatype != DT_VOLTS) continue;
      const InterfaceObject* pin = pinOf(p);
      if (p->direction == DR_OUT) {
        audioOut.push_back(p);
      } else {
        (pin && pin->testFlags(PF_LINEAR_INPUT) ? linearIn : audioIn).push_back(p);
      }
    }
    // Linear inputs go to the end, so they receive gate or pitch only if there are fewer than two
    // others.
    audioIn.insert(audioIn.end(), linearIn.begin(), linearIn.end());
    UPlug* drivers[2] = {source->findPlugByName(u"Gate"), source->findPlugByName(u"Pitch")};
    for (size_t i = 0; i < 2 && i < audioIn.size(); ++i) {
      if (drivers[i]) connect_plugs(drivers[i], audioIn[i]);
    }
    if (ug_base* combiner = b.addById(u"Voice Combiner")) {
      // front() needs at least one audio output. sweep() asks for this run only if the type is
      // voiced, which includes listing one.
      if (UPlug* in = combiner->findPlugByName(u"In")) connect_plugs(audioOut.front(), in);
    }
    // A note starts every 30 ms and lasts 140 ms, so up to five overlap while kVoices is 4. Steps
    // of 7 modulo 48 repeat a key only after 48 notes, and about 24 are played, so a note-off
    // cannot end a later note on the same key.
    every(c, kValue, kDefault, 30, [&](uint32_t t, int n) {
      const int32_t key = 36 + (n * 7) % 48;
      b.noteOn(t, source, key, 40 + (n * 13) % 88);
      // Cut off at kDefault, so the last notes do not reach into the time in which the module has
      // to settle.
      b.noteOff(std::min(t + c.at(0.14), c.at(kDefault)), source, key);
    });
  }

  // ---- one run ----------------------------------------------------------------------------

  void run(const RunSetup& s) {
    // Builds a fresh bench, schedules the whole input beforehand, builds the graph, connects the
    // probe, plays the timeline and then judges what was recorded. Nothing is judged while audio
    // runs, because composing the messages would allocate and be counted.
    const Clock c{s.rate};
    const int32_t subBlock = TwAudioMaster::choose_sub_block_size(s.hostBlock);
    ModuleTestBench bench(s.rate, subBlock);
    if (info_.polyphonicSource || s.inVoices) {
      bench.root().SetPolyphony(kVoices);
      bench.root().SetPolyphonyReserve(0);
    }
    auto* probe = bench.add(new SweepProbe);
    ug_base* source = s.inVoices ? bench.addById(kNoteSource) : nullptr;
    ug_base* m = bench.addById(info_.id);
    addDuplicates(m);
    // Surroundings the caller supplies for this type by name. They are set up after the module's
    // plugs are complete and before its inputs are scheduled.
    if (auto context = settings_.contexts.find(info_.name); context != settings_.contexts.end()) {
      context->second(bench, m, s.rate);
    }
    const std::string pin = s.pin >= 0 ? pinName(m->getPlug(s.pin)) : std::string();
    // Set before anything in this run can be reported, so that exceptions tied to a pin apply to
    // this input.
    runPin_ = pin;
    bool linear = false;
    if (s.inVoices) {
      playVoices(bench, c, source, m);
    } else if (s.pin >= 0) {
      const InterfaceObject* d = pinOf(m->getPlug(s.pin));
      // A linear input may pass non-finite values on while it receives them, so the "finite" check
      // is relaxed for it in those phases; recovery is still demanded.
      linear = d && d->testFlags(PF_LINEAR_INPUT);
      drive(bench, c, m, s.pin);
      for (UPlug* p : m->plugList()) {
        // Other MIDI inputs get a few notes, so the module also has notes to play while the input
        // under test changes.
        if (p->direction == DR_IN && p->datatype == DT_MIDI && p->index != s.pin) {
          driveMidi(bench, c, m, p->index, false);
        }
      }
    } else {
      driveAll(bench, c, m);
    }
    std::ostringstream where;
    where << s.rate << " Hz, host block " << s.hostBlock;
    if (s.pin >= 0) where << ", input \"" << pin << "\"";
    if (s.inVoices) {
      where << ", fed by " << kVoices << " voices that \"" << narrow(kNoteSource) << "\" plays";
    } else if (s.pin < 0) {
      where << ", every input streaming, then static";
    }
    if (s.onlyOutput >= 0)
      where << ", only \"" << pinName(m->getPlug(s.onlyOutput)) << "\" connected";
    // What findings are grouped by: the watched output, the driven input or the kind of run. Rate
    // and block size stand only in the detail text.
    const std::string key = s.onlyOutput >= 0 ? "output " + pinName(m->getPlug(s.onlyOutput))
                            : s.pin >= 0      ? pin
                            : s.inVoices      ? "in voices"
                                              : "every input";

    // From this sample on, outputs must be finite again. With recoverWithin at 0.5 s, for example,
    // it is 1.25 s, or sample 55125 at 44100 Hz. The run lasts at least this long even if
    // sleepAfter is shorter.
    const uint32_t finiteFrom = c.at(kPhaseStart[kDefault] + settings_.recoverWithin);
    const uint32_t end = std::max(c.at(kPhaseStart[kDefault] + settings_.sleepAfter), finiteFrom);
    int allocations = 0;
    uint64_t growth = 0;
    uint32_t lastAwake = 0;  // the last host block end at which the module was awake
    try {
      {
        // Where the voices meet a module that stays shared, the build puts voice mutes.
        std::optional<VoiceMuteTypeScope> mutes;
        // Limited to the build by the enclosing block, so the mute type is gone again before the
        // run starts.
        if (s.inVoices) mutes.emplace();
        bench.build();
      }
      int32_t voice = 0;
      // The voices are clones that exist only once the graph is built, so the probe is connected
      // after that and before the start. The walk begins at the original and visits each clone.
      for (ug_base* v = m->getCloneOriginal(); v; v = v->getNextClone(), ++voice) {
        for (UPlug* p : v->plugList()) {
          if (p->direction != DR_OUT || (s.onlyOutput >= 0 && p->index != s.onlyOutput)) continue;
          // Text and blob values are stored where they arrive: watching them would allocate.
          if (p->datatype == DT_STRING || p->datatype == DT_BLOB) continue;
          probe->watch(v, p->index, voice);
        }
      }
      probe->sortOrder = -1000;
      bench.start();
      // The first block opens everything; from the next one on nothing may allocate.
      auto runTo = [&](uint32_t t) {
        const uint32_t now = bench.master().clock;
        // Does nothing if the clock is already there, as when two long host blocks at the start
        // have passed the target time.
        if (t > now) bench.run(static_cast<int32_t>(t - now), s.hostBlock);
      };
      runTo(static_cast<uint32_t>(s.hostBlock) * 2);
      const uint64_t growthBefore = bench.master().eventPool().growthCount();
      {
        // Counts until stop(), the test's own work included, so this block must not allocate
        // either: that is why the probe reserves its lists in watch().
        AllocationCount count;
        runTo(c.at(kDefault));
        // From the time every input is static on, block by block: when is the module awake?
        while (bench.master().clock < end) {
          bench.run(s.hostBlock, s.hostBlock);
          for (ug_base* v = m->getCloneOriginal(); v; v = v->getNextClone()) {
            // One voice awake is enough. The time is the end of a host block, so it is only as
            // exact as the block is long.
            if (v->inActiveList) lastAwake = bench.master().clock;
          }
        }
        allocations = count.stop();
      }
      growth = bench.master().eventPool().growthCount() - growthBefore;
    } catch (const TwException& e) {
      report("build", key,
             where.str() + ": the graph build refused it (code " + std::to_string(e.code) + ")");
      return;
    } catch (const std::exception& e) {
      report("build", key, where.str() + ": threw " + e.what());
      return;
    }

    // Non-finite outputs, by what the input under test received then.
    for (const SweepProbe::Watched& w : probe->watched) {
      const std::string out = "output \"" + pinName(w.module->getPlug(w.plug)) + "\"" +
                              (m->getNextClone() ? " of voice " + std::to_string(w.voice) : "");
      // The stretches past the probe's list are judged as one, by the same rules: they start
      // no earlier than the first of them and end with the last.
      std::vector<SweepProbe::Run> runs = w.runs;
      // Placed behind the listed stretches, at index w.runs.size(), by which the loop recognizes
      // it as the combined one.
      if (w.restCount > 0) runs.push_back(w.rest);
      for (size_t i = 0; i < runs.size(); ++i) {
        const SweepProbe::Run& r = runs[i];
        const Phase ph = phaseAt(c, r.start);
        const PlugDatatype dt = s.pin >= 0 ? m->getPlug(s.pin)->datatype : DT_VOLTS;
        std::ostringstream what;
        what << where.str() << ": " << out << " was " << format_value(r.value) << " at "
             << static_cast<double>(r.start) / s.rate << " s";
        if (s.pin >= 0) what << " while the input received " << phase_name(ph, dt);
        if (i == w.runs.size()) {
          what << " (the first of " << w.restCount << " stretches after " << SweepProbe::kMaxRuns
               << " others, the last ";
          if (r.end == SweepProbe::kOpen) {
            what << "still going at the end)";
          } else {
            what << "ending at " << static_cast<double>(r.end) / s.rate << " s)";
          }
        }
        const bool lateEnd = r.end == SweepProbe::kOpen || r.end >= finiteFrom;
        // Before kNaNPhase, or when no single input is driven, the module received nothing
        // non-finite, so any such output breaks the rule. During the non-finite phases only linear
        // inputs are excused. A stretch that starts after the default is back is judged by its end
        // alone.
        if (ph < kNaNPhase || s.pin < 0) {
          report("finite", key, what.str());
        } else if (ph < kDefault && !linear) {
          report("finite", key, what.str());
        }
        // A stretch can break both rules: one from 0.42 s that is still open at the end is
        // reported as "finite" and as "recovery". The extra words are appended only after the
        // first report has taken its text.
        if (lateEnd) {
          what << ", still " << (r.end == SweepProbe::kOpen ? "at the end" : "after") << " "
               << settings_.recoverWithin << " s after the input went back to its default";
          report("recovery", key, what.str());
        }
      }
    }
    for (int32_t plug : bench.inputsWrittenInto(m)) {
      report("inputs", key,
             where.str() + ": the module wrote into the buffer of its input \"" +
                 pinName(m->getPlug(plug)) +
                 "\", which is the output of the module feeding it (an output declared as an "
                 "input?)");
    }
    if (allocations > 0) {
      report("allocation", key,
             where.str() + ": " + std::to_string(allocations) + " allocations while it ran");
    }
    if (growth > 0) {
      report(
          "allocation", key,
          where.str() + ": the event pool grew " + std::to_string(growth) + " times while it ran");
    }
    // Asleep at the end; and asleep soon after the outputs stopped changing (a module holds a
    // static output for a sub-block, then sleeps).
    uint32_t settled = c.at(kDefault);
    for (const SweepProbe::Watched& w : probe->watched) settled = std::max(settled, w.lastChange);
    // Host blocks of 512 with sub-blocks of 64 allow 512 + 128 = 640 samples plus sleepWithin. The
    // host block is in there because lastAwake is known only to the end of a block.
    const uint32_t grace =
        static_cast<uint32_t>(s.hostBlock + 2 * subBlock) + c.at(settings_.sleepWithin);
    {
      std::ostringstream what;
      what << where.str() << ": ";
      // True if the module was awake within the last host block or so before the end, meaning it
      // did not go to sleep. Only if it did sleep is the time it took compared with the grace; a
      // module already asleep leaves lastAwake at 0 and passes both.
      if (lastAwake + static_cast<uint32_t>(s.hostBlock) >= end) {
        what << "awake " << settings_.sleepAfter << " s after every input went static";
        report("sleep", key, what.str());
      } else if (lastAwake > settled + grace) {
        what << "awake until " << static_cast<double>(lastAwake) / s.rate
             << " s, though every input was static from " << kPhaseStart[kDefault]
             << " s and every output from " << static_cast<double>(settled) / s.rate << " s";
        report("sleep", key, what.str());
      }
    }
  }

  // The last phase that has begun by t: at 44100 Hz, sample 18000 lies between 17640 and 19845 and
  // gives kNaNPhase. A sample exactly on a start belongs to the new phase.
  static Phase phaseAt(const Clock& c, uint32_t t) {
    int p = 0;
    while (p + 1 < kPhaseCount && c.at(static_cast<Phase>(p + 1)) <= t) ++p;
    return static_cast<Phase>(p);
  }

  const TypeInfo& info_;
  const SweepSettings& settings_;
  std::vector<SweepFinding>& findings_;
  std::vector<bool>& used_;  // by exception: excused something
  std::string runPin_;       // the input the current run drives
};

}  // namespace

// The ids of the types whose audio side is available, in the registry's order, ready to be passed
// to sweep_module_types().
std::vector<CString> registered_audio_types() {
  std::vector<CString> ids;
  for (const auto& [id, type] : ModuleRegistry::instance().types()) {
    if (type->GetAudioSide() == Module_Info::AudioSide::available)
      ids.push_back(type->GetUniqueId());
  }
  return ids;
}

std::vector<SweepFinding> sweep_module_types(const std::vector<CString>& ids,
                                             const SweepSettings& settings) {
  std::vector<SweepFinding> findings;
  // Runs parallel to settings.exceptions, and each sweep marks the entries it needed.
  std::vector<bool> used(settings.exceptions.size(), false);
  std::vector<std::string> swept;
  for (const CString& id : ids) {
    TypeInfo info;
    info.id = id;
    info.name = narrow(id);
    info.type = ModuleRegistry::instance().find(id);
    // An unknown id and a type without an audio class end the same way: one finding, and the type
    // does not count as swept.
    ug_factory factory = info.type ? info.type->GetDspFactory() : nullptr;
    if (!factory) {
      findings.push_back({info.name, "build", "", "no audio class is registered under this id", 0});
      continue;
    }
    {
      // Lives only in this block. The pins and the table entries are copied into info, so the
      // sweep does not depend on this instance.
      std::unique_ptr<ug_base> m(factory());
      if (!m) {
        findings.push_back({info.name, "build", "", "the factory makes no module", 0});
        continue;
      }
      m->listPins(info.listed);
      // A type whose registry record alone describes its pins: the record's pins, which the
      // bench gives it as plugs.
      if (info.listed.empty() && info.type->DspPinsDescribed()) {
        // Counts up until the record returns null, and copies each pin because info owns its list.
        for (int32_t n = 0; InterfaceObject* pin = info.type->GetPlugAt(n); ++n)
          info.listed.push_back(std::make_unique<InterfaceObject>(*pin));
      }
      const PinList table = m->pinList();
      info.table.assign(table.begin(), table.end());
      info.polyphonicSource = (m->flags & UG_FLAG_POLYPHONIC_SOURCE) != 0;
      bool audioIn = false, audioOut = false;
      for (const auto& pin : info.listed) {
        if (pin->getDatatype() != DT_VOLTS || pin->isPanelOnly()) continue;
        (pin->getDirection() == DR_IN ? audioIn : audioOut) = true;
      }
      info.voiced = !info.polyphonicSource && !(m->flags & UG_FLAG_POLYPHONIC_AGGREGATOR) &&
                    audioIn && audioOut;
    }
    TypeSweep(info, settings, findings, used).sweep();
    swept.push_back(info.name);
  }
  // An exception that excused nothing hides nothing either: it goes.
  for (size_t i = 0; i < used.size(); ++i) {
    const SweepException& e = settings.exceptions[i];
    // An exception is judged only if its type was swept in this call, so sweeping a few ids does
    // not report the exceptions of all the others.
    if (used[i] || std::find(swept.begin(), swept.end(), e.type) == swept.end()) continue;
    findings.push_back({e.type, "exception", e.pin ? e.pin : "",
                        std::string("the \"") + e.check + "\" exception excused nothing: remove it",
                        0});
  }
  return findings;
}

// One line per finding, and an empty string if there are none. The count in brackets leaves out
// the run whose detail is shown: 4 occurrences read "(and 3 more runs)".
std::string describe(const std::vector<SweepFinding>& findings) {
  std::ostringstream o;
  for (const SweepFinding& f : findings) {
    o << "\"" << f.type << "\" " << f.check << ": " << f.detail;
    if (f.repeats > 0) o << " (and " << f.repeats << " more runs)";
    o << "\n";
  }
  return o.str();
}

}  // namespace tw_test
