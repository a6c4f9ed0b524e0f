/*
 * Plays rounds of host calls on a plug-in from four threads at once: the caller's own, two host
 * threads and an audio thread that also renders blocks. run() publishes a step list per thread and
 * then the round number, which the waiting threads poll for; each performs its list, logs the
 * calls that change state and marks the round done. run() returns the logs once all have finished.
 * The audio thread goes on playing with the last settings between rounds. In one-thread mode the
 * caller performs every list itself, through the same perform() and iterate().
 */
#include "tests/vst/stress/rounds.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>

namespace stress {

namespace {

constexpr int32_t kMaxPlaces = 8;
constexpr int32_t kMaxFrames = 4096;
constexpr int32_t kMaxChannels = 8;
constexpr int32_t kMaxEvents = 16;
// A loop that runs until the round stops it ends here at the latest.
constexpr int64_t kLoopCap = 50'000'000;

// Gives each thread of each round its own repeatable random sequence. The factor 8 keeps the
// inputs apart for up to eight threads: round 1, thread 3 gives 12, and round 2, thread 0 gives
// 17. The shifts and multiplications then spread these close numbers over all 64 bits.
uint64_t mix_seed(uint64_t seed, int64_t round, int thread) {
  uint64_t z = seed + 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(round * 8 + thread + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A host value on a grid the parameter's range keeps exactly (so display texts compare).
float grid_value(std::mt19937_64& rng) { return static_cast<float>(rng() % 1025) / 1024.0f; }

void sleep_us(int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

}  // namespace

const char* audio_mode_name(AudioMode mode) {
  switch (mode) {
    case AudioMode::stopped: return "audio stopped";
    case AudioMode::realtime: return "blocks at real-time pace";
    case AudioMode::fast: return "blocks as fast as they run";
  }
  return "?";
}

// The names stand in the order of the thread constants, which index this table.
const char* thread_name(int thread) {
  static const char* const kNames[] = {"creating", "host-1", "host-2", "audio"};
  return thread >= 0 && thread < kThreads ? kNames[thread] : "?";
}

// Queues a short MIDI message for the next block. A full list drops the message. The zeroed fields
// include the frame offset, so each event falls on the block's first frame.
void Runner::PendingEvents::add(uint8_t a, uint8_t b, uint8_t c) {
  if (count == kMaxEvents) return;
  vst::VstMidiEvent& m = midi[count++];
  std::memset(&m, 0, sizeof m);
  m.type = vst::kVstMidiType;
  m.byteSize = sizeof m;
  m.midiData[0] = static_cast<char>(a);
  m.midiData[1] = static_cast<char>(b);
  m.midiData[2] = static_cast<char>(c);
}

// Builds the list in place, with pointers into this object's own `midi` array. The result holds
// only until the next add() or until the count is reset, and `block` must have room for the header
// and kMaxEvents slots.
vst::VstEvents* Runner::PendingEvents::events() {
  auto* e = reinterpret_cast<vst::VstEvents*>(block);
  e->numEvents = count;
  e->reserved = 0;
  vst::VstEvent** slots = vst::vst_event_slots(e);
  for (int32_t i = 0; i < count; ++i) slots[i] = reinterpret_cast<vst::VstEvent*>(&midi[i]);
  return e;
}

// The buffers get their largest size before the threads start, so a change of block length needs
// no allocation on the audio thread. There is no thread for kCreating, since the caller of run()
// plays that part.
Runner::Runner(Host& host, uint64_t seed)
    : host_(host), seed_(seed), oneThread_(host.options().oneThread) {
  for (auto& b : player_.buffers) b.assign(kMaxFrames, 0.0f);
  threads_[kHost1] = std::thread([this] { hostLoop(kHost1); });
  threads_[kHost2] = std::thread([this] { hostLoop(kHost2); });
  threads_[kAudio] = std::thread([this] { audioLoop(); });
}

// The loops look at quit_ between rounds or blocks, so a list already begun is finished before its
// thread joins.
Runner::~Runner() {
  quit_.store(true);
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

// Plays one round and returns when every list is done. The steps in `before` run first, while the
// audio thread still plays with the previous round's settings. The other threads read `plan`
// through pointers, so it must stay unchanged until the return.
void Runner::run(RoundPlan& plan, std::vector<Done> (&logs)[kThreads]) {
  const int64_t round = round_.fetch_add(1) + 1;
  host_.setRound(round);
  for (auto& log : logs) log.clear();
  std::mt19937_64 rng(mix_seed(seed_, round, kCreating));
  host_.setPhase("before the round");
  cutShort_.store(false);
  for (const Step& step : plan.before) perform(kCreating, step, logs[kCreating], rng);
  if (oneThread_) {
    // Every call on this thread, one list after the other; loops that run until the round stops
    // them do not run.
    stopLoops_.store(true);
    // Out-of-range settings are brought into bounds: 0 frames become 1, 9000 become 4096, and at
    // least one step is taken per block.
    nextMode_ = plan.audio;
    nextFrames_ = std::clamp(plan.frames, 1, kMaxFrames);
    nextPlayed_ = plan.played;
    nextStepsPerBlock_ = std::max(1, plan.audioStepsPerBlock);
    adopt(player_, round, &plan.steps[kAudio], &logs[kAudio]);
    host_.setPhase("the round's calls");
    // The creating and host lists run first, in thread order. The audio list follows in iterate(),
    // without pacing, which plays blocks between its steps.
    for (int t = kCreating; t < kAudio; ++t)
      for (const Step& step : plan.steps[t]) perform(t, step, logs[t], rng);
    while (!player_.stepsDone()) iterate(player_, false);
    host_.setPhase("after the round");
    return;
  }
  stopLoops_.store(false);
  nextMode_ = plan.audio;
  nextFrames_ = std::clamp(plan.frames, 1, kMaxFrames);
  nextPlayed_ = plan.played;
  nextStepsPerBlock_ = std::max(1, plan.audioStepsPerBlock);
  for (int t = kHost1; t <= kAudio; ++t) {
    boxes_[t].steps = &plan.steps[t];
    boxes_[t].log.clear();
  }
  host_.setPhase("the round's calls");
  // The round number goes out last. A thread that sees it also sees the settings, the step pointer
  // and the emptied log written above, which are not all atomic themselves.
  for (int t = kHost1; t <= kAudio; ++t) boxes_[t].go.store(round);
  for (const Step& step : plan.steps[kCreating]) {
    host_.serveHandoffs();
    perform(kCreating, step, logs[kCreating], rng);
  }
  // Loops without a count on the other threads last exactly as long as the creating thread's own
  // list, and are released here.
  stopLoops_.store(true);
  ThreadSlot* self = Host::current();
  // The start time is stored before the text, so whoever sees the text doesn't pair it with the
  // time of an earlier wait.
  self->waitingSinceNs.store(now_ns());
  self->waitingFor.store("the other threads to end the round");
  for (int t = kHost1; t <= kAudio; ++t) {
    while (boxes_[t].done.load() != round) {
      // Hand-offs to this thread are still served while it waits, so a thread that depends on one
      // can reach the end of its list.
      host_.serveHandoffs();
      sleep_us(50);
    }
  }
  self->waitingFor.store(nullptr);
  for (int t = kHost1; t <= kAudio; ++t) logs[t] = std::move(boxes_[t].log);
  host_.setPhase("after the round");
}

// Places beyond the list become null, and adopt() passes over them. Steps and `played` name
// instances by these place numbers.
void Runner::setInstances(const std::vector<Instance*>& instances) {
  for (int32_t p = 0; p < kMaxPlaces; ++p)
    instances_[p].store(
        p < static_cast<int32_t>(instances.size()) ? instances[static_cast<size_t>(p)] : nullptr);
}

// A round without steps, which only changes the audio settings. On return the audio thread has
// taken them over, because it marks a round done after adopt().
void Runner::setAudio(AudioMode mode, int32_t frames, std::vector<int32_t> played) {
  RoundPlan plan;
  plan.audio = mode;
  plan.frames = frames;
  plan.played = std::move(played);
  std::vector<Done> logs[kThreads];
  run(plan, logs);
}

// Returns at once when audio is stopped, as no block would come. The block under way at the call
// counts as the first: with 120 blocks played and n = 3, the wait ends at 123. In one-thread mode
// the caller plays the blocks itself, which also moves the audio list on.
void Runner::waitBlocks(int64_t n) {
  if (mode_.load() == AudioMode::stopped) return;
  if (oneThread_) {
    for (int64_t k = 0; k < n; ++k) iterate(player_, false);
    return;
  }
  const int64_t until = blocks_.load() + n;
  ThreadSlot* self = Host::current();
  self->waitingSinceNs.store(now_ns());
  self->waitingFor.store("audio blocks");
  while (blocks_.load() < until) {
    host_.serveHandoffs();
    sleep_us(100);
  }
  self->waitingFor.store(nullptr);
}

// Only raises a flag; the audio thread plays the note at its next block for that place. Several
// calls before that block give one note.
void Runner::note(int32_t inst) {
  if (inst >= 0 && inst < kMaxPlaces) noteAsked_[inst].store(1);
}

// Has the audio thread read every parameter's value and display text. reads_ belongs to the audio
// thread from the moment the place is stored until readsAsked_ is negative again, so it is cleared
// before and moved out after. Empty in one-thread mode or for a place without an instance.
std::vector<Runner::AudioRead> Runner::audioReads(int32_t inst) {
  if (oneThread_ || inst < 0 || inst >= kMaxPlaces || !instances_[inst].load()) return {};
  reads_.clear();
  readsAsked_.store(inst);
  ThreadSlot* self = Host::current();
  self->waitingSinceNs.store(now_ns());
  self->waitingFor.store("the audio thread's reads");
  while (readsAsked_.load() >= 0) {
    host_.serveHandoffs();
    sleep_us(50);
  }
  self->waitingFor.store(nullptr);
  return std::move(reads_);
}

void Runner::serveReads() {
  const int32_t place = readsAsked_.load();
  if (place < 0) return;
  Instance& inst = at(place);
  for (int32_t i = 0; i < inst.params; ++i) {
    const float value = inst.getParameter(i);
    reads_.push_back({value, inst.text(vst::effGetParamDisplay, i)});
  }
  // Stored last, as it hands the filled list back to the waiting thread.
  readsAsked_.store(-1);
}

// The count runs on from round to round, so what a round added is the difference between two
// readings.
int64_t Runner::soundingBlocks(int32_t inst) const {
  return inst >= 0 && inst < kMaxPlaces ? sounding_[inst].load() : 0;
}

void Runner::hostLoop(int thread) {
  host_.enterThread(thread_name(thread), Role::host);
  Box& box = boxes_[thread];
  int64_t seen = 0;
  while (!quit_.load()) {
    // Box::go holds the number of the latest round; one that differs from `seen` is new work.
    // `done` is stored only after the last step, because run() then moves the log away.
    const int64_t go = box.go.load();
    if (go == seen) {
      sleep_us(50);
      continue;
    }
    seen = go;
    std::mt19937_64 rng(mix_seed(seed_, go, thread));
    for (const Step& step : *box.steps) perform(thread, step, box.log, rng);
    box.done.store(seen);
  }
}

// Between two blocks it serves requests, takes over a new round and then lets iterate() do some
// steps and play. In one-thread mode it only waits for the end.
void Runner::audioLoop() {
  host_.enterThread("audio", Role::audio);
  Box& box = boxes_[kAudio];
  int64_t seen = 0;
  while (oneThread_ && !quit_.load()) sleep_us(1000);  // the creating thread plays
  while (!quit_.load()) {
    // Before a new round's settings: a probe is served while its instance is still played.
    host_.serveProbe();
    serveReads();
    const int64_t go = box.go.load();
    if (go != seen) {
      seen = go;
      adopt(player_, go, box.steps, &box.log);
      // An empty list is done as soon as its settings are in use, so the round need not wait for a
      // block.
      if (player_.stepsDone()) box.done.store(seen);
    }
    iterate(player_, true);
    if (player_.stepsDone() && box.done.load() != seen) box.done.store(seen);
  }
}

// Takes over a round's settings and rewinds the list. Events still queued are dropped, but
// lastNote stays, so the next note first ends the one left sounding.
void Runner::adopt(Player& p, int64_t round, const std::vector<Step>* steps,
                   std::vector<Done>* log) {
  p.mode = nextMode_;
  p.frames = nextFrames_;
  p.played = nextPlayed_;
  p.stepsPerBlock = nextStepsPerBlock_;
  p.steps = steps && !steps->empty() ? steps : nullptr;
  p.log = log;
  p.pos = 0;
  p.loopSets = 0;
  std::fill(std::begin(p.lastAt), std::end(p.lastAt), -1);
  p.rng.seed(mix_seed(seed_, round, kAudio));
  p.clock = std::chrono::steady_clock::now();
  for (auto& e : p.pending) e.count = 0;
  for (int32_t place = 0; place < kMaxPlaces; ++place) {
    Instance* inst = instances_[place].load();
    if (!inst) continue;
    const bool played = p.mode != AudioMode::stopped &&
                        std::find(p.played.begin(), p.played.end(), place) != p.played.end();
    inst->played.store(played);
  }
  // Set after the `played` flags, so a thread that sees the new mode finds the flags already up to
  // date.
  mode_.store(p.mode);
}

// One pass: up to stepsPerBlock steps, then one block for each played place. `pace` is true on the
// audio thread and false when the creating thread plays, which then neither sleeps nor keeps to
// real time.
void Runner::iterate(Player& p, bool pace) {
  auto advance = [&p] {
    if (++p.pos >= p.steps->size()) p.steps = nullptr;
  };
  int32_t done = 0;
  while (!p.stepsDone() && done < p.stepsPerBlock) {
    const Step& step = (*p.steps)[p.pos];
    if (step.kind == Kind::notes || step.kind == Kind::midiProgram) {
      const int32_t place = step.inst;
      if (place >= 0 && place < kMaxPlaces) {
        PendingEvents& e = p.pending[place];
        if (step.kind == Kind::notes) {
          // The previous note ends before the next begins, so one note at a time is held. The new
          // one lies between 48 and 71.
          if (e.lastNote >= 0) e.add(0x80, static_cast<uint8_t>(e.lastNote), 0);
          e.lastNote = 48 + static_cast<int32_t>(p.rng() % 24);
          e.add(0x90, static_cast<uint8_t>(e.lastNote), 100);
        } else {
          e.add(0xC0, static_cast<uint8_t>(step.program), 0);
          p.log->push_back({Kind::midiProgram, place, 0, 0.0f, step.program, {}, nullptr});
        }
      }
      advance();
      ++done;
      continue;
    }
    if (step.kind != Kind::setParamLoop) {
      perform(kAudio, step, *p.log, p.rng);
      advance();
      ++done;
      continue;
    }
    // Automation playback: `program` values before each block, until the round stops it or the
    // count is reached.
    Instance& inst = at(step.inst);
    // The step stays current over many passes, so its progress is kept in the Player and not in
    // local variables.
    const int32_t perBlock = std::max(1, step.program);
    for (int32_t k = 0; k < perBlock; ++k) {
      if (step.count > 0 ? p.loopSets >= step.count : stopLoops_.load()) break;
      int32_t i = 0;
      // step.index is a bit mask of the parameters allowed, and draws outside it are repeated.
      // With mask 5 and four parameters, only 0 and 2 are set. The mask needs a bit below the
      // parameter count, or the draw would never end.
      do {
        i = static_cast<int32_t>(p.rng() % static_cast<uint64_t>(inst.params));
      } while (!(step.index & (1 << i)));
      // A counted loop ends on step.value, so its last value is known beforehand.
      const bool last = step.count > 0 && p.loopSets + 1 == step.count;
      const float v = last ? step.value : grid_value(p.rng);
      inst.setParameter(i, v);
      p.lastValue[i] = v;
      p.lastAt[i] = p.loopSets++;
    }
    bool finished =
        step.count > 0 ? p.loopSets >= step.count : stopLoops_.load() || p.loopSets >= kLoopCap;
    // Past the deadline the loop ends early, and cutShort_ records it. The log below still holds
    // what was really set.
    if (!finished && now_ns() > deadline_.load()) {
      cutShort_.store(true);
      finished = true;
    }
    // Only the last value of each parameter is logged, in the order of those last sets, which is
    // enough to repeat the end state. Sets of 2, 0 and 2 again are logged as 0, then 2.
    if (finished) {
      std::vector<int32_t> order;
      for (int32_t i = 0; i < 64; ++i)
        if (p.lastAt[i] >= 0) order.push_back(i);
      std::sort(order.begin(), order.end(),
                [&](int32_t a, int32_t b) { return p.lastAt[a] < p.lastAt[b]; });
      for (int32_t i : order)
        p.log->push_back({Kind::setParam, step.inst, i, p.lastValue[i], 0, {}, nullptr});
      p.loopSets = 0;
      std::fill(std::begin(p.lastAt), std::end(p.lastAt), -1);
      advance();
    }
    // Uses up this pass, so a block is played after each batch of values.
    done = p.stepsPerBlock;
  }
  if (p.mode == AudioMode::stopped || p.played.empty()) {
    if (pace) sleep_us(100);
    return;
  }
  float rate = 44100.0f;
  for (int32_t place : p.played) {
    if (place < 0 || place >= kMaxPlaces) continue;
    Instance& inst = at(place);
    rate = inst.sampleRate.load();
    PendingEvents& e = p.pending[place];
    // Reading and clearing in one step makes sure that a request arriving at the same moment is
    // not lost.
    if (noteAsked_[place].exchange(0)) {
      if (e.lastNote >= 0) e.add(0x80, static_cast<uint8_t>(e.lastNote), 0);
      e.lastNote = 57;
      e.add(0x90, 57, 110);
    }
    // Events go in just before the block they belong to, as VST 2 expects, and the list is then
    // emptied for the next one.
    if (e.count > 0) {
      inst.dispatch(vst::effProcessEvents, 0, 0, e.events());
      e.count = 0;
    }
    playBlock(p, inst, place);
  }
  // Counts passes, not instances: two played places still add one block.
  blocks_.fetch_add(1);
  if (pace && p.mode == AudioMode::realtime) {
    // The next start is reckoned from the previous one and not from now, so late wake-ups don't
    // add up. 512 frames at 44100 Hz add about 11.6 ms. The lower bound on the rate keeps the
    // division sound when it is 0.
    p.clock += std::chrono::nanoseconds(
        static_cast<int64_t>(1e9 * static_cast<double>(p.frames) / std::max(1000.0f, rate)));
    const auto now = std::chrono::steady_clock::now();
    if (p.clock < now - std::chrono::milliseconds(50)) p.clock = now;  // fell behind: start again
    std::this_thread::sleep_until(p.clock);
  }
}

// The first kMaxChannels buffers are inputs and the rest outputs. All instances share them, so the
// output must be examined before the next one plays.
void Runner::playBlock(Player& p, Instance& instance, int32_t place) {
  float* ins[kMaxChannels];
  float* outs[kMaxChannels];
  for (int c = 0; c < kMaxChannels; ++c) {
    ins[c] = p.buffers[c].data();
    outs[c] = p.buffers[kMaxChannels + c].data();
  }
  const int32_t frames = p.frames;
  instance.processReplacing(ins, outs, frames);
  instance.samplePosition.fetch_add(frames);
  float peak = 0.0f;
  bool finite = true;
  for (int c = 0; c < std::min(instance.outputs, kMaxChannels); ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      const float x = outs[c][i];
      // Needs a flag of its own: std::max keeps the old peak when compared with NaN, so the peak
      // alone would not show it.
      if (!std::isfinite(x)) finite = false;
      peak = std::max(peak, std::fabs(x));
    }
  }
  if (peak > 1e-3f) sounding_[place].fetch_add(1);
  const double bound = host_.options().maxPeak;
  const int64_t round = round_.load();
  // At most one report per place and round, as a fault that lasts would otherwise repeat with
  // every block.
  if ((!finite || peak > bound) && host_.checking(kCheckAudio) && p.reportedRound[place] != round) {
    p.reportedRound[place] = round;
    const std::string how =
        finite ? format("peaking at %g", static_cast<double>(peak)) : "holding NaN or infinity";
    host_.fail(kCheckAudio, finite ? "a block louder than the bound" : "a block not finite",
               format("%s played a block of %d frames %s (bound %g)", instance.name.c_str(), frames,
                      how.c_str(), bound));
  }
}

// Makes one step's call on the calling thread. Calls that set values, programs, names or chunks
// are logged after they return; reads and mode changes are not. Where an answer is checked, a bad
// one is reported only while its check is on.
void Runner::perform(int thread, const Step& step, std::vector<Done>& log, std::mt19937_64& rng) {
  Instance& inst = at(step.inst);
  auto logDone = [&](Kind kind, int32_t index, float value, int32_t program,
                     const std::string& text = {}, std::shared_ptr<const Snapshot> snap = {}) {
    log.push_back({kind, step.inst, index, value, program, text, std::move(snap)});
  };
  switch (step.kind) {
    case Kind::setParam:
      inst.setParameter(step.index, step.value);
      logDone(Kind::setParam, step.index, step.value, 0);
      break;
    // Sets values without pause, unlike the audio thread's version, which spreads them over
    // blocks. A count above 0 fixes the number of sets; otherwise it runs until stopLoops_ or the
    // cap.
    case Kind::setParamLoop: {
      std::array<float, 64> last{};
      std::array<int64_t, 64> at{};
      at.fill(-1);
      int64_t n = 0;
      for (;;) {
        if (step.count > 0 ? n >= step.count : (stopLoops_.load() || n >= kLoopCap)) break;
        // The clock is read once in 4096 sets, to keep the loop fast. The first check comes before
        // any set, so a deadline already past leaves the parameters alone.
        if (n % 4096 == 0 && now_ns() > deadline_.load()) {
          cutShort_.store(true);
          break;
        }
        int32_t i = 0;
        do {
          i = static_cast<int32_t>(rng() % static_cast<uint64_t>(inst.params));
        } while (!(step.index & (1 << i)));
        const float v = step.count > 0 && n + 1 == step.count ? step.value : grid_value(rng);
        inst.setParameter(i, v);
        last[static_cast<size_t>(i)] = v;
        at[static_cast<size_t>(i)] = n++;
      }
      // The log gets each parameter's final value only, sorted by when it was last set.
      std::vector<int32_t> order;
      for (int32_t i = 0; i < 64; ++i)
        if (at[static_cast<size_t>(i)] >= 0) order.push_back(i);
      std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return at[static_cast<size_t>(a)] < at[static_cast<size_t>(b)];
      });
      for (int32_t i : order) logDone(Kind::setParam, i, last[static_cast<size_t>(i)], 0);
      break;
    }
    case Kind::setProgram:
      inst.dispatch(vst::effSetProgram, 0, step.program);
      logDone(Kind::setProgram, 0, 0.0f, step.program);
      break;
    case Kind::setProgramName:
      inst.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(step.text.c_str()));
      logDone(Kind::setProgramName, 0, 0.0f, 0, step.text);
      break;
    case Kind::setChunk:
      // A step without a snapshot makes no call and leaves no entry in the log.
      if (step.snap) {
        inst.setChunk(step.snap->bytes, step.snap->program);
        logDone(Kind::setChunk, 0, 0.0f, 0, {}, step.snap);
      }
      break;
    case Kind::midiProgram: break;  // the audio thread's (audioLoop)
    case Kind::getParam: {
      const float v = inst.getParameter(step.index);
      // The negated form also catches NaN, which a test for below 0 or above 1 would let through.
      if (!(v >= 0.0f && v <= 1.0f) && host_.checking(kCheckModel))
        host_.fail(kCheckModel, "getParameter out of 0..1",
                   format("getParameter(%d) of %s on %s answered %g", step.index, inst.name.c_str(),
                          thread_name(thread), static_cast<double>(v)));
      break;
    }
    case Kind::getDisplay: inst.text(vst::effGetParamDisplay, step.index); break;
    case Kind::getParamName: inst.text(vst::effGetParamName, step.index); break;
    case Kind::getProgram: {
      const intptr_t p = inst.dispatch(vst::effGetProgram);
      if ((p < 0 || p >= inst.programs) && host_.checking(kCheckModel))
        host_.fail(kCheckModel, "effGetProgram out of range",
                   format("effGetProgram of %s on %s answered %lld", inst.name.c_str(),
                          thread_name(thread), static_cast<long long>(p)));
      break;
    }
    case Kind::getProgramName: inst.text(vst::effGetProgramName); break;
    case Kind::getProgramNameIndexed: inst.text(vst::effGetProgramNameIndexed, step.program); break;
    case Kind::getChunk:
      if (inst.getChunk(step.index == 1).empty() && host_.checking(kCheckModel))
        host_.fail(
            kCheckModel, "no chunk",
            format("effGetChunk(%s) of %s on %s gave none", step.index == 1 ? "program" : "bank",
                   inst.name.c_str(), thread_name(thread)));
      break;
    case Kind::suspend: inst.dispatch(vst::effMainsChanged, 0, 0); break;
    case Kind::resume: inst.dispatch(vst::effMainsChanged, 0, 1); break;
    case Kind::mainsLoop:
      // The first call switches on or off at random and the second always on, so each pass ends
      // switched on, at times after two "on" calls in a row.
      for (int64_t k = 0; k < step.count; ++k) {
        inst.dispatch(vst::effMainsChanged, 0, static_cast<intptr_t>(rng() & 1));
        inst.dispatch(vst::effMainsChanged, 0, 1);
      }
      break;
    case Kind::suspendResumeLoop:
      // Every pass ends resumed, whichever condition stops the loop. A program above 0 is the
      // number of blocks to let through before the next suspend.
      for (int64_t k = 0; step.count > 0 ? k < step.count : !stopLoops_.load(); ++k) {
        inst.dispatch(vst::effMainsChanged, 0, 0);
        inst.dispatch(vst::effEditIdle);
        inst.dispatch(vst::effMainsChanged, 0, 1);
        if (step.program > 0) waitBlocks(step.program);
      }
      break;
    case Kind::sampleRate:
      // iterate() reads this rate for its pacing, so a new rate also changes the real-time block
      // interval.
      inst.sampleRate.store(step.value);
      inst.dispatch(vst::effSetSampleRate, 0, 0, nullptr, step.value);
      break;
    case Kind::blockSize:
      inst.blockSize.store(step.index);
      inst.dispatch(vst::effSetBlockSize, 0, step.index);
      break;
    case Kind::editIdle: inst.dispatch(vst::effEditIdle); break;
    case Kind::idle: inst.dispatch(vst::effIdle); break;
    case Kind::editOpen: {
      const size_t place = static_cast<size_t>(step.inst);
      if (editorOpen.size() <= place) editorOpen.resize(place + 1, false);
      // Opens only where the place has a parent window and no open editor. The flag and the
      // counter follow the plug-in's answer, so a refused open can be tried again and is not
      // closed later.
      if (place < editorParents_.size() && !editorOpen[place]) {
        vst::ERect* rect = nullptr;
        inst.dispatch(vst::effEditGetRect, 0, 0, &rect);
        // Each instance's editor in a parent window of its own.
        editorOpen[place] = inst.dispatch(vst::effEditOpen, 0, 0,
                                          reinterpret_cast<void*>(editorParents_[place])) != 0;
        if (editorOpen[place]) ++editorOpens;
      }
      break;
    }
    case Kind::editClose: {
      const size_t place = static_cast<size_t>(step.inst);
      if (place < editorOpen.size() && editorOpen[place]) {
        inst.dispatch(vst::effEditClose);
        editorOpen[place] = false;
      }
      break;
    }
    case Kind::notes: break;  // the audio thread's (audioLoop)
    case Kind::pause: sleep_us(step.count); break;
    case Kind::waitBlocks: waitBlocks(step.count); break;
    case Kind::newInstance:
      // The extra instance lives only within this step, so it is created and destroyed on this
      // thread while the others go on calling. Its `effect` is null when creation failed.
      if (entry) {
        Instance extra(host_, entry, "extra");
        if (extra.effect) {
          extra.dispatch(vst::effGetProgram);
          extra.text(vst::effGetParamDisplay, 0);
        }
      }
      break;
    case Kind::canDo:
      inst.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"));
      break;
  }
}

}  // namespace stress
