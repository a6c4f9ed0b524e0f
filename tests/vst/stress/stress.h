#pragma once
// The stress host: drives plug-in instances through their exported entry from several threads at
// once, the way hosts do (an audio thread, the thread that created the instances and two other
// host threads), keeps a model of what the host set and checks the plug-in against it, and
// watches every host callback. This header holds what the parts share: the options, the threads'
// records of the calls they are in (read by the accounts of failures, hangs and crashes), the
// host callback and the instances with their call wrappers.
//
// Threads: the creating thread (the program's main thread) makes the instances and runs the
// checks; the host threads and the audio thread run the calls of each round (rounds.h); the
// watchdog and the message reader are the host's own and never call the plug-in.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst/vst_abi.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TW_STRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TW_STRESS_SANITIZED 1
#endif
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TW_STRESS_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TW_STRESS_TSAN 1
#endif

namespace stress {

#ifdef TW_STRESS_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
// ThreadSanitizer's runtime blocks inside atomic operations (on locks of its own, while another
// thread holds them): the audio thread's blocking is counted there, not judged.
#ifdef TW_STRESS_TSAN
inline constexpr bool kBlockingJudged = false;
#else
inline constexpr bool kBlockingJudged = true;
#endif

// ---- check classes (each switched on and off by --checks and --skip-checks) ----
enum Check : uint32_t {
  kCheckModel = 1u << 0,     // values, display texts, program, names and chunks hold what was set
  kCheckThreads = 1u << 1,   // each callback comes on a thread where the host expects it
  kCheckWaits = 1u << 2,     // the audio thread's calls never block nor wait for the GUI side
  kCheckMessages = 1u << 3,  // no error or warning is shown to the user for a normal host sequence
  kCheckAudio = 1u << 4,     // blocks finite and below the peak bound; a resumed instance plays
  kCheckAlloc = 1u << 5,     // the audio thread's calls into the plug-in do not allocate (texts
                             // it asks for are counted, not judged)
  kCheckAll = (1u << 6) - 1,
};
// The check's name on the command line and in accounts; its bit for a name (0: unknown).
const char* check_name(uint32_t check);
uint32_t check_from_name(const std::string& name);

struct Options {
  std::string plugin;        // the plug-in under test (the demo synthesizer)
  std::string bare;          // the bare plug-in library the hosted project is stamped into
  std::string hostedPlugin;  // the test plug-in that calls its host from threads of its own
  std::vector<std::string> scenarios;
  uint64_t seed = 1;
  double seconds = 5.0;     // per scenario (the wrap scenario runs its counts whatever it takes)
  double maxSeconds = 0.0;  // a cap on every scenario's time, the wrap scenario's too (0: none)
  uint32_t checks = kCheckAll;
  std::vector<uint64_t> wrapChanges;
  std::vector<std::string> wrapSetters;  // audio, host, host-idle
  double maxAudioWaitMs = 0.0;           // 0: the audio thread's waits are measured, not judged
  double maxPeak = 16.0;                 // the loudest sample a block may hold
  double stallSeconds = 60.0;            // a call or a round stuck this long is a hang
  double handoffSeconds = 10.0;  // how long a host thread waits for its GUI thread to take over
  double probeSeconds = 5.0;     // how long the GUI side waits for the audio thread's probe call
  bool editor = true;
  bool oneThread = false;   // every call on the creating thread (checks the model itself)
  int maxAccounts = 8;      // failures printed in full; the rest are counted
  std::string commandLine;  // what reproduces the run
};

// ---- the calls threads are in ----

// Pseudo call ids beside the dispatcher's opcodes (0 to 79).
enum CallId : int32_t {
  kCallEntry = 1000,
  kCallProcessReplacing,
  kCallSetParameter,
  kCallGetParameter,
  kCallCallback,  // a host callback being answered (its opcode in `index`)
  kCallProbe,     // the audio thread's call asked for by the GUI side's probe
};
// The call's name (an opcode's, or the pseudo call's); never null.
const char* call_name(int32_t call);
const char* callback_name(int32_t opcode);

enum class Role { creating, host, audio };

// One call, with every field atomic: other threads read it in accounts.
struct CallRecord {
  std::atomic<int32_t> call{-1};
  std::atomic<int32_t> instance{-1};
  std::atomic<int32_t> index{0};
  std::atomic<int64_t> value{0};
  std::atomic<float> opt{0.0f};
  std::atomic<int64_t> startNs{0};
  std::atomic<int64_t> tookNs{-1};
  void set(int32_t c, int32_t inst, int32_t i, intptr_t v, float o, int64_t start);
  void copyFrom(const CallRecord& other);
};

constexpr int kMaxThreads = 8;
constexpr int kMaxDepth = 8;
constexpr int kPastCalls = 24;

// A thread of the host: its name, role, the calls it is in (innermost last) and its last calls.
struct ThreadSlot {
  // Written once before `live` is set; read by others only once they saw `live`.
  char name[16] = {};
  Role role = Role::host;
  std::atomic<bool> live{false};
  std::atomic<int32_t> depth{0};
  CallRecord frames[kMaxDepth];
  CallRecord past[kPastCalls];
  std::atomic<uint32_t> pastCount{0};
  // A wait of the host's own (a round's end, a probe, a handoff), for hang accounts.
  std::atomic<const char*> waitingFor{nullptr};
  std::atomic<int64_t> waitingSinceNs{0};
  // The thread's own: it has called processReplacing or effProcessEvents. Only from then on does
  // the plug-in know it as an audio thread (before, its calls take the roads of other host
  // threads, which may lock and allocate).
  bool madeBlockCall = false;
  // Whether the thread is inside a call into the instance (`any`: into any instance).
  bool insideCallOf(int32_t instance) const;
  bool insideProcessOf(int32_t instance) const;
  // The innermost call into the plug-in, or null.
  const CallRecord* innermost() const;
};

int64_t now_ns();

// ---- instances ----

class Host;

// One plug-in instance as the host holds it. Calls go through the wrappers, which record them in
// the calling thread's slot, time the audio thread's calls and count what they allocate.
class Instance {
 public:
  // Creating thread: makes the instance through `entry`; `effect` stays null when it refuses.
  Instance(Host& host, vst::PluginEntryProc entry, const std::string& name);
  // Closes it on the calling thread (the creating thread).
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f);
  void setParameter(int32_t index, float value);
  float getParameter(int32_t index);
  void processReplacing(float** inputs, float** outputs, int32_t frames);
  // A text the plug-in writes into a zeroed buffer (parameter texts, program names).
  std::string text(int32_t opcode, int32_t index = 0);
  // The chunk copied out under the host's own chunk lock (a host reads one chunk at a time); empty
  // when the plug-in gives none.
  std::vector<uint8_t> getChunk(bool program);
  intptr_t setChunk(const std::vector<uint8_t>& bytes, bool program);

  vst::AEffect* effect = nullptr;
  int32_t id = -1;
  std::string name;
  int32_t params = 0;
  int32_t programs = 0;
  int32_t outputs = 0;
  // What the host told it last (host side; any thread reads them).
  std::atomic<float> sampleRate{44100.0f};
  std::atomic<int32_t> blockSize{512};
  std::atomic<int64_t> samplePosition{0};
  // The audio thread plays it (set by the audio thread as a round starts).
  std::atomic<bool> played{false};

 private:
  Host& host_;
  std::mutex chunkMutex_;
};

// ---- the host ----

// Statistics of the audio thread's calls: the longest of each kind; the calls it blocked in
// (judged), those it blocked in with a page fault (not judged) and its preemptions.
struct WaitStats {
  std::atomic<int64_t> longestNs[96] = {};
  std::atomic<int64_t> over1ms{0};
  std::atomic<int64_t> blocked{0};
  std::atomic<int64_t> blockedInFaults{0};
  std::atomic<int64_t> preempted{0};
  std::atomic<int64_t> textAllocations{0};
  std::atomic<int64_t> calls{0};
  static int slotOf(int32_t call);
};

class Host {
 public:
  explicit Host(Options options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host& get();
  const Options& options() const { return options_; }
  bool checking(uint32_t check) const { return (options_.checks & check) != 0; }

  // ---- threads ----
  // The calling thread takes a slot of its own under `name` for the rest of the program (the
  // host's threads live as long as it does).
  ThreadSlot* enterThread(const char* name, Role role);
  static ThreadSlot* current();
  ThreadSlot* creatingThread() const { return creating_; }
  ThreadSlot* audioThread() const { return audio_.load(); }

  // ---- instances (creating thread registers and leaves) ----
  int32_t registerInstance(Instance* instance);
  void unregisterInstance(Instance* instance);
  Instance* instanceOf(vst::AEffect* effect) const;
  // The name of the instance registered under the id last ("-": none); any thread.
  const char* instanceName(int32_t id) const;

  // ---- what runs ----
  void setScenario(const char* name, uint64_t seed);
  void setRound(int64_t round) { round_.store(round); }
  int64_t round() const { return round_.load(); }
  const char* scenario() const { return scenario_.load(); }
  // The part of a round that runs now, for accounts ("checking after 20 blocks").
  void setPhase(const char* phase) { phase_.store(phase); }
  double scenarioSeconds() const;

  // ---- failures ----
  // One failure of a check class: `kind` names what failed (counted in the summary), `detail`
  // says what was expected and what came, with the thread and call. Any thread.
  void fail(uint32_t check, const std::string& kind, const std::string& detail);
  // A note printed as it comes (not a failure).
  void note(const std::string& text);
  int64_t failures() const { return failureCount_.load(); }
  int64_t failuresOf(uint32_t check) const;
  // The counts by kind and the audio thread's waits.
  void printSummary();
  // The account of every thread (current calls and last calls) to `fd`, and the command that
  // repeats the run; async-signal-safe.
  void writeThreads(int fd) const;
  void writeReproduce(int fd) const;

  // ---- callbacks ----
  static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt);
  // The GUI thread's part of the host that takes over callbacks (handoff): other threads wait
  // until the creating thread serves them. Creating thread, outside calls into the plug-in.
  void serveHandoffs();
  void setHandoff(bool on) { handoff_.store(on); }
  // Probes: while the creating thread is inside a call into an instance the audio thread plays
  // and gets a callback, the host asks the audio thread to call that instance and waits for the
  // call (which must not wait for the GUI side). The audio thread serves them between blocks.
  void serveProbe();
  // Whether the scenario probes (the others time the audio thread's calls only).
  void setProbing(bool on) { probing_.store(on); }

  WaitStats waits;

  // Where the host keeps writing: the real stderr (the plug-in's stderr goes through a pipe the
  // message reader reads).
  int out() const { return realErr_; }
  void startMessageReader();
  // Finds the X server the program started (ended when the program dies of a crash or a hang).
  void noteXServer();
  void stopMessageReader();
  // A damaged chunk is being loaded: the plug-in may report it.
  std::atomic<int32_t> damagedLoads{0};

 private:
  intptr_t answer(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt);
  void checkCallbackThread(Instance* instance, int32_t opcode, int32_t index, float opt);
  void handOff(Instance* instance, int32_t opcode, int32_t index);
  void probe(Instance* instance, int32_t opcode);
  void readMessages();
  void watch();
  std::string where(const ThreadSlot* slot) const;

  Options options_;
  ThreadSlot slots_[kMaxThreads];
  std::atomic<int32_t> slotCount_{0};
  ThreadSlot* creating_ = nullptr;
  std::atomic<ThreadSlot*> audio_{nullptr};
  std::atomic<Instance*> instances_[16] = {};
  std::atomic<const char*> names_[16] = {};
  std::atomic<const char*> scenario_{""};
  std::atomic<uint64_t> seed_{0};
  std::atomic<int64_t> round_{0};
  std::atomic<const char*> phase_{""};
  std::atomic<int64_t> scenarioStartNs_{0};

  std::mutex failMutex_;
  std::vector<std::pair<std::string, int64_t>> kinds_;  // guarded by failMutex_
  std::atomic<int64_t> failureCount_{0};
  std::atomic<int64_t> failuresByCheck_[8] = {};
  int accountsPrinted_ = 0;  // guarded by failMutex_

  // Handoff: one callback waiting for the creating thread at a time.
  std::mutex handoffMutex_;
  std::atomic<bool> handoff_{false};
  std::atomic<bool> handoffGaveUp_{false};
  // 0 none, 4 being written, 1 asked, 2 taken, 3 done.
  std::atomic<int32_t> handoffState_{0};
  std::atomic<Instance*> handoffInstance_{nullptr};
  std::atomic<int32_t> handoffIndex_{0};

  // Probe: 0 none, 1 asked, 3 being served, 2 done.
  std::atomic<Instance*> probeInstance_{nullptr};
  std::atomic<int32_t> probeState_{0};
  std::atomic<int32_t> probeCall_{0};
  std::atomic<int32_t> probeProgram_{0};
  std::atomic<bool> probeGaveUp_{false};
  std::atomic<bool> probing_{false};
  std::atomic<uint64_t> probeCount_{0};

  int realErr_ = 2;
  int pipeRead_ = -1;
  std::atomic<bool> readerRunning_{false};
  std::unique_ptr<std::thread> reader_;
  std::unique_ptr<std::thread> watchdog_;
  std::atomic<bool> stopping_{false};
};

// Formats like printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace stress
