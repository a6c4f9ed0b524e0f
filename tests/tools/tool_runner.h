#pragma once
// Running the command-line tools as separate processes in the tests, and measuring their audio.

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"
#include "tools/twhost/analysis.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tooltest {

namespace fs = std::filesystem;

using TempDir = tw_test::TempFolder;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;  // exit status; -1 when killed or not started
  std::string out;
  std::string err;
  std::string command;  // the program and its arguments, for the failure messages
};

// Runs `program` with `args` in a process of its own with HOME set to `home` (a fresh folder per
// test, so a plug-in never touches the user's files) and no XDG_DATA_HOME, XDG_CONFIG_HOME or
// XDG_CACHE_HOME (which would lead it elsewhere than HOME). Plug-ins that we did not write may leak
// memory at exit; for them the leak checker of a sanitizer build is off. The run starts in `cwd`
// when one is given. A run that hangs is killed after fifteen minutes: far above what any run
// takes, on a busy machine too (a run of seconds took over three minutes with every core busy).
inline Outcome run_program(const std::string& program, const std::vector<std::string>& args,
                           const fs::path& home, bool foreign = false, const fs::path& cwd = {}) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("HOME=", 0) == 0 || s.rfind("XDG_DATA_HOME=", 0) == 0 ||
        s.rfind("XDG_CONFIG_HOME=", 0) == 0 || s.rfind("XDG_CACHE_HOME=", 0) == 0)
      continue;
    if (s.rfind("ASAN_OPTIONS=", 0) == 0) {
      asan = s;
      continue;
    }
    env.push_back(s);
  }
  env.push_back("HOME=" + home.string());
  if (foreign) {
    if (asan.back() != '=') asan += ':';
    asan += "detect_leaks=0";
  }
  env.push_back(asan);

  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  static int counter = 0;
  const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(++counter);
  const fs::path out = home / (".run_" + tag + ".out");
  const fs::path err = home / (".run_" + tag + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = 0;
  Outcome run;
  run.command = program;
  for (const std::string& a : args) run.command += " " + a;
  const int spawned =
      ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.err = "cannot start " + program + ": " + std::strerror(spawned);
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(15);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = read_text(out);
  run.err = read_text(err);
  if (WIFSIGNALED(status))
    run.err += "\n(killed by signal " + std::to_string(WTERMSIG(status)) + ", " +
               ::strsignal(WTERMSIG(status)) + ")";
  fs::remove(out);
  fs::remove(err);
  return run;
}

inline std::ostream& operator<<(std::ostream& os, const Outcome& r) {
  return os << "$ " << r.command << "\nexit " << r.status << "\n--- stdout:\n"
            << r.out << "--- stderr:\n"
            << r.err;
}

// The first file of a Debian package's file list that ends in `suffix` and contains `part`;
// empty when the package is not installed.
inline std::string package_file(const char* package, const std::string& part,
                                const std::string& suffix) {
  const std::string command = std::string("dpkg -L ") + package + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string found;
  char line[4096];
  while (found.empty() && std::fgets(line, sizeof line, pipe)) {
    std::string path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        path.find(part) != std::string::npos && fs::is_regular_file(path))
      found = path;
  }
  ::pclose(pipe);
  return found;
}

// ---- measuring (the host program's own measurements) ----

using twhost::fundamental;
using twhost::peak;
using twhost::rms;

// Index of the first sample whose magnitude exceeds `threshold`, or the size.
inline size_t first_above(const std::vector<float>& x, float threshold) {
  for (size_t i = 0; i < x.size(); ++i)
    if (std::fabs(x[i]) > threshold) return i;
  return x.size();
}

}  // namespace tooltest
