#pragma once
// The scenarios: each drives one or two instances in rounds for its time and checks them at quiet
// points. Creating thread.

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/vst/stress/model.h"
#include "tests/vst/stress/rounds.h"
#include "tests/vst/stress/stress.h"

namespace stress {

// What a scenario works with: the host, the runner, the plug-in's entry, a checker instance of
// the same plug-in, and the instances under test with their models.
class Context {
 public:
  Context(Host& host, Runner& runner, vst::PluginEntryProc entry, uint64_t seed, double seconds,
          std::vector<uintptr_t> editorParents);
  // Closes the instances (the audio thread first lets go of them).
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  bool ready() const { return checker_ && checker_->effect; }
  // Opens an instance under test; its place, or -1 when the plug-in refuses.
  int32_t open(const std::string& name);
  Instance& at(int32_t place) { return *instances_[static_cast<size_t>(place)]; }
  InstanceState& model(int32_t place) { return models_[static_cast<size_t>(place)]; }
  Oracle& oracle() { return *oracle_; }
  int32_t count() const { return static_cast<int32_t>(instances_.size()); }
  std::string name(int32_t place) const;

  // Time left of the scenario's share.
  bool timeLeft() const;
  // Runs the round and applies what it changed to the models; `about` says what the round does.
  void run(RoundPlan& plan, const std::string& about);
  // Compares the instance with its model (a failure per kind of difference, then the model takes
  // what the instance answers); true when they agree.
  bool check(int32_t place, const std::string& when, uint32_t compared = kCompareAll);
  // Waits until the instance's program and values agree with the model (a change the audio side
  // makes reaches the GUI side later), with blocks and idle calls, at most `rounds` times.
  void settle(int32_t place, int32_t rounds = 500);
  // Keeps bank and program chunks of the instance as they are now (its model agrees).
  void keepSnapshots(int32_t place);
  // A host that recycles an instance: closes the one at `place` (the audio thread lets go of it
  // first) and opens a new one there, at a sample rate and block size of `rng`'s choosing, which
  // takes the old one's bank chunk and program, so that its model stays. False when the plug-in
  // refuses the new one (a failure).
  bool recycle(int32_t place);
  std::shared_ptr<const Snapshot> someSnapshot(int32_t place, bool program);
  // The model takes a change.
  void apply(const Done& done);

  Host& host;
  Runner& runner;
  vst::PluginEntryProc entry;
  std::mt19937_64 rng;
  int64_t rounds = 0;
  std::string about;  // the current round's plan, for accounts

 private:
  std::unique_ptr<Instance> checker_;
  std::unique_ptr<Oracle> oracle_;
  std::vector<std::unique_ptr<Instance>> instances_;
  std::vector<InstanceState> models_;
  std::vector<std::vector<std::shared_ptr<const Snapshot>>> snapshots_;
  std::vector<uintptr_t> editorParents_;
  int64_t deadlineNs_;
  int64_t recycled_ = 0;
};

struct Scenario {
  const char* name;
  const char* about;
  // Runs for the context's time; the plug-in is the demo's, or the hosting one's (`hosted`).
  void (*run)(Context& context);
  bool hosted = false;
  // The GUI side's callbacks probe the audio thread (see Host::serveProbe).
  bool probes = false;
};

const std::vector<Scenario>& scenarios();
// A short account of a round's plan: each thread's calls.
std::string describe(const RoundPlan& plan, const Context& context);

}  // namespace stress
