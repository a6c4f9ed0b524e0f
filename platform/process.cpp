/*
 * Splits command texts into arguments and starts programs that are no children of this process.
 * start_detached builds the argument vector and the spawn settings before it forks; the
 * intermediate child then spawns the program and sends the result code back through a pipe. The
 * caller reads that code and reaps the intermediate child, so it learns of a failed start without
 * waiting for the program itself.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace process {

// Collects characters in `current` and cuts at each unquoted blank; inArgument records that an
// argument has begun even when it holds no characters yet. The text a "b c"d "" gives three
// arguments: a, then b cd, then an empty one.
std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> args;
  std::string current;
  bool inArgument = false;
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      quoted = !quoted;
      inArgument = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inArgument) args.push_back(std::move(current));
      current.clear();
      inArgument = false;
    } else {
      current += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

namespace {

// Everything posix_spawn needs, made before fork: the child between fork and the start only
// calls posix_spawnp, write and _exit.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // True once both objects above are initialised. The constructor undoes the first when the second
  // fails, so the destructor may destroy them only when this is set.
  bool ready = false;

  SpawnSetup(const std::string& folder) {
    if (posix_spawn_file_actions_init(&actions) != 0) return;
    if (posix_spawnattr_init(&attributes) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return;
    }
    ready = true;
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    if (!ready) return;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

bool start_detached(const std::vector<std::string>& args, const std::string& folder,
                    std::string& error) {
  if (args.empty() || args[0].empty()) {
    error = "empty command";
    return false;
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup(folder);
  if (!setup.ready) {
    error = "no resources to start a program";
    return false;
  }
  int report[2];
  // Close-on-exec keeps programs started meanwhile by other threads from inheriting the write end,
  // which would hold back the end of file that tells of an intermediate child gone without a
  // result.
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return false;
  }
  // An intermediate child starts the program and ends at once, so the program belongs to the
  // system's reaper, not to the host: no zombie is left and no wait is needed for it later.
  const pid_t middle = ::fork();
  if (middle < 0) {
    error = std::strerror(errno);
    ::close(report[0]);
    ::close(report[1]);
    return false;
  }
  if (middle == 0) {
    ::close(report[0]);
    pid_t program = 0;
    const int result =
        ::posix_spawnp(&program, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
    ssize_t written = ::write(report[1], &result, sizeof result);
    (void)written;
    ::_exit(0);
  }
  ::close(report[1]);
  int result = -1;
  ssize_t got;
  do {
    got = ::read(report[0], &result, sizeof result);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {}
  if (got != static_cast<ssize_t>(sizeof result)) {
    error = "the program could not be started";
    return false;
  }
  if (result != 0) {
    // posix_spawnp returns its error number instead of setting errno, so the number from the pipe
    // is the one to turn into text.
    error = std::strerror(result);
    return false;
  }
  return true;
}

}  // namespace process
