// twpack: writes a project file into a copy of the built plug-in library as its embedded
// project (resource "TW1", id 165, scrambled), or reads the project back out of a library. A
// project is read first the way the plug-in reads it (its embedded files written out into a
// private data folder first), and one the plug-in would refuse is not packed; what the plug-in
// would say of one it takes is said. Only the plug-in library (the bare one, or one packed from
// it) takes a project.
//
// The check runs in a process of its own, with a time limit: it loads the module libraries and
// plug-ins the project carries, whose code may end, crash or hang the process it runs in. The
// check process tells this one, through a pipe, what the plug-in said and which library or
// plug-in it is running code of (platform/foreign_code.h); when it ends early or does not
// answer, that library or plug-in is named with what it did, and nothing is packed.

#include "core/container.h"
#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/plugin_folders.h"
#include "engine/ug_base.h"
#include "hosting/module_info3.h"
#include "platform/foreign_code.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/user_message.h"
#include "vst/app_vst.h"
#include "vst/document.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = R"(usage: twpack <plugin.so> <project file> -o <out.so>
       twpack --extract <plugin.so> -o <project file>

Writes a project file into a copy of the plug-in library as its embedded project
(resource TW1 165, scrambled), replacing the project the library carried. The library is
tonweaver-bare.so (built beside tonweaver.so) or a plug-in packed from it; other libraries
are refused. The project is read the way the plug-in reads it first, with the module
libraries and plug-ins it carries written into a temporary data folder and loaded from
there: a project the plug-in would refuse is not packed, and the plug-in's message says
why; what the plug-in would say of a project it takes (a library or plug-in that will not
load, a module that cannot be made) is printed, with the paths of the plug-in's data
folder. A module library the project does not carry is named with the place the plug-in
will look for it. The check runs in a process of its own: a library or plug-in that ends
it, crashes it or does not answer within the time limit is named with what it did (as a
host loading the plug-in would meet it), and nothing is packed. The copy keeps the
library's permissions; the library itself is left as it is unless it is also the output.
With --extract, writes the embedded project of a library back out as a project file.

Options:
  -o, --output <file>       the file to write
  --extract                 read the project out of the library instead
  --time-limit <seconds>    how long one step of a module library or plug-in the project
                            carries may take while it is checked (loading it, one call
                            of its entries; default 30)
  --help                    this text

Exit status: 0 on success, 1 when a file is refused or fails, 2 on a usage error.
)";

constexpr uint64_t kMaxProjectBytes = uint64_t(1) << 30;

int usage_error(const std::string& text) {
  std::fprintf(stderr, "twpack: %s\n(twpack --help shows the options)\n", text.c_str());
  return 2;
}

int fail(const std::string& text) {
  std::fprintf(stderr, "twpack: %s\n", text.c_str());
  return 1;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxProjectBytes) {
    error = path + ": cannot read (not a file, or larger than 1 GiB)";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    error = path + ": read error";
    return false;
  }
  return true;
}

// Whether `library` is the plug-in library (it carries the plug-in's mark section).
bool is_plugin_library(const std::string& library, std::string& error) {
  std::vector<uint8_t> mark;
  std::string why;
  const auto status = resources::read_section(library, resources::kPluginMarkSection, mark, &why);
  if (status == resources::Status::ok &&
      std::string_view(reinterpret_cast<const char*>(mark.data()), mark.size())
              .substr(0, resources::kPluginMarkText.size()) == resources::kPluginMarkText)
    return true;
  if (status == resources::Status::ok || status == resources::Status::not_found)
    error = library +
            ": not the plug-in library (a project goes into tonweaver-bare.so or a plug-in "
            "packed from it)";
  else
    error = why;
  return false;
}

// The first four bytes of a project are its version number (little-endian).
bool looks_like_project(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const uint32_t first = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24;
  return is_document_version(static_cast<int32_t>(first));
}

// For the life of the check, the data folder is a fresh temporary folder (XDG_DATA_HOME points
// into it, for the check process too): the project's embedded files are written out there, as
// the plug-in writes them into its own data folder, and nothing of the user's is read or
// touched. The folder is removed afterwards, however the check ended.
class PrivateDataFolder {
 public:
  PrivateDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME")) previous_ = xdg;
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "twpack.XXXXXX").string();
    if (::mkdtemp(pattern.data())) home_ = pattern;
    if (!home_.empty()) ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  ~PrivateDataFolder() { remove(); }
  PrivateDataFolder(const PrivateDataFolder&) = delete;
  PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;
  bool made() const { return !home_.empty(); }
  void remove() {
    if (home_.empty()) return;
    if (previous_) {
      ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
    home_.clear();
  }

 private:
  std::string home_;
  std::optional<std::string> previous_;
};

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// ---- What the check process tells this one ----
// Records on the pipe: one byte of kind, a 32-bit length (host order), the bytes.
enum Record : char {
  kSaid = 'M',     // a message of the plug-in
  kNote = 'N',     // a line of twpack's own
  kEntered = 'E',  // foreign code entered: its kind (one byte), the path, a zero, the step
  kLeft = 'L',     // the innermost foreign code returned
  kResult = 'R',   // one byte: a Result
};
enum Result : char { kUnreadable = 0, kNoContainer = 1, kTaken = 2 };

class RecordWriter final : public foreign_code::Observer {
 public:
  explicit RecordWriter(int fd) : fd_(fd) {}
  void send(Record kind, std::string_view bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    const auto size = static_cast<uint32_t>(bytes.size());
    std::string record(1, kind);
    record.append(reinterpret_cast<const char*>(&size), sizeof size);
    record.append(bytes);
    for (size_t at = 0; at < record.size();) {
      const ssize_t n = ::write(fd_, record.data() + at, record.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the other end is gone: nobody listens any more
      at += static_cast<size_t>(n);
    }
  }
  // The plug-in's messages since the last call (sent before foreign code runs, so that they
  // arrive even when that code ends the process).
  void sendMessages(const user_message::Capture& capture) {
    const std::vector<CString> texts = capture.texts();
    for (size_t i = sentMessages_; i < texts.size(); ++i) send(kSaid, text::to_utf8(texts[i]));
    sentMessages_ = texts.size();
  }
  void watch(const user_message::Capture* capture) { capture_ = capture; }
  // A line of twpack's own, after the messages said before it.
  void note(const std::string& text) {
    if (capture_) sendMessages(*capture_);
    send(kNote, text);
  }

  void entered(foreign_code::Kind kind, std::string_view path, std::string_view step) override {
    try {
      if (capture_) sendMessages(*capture_);
      std::string bytes(1, static_cast<char>(kind));
      bytes.append(path);
      bytes.push_back('\0');
      bytes.append(step);
      send(kEntered, bytes);
    } catch (...) {}
  }
  void left() override {
    try {
      send(kLeft, {});
    } catch (...) {}
  }

 private:
  int fd_;
  std::mutex lock_;
  const user_message::Capture* capture_ = nullptr;
  size_t sentMessages_ = 0;
};

// The libraries of the version-3 types the document uses: each the project carries is loaded
// and asked for its factory, and for an audio object of the type, as the plug-in does for the
// first module of the type it makes (a failure is said the plug-in's way). A library the
// project does not carry is not loaded: the plug-in will look for it in its data folder, which
// the check does not read.
void check_version3_libraries(CContainer& top, RecordWriter& out) {
  std::vector<Module_Info3*> seen;
  it_doc_ob_recursive it(&top);
  for (it.first(); !it.isDone(); it.next()) {
    auto* module = dynamic_cast<CUG*>(it.currentItem());
    auto* type = module ? dynamic_cast<Module_Info3*>(module->GetModuleType()) : nullptr;
    if (!type || (!type->HasAudioPart() && !type->HasGuiPart())) continue;
    if (std::find(seen.begin(), seen.end(), type) != seen.end()) continue;
    seen.push_back(type);
    const std::string path = type->libraryPath();
    std::error_code ec;
    if (!type->GetLibraryFileName().empty() && !std::filesystem::exists(path, ec)) {
      out.note("the project does not carry the module library " +
               std::filesystem::path(path).filename().string() + " of the module \"" +
               text::to_utf8(type->GetUniqueId()) + "\": the plug-in will look for it at " + path);
      continue;
    }
    if (!type->checkLibrary() || !type->HasAudioPart()) continue;
    std::unique_ptr<ug_base> unit(type->CreateDspUnit());
    const foreign_code::Scope releasing(foreign_code::Kind::moduleLibrary, path,
                                        "as its module was released");
    unit.reset();
  }
}

// The check process: reads the project as the plug-in will when it starts from the library
// `output`, the project's module libraries and hosted plug-ins written out and registered
// first, then checks the libraries of its version-3 modules; tells all on `fd` and ends the
// process (leaving the document behind as a host unloading the plug-in does).
[[noreturn]] void run_check(const std::vector<uint8_t>& project, const std::string& output,
                            int fd) {
  static RecordWriter out(fd);
  foreign_code::set_observer(&out);
  {
    user_message::Capture capture;  // the reader's messages are said by twpack, not on stderr
    out.watch(&capture);
    CTonweaverAppVST app(nullptr);
    app.RecordGuiThread();
    CTonweaverDocVST document(&app);
    const std::string name = std::filesystem::path(output).stem().string();
    Result result = kUnreadable;
    if (document.LoadProjectBytes(project, name) == 1) {
      result = document.GetRootContainer() ? kTaken : kNoContainer;
      if (result == kTaken) check_version3_libraries(*document.GetTopContainer(), out);
    }
    out.sendMessages(capture);
    out.send(kResult, std::string(1, result));
    out.watch(nullptr);
  }
  ::close(fd);
  std::exit(0);
}

// A signal that ends twpack while it waits for the check: the check and its folder go first.
volatile sig_atomic_t g_stopSignal = 0;
void note_stop_signal(int signal) { g_stopSignal = signal; }

struct Foreign {
  foreign_code::Kind kind;
  std::string path;
  std::string step;
};

std::string describe(const Foreign& f) {
  return std::string(f.kind == foreign_code::Kind::plugin ? "the hosted plug-in "
                                                          : "the module library ") +
         f.path;
}

// What the check process said, as this process read it.
struct CheckReport {
  std::vector<std::pair<Record, std::string>> lines;  // kSaid and kNote, in order
  std::vector<Foreign> running;                       // the foreign code entered, innermost last
  std::optional<Foreign> last;                        // the foreign code entered last
  std::optional<Result> result;
  std::chrono::steady_clock::time_point lastRecord;
  std::string checkFolder;  // the data folder the check used
};

// Takes the whole records at the front of `buffer`.
void take_records(std::string& buffer, CheckReport& report) {
  size_t at = 0;
  while (buffer.size() - at >= 5) {
    uint32_t size = 0;
    std::memcpy(&size, buffer.data() + at + 1, sizeof size);
    if (buffer.size() - at - 5 < size) break;
    const auto kind = static_cast<Record>(buffer[at]);
    const std::string bytes = buffer.substr(at + 5, size);
    at += 5 + size;
    report.lastRecord = std::chrono::steady_clock::now();
    switch (kind) {
      case kSaid:
      case kNote: report.lines.emplace_back(kind, bytes); break;
      case kEntered: {
        if (bytes.empty()) break;
        const size_t zero = bytes.find('\0', 1);
        Foreign f{static_cast<foreign_code::Kind>(bytes[0]), bytes.substr(1, zero - 1),
                  zero == std::string::npos ? std::string() : bytes.substr(zero + 1)};
        report.last = f;
        report.running.push_back(std::move(f));
        break;
      }
      case kLeft:
        if (!report.running.empty()) report.running.pop_back();
        break;
      case kResult:
        if (!bytes.empty()) report.result = static_cast<Result>(bytes[0]);
        break;
    }
  }
  buffer.erase(0, at);
}

// How long our own code in the check may go without a word (reading a large project).
constexpr int kOwnCodeSeconds = 600;

// Runs the check in a process of its own and waits for it: false with the reason (the library
// or plug-in that ended, crashed or hung it, and how) when it did not finish. The check's data
// folder is removed on every path.
bool run_check_process(const std::vector<uint8_t>& project, const std::string& output,
                       int timeLimit, CheckReport& report, std::string& error) {
  PrivateDataFolder privateFolder;
  if (!privateFolder.made()) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  report.checkFolder = plugin_data_folder();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot start the check: ") + std::strerror(errno);
    return false;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    error = std::string("cannot start the check: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (child == 0) {
    ::setpgid(0, 0);  // a group of its own: what it starts goes with it
    ::close(fds[0]);
    run_check(project, output, fds[1]);
  }
  ::setpgid(child, child);
  ::close(fds[1]);
  // A signal that would end twpack now (one it does not ignore) ends the check first.
  struct sigaction stop = {};
  stop.sa_handler = note_stop_signal;
  const int stopSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous[3] = {};
  for (int i = 0; i < 3; ++i) {
    ::sigaction(stopSignals[i], nullptr, &previous[i]);
    if (previous[i].sa_handler != SIG_IGN) ::sigaction(stopSignals[i], &stop, nullptr);
  }

  using clock = std::chrono::steady_clock;
  report.lastRecord = clock::now();
  std::string buffer;
  int fd = fds[0];
  int status = 0;
  bool ended = false, hung = false;
  while (!ended) {
    const auto allowed = std::chrono::seconds(report.running.empty() ? kOwnCodeSeconds : timeLimit);
    if (clock::now() - report.lastRecord > allowed) {
      hung = true;
      break;
    }
    if (g_stopSignal) break;
    pollfd wanted{fd, POLLIN, 0};
    // Woken at least every 200 ms: the check may end while something it started keeps the pipe.
    const int ready = ::poll(&wanted, fd >= 0 ? 1 : 0, 200);
    if (ready > 0) {
      char chunk[4096];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        buffer.append(chunk, static_cast<size_t>(n));
        take_records(buffer, report);
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  ::kill(-child, SIGKILL);  // the check (when it still runs) and whatever it started
  if (!ended) ::waitpid(child, &status, 0);
  if (fd >= 0) {
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      buffer.append(chunk, static_cast<size_t>(n));
    take_records(buffer, report);
    ::close(fd);
  }
  privateFolder.remove();
  for (int i = 0; i < 3; ++i) ::sigaction(stopSignals[i], &previous[i], nullptr);
  if (g_stopSignal) {
    std::signal(g_stopSignal, SIG_DFL);
    std::raise(g_stopSignal);
  }
  if (!hung && WIFEXITED(status) && WEXITSTATUS(status) == 0 && report.result) return true;

  std::string what;
  if (hung) {
    what = report.running.empty()
               ? "did not finish within " + std::to_string(kOwnCodeSeconds) + " s"
               : "did not answer within " + std::to_string(timeLimit) + " s";
  } else if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    what = "crashed with signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  } else {
    what = "ended the process with status " + std::to_string(WEXITSTATUS(status));
  }
  if (!report.running.empty()) {
    const Foreign& culprit = report.running.back();
    error = describe(culprit) + " " + what + " " + culprit.step;
  } else {
    error = "the check of the project " + what;
    if (report.last)
      error += " (last in " + describe(*report.last) + ", " + report.last->step + ")";
  }
  error += " (a host loading the plug-in would meet the same)";
  return false;
}

// Reads the project as the plug-in will, in a process of its own; false with the plug-in's own
// message when it would refuse the project, or with what ended the check. What the plug-in
// would say about a project it takes is printed, a line for each message, and twpack's own
// notes, with the paths of the plug-in's own data folder.
bool plugin_takes(const std::vector<uint8_t>& project, const std::string& output, int timeLimit,
                  std::string& error) {
  const std::string dataFolder = plugin_data_folder_of(output);
  CheckReport report;
  const bool finished = run_check_process(project, output, timeLimit, report, error);
  const auto ours = [&](std::string text) {
    replace_all(text, report.checkFolder, dataFolder);
    return text;
  };
  const auto print_lines = [&] {
    for (const auto& [kind, text] : report.lines) {
      if (kind == kSaid) {
        std::fprintf(stderr, "twpack: the plug-in will say: %s\n", ours(text).c_str());
      } else {
        std::fprintf(stderr, "twpack: %s\n", ours(text).c_str());
      }
    }
  };
  if (!finished) {
    print_lines();  // what was said before the check ended
    error = "not packed: " + ours(error);
    return false;
  }
  std::vector<std::string> said;
  for (const auto& [kind, text] : report.lines)
    if (kind == kSaid) said.push_back(ours(text));
  if (*report.result == kNoContainer && said.empty())
    said.push_back("the project has no container for the host to play");
  if (*report.result != kTaken) {
    error.clear();
    for (const std::string& text : said) error += (error.empty() ? "" : " ") + text;
    if (error.empty()) error = "the project cannot be read";
    error = "the plug-in would refuse this project: " + error;
    return false;
  }
  print_lines();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::string output;
  bool extract = false;
  int timeLimit = 30;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return usage_error(arg + " needs a file");
      output = argv[++i];
    } else if (arg == "--extract") {
      extract = true;
    } else if (arg == "--time-limit") {
      if (i + 1 >= argc) return usage_error(arg + " needs a number of seconds");
      const std::string value = argv[++i];
      char* end = nullptr;
      const long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds < 1 || seconds > 3600)
        return usage_error("--time-limit takes whole seconds from 1 to 3600, not " + value);
      timeLimit = static_cast<int>(seconds);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usage_error("unknown option " + arg);
    } else {
      files.push_back(arg);
    }
  }
  if (output.empty()) return usage_error("no output file given (-o)");
  if (files.size() != (extract ? 1u : 2u))
    return usage_error(extract ? "give one plug-in library"
                               : "give a plug-in library and a project file");

  std::string error;
  const std::string& library = files[0];
  if (extract) {
    std::vector<uint8_t> project;
    const auto status = resources::read_resource(library, resources::kProjectType,
                                                 resources::kProjectId, project, &error);
    if (status == resources::Status::not_found)
      return fail(library + ": the library carries no project");
    if (status != resources::Status::ok) return fail(error);
    resources::unscramble_project(project);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    if (out)
      out.write(reinterpret_cast<const char*>(project.data()),
                static_cast<std::streamsize>(project.size()));
    if (out) out.close();
    if (!out) return fail(output + ": cannot write: " + std::strerror(errno));
    std::printf("extracted the project of %s (%zu bytes) to %s\n", library.c_str(), project.size(),
                output.c_str());
    return 0;
  }

  if (!is_plugin_library(library, error)) return fail(error);
  std::vector<uint8_t> project;
  if (!read_file(files[1], project, error)) return fail(error);
  if (project.empty()) return fail(files[1] + ": the project file is empty");
  if (!looks_like_project(project))
    return fail(files[1] + ": not a Tonweaver project (it does not begin with a version number)");
  if (!plugin_takes(project, output, timeLimit, error)) return fail(files[1] + ": " + error);
  resources::scramble_project(project);
  if (!resources::stamp_resource(library, output, resources::kProjectType, resources::kProjectId,
                                 project, &error))
    return fail(error);
  std::printf("packed %s (%zu bytes) into %s\n", files[1].c_str(), project.size(), output.c_str());
  return 0;
}
