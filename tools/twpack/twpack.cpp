// twpack: writes a project file into a copy of the built plug-in library as its embedded
// project (resource "TW1", id 165, scrambled), or reads the project back out of a library. A
// project is read first the way the plug-in reads it (its embedded files written out into a
// private data folder first), and one the plug-in would refuse is not packed; what the plug-in
// would say of one it takes is said. Only the plug-in library (the bare one, or one packed from
// it) takes a project.
//
// The check runs in a process of its own, with a time limit: it loads the module libraries and
// plug-ins the project carries, whose code may end, crash or hang the process it runs in, and
// then plays the project a moment as a host would. The check process tells this one, through a
// pipe, what the plug-in said and which library or plug-in it is running code of
// (platform/foreign_code.h); when it ends early or does not answer, that library or plug-in is
// named with what it did, and nothing is packed. The checked code is hostile by assumption: the
// report is believed only as far as it is the check's own (see the records below), success
// needs the check's own end, the check runs in an empty folder of its own with none of twpack's
// descriptors but its output, and every process it starts ends with it.

#include "core/container.h"
#include "core/doc_iterators.h"
#include "core/document_version.h"
#include "core/plugin_folders.h"
#include "engine/ug_base.h"
#include "hosting/module_info3.h"
#include "platform/foreign_code.h"
#include "platform/kernel.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/user_message.h"
#include "platform/vst/vst_abi.h"
#include "platform/vst/vst_event_list.h"
#include "vst/app_vst.h"
#include "vst/document.h"
#include "vst/tw_vst.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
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
will look for it. Then the project plays a moment (a fifth of a second, a note) as a host
plays the plug-in. The check runs in a process of its own, in an empty folder of its own,
and every process it starts ends with it: a library or plug-in that ends it, crashes it or
does not answer within the time limit is named with what it did and when (as a host
loading or playing the plug-in would meet it), and nothing is packed; nor is anything when
the check's report is damaged or cut off (code it ran wrote into or closed its
descriptors), which is said as such. The copy keeps the
library's permissions; the library itself is left as it is unless it is also the output.
With --extract, writes the embedded project of a library back out as a project file.

Options:
  -o, --output <file>       the file to write
  --extract                 read the project out of the library instead
  --time-limit <seconds>    how long one step of a module library or plug-in the project
                            carries may take while it is checked (loading it, one call
                            of its entries or of its processing; default 30)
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
  const std::string& path() const { return home_; }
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
// The check's report travels on a pipe, which the code it runs can write into or close (it can
// reach every descriptor of its process). Each record therefore starts with this run's token
// (random bytes the checked code cannot hit on by chance) and its sequence number: any other
// byte on the pipe damages the report, and only the check's own end record ends it. Records:
// the token, a 32-bit sequence number, one byte of kind, a 32-bit length, the bytes (host
// order). Besides the pipe, the check notes in a shared page (which no descriptor reaches) the
// first record it could not send and that its own code reached its end; and the thread a
// crash came on.
constexpr size_t kTokenBytes = 16;
using Token = std::array<uint8_t, kTokenBytes>;
constexpr size_t kHeaderBytes = kTokenBytes + 4 + 1 + 4;
// A record's bytes at most (the plug-in's messages are far shorter; longer ones are cut).
constexpr uint32_t kMaxRecordBytes = uint32_t(1) << 20;

enum Record : char {
  kSaid = 'M',     // a message of the plug-in
  kNote = 'N',     // a line of twpack's own
  kEntered = 'E',  // foreign code entered: the thread (32 bits), its kind (one byte), the path,
                   // a zero, the step
  kLeft = 'L',     // the thread's innermost foreign code returned: the thread (32 bits)
  kResult = 'R',   // one byte: a Result
  kStage = 'S',    // the check's stage from here on, as said after what happened in it
  kPlayed = 'P',   // one byte: a Played, then the reason when it was not played
  kEnd = 'Z',      // the check's own end: nothing follows
};
enum Result : char { kUnreadable = 0, kNoContainer = 1, kTaken = 2 };
enum Played : char { kPlayedThrough = 0, kNoInstance = 1, kNotPlayed = 2 };

// The page the check and this process share.
struct SharedState {
  std::atomic<uint32_t> failedRecord{0};  // 1 + the sequence number of the first record not sent
  std::atomic<int32_t> failedErrno{0};    // why (0: its descriptor had become another file)
  std::atomic<uint64_t> ownEnd{0};        // the token's first 8 bytes once the check's code ended
  std::atomic<int32_t> crashThread{0};    // the thread the first crash signal came on
};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t end_mark(const Token& token) {
  uint64_t mark = 0;
  std::memcpy(&mark, token.data(), sizeof mark);
  return mark | 1;  // never 0
}

uint32_t thread_id() { return static_cast<uint32_t>(kernel::current_thread_id()); }

void append_u32(std::string& bytes, uint32_t value) {
  bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}
uint32_t read_u32(const char* bytes) {
  uint32_t value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

class RecordWriter final : public foreign_code::Observer {
 public:
  RecordWriter(int fd, const Token& token, SharedState& shared)
      : fd_(fd), token_(token), shared_(shared) {
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
      device_ = status.st_dev;
      inode_ = status.st_ino;
    }
  }
  // Sends a record whole; false when it could not (then nothing more is sent, and the shared page
  // says which record was the first not sent and why).
  bool send(Record kind, std::string_view bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    return sendHeld(kind, bytes);
  }
  // The check's own end: the end record, then the pipe closes; nothing is sent after it.
  void finish() {
    std::lock_guard<std::mutex> hold(lock_);
    sendHeld(kEnd, {});
    if (!stopped_) ::close(fd_);
    stopped_ = true;
    shared_.ownEnd.store(end_mark(token_));
  }

  // The plug-in's messages the watched capture took since the last call (sent before foreign
  // code runs, so that they arrive even when that code ends the process). Without `repeats`, a
  // text sent before (in an earlier stage) is not sent again.
  void sendMessages() {
    std::lock_guard<std::mutex> hold(messagesLock_);
    if (!capture_) return;
    const std::vector<CString> texts = capture_->texts();
    for (size_t i = sentMessages_; i < texts.size(); ++i) {
      std::string text = text::to_utf8(texts[i]);
      if (!repeats_ && std::find(said_.begin(), said_.end(), text) != said_.end()) continue;
      if (std::any_of(uncarried_.begin(), uncarried_.end(), [&](const std::string& path) {
            return text.find(path) != std::string::npos;
          }))
        continue;
      send(kSaid, text);
      said_.push_back(std::move(text));
    }
    sentMessages_ = texts.size();
  }
  // The capture whose messages are sent from now on (null: none).
  void watch(const user_message::Capture* capture, bool repeats = true) {
    std::lock_guard<std::mutex> hold(messagesLock_);
    capture_ = capture;
    sentMessages_ = 0;
    repeats_ = repeats;
  }
  // A library the project does not carry, which the check does not load (the plug-in looks for
  // it in its data folder, which the check does not read): what the plug-in says of it in the
  // check is not sent.
  void uncarried(const std::string& path) {
    std::lock_guard<std::mutex> hold(messagesLock_);
    uncarried_.push_back(path);
  }
  // A line of twpack's own, after the messages said before it.
  void note(const std::string& text) {
    sendMessages();
    send(kNote, text);
  }

  void entered(foreign_code::Kind kind, std::string_view path, std::string_view step) override {
    try {
      sendMessages();
      std::string bytes;
      append_u32(bytes, thread_id());
      bytes.push_back(static_cast<char>(kind));
      bytes.append(path);
      bytes.push_back('\0');
      bytes.append(step);
      send(kEntered, bytes);
    } catch (...) {}
  }
  void left() override {
    try {
      std::string bytes;
      append_u32(bytes, thread_id());
      send(kLeft, bytes);
    } catch (...) {}
  }

 private:
  // send() with lock_ held.
  bool sendHeld(Record kind, std::string_view bytes) {
    if (stopped_) return false;
    bytes = bytes.substr(0, kMaxRecordBytes);
    std::string record(reinterpret_cast<const char*>(token_.data()), token_.size());
    append_u32(record, sequence_);
    record.push_back(kind);
    append_u32(record, static_cast<uint32_t>(bytes.size()));
    record.append(bytes);
    // The checked code may have closed the pipe and opened a file under its number: the check
    // writes into its own pipe only.
    struct stat status {};
    if (::fstat(fd_, &status) != 0) return stop(errno);
    if (status.st_dev != device_ || status.st_ino != inode_) return stop(0);
    for (size_t at = 0; at < record.size();) {
      const ssize_t n = ::write(fd_, record.data() + at, record.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return stop(n < 0 ? errno : EIO);
      at += static_cast<size_t>(n);
    }
    ++sequence_;
    return true;
  }
  // The pipe took no more: nothing is sent from now on, and the shared page says why.
  bool stop(int why) {
    if (!stopped_) {
      shared_.failedErrno.store(why);
      shared_.failedRecord.store(sequence_ + 1);
    }
    stopped_ = true;
    return false;
  }

  int fd_;
  Token token_;
  SharedState& shared_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::mutex lock_;
  uint32_t sequence_ = 0;
  bool stopped_ = false;
  std::mutex messagesLock_;  // taken before lock_
  const user_message::Capture* capture_ = nullptr;
  size_t sentMessages_ = 0;
  bool repeats_ = true;
  std::vector<std::string> said_;
  std::vector<std::string> uncarried_;
};

// The thread a crash signal comes on goes into the shared page; the signal then takes the action
// it had before (a fault happens again as the instruction repeats; a signal sent is sent again).
SharedState* g_crashNotes = nullptr;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction g_crashActions[std::size(kCrashSignals)];

void note_crash(int signal, siginfo_t* info, void*) {
  if (g_crashNotes) {
    int32_t none = 0;
    g_crashNotes->crashThread.compare_exchange_strong(
        none, static_cast<int32_t>(kernel::current_thread_id()));
  }
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    if (kCrashSignals[i] == signal) ::sigaction(signal, &g_crashActions[i], nullptr);
  if (info->si_code <= 0) ::raise(signal);
}

void note_crashes_in(SharedState& shared) {
  g_crashNotes = &shared;
  struct sigaction action = {};
  action.sa_sigaction = note_crash;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kCrashSignals); ++i)
    ::sigaction(kCrashSignals[i], &action, &g_crashActions[i]);
}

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
      out.uncarried(path);
      continue;
    }
    if (!type->checkLibrary() || !type->HasAudioPart()) continue;
    std::unique_ptr<ug_base> unit(type->CreateDspUnit());
    const foreign_code::Scope releasing(foreign_code::Kind::moduleLibrary, path,
                                        "as its module was released");
    unit.reset();
  }
}

// What the check is given: the plug-in library (an absolute path), the name of the library it
// makes, and the copy of the library it stamps with the project to play it.
struct CheckPaths {
  std::string library;
  std::string output;
  std::string played;
};

// The play: a fifth of a second at 44100 Hz in blocks of 512 frames, as fast as a host plays
// (a thread the project's code started has that time to show itself); a note from the start to
// the middle, a quiet tone at every input.
constexpr float kPlayRate = 44100.0f;
constexpr int32_t kPlayBlock = 512;
constexpr int kPlayBlocks = 18;

// The transport as the play's host gives it: playing from the start at 120 beats a minute in 4/4.
vst::VstTimeInfo g_playTime{};

void set_play_time(int64_t position) {
  vst::VstTimeInfo& t = g_playTime;
  t.samplePos = static_cast<double>(position);
  t.sampleRate = kPlayRate;
  t.tempo = 120.0;
  t.ppqPos = t.samplePos / kPlayRate * t.tempo / 60.0;
  t.barStartPos = std::floor(t.ppqPos / 4.0) * 4.0;
  t.timeSigNumerator = 4;
  t.timeSigDenominator = 4;
  t.flags = vst::kVstTransportPlaying | vst::kVstTempoValid | vst::kVstTimeSigValid |
            vst::kVstPpqPosValid | vst::kVstBarsValid |
            (position == 0 ? vst::kVstTransportChanged : 0);
}

intptr_t play_host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case vst::audioMasterVersion: return vst::kVstVersion;
    case vst::audioMasterGetTime: return reinterpret_cast<intptr_t>(&g_playTime);
    case vst::audioMasterGetSampleRate: return static_cast<intptr_t>(kPlayRate);
    case vst::audioMasterGetBlockSize: return kPlayBlock;
    default: return 0;
  }
}

// Plays the project a moment as a host plays the plug-in: an instance made from a copy of the
// plug-in library carrying the project, opened, resumed, given the note and the tone, suspended
// and closed. What the plug-in says that it did not say as the project was read is said.
void play_project(const std::vector<uint8_t>& project, const CheckPaths& paths, RecordWriter& out) {
  std::vector<uint8_t> scrambled = project;
  resources::scramble_project(scrambled);
  std::string error;
  if (!resources::stamp_resource(paths.library, paths.played, resources::kProjectType,
                                 resources::kProjectId, scrambled, &error)) {
    out.send(kPlayed, std::string(1, kNotPlayed) + error);
    return;
  }
  CTonweaverAppVST::SetProjectLibraryForTesting(paths.played);
  out.send(kStage, "as the project played");
  user_message::Capture capture;
  out.watch(&capture, false);
  vst::AEffect* effect = tw_vst_create(&play_host);
  if (!effect) {
    out.sendMessages();
    out.watch(nullptr);
    out.send(kPlayed, std::string(1, kNoInstance));
    return;
  }
  const auto call = [effect](int32_t opcode, intptr_t value = 0, void* ptr = nullptr,
                             float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, opt);
  };
  call(vst::effOpen);
  call(vst::effSetSampleRate, 0, nullptr, kPlayRate);
  call(vst::effSetBlockSize, kPlayBlock);
  call(vst::effMainsChanged, 1);
  const auto channels = [](int32_t n) { return static_cast<size_t>(std::max(n, 0)); };
  std::vector<std::vector<float>> inputs(channels(effect->numInputs),
                                         std::vector<float>(kPlayBlock));
  std::vector<std::vector<float>> outputs(channels(effect->numOutputs),
                                          std::vector<float>(kPlayBlock));
  std::vector<float*> in, outs;
  for (auto& b : inputs) in.push_back(b.data());
  for (auto& b : outputs) outs.push_back(b.data());
  const bool replacing = (effect->flags & vst::effFlagsCanReplacing) && effect->processReplacing;
  VstEventList events(4, 0);
  const auto started = std::chrono::steady_clock::now();
  const auto blockTime = std::chrono::duration<double>(kPlayBlock / kPlayRate);
  for (int block = 0; block < kPlayBlocks; ++block) {
    std::this_thread::sleep_until(
        started +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime * block));
    set_play_time(int64_t(block) * kPlayBlock);
    events.clear();
    static constexpr uint8_t kNoteOn[3] = {0x90, 60, 100}, kNoteOff[3] = {0x80, 60, 0};
    if (block == 0) events.addMidi(0, kNoteOn, 3);
    if (block == kPlayBlocks / 2) events.addMidi(0, kNoteOff, 3);
    if (events.size() > 0) call(vst::effProcessEvents, 0, events.events());
    for (auto& b : inputs)
      for (int32_t i = 0; i < kPlayBlock; ++i)
        b[static_cast<size_t>(i)] =
            0.25f * std::sin(2.0f * 3.14159265f * 220.0f *
                             static_cast<float>(block * kPlayBlock + i) / kPlayRate);
    for (auto& b : outputs) std::fill(b.begin(), b.end(), 0.0f);
    if (replacing) {
      effect->processReplacing(effect, in.data(), outs.data(), kPlayBlock);
    } else if (effect->process) {
      effect->process(effect, in.data(), outs.data(), kPlayBlock);
    }
  }
  call(vst::effMainsChanged, 0);
  call(vst::effClose);
  out.sendMessages();
  out.watch(nullptr);
  out.send(kPlayed, std::string(1, kPlayedThrough));
}

// The check process: reads the project as the plug-in will when it starts from the library
// `output`, the project's module libraries and hosted plug-ins written out and registered
// first, then checks the libraries of its version-3 modules; then plays the project. Tells all
// on `fd`, ends its report with the end record and ends the process (leaving behind what a host
// unloading the plug-in leaves).
[[noreturn]] void run_check(const std::vector<uint8_t>& project, const CheckPaths& paths, int fd,
                            const Token& token, SharedState& shared) {
  note_crashes_in(shared);
  // Kept for the life of the process: a mark may still end on another thread as it exits.
  static RecordWriter& out = *new RecordWriter(fd, token, shared);
  foreign_code::set_observer(&out);
  Result result = kUnreadable;
  {
    user_message::Capture capture;  // the reader's messages are said by twpack, not on stderr
    out.watch(&capture);
    CTonweaverAppVST app(nullptr);
    app.RecordGuiThread();
    CTonweaverDocVST document(&app);
    const std::string name = std::filesystem::path(paths.output).stem().string();
    if (document.LoadProjectBytes(project, name) == 1) {
      result = document.GetRootContainer() ? kTaken : kNoContainer;
      if (result == kTaken) check_version3_libraries(*document.GetTopContainer(), out);
    }
    out.sendMessages();
    out.send(kResult, std::string(1, result));
    out.watch(nullptr);
  }
  if (result == kTaken) play_project(project, paths, out);
  out.finish();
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

// The report as this process reads it: the check's records up to the first bytes that are not
// one of them.
class CheckReport {
 public:
  explicit CheckReport(const Token& token) : token_(token) {}
  const Token& token() const { return token_; }

  std::vector<std::pair<Record, std::string>> lines;  // kSaid and kNote, in order
  std::optional<Foreign> last;                        // the foreign code entered last
  std::optional<Result> result;
  std::optional<Played> played;
  std::string notPlayed;  // why it was not played
  std::string stage;      // empty while the project is read
  bool ended = false;     // the end record came
  std::string damage;     // what damaged the report (empty: nothing)
  std::chrono::steady_clock::time_point lastRecord;
  std::string checkFolder;  // the data folder the check used

  // Takes bytes read from the pipe.
  void take(const char* bytes, size_t n) {
    if (!damage.empty()) return;  // what follows is not read
    if (ended && n > 0) {
      damage = "bytes that are not the check's came after its end";
      return;
    }
    buffer_.append(bytes, n);
    size_t at = 0;
    while (damage.empty() && !ended) {
      const size_t have = buffer_.size() - at;
      const size_t token = std::min(have, kTokenBytes);
      if (std::memcmp(buffer_.data() + at, token_.data(), token) != 0 ||
          (have >= kTokenBytes + 4 && read_u32(buffer_.data() + at + kTokenBytes) != sequence_)) {
        damage = "bytes that are not the check's came into it";
        break;
      }
      if (have < kHeaderBytes) break;
      const char kind = buffer_[at + kTokenBytes + 4];
      const uint32_t size = read_u32(buffer_.data() + at + kTokenBytes + 5);
      if (size > kMaxRecordBytes || !known(kind)) {
        damage = "bytes that are not the check's came into it";
        break;
      }
      if (have - kHeaderBytes < size) break;
      const std::string_view record(buffer_.data() + at + kHeaderBytes, size);
      at += kHeaderBytes + size;
      ++sequence_;
      lastRecord = std::chrono::steady_clock::now();
      if (!takeRecord(static_cast<Record>(kind), record))
        damage = "a record of the check came damaged";
      if (ended && at < buffer_.size())
        damage = "bytes that are not the check's came after its end";
    }
    buffer_.erase(0, at);
    if (!damage.empty()) buffer_.clear();
  }

  // Whether foreign code runs (on any thread) as far as the report says.
  bool foreignRunning() const {
    for (const auto& [thread, stack] : running_)
      if (!stack.empty()) return true;
    return false;
  }
  // The innermost foreign code the thread runs, or null.
  const Foreign* runningOn(uint32_t thread) const {
    const auto it = running_.find(thread);
    return it != running_.end() && !it->second.empty() ? &it->second.back().first : nullptr;
  }
  // The innermost foreign code `thread` runs, else that entered last of those still running.
  const Foreign* culprit(uint32_t thread) const {
    if (const Foreign* f = runningOn(thread)) return f;
    const Foreign* found = nullptr;
    uint64_t latest = 0;
    for (const auto& [id, stack] : running_)
      if (!stack.empty() && stack.back().second >= latest) {
        latest = stack.back().second;
        found = &stack.back().first;
      }
    return found;
  }

 private:
  static bool known(char kind) {
    return std::string_view("MNELRSPZ").find(kind) != std::string_view::npos;
  }
  bool takeRecord(Record kind, std::string_view bytes) {
    switch (kind) {
      case kSaid:
      case kNote: lines.emplace_back(kind, std::string(bytes)); return true;
      case kEntered: {
        if (bytes.size() < 5) return false;
        const uint32_t thread = read_u32(bytes.data());
        bytes.remove_prefix(4);
        const size_t zero = bytes.find('\0', 1);
        if (zero == std::string_view::npos || static_cast<uint8_t>(bytes[0]) > 1) return false;
        Foreign f{static_cast<foreign_code::Kind>(bytes[0]), std::string(bytes.substr(1, zero - 1)),
                  std::string(bytes.substr(zero + 1))};
        last = f;
        running_[thread].emplace_back(std::move(f), ++entries_);
        return true;
      }
      case kLeft: {
        if (bytes.size() != 4) return false;
        // (A mark whose entry could not be sent ends without one.)
        auto& stack = running_[read_u32(bytes.data())];
        if (!stack.empty()) stack.pop_back();
        return true;
      }
      case kResult:
        if (bytes.size() != 1 || bytes[0] < kUnreadable || bytes[0] > kTaken) return false;
        result = static_cast<Result>(bytes[0]);
        return true;
      case kStage: stage = std::string(bytes); return true;
      case kPlayed:
        if (bytes.empty() || bytes[0] < kPlayedThrough || bytes[0] > kNotPlayed) return false;
        played = static_cast<Played>(bytes[0]);
        notPlayed = std::string(bytes.substr(1));
        return true;
      case kEnd: ended = bytes.empty(); return ended;
    }
    return false;
  }

  Token token_;
  std::string buffer_;
  uint32_t sequence_ = 0;
  uint64_t entries_ = 0;
  // Per thread, the foreign code it runs (innermost last), each with the order it was entered in.
  std::map<uint32_t, std::vector<std::pair<Foreign, uint64_t>>> running_;
};

// How long our own code in the check may go without a word (reading a large project).
constexpr int kOwnCodeSeconds = 600;

// The ids of this process's children, from /proc.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (name) state ppid ...": the name may hold anything, so the fields follow its last ')'.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
      children.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return children;
}

// Ends every process the check started, however far it went (twpack is their subreaper: a
// process whose parent ends becomes twpack's child), and reaps them.
void end_descendants() {
  const pid_t self = ::getpid();
  for (;;) {
    for (const pid_t child : children_of(self)) ::kill(child, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(-1, &status, WNOHANG)) > 0) {}
    if (reaped < 0 && errno != EINTR) return;  // no child left
    ::usleep(2000);
  }
}

// Closes the descriptors from `first` to `last`.
void close_descriptors(unsigned first, unsigned last) {
  if (first > last) return;
  if (::close_range(first, last, 0) == 0) return;
  const long open = ::sysconf(_SC_OPEN_MAX);
  const unsigned top = std::min<unsigned>(last, open > 0 ? static_cast<unsigned>(open) : 65536u);
  for (unsigned fd = first; fd <= top; ++fd) ::close(static_cast<int>(fd));
}

// How the check process ended, as waitpid told it: "ended with status 0", "crashed with
// signal 6 (Aborted)". With `what` given, what ended it ("ended the process with status 0").
std::string how_it_ended(int status, bool what = false) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "crashed with signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  return std::string(what ? "ended the process" : "ended") + " with status " +
         std::to_string(WEXITSTATUS(status));
}

// Runs the check in a process of its own and waits for it: false with the reason (the library
// or plug-in that ended, crashed or hung it, and how; or what damaged its report) when it did not
// finish. The check runs in an empty folder of its own; every process it started ends with it;
// its folders are removed on every path.
bool run_check_process(const std::vector<uint8_t>& project, CheckPaths paths, int timeLimit,
                       CheckReport& report, SharedState& shared, std::string& error) {
  PrivateDataFolder privateFolder;
  if (!privateFolder.made()) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  report.checkFolder = plugin_data_folder();
  paths.played = privateFolder.path() + "/played.so";
  const std::string workFolder = privateFolder.path() + "/work";
  std::error_code ec;
  paths.library = std::filesystem::absolute(paths.library, ec).string();
  if (::mkdir(workFolder.c_str(), 0700) != 0) {
    error = std::string("cannot make a temporary folder: ") + std::strerror(errno);
    return false;
  }
  // What the check starts is ended with it, wherever it goes (a new session included).
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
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
    ::setpgid(0, 0);  // a group of its own, apart from twpack's terminal signals
    ::close(fds[0]);
    // Nothing of twpack's caller but the output: no input, no other descriptor, not its folder.
    if (const int none = ::open("/dev/null", O_RDONLY); none >= 0) {
      ::dup2(none, 0);
      if (none != 0) ::close(none);
    }
    const auto fd = static_cast<unsigned>(fds[1]);
    close_descriptors(3, fd - 1);
    close_descriptors(fd + 1, ~0u);
    if (::chdir(workFolder.c_str()) != 0) std::_Exit(126);
    run_check(project, paths, fds[1], report.token(), shared);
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
  clock::time_point brokenSince{};
  int fd = fds[0];
  int status = 0;
  bool ended = false, hung = false;
  while (!ended) {
    // A damaged or cut report says nothing more of the check: it has the time limit to end.
    const bool broken = !report.damage.empty() || shared.failedRecord.load() != 0;
    if (broken && brokenSince == clock::time_point{}) brokenSince = clock::now();
    const auto since = broken ? brokenSince : report.lastRecord;
    const auto allowed = std::chrono::seconds(
        broken || report.ended || report.foreignRunning() ? timeLimit : kOwnCodeSeconds);
    if (clock::now() - since > allowed) {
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
        report.take(chunk, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        fd = -1;
      }
    }
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  if (!ended) {
    ::kill(-child, SIGKILL);  // the check and its group (not reaped yet: the ids are its own)
    ::waitpid(child, &status, 0);
  }
  end_descendants();
  if (fd >= 0) {  // every writer is gone: what is left, then the end of the pipe
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
      report.take(chunk, static_cast<size_t>(n));
    ::close(fd);
  }
  privateFolder.remove();
  for (int i = 0; i < 3; ++i) ::sigaction(stopSignals[i], &previous[i], nullptr);
  if (g_stopSignal) {
    std::signal(g_stopSignal, SIG_DFL);
    std::raise(g_stopSignal);
  }

  const bool ownEnd = shared.ownEnd.load() == end_mark(report.token());
  const uint32_t failed = shared.failedRecord.load();
  const std::string stage = report.stage.empty() ? "" : " " + report.stage;
  const std::string meets = report.stage.empty()
                                ? " (a host loading the plug-in would meet the same)"
                                : " (a host playing the plug-in would meet the same)";
  const auto lastIn = [&] {
    return report.last ? " (last in " + describe(*report.last) + ", " + report.last->step + ")"
                       : std::string();
  };
  const uint32_t checkThread = static_cast<uint32_t>(child);

  if (!report.damage.empty() || failed != 0) {
    // The report says nothing true after this point: what is known is said, and refused.
    std::string where;
    if (const Foreign* f = report.culprit(checkThread)) {
      where = "in " + describe(*f) + " " + f->step + stage;
    } else {
      where = "in its own code" + stage + lastIn();
    }
    std::string end;
    if (hung) {
      end = "the check did not end within " + std::to_string(timeLimit) + " s and was stopped";
    } else if (ownEnd) {
      end = "the check ran on to its end";
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        end += ", then its process " + how_it_ended(status);
    } else {
      end = "the process then " + how_it_ended(status) + " before the check's end";
    }
    const std::string why = !report.damage.empty()
                                ? "was damaged (" + report.damage + ")"
                                : "was cut off (the check could not write to it: " +
                                      std::string(shared.failedErrno.load() != 0
                                                      ? std::strerror(shared.failedErrno.load())
                                                      : "its descriptor had become another file") +
                                      ")";
    error = "the check's report " + why + " while the check was " + where + "; " + end;
    return false;
  }
  // Success: the check's own end (its end record, whole, and its mark in the shared page),
  // nothing after it, and its process's own exit.
  if (!hung && report.ended && ownEnd && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (report.result) return true;
    error = "the check's report ends without saying whether the plug-in takes the project";
    return false;
  }

  if (report.ended) {
    // The check ended, and then its process did not end as it does (code that runs at exit).
    error =
        "the process of the check " +
        (hung ? "did not end within " + std::to_string(timeLimit) + " s" : how_it_ended(status)) +
        " after the check's end" + lastIn() +
        " (a host that ends with the plug-in loaded would meet the same)";
    return false;
  }
  std::string what;
  if (hung) {
    what = report.foreignRunning()
               ? "did not answer within " + std::to_string(timeLimit) + " s"
               : "did not finish within " + std::to_string(kOwnCodeSeconds) + " s";
  } else {
    what = how_it_ended(status, true);
  }
  // A crash names the code running on the thread it came on (when the check saw which).
  const auto crashThread = static_cast<uint32_t>(shared.crashThread.load());
  const bool crashSeen = !hung && WIFSIGNALED(status) && crashThread != 0;
  const bool crashedElsewhere = crashSeen && crashThread != checkThread;
  const Foreign* culprit = crashSeen ? report.runningOn(crashThread) : report.culprit(checkThread);
  if (culprit) {
    error = describe(*culprit) + " " + what + " " + culprit->step + stage;
  } else {
    error = "the check of the project " + what +
            (crashedElsewhere ? " on a thread other than the one that ran the check" : "") + stage +
            lastIn();
  }
  error += meets;
  return false;
}

// Reads the project as the plug-in will, and plays it, in a process of its own; false with the
// plug-in's own message when it would refuse the project, or with what ended the check or
// damaged its report. What the plug-in would say about a project it takes is printed, a line
// for each message, and twpack's own notes, with the paths of the plug-in's own data folder.
bool plugin_takes(const std::vector<uint8_t>& project, const std::string& library,
                  const std::string& output, int timeLimit, std::string& error) {
  const std::string dataFolder = plugin_data_folder_of(output);
  Token token;
  for (size_t at = 0; at < token.size();) {
    const ssize_t n = ::getrandom(token.data() + at, token.size() - at, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot start the check: no random bytes: ") + std::strerror(errno);
      return false;
    }
    at += static_cast<size_t>(n);
  }
  void* page = ::mmap(nullptr, sizeof(SharedState), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) {
    error = std::string("cannot start the check: ") + std::strerror(errno);
    return false;
  }
  auto* shared = new (page) SharedState;
  CheckReport report(token);
  const bool finished = run_check_process(project, CheckPaths{library, output, {}}, timeLimit,
                                          report, *shared, error);
  shared->~SharedState();
  ::munmap(page, sizeof(SharedState));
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
  if (report.played != kPlayedThrough) {
    if (report.played == kNoInstance) {
      error = "not packed: the plug-in makes no instance of itself from this project";
    } else if (report.played == kNotPlayed) {
      error = "not packed: the project could not be played: " + report.notPlayed;
    } else {
      error = "not packed: the check's report does not say how the project played";
    }
    return false;
  }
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
  if (!plugin_takes(project, library, output, timeLimit, error))
    return fail(files[1] + ": " + error);
  resources::scramble_project(project);
  if (!resources::stamp_resource(library, output, resources::kProjectType, resources::kProjectId,
                                 project, &error))
    return fail(error);
  std::printf("packed %s (%zu bytes) into %s\n", files[1].c_str(), project.size(), output.c_str());
  return 0;
}
