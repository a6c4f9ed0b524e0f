// The stress host's threads, instances, callback, failures, message reader, watchdog and crash
// accounts.

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "tests/support/allocation_counter.h"
#include "tests/vst/stress/stress.h"

// The sanitizers' death callback (after stress.h, which says whether this is such a build).
#ifdef TW_STRESS_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace stress {

namespace {

Host* g_host = nullptr;
// The process of the program's X server, ended on the way out of a crash or a hang (it would
// outlive the program).
std::atomic<pid_t> g_xServer{0};

// On the way out of a crash, a hang or a sanitizer's report: system calls only, past the
// sanitizers' interceptors (whose locks the dying thread may hold).
void stop_x_server_now() {
  if (const pid_t pid = g_xServer.exchange(0)) ::syscall(SYS_kill, pid, SIGTERM);
}
[[noreturn]] void exit_now(int status) {
  stop_x_server_now();
  ::syscall(SYS_exit_group, status);
  ::_exit(status);
}
thread_local ThreadSlot* t_slot = nullptr;
// The allocation count of the audio thread's current call into the plug-in, and what the host's
// own callback code allocated inside it (not the plug-in's).
thread_local tw_test::AllocationCount* t_count = nullptr;
thread_local int t_hostAllocations = 0;

// What the kernel counted for the calling thread (getrusage), which load does not change: the
// times it blocked (voluntary context switches: a lock it waited for, a sleep, I/O), the times the
// scheduler gave its core to another thread (involuntary: load) and its page faults.
struct ThreadUsage {
  int64_t blocked = 0;
  int64_t preempted = 0;
  int64_t faults = 0;
  ThreadUsage operator-(const ThreadUsage& o) const {
    return {blocked - o.blocked, preempted - o.preempted, faults - o.faults};
  }
  ThreadUsage& operator+=(const ThreadUsage& o) {
    blocked += o.blocked;
    preempted += o.preempted;
    faults += o.faults;
    return *this;
  }
};
ThreadUsage thread_usage() {
  ::rusage u{};
  ::getrusage(RUSAGE_THREAD, &u);
  return {u.ru_nvcsw, u.ru_nivcsw, u.ru_minflt + u.ru_majflt};
}
// While the audio thread's current call into the plug-in is measured: what the host's own
// callback code used inside it (not the plug-in's).
thread_local ThreadUsage* t_hostUsage = nullptr;

// Writes text and numbers into a fixed buffer and out with write(2): usable in signal handlers
// and the sanitizers' death callback.
class RawOut {
 public:
  explicit RawOut(int fd) : fd_(fd) {}
  ~RawOut() { flush(); }
  RawOut& s(const char* text) {
    if (!text) text = "(null)";
    for (; *text; ++text) put(*text);
    return *this;
  }
  RawOut& i(int64_t v) {
    char digits[24];
    int n = 0;
    const bool negative = v < 0;
    uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (negative) put('-');
    while (n) put(digits[--n]);
    return *this;
  }
  // Six decimals, by integer arithmetic.
  RawOut& f(double v) {
    if (std::isnan(v)) return s("nan");
    if (std::isinf(v)) return s(v < 0 ? "-inf" : "inf");
    if (v < 0) {
      put('-');
      v = -v;
    }
    if (v > 9e15) return s("huge");
    const auto whole = static_cast<int64_t>(v);
    i(whole);
    put('.');
    auto frac = static_cast<int64_t>((v - static_cast<double>(whole)) * 1e6 + 0.5);
    if (frac >= 1000000) frac = 999999;
    for (int64_t d = 100000; d > 0; d /= 10) put(static_cast<char>('0' + (frac / d) % 10));
    return *this;
  }
  void flush() {
    size_t done = 0;
    while (done < n_) {
      const auto w = static_cast<ssize_t>(::syscall(SYS_write, fd_, buffer_ + done, n_ - done));
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    n_ = 0;
  }

 private:
  void put(char c) {
    if (n_ == sizeof buffer_) flush();
    buffer_[n_++] = c;
  }
  int fd_;
  char buffer_[2048];
  size_t n_ = 0;
};

// Callbacks a host takes on its GUI thread only: for an instance, the thread that created it.
bool gui_thread_callback(int32_t opcode) {
  switch (opcode) {
    case vst::audioMasterAutomate:
    case vst::audioMasterIdle:
    case vst::audioMasterIOChanged:
    case vst::audioMasterNeedIdle:
    case vst::audioMasterSizeWindow:
    case vst::audioMasterUpdateDisplay:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit:
    case vst::audioMasterOpenFileSelector:
    case vst::audioMasterCloseFileSelector: return true;
    default: return false;
  }
}

// Calls that answer with a text.
bool text_call(int32_t call) {
  switch (call) {
    case vst::effGetParamDisplay:
    case vst::effGetParamName:
    case vst::effGetParamLabel:
    case vst::effGetProgramName:
    case vst::effGetProgramNameIndexed: return true;
    default: return false;
  }
}

// Records the call in the thread's slot for as long as it runs; on the audio thread, times it
// and counts what the plug-in allocates and how often it blocks in it.
class CallScope {
 public:
  CallScope(const Instance* instance, int32_t call, int32_t index = 0, intptr_t value = 0,
            float opt = 0.0f)
      : slot_(t_slot), call_(call), instance_(instance) {
    start_ = now_ns();
    if (!slot_) return;
    depth_ = slot_->depth.load(std::memory_order_relaxed);
    if (depth_ < kMaxDepth)
      slot_->frames[depth_].set(call, instance ? instance->id : -1, index, value, opt, start_);
    slot_->depth.store(depth_ + 1);
    if (call == kCallProcessReplacing || call == vst::effProcessEvents) slot_->madeBlockCall = true;
    if (slot_->role == Role::audio && slot_->madeBlockCall && call != kCallCallback &&
        depth_ == 0 && Host::get().checking(kCheckAlloc) &&
        tw_test::allocation_counting_available()) {
      count_.emplace();
      t_count = &*count_;
      t_hostAllocations = 0;
    }
    // Judged from the thread's first block call, as allocations are counted: before it the
    // plug-in cannot know the thread for the host's audio thread, and its calls there are the
    // GUI side's, which may wait for the GUI-side lock.
    if (slot_->role == Role::audio && slot_->madeBlockCall && call != kCallCallback &&
        depth_ == 0 && Host::get().checking(kCheckWaits)) {
      measured_ = true;
      t_hostUsage = &hostUsage_;
      usage_ = thread_usage();  // last: the host's own work above is not the call's
    }
  }
  ~CallScope() {
    const int64_t took = now_ns() - start_;
    ThreadUsage used;
    if (measured_) {
      used = thread_usage() - usage_ - hostUsage_;
      t_hostUsage = nullptr;
    }
    int allocations = 0;
    if (count_) {
      allocations = count_->stop() - t_hostAllocations;
      t_count = nullptr;
    }
    if (!slot_) return;
    if (depth_ < kMaxDepth) {
      CallRecord& past = slot_->past[slot_->pastCount.load() % kPastCalls];
      past.copyFrom(slot_->frames[depth_]);
      past.tookNs.store(took, std::memory_order_relaxed);
      slot_->pastCount.fetch_add(1);
    }
    slot_->depth.store(depth_);
    if (slot_->role == Role::audio && call_ != kCallCallback && depth_ == 0) audioCall(took);
    if (measured_) judgeBlocking(used, took);
    if (allocations > 0 && text_call(call_)) {
      // A text the host asks for is made for it: counted, not judged.
      Host::get().waits.textAllocations.fetch_add(allocations);
    } else if (allocations > 0) {
      Host::get().fail(kCheckAlloc,
                       std::string("the audio thread allocated in ") + call_name(call_),
                       format("%d allocations in %s of %s", allocations, call_name(call_),
                              instance_ ? instance_->name.c_str() : "?"));
    }
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  void audioCall(int64_t took) {
    Host& host = Host::get();
    WaitStats& w = host.waits;
    std::atomic<int64_t>& longest = w.longestNs[WaitStats::slotOf(call_)];
    int64_t seen = longest.load();
    while (took > seen && !longest.compare_exchange_weak(seen, took)) {}
    w.calls.fetch_add(1);
    if (call_ == kCallProcessReplacing) return;  // a block's own work is not a wait
    if (took > 1000000) w.over1ms.fetch_add(1);
    const double limit = host.options().maxAudioWaitMs;
    if (limit > 0 && host.checking(kCheckWaits) && static_cast<double>(took) > limit * 1e6)
      host.fail(kCheckWaits,
                std::string("an audio-thread call took over the limit: ") + call_name(call_),
                format("%s of %s took %.3f ms on the audio thread (limit %.3f ms)",
                       call_name(call_), instance_ ? instance_->name.c_str() : "?",
                       static_cast<double>(took) / 1e6, limit));
  }

  // The audio thread blocked inside the call: it waited for something (a lock, a sleep, I/O), on
  // a machine of any load. Unless it also took a page fault, where the kernel may have waited (for
  // the disk, or for the memory map's lock while another thread maps memory): counted, not judged.
  void judgeBlocking(const ThreadUsage& used, int64_t took) {
    Host& host = Host::get();
    WaitStats& w = host.waits;
    if (used.preempted > 0) w.preempted.fetch_add(used.preempted);
    if (used.blocked <= 0) return;
    if (used.faults > 0) {
      w.blockedInFaults.fetch_add(1);
      return;
    }
    w.blocked.fetch_add(1);
    if (!kBlockingJudged) return;
    host.fail(kCheckWaits, std::string("the audio thread blocked in ") + call_name(call_),
              format("%s of %s: the audio thread blocked inside it (%lld voluntary context "
                     "switches, with no page fault: it waited for a lock, a sleep or I/O); the "
                     "call took %.3f ms",
                     call_name(call_), instance_ ? instance_->name.c_str() : "?",
                     static_cast<long long>(used.blocked), static_cast<double>(took) / 1e6));
  }

  ThreadSlot* slot_;
  int32_t call_;
  const Instance* instance_;
  int32_t depth_ = 0;
  int64_t start_ = 0;
  std::optional<tw_test::AllocationCount> count_;
  bool measured_ = false;
  ThreadUsage usage_;
  ThreadUsage hostUsage_;
};

#ifdef TW_STRESS_SANITIZED
void death_account() {
  if (g_host) {
    RawOut o(g_host->out());
    o.s("\n==== tw_stress: the process dies, on thread ");
    o.s(t_slot ? t_slot->name : "(none of the host's: the plug-in's own or a hosted one's)");
    o.s("; what the host was doing ====\n");
    o.flush();
    g_host->writeReproduce(g_host->out());
    g_host->writeThreads(g_host->out());
  }
  // The report is out: end here, before other threads (the plug-in's, a hosted plug-in's) can
  // hold the process up on the way out.
  exit_now(1);
}
#else
void crash_handler(int sig) {
  if (g_host) {
    RawOut o(g_host->out());
    o.s("\n==== tw_stress: CRASH, signal ").i(sig).s(" (").s(strsignal(sig)).s("), on thread ");
    o.s(t_slot ? t_slot->name : "(none of the host's: the plug-in's own or a hosted one's)");
    o.s(" ====\n");
    o.flush();
    // Where it crashed: addresses in each library (addr2line -e <library> <offset> names them).
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    ::backtrace_symbols_fd(frames, n, g_host->out());
    g_host->writeReproduce(g_host->out());
    g_host->writeThreads(g_host->out());
  }
  stop_x_server_now();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}
#endif

}  // namespace

// ---- names ----

const char* check_name(uint32_t check) {
  switch (check) {
    case kCheckModel: return "model";
    case kCheckThreads: return "threads";
    case kCheckWaits: return "waits";
    case kCheckMessages: return "messages";
    case kCheckAudio: return "audio";
    case kCheckAlloc: return "alloc";
    default: return "?";
  }
}

uint32_t check_from_name(const std::string& name) {
  for (uint32_t c = 1; c < kCheckAll; c <<= 1)
    if (name == check_name(c)) return c;
  if (name == "all") return kCheckAll;
  return 0;
}

const char* call_name(int32_t call) {
  switch (call) {
    case kCallEntry: return "VSTPluginMain";
    case kCallProcessReplacing: return "processReplacing";
    case kCallSetParameter: return "setParameter";
    case kCallGetParameter: return "getParameter";
    case kCallCallback: return "(answering a callback)";
    case kCallProbe: return "(probe)";
    default: break;
  }
  const char* name = vst::effect_opcode_name(call);
  return name ? name : "opcode?";
}

const char* callback_name(int32_t opcode) {
  const char* name = vst::host_opcode_name(opcode);
  return name ? name : "audioMaster?";
}

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  if (n < 0) return {};
  return std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// ---- call records ----

void CallRecord::set(int32_t c, int32_t inst, int32_t i, intptr_t v, float o, int64_t start) {
  call.store(c, std::memory_order_relaxed);
  instance.store(inst, std::memory_order_relaxed);
  index.store(i, std::memory_order_relaxed);
  value.store(v, std::memory_order_relaxed);
  opt.store(o, std::memory_order_relaxed);
  startNs.store(start, std::memory_order_relaxed);
  tookNs.store(-1, std::memory_order_relaxed);
}

void CallRecord::copyFrom(const CallRecord& o) {
  set(o.call.load(std::memory_order_relaxed), o.instance.load(std::memory_order_relaxed),
      o.index.load(std::memory_order_relaxed), static_cast<intptr_t>(o.value.load()),
      o.opt.load(std::memory_order_relaxed), o.startNs.load(std::memory_order_relaxed));
}

bool ThreadSlot::insideCallOf(int32_t instance) const {
  const int32_t d = std::min(depth.load(), kMaxDepth);
  for (int32_t i = 0; i < d; ++i) {
    const int32_t c = frames[i].call.load(std::memory_order_relaxed);
    if (c != kCallCallback && frames[i].instance.load(std::memory_order_relaxed) == instance)
      return true;
  }
  return false;
}

bool ThreadSlot::insideProcessOf(int32_t instance) const {
  const int32_t d = std::min(depth.load(), kMaxDepth);
  for (int32_t i = 0; i < d; ++i)
    if (frames[i].call.load(std::memory_order_relaxed) == kCallProcessReplacing &&
        frames[i].instance.load(std::memory_order_relaxed) == instance)
      return true;
  return false;
}

const CallRecord* ThreadSlot::innermost() const {
  const int32_t d = std::min(depth.load(), kMaxDepth);
  for (int32_t i = d - 1; i >= 0; --i)
    if (frames[i].call.load(std::memory_order_relaxed) != kCallCallback) return &frames[i];
  return nullptr;
}

int WaitStats::slotOf(int32_t call) {
  if (call >= 0 && call < 80) return call;
  return 80 + std::clamp(call - kCallEntry, 0, 15);
}

// ---- instances ----

Instance::Instance(Host& host, vst::PluginEntryProc entry, const std::string& n)
    : name(n), host_(host) {
  {
    CallScope scope(nullptr, kCallEntry);
    effect = entry ? entry(&Host::callback) : nullptr;
  }
  if (!effect) return;
  params = effect->numParams;
  programs = effect->numPrograms;
  outputs = effect->numOutputs;
  id = host.registerInstance(this);
  dispatch(vst::effOpen);
}

Instance::~Instance() {
  if (!effect) return;
  dispatch(vst::effClose);
  host_.unregisterInstance(this);
  effect = nullptr;
}

intptr_t Instance::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  CallScope scope(this, opcode, index, value, opt);
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void Instance::setParameter(int32_t index, float value) {
  CallScope scope(this, kCallSetParameter, index, 0, value);
  effect->setParameter(effect, index, value);
}

float Instance::getParameter(int32_t index) {
  CallScope scope(this, kCallGetParameter, index);
  return effect->getParameter(effect, index);
}

void Instance::processReplacing(float** inputs, float** outputs, int32_t frames) {
  CallScope scope(this, kCallProcessReplacing, 0, frames);
  effect->processReplacing(effect, inputs, outputs, frames);
}

std::string Instance::text(int32_t opcode, int32_t index) {
  char buffer[256] = {};
  dispatch(opcode, index, 0, buffer);
  return std::string(buffer, ::strnlen(buffer, sizeof buffer));
}

std::vector<uint8_t> Instance::getChunk(bool program) {
  std::lock_guard<std::mutex> guard(chunkMutex_);
  void* data = nullptr;
  const intptr_t size = dispatch(vst::effGetChunk, program ? 1 : 0, 0, &data);
  if (size <= 0 || !data) return {};
  return {static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size};
}

intptr_t Instance::setChunk(const std::vector<uint8_t>& bytes, bool program) {
  // The plug-in reads the host's copy: one of exactly its size, so that a read past it shows.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::memcpy(copy.get(), bytes.data(), bytes.size());
  return dispatch(vst::effSetChunk, program ? 1 : 0, static_cast<intptr_t>(bytes.size()),
                  copy.get());
}

// ---- the host ----

Host::Host(Options options) : options_(std::move(options)) {
  g_host = this;
  creating_ = enterThread("creating", Role::creating);
#ifdef TW_STRESS_SANITIZED
  __sanitizer_set_death_callback(&death_account);
#else
  // backtrace() loads what it needs on its first call: not in a signal handler.
  void* frame = nullptr;
  ::backtrace(&frame, 1);
  struct sigaction action {};
  action.sa_handler = &crash_handler;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) ::sigaction(sig, &action, nullptr);
#endif
  watchdog_ = std::make_unique<std::thread>([this] { watch(); });
}

Host::~Host() {
  stopping_.store(true);
  if (watchdog_) watchdog_->join();
  stopMessageReader();
  g_xServer.store(0);
  g_host = nullptr;
}

Host& Host::get() { return *g_host; }

ThreadSlot* Host::enterThread(const char* name, Role role) {
  const int32_t n = slotCount_.fetch_add(1);
  if (n >= kMaxThreads) std::abort();
  ThreadSlot* slot = &slots_[n];
  std::snprintf(slot->name, sizeof slot->name, "%s", name);
  slot->role = role;
  slot->live.store(true);
  t_slot = slot;
  if (role == Role::audio) audio_.store(slot);
  return slot;
}

ThreadSlot* Host::current() { return t_slot; }

int32_t Host::registerInstance(Instance* instance) {
  // Names other threads print stay as long as the program: an account may name an instance that
  // is being closed.
  static std::mutex namesMutex;
  static std::set<std::string> names;
  const char* name = nullptr;
  {
    std::lock_guard<std::mutex> guard(namesMutex);
    name = names.insert(instance->name).first->c_str();
  }
  for (int32_t i = 0; i < 16; ++i) {
    Instance* none = nullptr;
    if (!instances_[i].compare_exchange_strong(none, instance)) continue;
    names_[i].store(name);
    return i;
  }
  std::abort();
}

const char* Host::instanceName(int32_t id) const {
  const char* name = id >= 0 && id < 16 ? names_[id].load() : nullptr;
  return name ? name : "-";
}

void Host::unregisterInstance(Instance* instance) {
  for (auto& slot : instances_) {
    Instance* expected = instance;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

Instance* Host::instanceOf(vst::AEffect* effect) const {
  if (!effect) return nullptr;
  for (const auto& slot : instances_)
    if (Instance* i = slot.load(); i && i->effect == effect) return i;
  return nullptr;
}

void Host::setScenario(const char* name, uint64_t seed) {
  scenario_.store(name);
  seed_.store(seed);
  round_.store(0);
  phase_.store("");
  scenarioStartNs_.store(now_ns());
  probeGaveUp_.store(false);
  handoffGaveUp_.store(false);
}

double Host::scenarioSeconds() const {
  return static_cast<double>(now_ns() - scenarioStartNs_.load()) / 1e9;
}

std::string Host::where(const ThreadSlot* slot) const {
  if (!slot) return "a thread the host never called the plug-in on";
  std::string s = std::string("thread ") + slot->name;
  const int32_t d = std::min(slot->depth.load(), kMaxDepth);
  std::string inside;
  for (int32_t i = 0; i < d; ++i) {
    const CallRecord& f = slot->frames[i];
    const int32_t call = f.call.load(std::memory_order_relaxed);
    if (call == kCallCallback) continue;
    if (!inside.empty()) inside += " > ";
    inside += format("%s(%d, %lld, %g) of %s", call_name(call), f.index.load(),
                     static_cast<long long>(f.value.load()), static_cast<double>(f.opt.load()),
                     instanceName(f.instance.load(std::memory_order_relaxed)));
  }
  return s + (inside.empty() ? ", in no call of the plug-in" : ", inside " + inside);
}

void Host::fail(uint32_t check, const std::string& kind, const std::string& detail) {
  failureCount_.fetch_add(1);
  for (int b = 0; b < 8; ++b)
    if (check == (1u << b)) failuresByCheck_[b].fetch_add(1);
  std::lock_guard<std::mutex> guard(failMutex_);
  const std::string key = std::string(check_name(check)) + ": " + kind;
  auto it = std::find_if(kinds_.begin(), kinds_.end(), [&](auto& k) { return k.first == key; });
  if (it == kinds_.end()) {
    kinds_.push_back({key, 1});
  } else {
    ++it->second;
    // The same kind again: counted, and its account printed only while few were printed.
    if (it->second > 2 || accountsPrinted_ >= options_.maxAccounts) return;
  }
  if (accountsPrinted_ >= options_.maxAccounts) return;
  const bool first = accountsPrinted_ == 0;
  ++accountsPrinted_;
  std::string text = "\nFAIL " + key + "\n  " + detail + "\n";
  text += format("  seed %llu, scenario %s, round %lld (%s), %.2f s into the scenario\n",
                 static_cast<unsigned long long>(seed_.load()), scenario_.load(),
                 static_cast<long long>(round_.load()), phase_.load(), scenarioSeconds());
  text += format("  reproduce: %s --scenario %s --seed %llu\n", options_.commandLine.c_str(),
                 scenario_.load(), static_cast<unsigned long long>(seed_.load()));
  const ssize_t ignored = ::write(realErr_, text.data(), text.size());
  (void)ignored;
  if (first) writeThreads(realErr_);
}

void Host::note(const std::string& text) {
  const std::string line = "note: " + text + "\n";
  const ssize_t ignored = ::write(realErr_, line.data(), line.size());
  (void)ignored;
}

int64_t Host::failuresOf(uint32_t check) const {
  for (int b = 0; b < 8; ++b)
    if (check == (1u << b)) return failuresByCheck_[b].load();
  return 0;
}

void Host::printSummary() {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(failMutex_);
    for (auto& [kind, count] : kinds_)
      text += format("  %6lld  %s\n", static_cast<long long>(count), kind.c_str());
  }
  std::string waits;
  for (int s = 0; s < 96; ++s) {
    const int64_t ns = this->waits.longestNs[s].load();
    if (ns <= 0) continue;
    const int32_t call = s < 80 ? s : kCallEntry + (s - 80);
    waits += format(" %s %.3f ms;", call_name(call), static_cast<double>(ns) / 1e6);
  }
  text += format("  audio thread: %lld calls, %lld over 1 ms (blocks aside); longest:%s\n",
                 static_cast<long long>(this->waits.calls.load()),
                 static_cast<long long>(this->waits.over1ms.load()), waits.c_str());
  if (checking(kCheckWaits))
    text += format(
        "  audio thread: blocked in %lld calls%s, in %lld more with a page fault (not "
        "judged); preempted %lld times (load, not judged)\n",
        static_cast<long long>(this->waits.blocked.load()),
        kBlockingJudged ? "" : " (not judged: ThreadSanitizer's runtime blocks too)",
        static_cast<long long>(this->waits.blockedInFaults.load()),
        static_cast<long long>(this->waits.preempted.load()));
  if (const int64_t n = this->waits.textAllocations.load())
    text += format("  audio thread: %lld allocations in texts it asked for (not judged)\n",
                   static_cast<long long>(n));
  const ssize_t ignored = ::write(realErr_, text.data(), text.size());
  (void)ignored;
}

void Host::writeReproduce(int fd) const {
  RawOut o(fd);
  o.s("  reproduce: ").s(options_.commandLine.c_str()).s(" --scenario ").s(scenario_.load());
  o.s(" --seed ").i(static_cast<int64_t>(seed_.load())).s("\n");
}

void Host::writeThreads(int fd) const {
  RawOut o(fd);
  o.s("  seed ").i(static_cast<int64_t>(seed_.load())).s(", scenario ").s(scenario_.load());
  o.s(", round ").i(round_.load()).s(" (").s(phase_.load()).s("), ");
  o.f(scenarioSeconds()).s(" s into the scenario\n  instances:");
  for (int32_t k = 0; k < 16; ++k)
    if (instances_[k].load()) o.s(" @").i(k).s(" ").s(instanceName(k));
  o.s("\n");
  const int64_t now = now_ns();
  const int32_t n = std::min(slotCount_.load(), kMaxThreads);
  for (int32_t t = 0; t < n; ++t) {
    const ThreadSlot& slot = slots_[t];
    if (!slot.live.load()) continue;
    o.s("  thread ").s(slot.name);
    if (const char* what = slot.waitingFor.load()) {
      o.s(", waiting for ").s(what).s(" for ");
      o.f(static_cast<double>(now - slot.waitingSinceNs.load()) / 1e9).s(" s");
    }
    o.s("\n");
    const int32_t d = std::min(slot.depth.load(), kMaxDepth);
    for (int32_t i = 0; i < d; ++i) {
      const CallRecord& f = slot.frames[i];
      const int32_t call = f.call.load(std::memory_order_relaxed);
      o.s("    in ").s(call == kCallCallback ? callback_name(f.index.load()) : call_name(call));
      if (call != kCallCallback) {
        o.s("(").i(f.index.load()).s(", ").i(f.value.load()).s(", ");
        o.f(static_cast<double>(f.opt.load())).s(")");
      }
      o.s(" of instance ").i(f.instance.load()).s(" for ");
      o.f(static_cast<double>(now - f.startNs.load()) / 1e9).s(" s\n");
    }
    const uint32_t count = slot.pastCount.load();
    const uint32_t from = count > kPastCalls ? count - kPastCalls : 0;
    if (count > from) o.s("    last calls, oldest first:");
    for (uint32_t k = from; k < count; ++k) {
      const CallRecord& p = slot.past[k % kPastCalls];
      const int32_t call = p.call.load(std::memory_order_relaxed);
      o.s(k % 4 == from % 4 ? "\n     " : "; ");
      o.s(call == kCallCallback ? callback_name(p.index.load()) : call_name(call));
      if (call == kCallSetParameter || call == vst::effSetSampleRate) {
        o.s("(").i(p.index.load()).s(", ").f(static_cast<double>(p.opt.load())).s(")");
      } else if (call != kCallCallback) {
        o.s("(").i(p.index.load()).s(", ").i(p.value.load()).s(")");
      }
      o.s("@").i(p.instance.load());
    }
    if (count > from) o.s("\n");
  }
}

// ---- callbacks ----

intptr_t Host::callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                        void* ptr, float opt) {
  Host* host = g_host;
  if (!host) return opcode == vst::audioMasterVersion ? 2400 : 0;
  // What the host's own code allocates, and how often it blocks, here is not the plug-in's.
  const int before = t_count ? t_count->sofar() : 0;
  ThreadUsage* const measured = t_hostUsage;
  const ThreadUsage usageBefore = measured ? thread_usage() : ThreadUsage{};
  Instance* instance = host->instanceOf(effect);
  intptr_t answer = 0;
  {
    CallScope scope(instance, kCallCallback, opcode, value, opt);
    if (host->checking(kCheckThreads)) host->checkCallbackThread(instance, opcode, index, opt);
    answer = host->answer(effect, opcode, index, value, ptr, opt);
  }
  if (t_count) t_hostAllocations += t_count->sofar() - before;
  if (measured) *measured += thread_usage() - usageBefore;
  return answer;
}

void Host::checkCallbackThread(Instance* instance, int32_t opcode, int32_t index, float opt) {
  ThreadSlot* slot = t_slot;
  const std::string what =
      format("%s(index %d, opt %g) for %s", callback_name(opcode), index, static_cast<double>(opt),
             instance ? instance->name.c_str() : "no known instance");
  if (!slot) {
    fail(kCheckThreads, std::string(callback_name(opcode)) + " on a thread the host never called",
         what +
             " came on a thread the host never called the plug-in on (the plug-in's own, or "
             "a hosted plug-in's)");
    return;
  }
  if (!instance) {
    // The version asked while the entry runs, and calls for an instance still being made.
    if (slot->insideCallOf(-1)) return;
    fail(kCheckThreads, std::string(callback_name(opcode)) + " for an unknown instance",
         what + " on " + where(slot));
    return;
  }
  if (gui_thread_callback(opcode)) {
    if (slot == creating_) return;
    // Or at the end of the host's own call into the instance on another thread (a host that
    // drives the editor from a thread of its own), with no lock held: a host may hand it to its
    // GUI thread and wait.
    if (slot->role != Role::audio && slot->insideCallOf(instance->id)) {
      if (handoff_.load() && !handoffGaveUp_.load()) handOff(instance, opcode, index);
      return;
    }
    fail(kCheckThreads, std::string(callback_name(opcode)) + " off the creating thread",
         what + ": a GUI-side callback, expected on the thread that created " + instance->name +
             " (creating) or on a thread calling it; came on " + where(slot));
    if (handoff_.load() && !handoffGaveUp_.load() && slot->role != Role::audio)
      handOff(instance, opcode, index);
    return;
  }
  if (opcode == vst::audioMasterProcessEvents) {
    if (slot->insideProcessOf(instance->id)) return;
    fail(kCheckThreads, "audioMasterProcessEvents outside the instance's block",
         what + ": the plug-in's MIDI for the host, expected inside a processReplacing of " +
             instance->name + "; came on " + where(slot));
    return;
  }
  if (slot == creating_ || slot->insideCallOf(instance->id)) return;
  fail(kCheckThreads, std::string(callback_name(opcode)) + " on a thread calling another instance",
       what + ": expected on a thread the host is calling " + instance->name + " on; came on " +
           where(slot));
}

intptr_t Host::answer(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                      void* ptr, float opt) {
  Instance* instance = instanceOf(effect);
  ThreadSlot* slot = t_slot;
  // The GUI side busy in a call of an instance the audio thread plays: the audio thread's calls
  // must not wait for it.
  if (slot == creating_ && instance && slot->insideCallOf(instance->id)) probe(instance, opcode);
  switch (opcode) {
    case vst::audioMasterVersion: return 2400;
    case vst::audioMasterWantMidi: return 1;
    case vst::audioMasterGetTime: {
      thread_local vst::VstTimeInfo time;
      std::memset(&time, 0, sizeof time);
      time.sampleRate = instance ? instance->sampleRate.load() : 44100.0;
      time.samplePos = instance ? static_cast<double>(instance->samplePosition.load()) : 0.0;
      time.tempo = 120.0;
      time.ppqPos = time.samplePos / time.sampleRate * 2.0;
      time.timeSigNumerator = 4;
      time.timeSigDenominator = 4;
      time.flags = vst::kVstTransportPlaying | vst::kVstTempoValid;
      return reinterpret_cast<intptr_t>(&time);
    }
    case vst::audioMasterProcessEvents: return 1;
    case vst::audioMasterAutomate:
      if (instance && checking(kCheckModel) &&
          (index < 0 || index >= instance->params || !(opt >= 0.0f && opt <= 1.0f)))
        fail(kCheckModel, "audioMasterAutomate with an index or value out of range",
             format("%s: index %d (of %d), value %g", instance->name.c_str(), index,
                    instance->params, static_cast<double>(opt)));
      return 0;
    case vst::audioMasterUpdateDisplay: return 1;
    case vst::audioMasterGetSampleRate:
      return instance ? static_cast<intptr_t>(instance->sampleRate.load()) : 44100;
    case vst::audioMasterGetBlockSize: return instance ? instance->blockSize.load() : 512;
    case vst::audioMasterGetCurrentProcessLevel: return slot && slot->role == Role::audio ? 2 : 1;
    case vst::audioMasterSizeWindow:
    case vst::audioMasterBeginEdit:
    case vst::audioMasterEndEdit: return 1;
    case vst::audioMasterCanDo: {
      const char* text = static_cast<const char*>(ptr);
      if (!text) return 0;
      for (const char* yes : {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo",
                              "receiveVstEvents", "receiveVstMidiEvent", "sizeWindow"})
        if (std::strncmp(text, yes, 64) == 0) return 1;
      return 0;
    }
    case vst::audioMasterGetVendorString:
      if (ptr) std::snprintf(static_cast<char*>(ptr), vst::kVstMaxVendorStrLen, "Tonweaver");
      return 1;
    case vst::audioMasterGetProductString:
      if (ptr) std::snprintf(static_cast<char*>(ptr), vst::kVstMaxProductStrLen, "tw_stress");
      return 1;
    case vst::audioMasterGetVendorVersion: return 1;
    case vst::audioMasterGetLanguage: return 1;
    default: (void)value; return 0;
  }
}

void Host::handOff(Instance* instance, int32_t opcode, int32_t index) {
  ThreadSlot* slot = t_slot;
  const int64_t limit = static_cast<int64_t>(options_.handoffSeconds * 1e9);
  const int64_t start = now_ns();
  slot->waitingSinceNs.store(start);
  slot->waitingFor.store("the GUI thread to take over a callback");
  // One request at a time; a request abandoned while being served ends as "done" later.
  bool asked = false;
  while (!asked && now_ns() - start < limit) {
    int32_t s = 0;
    asked = handoffState_.compare_exchange_strong(s, 4) ||
            (s == 3 && handoffState_.compare_exchange_strong(s, 4));
    if (!asked) std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (asked) {
    handoffInstance_.store(instance);
    handoffIndex_.store(index);
    handoffState_.store(1);  // now the creating thread may take it
  }
  while (asked && now_ns() - start < limit) {
    int32_t done = 3;
    if (handoffState_.compare_exchange_strong(done, 0)) {
      slot->waitingFor.store(nullptr);
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  int32_t s = 1;
  if (asked) handoffState_.compare_exchange_strong(s, 0);  // withdrawn unless being served
  slot->waitingFor.store(nullptr);
  // Reported once: the host gives up handing over for the rest of the scenario.
  handoffGaveUp_.store(true);
  fail(kCheckThreads, "deadlock: a callback handed to the GUI thread was never taken",
       format("%s for %s came on %s; the host handed it to its GUI thread (creating) and waited "
              "%.1f s in vain; meanwhile the creating thread was ",
              callback_name(opcode), instance->name.c_str(), slot->name, options_.handoffSeconds) +
           where(creating_));
}

void Host::serveHandoffs() {
  int32_t asked = 1;
  if (!handoffState_.compare_exchange_strong(asked, 2)) return;
  // What a host's GUI thread does for such a callback: reads the value and its text back.
  if (Instance* instance = handoffInstance_.load()) {
    const int32_t index = handoffIndex_.load();
    if (index >= 0 && index < instance->params) {
      instance->getParameter(index);
      instance->text(vst::effGetParamDisplay, index);
    } else {
      instance->text(vst::effGetProgramName);
    }
  }
  handoffState_.store(3);
}

void Host::probe(Instance* instance, int32_t opcode) {
  if (!checking(kCheckWaits) || !probing_.load() || options_.oneThread || probeGaveUp_.load())
    return;
  if (!instance->played.load()) return;
  if (!audio_.load()) return;
  int32_t stale = 2;
  probeState_.compare_exchange_strong(stale, 0);  // a probe given up on, served since
  if (probeState_.load() != 0) return;
  // Every fourth such callback: enough to meet each place the GUI side calls back from.
  const uint64_t n = probeCount_.fetch_add(1);
  if (n % 4 != 0) return;
  static const int32_t kCalls[] = {vst::effGetProgram, vst::effGetParamDisplay, kCallGetParameter,
                                   vst::effProcessEvents};
  const int32_t call = kCalls[(n / 4) % 4];
  probeCall_.store(call);
  probeInstance_.store(instance);
  probeState_.store(1);
  ThreadSlot* slot = t_slot;
  const int64_t start = now_ns();
  slot->waitingSinceNs.store(start);
  slot->waitingFor.store("the audio thread's probe call");
  const int64_t limit = static_cast<int64_t>(options_.probeSeconds * 1e9);
  while (probeState_.load() != 2 && now_ns() - start < limit)
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  slot->waitingFor.store(nullptr);
  int32_t done = 2;
  if (probeState_.compare_exchange_strong(done, 0)) return;
  int32_t asked = 1;
  const bool taken = !probeState_.compare_exchange_strong(asked, 0);
  // Reported once; no more probes in this scenario (a call still inside returns when the GUI side
  // lets go).
  probeGaveUp_.store(true);
  const std::string inside = where(creating_) + "; audio thread: " + where(audio_.load());
  if (taken) {
    fail(kCheckWaits,
         std::string("the audio thread's ") + call_name(call) + " waited for the GUI side",
         format("the audio thread called %s on %s while the creating thread was inside a call "
                "of it, answering %s; the call had not returned after %.1f s. Creating thread: ",
                call_name(call), instance->name.c_str(), callback_name(opcode),
                options_.probeSeconds) +
             inside);
  } else if (const CallRecord* stuck = audio_.load()->innermost()) {
    // Not taken: the audio thread is inside a call of its own that waits.
    const int32_t own = stuck->call.load(std::memory_order_relaxed);
    fail(kCheckWaits,
         std::string("the audio thread's ") + call_name(own) + " waited for the GUI side",
         format("while the creating thread was inside a call of %s, answering %s, the audio "
                "thread's %s did not return in %.1f s (the host's probe call never got its "
                "turn). Creating thread: ",
                instance->name.c_str(), callback_name(opcode), call_name(own),
                options_.probeSeconds) +
             inside);
  } else {
    fail(kCheckWaits, "the audio thread did not come to its next block gap",
         format("asked for a probe call on %s while the creating thread answered %s, the audio "
                "thread did not come back from its block in %.1f s. Creating thread: ",
                instance->name.c_str(), callback_name(opcode), options_.probeSeconds) +
             inside);
  }
}

void Host::serveProbe() {
  int32_t asked = 1;
  if (!probeState_.compare_exchange_strong(asked, 3)) return;
  if (Instance* instance = probeInstance_.load()) {
    CallScope scope(instance, kCallProbe);
    switch (probeCall_.load()) {
      case vst::effGetProgram: instance->dispatch(vst::effGetProgram); break;
      case vst::effGetParamDisplay: instance->text(vst::effGetParamDisplay, 0); break;
      case kCallGetParameter: instance->getParameter(0); break;
      default: {
        // A host's event list stays valid until the next block has returned.
        static vst::VstEvents none{};
        instance->dispatch(vst::effProcessEvents, 0, 0, &none);
        break;
      }
    }
  }
  probeState_.store(2);
}

// ---- the plug-in's messages ----

void Host::noteXServer() {
  // The server is the program's one child that runs Xvfb.
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream children(std::string("/proc/self/task/") + task->d_name + "/children");
    for (pid_t child = 0; children >> child;) {
      std::ifstream command("/proc/" + std::to_string(child) + "/cmdline");
      std::string program;
      std::getline(command, program, '\0');
      if (program.find("Xvfb") != std::string::npos) g_xServer.store(child);
    }
  }
  ::closedir(tasks);
}

void Host::startMessageReader() {
  // Neither end nor the copy of stderr goes to a child (the X server).
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  std::fflush(stderr);
  realErr_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
#ifdef TW_STRESS_SANITIZED
  // The sanitizers' reports go straight out, not through the pipe: one that ends the program
  // must not wait for the reader.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(realErr_)));
#endif
  ::dup2(fds[1], 2);
  ::close(fds[1]);
  pipeRead_ = fds[0];
  readerRunning_.store(true);
  reader_ = std::make_unique<std::thread>([this] { readMessages(); });
}

void Host::stopMessageReader() {
  if (!readerRunning_.load()) return;
  std::fflush(stderr);
  ::dup2(realErr_, 2);  // the pipe's last writer goes: the reader meets its end
  reader_->join();
  reader_.reset();
  ::close(pipeRead_);
  readerRunning_.store(false);
}

void Host::readMessages() {
  std::string line;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeRead_, buffer, sizeof buffer);
    if (n <= 0) break;
    // Passed on as it comes: a sanitizer's report among it reaches the console whole.
    const ssize_t ignored = ::write(realErr_, buffer, static_cast<size_t>(n));
    (void)ignored;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      const bool shown = line.rfind("error: ", 0) == 0 || line.rfind("warning: ", 0) == 0;
      if (shown && checking(kCheckMessages) && damagedLoads.load() == 0)
        fail(kCheckMessages, "the plug-in showed the user an error or a warning",
             "\"" + line + "\" while: " + where(creating_) + "; " +
                 where(audio_.load() ? audio_.load() : nullptr));
      line.clear();
    }
  }
}

// ---- the watchdog ----

void Host::watch() {
  const auto limit = static_cast<int64_t>(options_.stallSeconds * 1e9);
  // A thread that waits for the others is stuck only while none of them makes calls either (a
  // long round in a slow build is no hang).
  uint64_t calls = 0;
  int64_t progressNs = now_ns();
  while (!stopping_.load()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int64_t now = now_ns();
    const int32_t n = std::min(slotCount_.load(), kMaxThreads);
    uint64_t callsNow = 0;
    for (int32_t t = 0; t < n; ++t) callsNow += slots_[t].pastCount.load();
    if (callsNow != calls) {
      calls = callsNow;
      progressNs = now;
    }
    for (int32_t t = 0; t < n; ++t) {
      const ThreadSlot& slot = slots_[t];
      if (!slot.live.load()) continue;
      bool stuck = false;
      if (slot.depth.load() > 0 && now - slot.frames[0].startNs.load() > limit) stuck = true;
      if (slot.waitingFor.load() && now - std::max(slot.waitingSinceNs.load(), progressNs) > limit)
        stuck = true;
      if (!stuck) continue;
      RawOut o(realErr_);
      o.s("\n==== tw_stress: HANG: thread ").s(slot.name).s(" has not moved for ");
      o.f(options_.stallSeconds).s(" s ====\n");
      o.flush();
      writeReproduce(realErr_);
      writeThreads(realErr_);
      exit_now(3);
    }
  }
}

}  // namespace stress
