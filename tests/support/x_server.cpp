#include "tests/support/x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace tw_test {

namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
// How long a server may take to come up before it counts as failed (a loaded machine is slow;
// this only stops a test program hanging on a server that never answers).
constexpr int kStartTimeoutMs = 60000;

struct Servers {
  std::mutex mutex;
  std::map<std::string, pid_t> pids;  // by display name
  ~Servers() {
    for (auto& [name, pid] : pids) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

Servers& servers() {
  static Servers s;
  return s;
}

std::string start(int depth, bool composite, std::string* why) {
  if (access(kXvfb, X_OK) != 0) {
    *why = "Xvfb is not installed (scripts/deps.sh installs the package xvfb)";
    return {};
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = "cannot make a pipe for Xvfb";
    return {};
  }
  std::string screen = "1024x768x" + std::to_string(depth);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    *why = "cannot start Xvfb";
    return {};
  }
  if (pid == 0) {
    // The write end stays open across exec: Xvfb writes its display number into it.
    fcntl(fds[1], F_SETFD, 0);
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    std::string fd = std::to_string(fds[1]);
    // Without the compositing extension a screen offers only visuals of its own depth (with it,
    // also a 32-bit one with opacity).
    execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
          "tcp", "-noreset", composite ? "+extension" : "-extension", "Composite",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  bool done = false;
  while (!done) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, kStartTimeoutMs) <= 0) break;
    char c;
    ssize_t n = read(fds[0], &c, 1);
    if (n <= 0) break;
    if (c == '\n')
      done = true;
    else
      number += c;
  }
  close(fds[0]);
  if (!done || number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    *why = "Xvfb did not start";
    return {};
  }
  std::lock_guard<std::mutex> lock(servers().mutex);
  servers().pids[":" + number] = pid;
  return ":" + number;
}

std::once_flag g_once;
std::string g_display;
std::string g_problem;

}  // namespace

const char* private_x_server() {
  std::call_once(g_once, [] {
    g_display = start(24, true, &g_problem);
    if (!g_display.empty()) setenv("DISPLAY", g_display.c_str(), 1);
  });
  return g_display.empty() ? nullptr : g_display.c_str();
}

std::string x_server_problem() {
  private_x_server();
  return g_problem;
}

std::string start_x_server(int depth, bool composite, std::string* why) {
  return start(depth, composite, why);
}

void stop_x_server(const std::string& display) {
  pid_t pid = 0;
  {
    std::lock_guard<std::mutex> lock(servers().mutex);
    auto it = servers().pids.find(display);
    if (it == servers().pids.end()) return;
    pid = it->second;
    servers().pids.erase(it);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace tw_test
