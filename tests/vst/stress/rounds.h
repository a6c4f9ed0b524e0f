#pragma once
// Rounds: the creating thread gives each of the host's threads (host-1, host-2 and the audio
// thread) a list of calls, runs its own, and waits until all are done; the audio thread plays
// blocks the whole time, between its calls, at real-time pace, as fast as it can, or not at all
// (a stopped audio device). What each thread changed that the model follows is logged in the
// order it made it; the scenarios plan the lists so that the logs of different threads never
// touch the same state of one instance (one thread owns an instance's program changes in a
// round, or each parameter has one thread setting it), so the model does not depend on how the
// threads interleave.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/vst/stress/model.h"
#include "tests/vst/stress/stress.h"

namespace stress {

enum class Kind : uint8_t {
  // What the model follows.
  setParam,        // index, value
  setParamLoop,    // parameters in the mask `index`, until the round's stop (count 0) or `count`
                   // times, the last one `value`; the audio thread sets `program` of them before
                   // each block
  setProgram,      // program
  setProgramName,  // text
  setChunk,        // snap
  midiProgram,     // audio thread: a MIDI program change before the next block
  // What it does not follow.
  getParam,
  getDisplay,
  getParamName,
  getProgram,
  getProgramName,
  getProgramNameIndexed,
  getChunk,  // index: 1 program
  suspend,
  resume,
  mainsLoop,          // `count` times: effMainsChanged(0 or 1), then effMainsChanged(1)
  suspendResumeLoop,  // `count` times: effMainsChanged(0), effEditIdle, effMainsChanged(1)
  sampleRate,         // value
  blockSize,          // index
  editIdle,
  idle,
  editOpen,     // creating thread
  editClose,    // creating thread
  notes,        // audio thread: the last note off, a new note on
  pause,        // count microseconds
  waitBlocks,   // creating thread: count blocks of the audio thread
  newInstance,  // creating thread: another instance opened and closed
  canDo,
};

struct Step {
  Kind kind = Kind::pause;
  int32_t inst = 0;  // the instance's place in the scenario's list
  int32_t index = 0;
  float value = 0.0f;
  int32_t program = 0;
  int64_t count = 0;
  std::string text;
  std::shared_ptr<const Snapshot> snap;
};

// One change the model follows, as a thread made it.
struct Done {
  Kind kind;
  int32_t inst;
  int32_t index;
  float value;
  int32_t program;
  std::string text;
  std::shared_ptr<const Snapshot> snap;
};

enum class AudioMode { stopped, realtime, fast };
const char* audio_mode_name(AudioMode mode);

constexpr int kThreads = 4;  // creating, host-1, host-2, audio
constexpr int kCreating = 0, kHost1 = 1, kHost2 = 2, kAudio = 3;
const char* thread_name(int thread);

struct RoundPlan {
  std::vector<Step> steps[kThreads];
  AudioMode audio = AudioMode::fast;
  int32_t frames = 256;
  // The instances the audio thread plays (places in the scenario's list).
  std::vector<int32_t> played;
  // The audio thread's calls per block gap.
  int32_t audioStepsPerBlock = 2;
  // Calls on the creating thread before the others start (a resume the round relies on).
  std::vector<Step> before;
};

class Runner {
 public:
  // Starts host-1, host-2 and the audio thread; they live until the runner goes.
  Runner(Host& host, uint64_t seed);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Creating thread: the instances the steps name, by place (set between rounds; the audio thread
  // plays none that goes).
  void setInstances(const std::vector<Instance*>& instances);
  // Runs the round; `logs` gets what each thread changed. The audio thread goes on playing as
  // the plan says after it.
  void run(RoundPlan& plan, std::vector<Done> (&logs)[kThreads]);
  // The audio thread plays the instances at that pace until told otherwise (returns once it
  // does); stopped with none: it touches no instance any more.
  void setAudio(AudioMode mode, int32_t frames, std::vector<int32_t> played);
  // Creating thread: waits until the audio thread has played n more blocks (at once when it
  // plays none). Serves handoffs meanwhile.
  void waitBlocks(int64_t n);
  // The audio thread plays a note on the instance before its next block (and stops the last).
  void note(int32_t inst);
  // What the host reads on the audio thread at its next block gap: each parameter's value and
  // display text of the instance. Empty in one-thread runs (the creating thread is no audio
  // thread). Creating thread; serves handoffs while it waits.
  struct AudioRead {
    float value;
    std::string display;
  };
  std::vector<AudioRead> audioReads(int32_t inst);
  // Blocks of the instance whose output held sound (a peak over 1e-3), counted by the audio
  // thread.
  int64_t soundingBlocks(int32_t inst) const;
  int64_t blocks() const { return blocks_.load(); }
  // The audio thread's current pace.
  AudioMode audioMode() const { return mode_.load(); }
  // The parent windows of the instances' editors, by place (none: no editor opens).
  void setEditorParents(std::vector<uintptr_t> windows) { editorParents_ = std::move(windows); }
  // Loops with a count end at this time (steady clock, ns) all the same, and say so.
  void setDeadline(int64_t ns) { deadline_.store(ns); }
  // Whether a loop of the last round ended at the deadline before its count.
  bool cutShort() const { return cutShort_.load(); }
  // Editors opened (creating thread).
  int64_t editorOpens = 0;
  // Per instance: the editor is open (creating thread).
  std::vector<bool> editorOpen;
  // Set by a scenario for a round: the creating thread opens and closes another instance
  // through this entry (null: none).
  vst::PluginEntryProc entry = nullptr;

 private:
  struct Box {
    std::atomic<int64_t> go{0};
    std::atomic<int64_t> done{0};
    const std::vector<Step>* steps = nullptr;
    std::vector<Done> log;
  };
  // The events the player hands an instance before its next block.
  struct PendingEvents {
    vst::VstMidiEvent midi[16];
    alignas(vst::VstEvents) unsigned char block[vst::vst_events_bytes(16)];
    int32_t count = 0;
    int32_t lastNote = -1;
    void add(uint8_t a, uint8_t b, uint8_t c);
    vst::VstEvents* events();
  };
  // The audio side of a round: its settings, its calls and where they stand, the blocks' events
  // and buffers. The audio thread's, or in one-thread runs the creating thread's.
  struct Player {
    AudioMode mode = AudioMode::stopped;
    int32_t frames = 256;
    std::vector<int32_t> played;
    int32_t stepsPerBlock = 2;
    const std::vector<Step>* steps = nullptr;
    std::vector<Done>* log = nullptr;
    size_t pos = 0;
    int64_t loopSets = 0;
    float lastValue[64] = {};
    int64_t lastAt[64] = {};
    std::chrono::steady_clock::time_point clock;
    PendingEvents pending[8];
    std::vector<float> buffers[16];
    std::mt19937_64 rng;
    int64_t reportedRound[8] = {};
    // The round's list is let go of once done: the round's plan goes when the round ends.
    bool stepsDone() const { return !steps; }
  };
  void hostLoop(int thread);
  void audioLoop();
  // Audio thread: the reads audioReads asked for.
  void serveReads();
  // The player takes the round's settings.
  void adopt(Player& player, int64_t round, const std::vector<Step>* steps, std::vector<Done>* log);
  // One gap's calls, then one block of each instance played (none while stopped).
  void iterate(Player& player, bool pace);
  void perform(int thread, const Step& step, std::vector<Done>& log, std::mt19937_64& rng);
  void playBlock(Player& player, Instance& instance, int32_t place);
  Instance& at(int32_t place) { return *instances_[place].load(); }

  Host& host_;
  uint64_t seed_;
  std::atomic<Instance*> instances_[8] = {};
  Box boxes_[kThreads];
  std::atomic<bool> quit_{false};
  std::atomic<bool> stopLoops_{false};
  std::atomic<int64_t> deadline_{INT64_MAX};
  std::atomic<bool> cutShort_{false};
  std::thread threads_[kThreads];
  Player player_;
  bool oneThread_ = false;
  // The audio thread's settings, taken at its next `go`.
  std::atomic<AudioMode> mode_{AudioMode::stopped};
  AudioMode nextMode_ = AudioMode::stopped;
  int32_t nextFrames_ = 256;
  std::vector<int32_t> nextPlayed_;
  int32_t nextStepsPerBlock_ = 2;
  std::atomic<int64_t> blocks_{0};
  std::atomic<int64_t> round_{0};
  // Per instance (up to 8): a note waiting for the next block, blocks that held sound.
  std::atomic<int32_t> noteAsked_[8] = {};
  // The instance whose reads the creating thread waits for (-1: none), and what was read.
  std::atomic<int32_t> readsAsked_{-1};
  std::vector<AudioRead> reads_;
  std::atomic<int64_t> sounding_[8] = {};
  std::vector<uintptr_t> editorParents_;
};

}  // namespace stress
