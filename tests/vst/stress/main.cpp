// tw_stress: a host that calls the plug-in from several threads at once and checks what it
// answers, saves, plays and calls back. See usage() below and CONTRIBUTING.md ("Testing").

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hosting/ctl_vst_plugin.h"
#include "platform/resources.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_server.h"
#include "tests/vst/stress/rounds.h"
#include "tests/vst/stress/scenarios.h"
#include "tests/vst/stress/stress.h"
#include "tools/project_writer/project_builder.h"

// Xlib last (its macros).
#include <X11/Xlib.h>

namespace {

using namespace stress;

// Goes to stdout for --help and to stderr after a bad command line, so the caller picks the
// stream. The text repeats defaults that parse() and Options set, so a changed default has to be
// changed here as well.
void usage(FILE* out) {
  std::fprintf(out, R"(usage: tw_stress [options]
Drives the plug-in from an audio thread, the thread that created it and two other host threads
at once, in seeded rounds of random calls; checks at quiet points that what it answers and saves
is what the host set, and at every callback the thread it comes on.

  --plugin PATH          the plug-in under test (default: the build's demo plug-in)
  --scenario LIST        scenarios, comma-separated, or "all" (default); --list names them
  --seconds S            time of each scenario (default 5; the wrap scenario makes its counts
                         of changes whatever time they take)
  --seed N               the seed of the rounds (default 1); a failure's account names it
  --checks LIST          check classes to run (default all): model, threads, waits, messages,
                         audio, alloc
  --skip-checks LIST     check classes to leave out
  --wrap-changes LIST    change counts of the wrap scenario (default 8389608: 2^23 + 1000)
  --wrap-setters LIST    who makes them: audio (one before each block: as many blocks as
                         changes), host (a host thread while blocks run), host-idle (a host
                         thread, resumed, no blocks); default all
  --max-audio-wait-ms X  fail when an audio-thread call (a block aside) takes longer (default 0:
                         measured and summed up, not judged; never judged in a sanitizer
                         build, which slows every call); on a quiet machine only: a busy one
                         preempts calls for a time slice of its scheduler
  --max-peak X           the loudest sample a block may hold (default 16)
  --stall-seconds S      a call or a round stuck this long is a hang: the account is printed and
                         the program ends (default 60)
  --handoff-seconds S    how long a host thread waits for its GUI thread (default 10)
  --probe-seconds S      how long the GUI side waits for the audio thread's probe (default 5)
  --no-editor            never open the editor (without an X server it never opens)
  --one-thread           every call on the creating thread (checks the model against the
                         plug-in's behaviour on one thread)
  --accounts N           failures printed in full (default 8); the rest are counted
  --list                 the scenarios

The check of waits judges what load does not change: the audio thread must not block inside a
call into the plug-in (a voluntary context switch: it waited for a lock, a sleep or I/O; one
that comes with a page fault is counted, not judged, and so is every one in a ThreadSanitizer
build, whose runtime blocks inside atomic operations), and its calls must return while the GUI
side is inside one (probes). Its preemptions are load: counted, not judged.

Exit status: 0 when every check held, 1 when one failed, 2 for a usage error, 3 after a hang.
The environment variable TW_STRESS_MAX_SECONDS caps every scenario's time, the wrap scenario's
too (a count of changes cut short is not checked): a quick run of a long command.
)");
}

// Empty items are dropped: "audio,,host" gives two entries and "" gives none. For --scenario an
// empty result therefore means the same as "all", while for --checks it leaves a mask of 0.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// The hosting project: a patch whose one module hosts the plug-in that calls back from its own
// threads, stamped into a copy of the bare plug-in library.
bool make_hosted_plugin(const Options& o, const std::string& folder, std::string& path,
                        std::string& error) {
  // Exceptions from the builder or the string work become a false return with their text in error,
  // so main() can count the failure and go on to its next scenario.
  try {
    const std::string hosted = folder + "/tw_stress_caller.so";
    {
      // The inner block closes both streams before the copy's path is handed to the patch builder,
      // so the file is complete on disk by then.
      std::ifstream in(o.hostedPlugin, std::ios::binary);
      std::ofstream out(hosted, std::ios::binary);
      out << in.rdbuf();
      // Inserting a stream buffer that yields no characters sets the output's fail bit, so an
      // empty source file is refused here just like one that cannot be opened.
      if (!in || !out) {
        error = "cannot copy " + o.hostedPlugin;
        return false;
      }
    }
    projectkit::ProjectBuilder b;
    b.header().flags = 1;  // a synth
    b.header().uniqueId = u"TWsh";
    auto& patch = b.container(u"Hosting");
    // Not loaded here: the plug-in's threads run in the plug-in under test only.
    CUG* caller = patch.vstPlugin(hosted, u"Caller", 0, 2);
    patch.input(caller, u"MIDI In");
    patch.output(caller, u"Signal Out#1");
    patch.output(caller, u"Signal Out#2");
    // The order matters: the project is serialized once the patch is fully wired, scrambled in
    // place, and then stamped into the copy of the bare library as its project resource.
    std::vector<uint8_t> project = b.bytes();
    resources::scramble_project(project);
    // Set before the stamping, so path is filled in even when that fails; a caller must go by the
    // return value and not by path being non-empty.
    path = folder + "/hosting.so";
    return resources::stamp_resource(o.bare, path, resources::kProjectType, resources::kProjectId,
                                     project, &error);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

// A plug-in library as a host loads it.
struct Library {
  // entry stays null both when the library does not load and when it lacks the symbol, so testing
  // entry covers the two cases. RTLD_NOW resolves symbols at load, which makes a missing one fail
  // here and not in the middle of a timed call; RTLD_LOCAL keeps the symbols of the two libraries
  // the run may hold apart from each other.
  explicit Library(const std::string& path) {
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle) entry = reinterpret_cast<vst::PluginEntryProc>(::dlsym(handle, "VSTPluginMain"));
  }
  // Unloading takes the code away, so whatever was made through entry must be gone first. main()
  // sees to it by keeping each Context in a block inside the libraries' scope.
  ~Library() {
    if (handle) ::dlclose(handle);
  }
  void* handle = nullptr;
  vst::PluginEntryProc entry = nullptr;
};

// The editors' parent windows on the program's own X server, on a connection of the host's.
struct Parents {
  ::Display* dpy = nullptr;
  // Empty when there is no X server or no connection to it; main() reads that as "the editor stays
  // closed".
  std::vector<uintptr_t> windows;
  Parents() {
    if (!tw_test::private_x_server()) return;
    dpy = ::XOpenDisplay(nullptr);
    if (!dpy) return;
    // Four windows, staggered by 20 pixels: x is 10, 30, 50 and 70. The XSync after the loop waits
    // until the server has handled the requests, so the windows exist before their ids are used
    // from another connection.
    for (int i = 0; i < 4; ++i) {
      const ::Window w =
          ::XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10 + 20 * i, 10, 500, 320, 0, 0, 0);
      ::XMapWindow(dpy, w);
      windows.push_back(static_cast<uintptr_t>(w));
    }
    ::XSync(dpy, False);
  }
  // Closing the connection also destroys the windows made on it, so they need no call of their
  // own.
  ~Parents() {
    if (dpy) ::XCloseDisplay(dpy);
  }
};

// Fills in the options from defaults, then arguments, then the environment. Bad input is reported
// by throwing: the standard number conversions throw std::exception types too, so "--seed x" ends
// in the same handler in main() as an unknown option.
int parse(int argc, char** argv, Options& o, bool& list) {
  o.plugin = TW_STRESS_PLUGIN;
  o.bare = TW_STRESS_BARE_PLUGIN;
  o.hostedPlugin = TW_STRESS_CALLER_PLUGIN;
  o.wrapChanges = {8389608};
  o.wrapSetters = {"audio", "host", "host-idle"};
  // Rebuilt argument by argument below, leaving out the scenario and the seed, so that an account
  // can add the ones that apply to it.
  o.commandLine = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i onto it, so the loop does not read the value as an
    // option. Call it once per option: a second call would swallow another argument.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--scenario" || arg == "--seed") {
      const std::string v = value();
      if (arg == "--scenario") o.scenarios = split(v);
      if (arg == "--seed") o.seed = std::stoull(v);
      continue;  // the account names them itself
    }
    // Remembers where the option began, because value() may move i. For "--seconds 2" at positions
    // 3 and 4, before is 3 and i ends as 4, so the loop at the end copies both words; for
    // "--no-editor" it copies one.
    const size_t before = static_cast<size_t>(i);
    if (arg == "--plugin") {
      o.plugin = value();
    } else if (arg == "--seconds") {
      o.seconds = std::stod(value());
    } else if (arg == "--checks" || arg == "--skip-checks") {
      uint32_t mask = 0;
      for (const std::string& name : split(value())) {
        const uint32_t c = check_from_name(name);
        if (!c) throw std::invalid_argument("no check class " + name);
        mask |= c;
      }
      // --checks replaces the mask and --skip-checks takes bits out of the current one, so their
      // order counts: "--checks model,alloc --skip-checks alloc" leaves model, while the reverse
      // order leaves both.
      o.checks = arg == "--checks" ? mask : (o.checks & ~mask);
    } else if (arg == "--wrap-changes") {
      // The default count has to go first, or the given ones would be run in addition to it.
      o.wrapChanges.clear();
      for (const std::string& n : split(value())) o.wrapChanges.push_back(std::stoull(n));
    } else if (arg == "--wrap-setters") {
      o.wrapSetters = split(value());
    } else if (arg == "--max-audio-wait-ms") {
      o.maxAudioWaitMs = std::stod(value());
    } else if (arg == "--max-peak") {
      o.maxPeak = std::stod(value());
    } else if (arg == "--stall-seconds") {
      o.stallSeconds = std::stod(value());
    } else if (arg == "--handoff-seconds") {
      o.handoffSeconds = std::stod(value());
    } else if (arg == "--probe-seconds") {
      o.probeSeconds = std::stod(value());
    } else if (arg == "--no-editor") {
      o.editor = false;
    } else if (arg == "--one-thread") {
      o.oneThread = true;
    } else if (arg == "--accounts") {
      o.maxAccounts = std::stoi(value());
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      // Ends the program at once: arguments after --help are not looked at, while a bad one before
      // it has already thrown.
      usage(stdout);
      std::exit(0);
    } else {
      throw std::invalid_argument("unknown option " + arg);
    }
    for (size_t k = before; k <= static_cast<size_t>(i); ++k) {
      o.commandLine += ' ';
      o.commandLine += argv[k];
    }
  }
  // "all" is special only when it stands alone; within a longer list it is looked up as a scenario
  // name like the others.
  if (o.scenarios.empty() || (o.scenarios.size() == 1 && o.scenarios[0] == "all")) {
    o.scenarios.clear();
    for (const Scenario& s : scenarios()) o.scenarios.push_back(s.name);
  }
  // Checking the names here is what lets main() use its scenario pointer without a null test.
  for (const std::string& name : o.scenarios) {
    bool known = false;
    for (const Scenario& s : scenarios()) known |= name == s.name;
    if (!known) throw std::invalid_argument("no scenario " + name + " (--list names them)");
  }
  // An unset or empty variable means no cap. A cap only shortens: with the default of 5 seconds, a
  // cap of 2 gives 2 and a cap of 10 leaves 5. maxSeconds is kept as well, since the wrap scenario
  // takes its limit from it and not from seconds.
  if (const char* cap = ::getenv("TW_STRESS_MAX_SECONDS"); cap && *cap) {
    o.maxSeconds = std::stod(cap);
    o.seconds = std::min(o.seconds, o.maxSeconds);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool list = false;
  try {
    parse(argc, argv, options, list);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tw_stress: %s\n", e.what());
    usage(stderr);
    return 2;
  }
  // Comes after parsing, so --list beside a bad option still ends with status 2.
  if (list) {
    for (const Scenario& s : scenarios()) std::printf("%-20s %s\n", s.name, s.about);
    return 0;
  }
  // The plug-in writes into its data folder: a folder of the run's own.
  tw_test::TempFolder folder("tw_stress");
  ::setenv("XDG_DATA_HOME", folder.file("data").c_str(), 1);

  // Zero is the value for "measured, not judged", so clearing the limit turns the judgement off
  // and keeps the timing.
  if (kSanitized && options.maxAudioWaitMs > 0) {
    std::printf("tw_stress: a sanitizer build: the audio thread's calls are timed, not judged\n");
    options.maxAudioWaitMs = 0;
  }
  std::string checks;
  // Walks the single-bit masks below kCheckAll and puts a comma before each name but the first, as
  // in "model,threads".
  for (uint32_t c = 1; c < kCheckAll; c <<= 1)
    if (options.checks & c) checks += std::string(checks.empty() ? "" : ",") + check_name(c);
  std::printf("tw_stress: %s; seed %llu, %.1f s a scenario, checks %s\n", options.plugin.c_str(),
              static_cast<unsigned long long>(options.seed), options.seconds, checks.c_str());
  // Stdout is fully buffered when it goes to a file or a pipe; flushing here keeps this line, with
  // its seed, in the log even if the plug-in brings the process down.
  std::fflush(stdout);

  // Declared outside the block below, so it outlives the libraries, the windows and the runner,
  // and can still give its summary once they are gone.
  Host host(options);
  host.startMessageReader();
  int status = 0;
  {
    Library demo(options.plugin);
    if (!demo.entry) {
      std::fprintf(stderr, "tw_stress: cannot load %s: %s\n", options.plugin.c_str(), ::dlerror());
      // This early return skips the stop at the end of main(), so the reader is stopped here too.
      host.stopMessageReader();
      return 2;
    }
    // Locals are destroyed in reverse order: the runner first, then the windows, then the two
    // libraries. Keep the declarations in this order, so that the code stays loaded while the
    // others are torn down.
    std::unique_ptr<Library> hosting;
    std::unique_ptr<Parents> parents;
    // A null parents means the editor was ruled out by an option; a non-null one without windows
    // means that no server could be had. The second case alone gets a note.
    if (options.editor && !options.oneThread) parents = std::make_unique<Parents>();
    if (parents && !parents->windows.empty()) host.noteXServer();
    if (parents && parents->windows.empty())
      host.note(std::string("no X server for the editor (") + tw_test::x_server_problem() +
                "): it stays closed");
    // One runner serves all the scenarios, which is why its editorOpens is set back to 0 for each
    // of them.
    Runner runner(host, options.seed);
    for (const std::string& name : options.scenarios) {
      const Scenario* scenario = nullptr;
      for (const Scenario& s : scenarios())
        if (name == s.name) scenario = &s;
      vst::PluginEntryProc entry = demo.entry;
      if (scenario->hosted) {
        // Built for the first scenario that needs it and reused by later ones. After a failed
        // build hosting is still null, so the next hosted scenario tries again.
        if (!hosting) {
          std::string path, error;
          if (!make_hosted_plugin(options, folder.path().string(), path, error)) {
            // Counts as a failure, so the run ends with status 1, but the scenarios that do not
            // need this plug-in still run.
            host.fail(kCheckModel, "the hosting plug-in cannot be made", error);
            continue;
          }
          hosting = std::make_unique<Library>(path);
        }
        entry = hosting->entry;
      }
      host.setScenario(scenario->name, options.seed);
      host.setProbing(scenario->probes);
      // The host's count runs over the whole program, so the scenario's own share is the
      // difference from this value: 3 before and 5 after prints 2.
      const int64_t before = host.failures();
      const int64_t start = now_ns();
      int64_t rounds = 0;
      runner.editorOpens = 0;
      {
        // The wrap scenario runs its counts (within the cap, if one is given).
        const double seconds = std::string(scenario->name) != "wrap" ? options.seconds
                               : options.maxSeconds > 0              ? options.maxSeconds
                                                                     : 1e9;
        // The block ends the context before the line below is printed, so failures met while it is
        // torn down count for this scenario, and the printed time includes setup and teardown.
        Context context(host, runner, entry, options.seed, seconds,
                        parents ? parents->windows : std::vector<uintptr_t>{});
        if (context.ready()) scenario->run(context);
        // Copied out because the context is gone when the result is printed.
        rounds = context.rounds;
      }
      std::printf("scenario %-20s %5lld rounds, %.1f s, %lld failures%s\n", scenario->name,
                  static_cast<long long>(rounds), static_cast<double>(now_ns() - start) / 1e9,
                  static_cast<long long>(host.failures() - before),
                  runner.editorOpens ? format(" (editor opened %lld times)",
                                              static_cast<long long>(runner.editorOpens))
                                           .c_str()
                                     : "");
      std::fflush(stdout);
    }
  }
  // Stopped before the failures are counted for the exit status, after the plug-in libraries have
  // been unloaded.
  host.stopMessageReader();
  std::fflush(stdout);
  if (host.failures() > 0) {
    std::fprintf(stderr, "\ntw_stress: %lld failures (seed %llu):\n",
                 static_cast<long long>(host.failures()),
                 static_cast<unsigned long long>(options.seed));
    status = 1;
  } else {
    std::fprintf(stderr, "\ntw_stress: every check held\n");
  }
  // Printed for a good run and a failed one alike, after the verdict line.
  host.printSummary();
  return status;
}
