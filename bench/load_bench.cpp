// Opening the plug-in in a fresh process, as a host that starts does: from dlopen to effOpen
// returning (the library's static initialisation included), the demo project stamped into a copy
// of the bare plug-in. Each measurement starts the probe program (bench/probe/load_probe.cpp) in a
// process of its own; the counters are the median and the fastest of the runs, in milliseconds,
// the median's parts (dlopen with static initialisation, the entry building the instance,
// effOpen), and the median run's page faults in dlopen and in the entry with effOpen.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "tools/twdemo/demo_project.h"

extern char** environ;

namespace {

struct Timing {
  double total = 0, dlopen = 0, entry = 0, open = 0;
  long faultsDlopen = 0, faultsEntry = 0, faultsOpen = 0;
};

// Runs the probe on the library; false when it fails.
bool probe(const std::string& library, Timing& t) {
  const std::string output = library + ".out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = TW_LOAD_PROBE;
  char* argv[] = {program.data(), const_cast<char*>(library.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return false;
  std::FILE* f = std::fopen(output.c_str(), "r");
  if (!f) return false;
  const int read = std::fscanf(f, "load_ms %lf %lf %lf %lf faults %ld %ld %ld", &t.total, &t.dlopen,
                               &t.entry, &t.open, &t.faultsDlopen, &t.faultsEntry, &t.faultsOpen);
  std::fclose(f);
  std::remove(output.c_str());
  return read == 7;
}

void BM_LoadFreshProcess(benchmark::State& state) {
  const std::string library =
      (std::filesystem::temp_directory_path() / ("tw_load_" + std::to_string(::getpid()) + ".so"))
          .string();
  std::vector<uint8_t> project = demo::demo_project_bytes();
  resources::scramble_project(project);
  std::string error;
  if (!resources::stamp_resource(TW_BARE_PLUGIN, library, resources::kProjectType,
                                 resources::kProjectId, project, &error)) {
    state.SkipWithError(("cannot stamp the demo project: " + error).c_str());
    return;
  }
  Timing warm;
  probe(library, warm);  // the library's pages into the file cache
  std::vector<Timing> runs;
  for (auto _ : state) {
    Timing t;
    if (!probe(library, t)) {
      state.SkipWithError("the probe failed");
      break;
    }
    runs.push_back(t);
  }
  std::filesystem::remove(library);
  if (runs.empty()) return;
  std::sort(runs.begin(), runs.end(),
            [](const Timing& a, const Timing& b) { return a.total < b.total; });
  const Timing& median = runs[runs.size() / 2];
  state.counters["median_ms"] = median.total;
  state.counters["min_ms"] = runs.front().total;
  state.counters["dlopen_ms"] = median.dlopen;
  state.counters["entry_ms"] = median.entry;
  state.counters["open_ms"] = median.open;
  // Page faults barely vary from run to run: the median run's.
  state.counters["faults_dlopen"] = double(median.faultsDlopen);
  state.counters["faults_entry"] = double(median.faultsEntry + median.faultsOpen);
}
BENCHMARK(BM_LoadFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(31);

}  // namespace
