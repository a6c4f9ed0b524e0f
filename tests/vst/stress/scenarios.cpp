#include "tests/vst/stress/scenarios.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/support/chunk_decoder.h"

namespace stress {

namespace {

Step step(Kind kind, int32_t inst, int32_t index = 0, float value = 0.0f, int32_t program = 0,
          int64_t count = 0) {
  Step s;
  s.kind = kind;
  s.inst = inst;
  s.index = index;
  s.value = value;
  s.program = program;
  s.count = count;
  return s;
}

float grid(std::mt19937_64& rng) { return static_cast<float>(rng() % 1025) / 1024.0f; }
int32_t pick(std::mt19937_64& rng, int32_t n) {
  return n <= 0 ? 0 : static_cast<int32_t>(rng() % static_cast<uint64_t>(n));
}
bool chance(std::mt19937_64& rng, double p) {
  return static_cast<double>(rng() % 1000000) < p * 1e6;
}
int32_t all_params(const Instance& i) { return i.params >= 31 ? 0x7FFFFFFF : (1 << i.params) - 1; }

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::setParam: return "setParameter";
    case Kind::setParamLoop: return "setParameter loop";
    case Kind::setProgram: return "effSetProgram";
    case Kind::setProgramName: return "effSetProgramName";
    case Kind::setChunk: return "effSetChunk";
    case Kind::midiProgram: return "MIDI program change";
    case Kind::getParam: return "getParameter";
    case Kind::getDisplay: return "effGetParamDisplay";
    case Kind::getParamName: return "effGetParamName";
    case Kind::getProgram: return "effGetProgram";
    case Kind::getProgramName: return "effGetProgramName";
    case Kind::getProgramNameIndexed: return "effGetProgramNameIndexed";
    case Kind::getChunk: return "effGetChunk";
    case Kind::suspend: return "effMainsChanged(0)";
    case Kind::resume: return "effMainsChanged(1)";
    case Kind::mainsLoop: return "effMainsChanged(0|1),(1) loop";
    case Kind::suspendResumeLoop: return "suspend, effEditIdle, resume loop";
    case Kind::sampleRate: return "effSetSampleRate";
    case Kind::blockSize: return "effSetBlockSize";
    case Kind::editIdle: return "effEditIdle";
    case Kind::idle: return "effIdle";
    case Kind::editOpen: return "effEditOpen";
    case Kind::editClose: return "effEditClose";
    case Kind::notes: return "notes";
    case Kind::pause: return "pause";
    case Kind::waitBlocks: return "waits for blocks";
    case Kind::newInstance: return "opens and closes another instance";
    case Kind::canDo: return "effCanDo";
  }
  return "?";
}

// The audio thread's pace for a round: mostly playing, sometimes stopped.
void pick_audio(RoundPlan& plan, std::mt19937_64& rng, bool stoppedToo = true) {
  const int32_t r = pick(rng, 10);
  plan.audio =
      r < 4 ? AudioMode::realtime : (r < 8 || !stoppedToo ? AudioMode::fast : AudioMode::stopped);
  static const int32_t kFrames[] = {32, 64, 128, 256, 512};
  plan.frames = kFrames[pick(rng, 5)];
  plan.audioStepsPerBlock = 1 + pick(rng, 3);
}

// Calls that change nothing the model follows, for thread `t` on instance `x`.
void add_neutral(RoundPlan& plan, int t, int32_t x, const Instance& inst, std::mt19937_64& rng,
                 int32_t n, bool mains) {
  for (int32_t k = 0; k < n; ++k) {
    if (t == kAudio) {
      switch (pick(rng, 4)) {
        case 0: plan.steps[t].push_back(step(Kind::getParam, x, pick(rng, inst.params))); break;
        case 1: plan.steps[t].push_back(step(Kind::getProgram, x)); break;
        case 2: plan.steps[t].push_back(step(Kind::getDisplay, x, pick(rng, inst.params))); break;
        default: plan.steps[t].push_back(step(Kind::notes, x)); break;
      }
      continue;
    }
    static const float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
    static const int32_t kSizes[] = {64, 128, 256, 512, 1024};
    switch (pick(rng, mains ? 16 : 12)) {
      case 0: plan.steps[t].push_back(step(Kind::getParam, x, pick(rng, inst.params))); break;
      case 1: plan.steps[t].push_back(step(Kind::getDisplay, x, pick(rng, inst.params))); break;
      case 2: plan.steps[t].push_back(step(Kind::getProgram, x)); break;
      case 3: plan.steps[t].push_back(step(Kind::getProgramName, x)); break;
      case 4:
        plan.steps[t].push_back(
            step(Kind::getProgramNameIndexed, x, 0, 0.0f, pick(rng, inst.programs)));
        break;
      case 5: plan.steps[t].push_back(step(Kind::getParamName, x, pick(rng, inst.params))); break;
      case 6: plan.steps[t].push_back(step(Kind::getChunk, x, pick(rng, 2))); break;
      case 7:
      case 8: plan.steps[t].push_back(step(Kind::editIdle, x)); break;
      case 9: plan.steps[t].push_back(step(Kind::idle, x)); break;
      case 10: plan.steps[t].push_back(step(Kind::canDo, x)); break;
      case 11: plan.steps[t].push_back(step(Kind::blockSize, x, kSizes[pick(rng, 5)])); break;
      case 12:
      case 13:
        plan.steps[t].push_back(step(Kind::mainsLoop, x, 0, 0.0f, 0, 1 + pick(rng, 3)));
        break;
      case 14: plan.steps[t].push_back(step(Kind::sampleRate, x, 0, kRates[pick(rng, 4)])); break;
      default:
        plan.steps[t].push_back(step(Kind::suspend, x));
        plan.steps[t].push_back(step(Kind::resume, x));
        break;
    }
  }
}

void shuffle(std::vector<Step>& steps, std::mt19937_64& rng) {
  std::shuffle(steps.begin(), steps.end(), rng);
}

// ---- the scenarios ----

// A host thread reconfigures a played instance while blocks run, as hosts do when the user picks
// another device or buffer: a new rate alone (the running engine is built again at once), a new
// block size then a resume, or suspend, rate, block size and resume. Inserted whole at a random
// place of the thread's (shuffled) calls.
void add_rate_change(RoundPlan& plan, int t, int32_t x, std::mt19937_64& rng) {
  static const float kRates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f};
  static const int32_t kSizes[] = {32, 64, 128, 256, 512, 1024, 4096};
  const float rate = kRates[pick(rng, 5)];
  const int32_t size = kSizes[pick(rng, 7)];
  std::vector<Step> calls;
  switch (pick(rng, 3)) {
    case 0: calls.push_back(step(Kind::sampleRate, x, 0, rate)); break;
    case 1:
      calls.push_back(step(Kind::blockSize, x, size));
      calls.push_back(step(Kind::resume, x));
      break;
    default:
      calls.push_back(step(Kind::suspend, x));
      calls.push_back(step(Kind::sampleRate, x, 0, rate));
      calls.push_back(step(Kind::blockSize, x, size));
      calls.push_back(step(Kind::resume, x));
      break;
  }
  std::vector<Step>& to = plan.steps[t];
  to.insert(to.begin() + pick(rng, static_cast<int32_t>(to.size()) + 1), calls.begin(),
            calls.end());
}

// How often a mix changes rates and block sizes and recycles instances.
struct MixTraits {
  double rateRounds;  // the share of rounds in which a host thread reconfigures an instance
  double recycles;    // the share of quiet points after which an instance is recycled
};

// Every kind of call from every thread on two instances at once, in rounds whose changes of
// state never meet (one thread owns an instance's programs in a round, or each parameter has one
// thread setting it); the models checked at most quiet points. Now and then a host thread changes
// an instance's sample rate or block size while blocks run, and an instance is recycled.
void run_mix_with(Context& c, const MixTraits& traits) {
  const int32_t a = c.open("A");
  const int32_t b = c.open("B");
  if (a < 0 || b < 0) return;
  c.runner.entry = c.entry;
  std::mt19937_64& rng = c.rng;
  while (c.timeLeft()) {
    RoundPlan plan;
    pick_audio(plan, rng);
    plan.played = {a, b};
    bool settle[2] = {false, false};
    bool noMains[2] = {false, false};
    for (int32_t x : {a, b}) {
      Instance& inst = c.at(x);
      if (chance(rng, 0.4)) {
        // One thread owns the instance's state this round.
        const int owner = pick(rng, kThreads);
        const int32_t n = 1 + pick(rng, 6);
        for (int32_t k = 0; k < n; ++k) {
          const int32_t r = pick(rng, 20);
          if (r < 10) {
            plan.steps[owner].push_back(step(Kind::setParam, x, pick(rng, inst.params), grid(rng)));
          } else if (r < 15) {
            plan.steps[owner].push_back(
                step(Kind::setProgram, x, 0, 0.0f, pick(rng, inst.programs)));
          } else if (r < 17 && owner != kAudio) {
            Step s = step(Kind::setProgramName, x);
            s.text = format("R%lld %s%d", static_cast<long long>(c.rounds), thread_name(owner), k);
            plan.steps[owner].push_back(s);
          } else if (r < 19 && owner != kAudio) {
            Step s = step(Kind::setChunk, x);
            s.snap = c.someSnapshot(x, chance(rng, 0.5));
            if (s.snap) plan.steps[owner].push_back(s);
          } else if (owner == kAudio && plan.audio != AudioMode::stopped) {
            plan.steps[kAudio].push_back(
                step(Kind::midiProgram, x, 0, 0.0f, pick(rng, inst.programs)));
            settle[x] = true;
            noMains[x] = true;
          }
        }
      } else {
        // Each parameter set by one thread (or none).
        for (int32_t i = 0; i < inst.params; ++i) {
          const int t = pick(rng, kThreads + 1);
          if (t == kThreads) continue;
          const int32_t n = 1 + pick(rng, 3);
          for (int32_t k = 0; k < n; ++k)
            plan.steps[t].push_back(step(Kind::setParam, x, i, grid(rng)));
        }
      }
    }
    for (int t = kCreating; t < kThreads; ++t) {
      const int32_t n = pick(rng, 7);
      for (int32_t k = 0; k < n; ++k) {
        const int32_t x = pick(rng, 2) == 0 ? a : b;
        add_neutral(plan, t, x, c.at(x), rng, 1, !noMains[x]);
      }
    }
    for (int32_t x : {a, b})
      if (settle[x]) plan.before.push_back(step(Kind::resume, x));
    if (chance(rng, 0.15))
      plan.steps[kCreating].push_back(
          step(chance(rng, 0.5) ? Kind::editOpen : Kind::editClose, pick(rng, 2) ? a : b));
    if (chance(rng, 0.03)) plan.steps[kCreating].push_back(step(Kind::newInstance, a));
    for (auto& s : plan.steps) shuffle(s, rng);
    // Not with a MIDI program change in the round: a resume drops the host's events that wait
    // for the next block.
    if (plan.audio != AudioMode::stopped && chance(rng, traits.rateRounds)) {
      const int32_t x = pick(rng, 2) == 0 ? a : b;
      if (!noMains[x]) add_rate_change(plan, chance(rng, 0.5) ? kHost1 : kHost2, x, rng);
    }
    // A MIDI program change takes effect at the next block, after every call of the audio
    // thread's gap: last, so that no value is set after it in the model's order only.
    std::stable_partition(plan.steps[kAudio].begin(), plan.steps[kAudio].end(),
                          [](const Step& s) { return s.kind != Kind::midiProgram; });
    c.run(plan, "random calls of every kind");
    // A MIDI program change has played; before the GUI side has surely heard of it, a host
    // thread reconfigures the instance while blocks run (the engine is built again), after it
    // has selected a program of its own and set values there, or before.
    for (int32_t x : {a, b}) {
      if (!settle[x] || !chance(rng, traits.rateRounds * 0.5)) continue;
      RoundPlan again;
      again.audio = plan.audio;
      again.frames = plan.frames;
      again.played = {a, b};
      const int t = chance(rng, 0.5) ? kHost1 : kHost2;
      std::string about = "a new rate or block size right after a MIDI program change";
      if (chance(rng, 0.5)) {
        const bool first = chance(rng, 0.5);
        if (!first) add_rate_change(again, t, x, rng);
        again.steps[t].push_back(step(Kind::setProgram, x, 0, 0.0f, pick(rng, c.at(x).programs)));
        for (int32_t k = pick(rng, 3); k > 0; --k)
          again.steps[t].push_back(step(Kind::setParam, x, pick(rng, c.at(x).params), grid(rng)));
        if (first) {
          std::vector<Step> calls;
          calls.swap(again.steps[t]);
          add_rate_change(again, t, x, rng);
          std::vector<Step>& to = again.steps[t];
          to.insert(to.begin(), calls.begin(), calls.end());
        }
        about = first ? "a program of the host's and values, then a new rate or block size, "
                        "right after a MIDI program change"
                      : "a new rate or block size, then a program of the host's and values, "
                        "right after a MIDI program change";
      } else {
        add_rate_change(again, t, x, rng);
      }
      c.run(again, about);
    }
    bool checkNow = chance(rng, 0.6);
    for (int32_t x : {a, b})
      if (settle[x]) {
        c.settle(x);
        checkNow = true;
      }
    if (!checkNow) continue;
    std::string when = "at once after the round";
    const int32_t r = pick(rng, 4);
    if (r == 1 && c.runner.audioMode() != AudioMode::stopped) {
      const int32_t n = 1 + pick(rng, 40);
      c.runner.waitBlocks(n);
      when = format("after %d more blocks", n);
    } else if (r == 2) {
      c.at(a).dispatch(vst::effEditIdle);
      when = "after an effEditIdle of A";
    }
    for (int32_t x : {a, b})
      if (c.check(x, when) && chance(rng, 0.3)) c.keepSnapshots(x);
    for (int32_t x : {a, b}) {
      if (!chance(rng, traits.recycles)) continue;
      if (!c.recycle(x)) return;
      c.check(x, "at once after it was recycled");
    }
  }
}

void run_mix(Context& c) { run_mix_with(c, {0.1, 0.02}); }

// The mix with a host thread changing an instance's rate or block size in most rounds while
// blocks run, and instances recycled more often.
void run_rates(Context& c) { run_mix_with(c, {0.8, 0.1}); }

// Kept changes sorted while other threads move their stamps: a host thread sets values in a tight
// loop (or the audio thread plays automation before each block) while the creating thread
// suspends, idles and resumes, and another host thread asks for display texts.
void run_sort(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  Instance& inst = c.at(a);
  inst.sampleRate.store(48000.0f);
  inst.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  inst.dispatch(vst::effSetBlockSize, 0, 256);
  inst.dispatch(vst::effMainsChanged, 0, 1);
  std::mt19937_64& rng = c.rng;
  while (c.timeLeft()) {
    RoundPlan plan;
    plan.played = {a};
    plan.frames = 256;
    std::string about;
    if (c.rounds % 2 == 0) {
      plan.audio = chance(rng, 0.5) ? AudioMode::realtime : AudioMode::stopped;
      plan.steps[kHost1].push_back(step(Kind::setParamLoop, a, all_params(inst)));
      for (int32_t k = 0; k < 200; ++k)
        plan.steps[kHost2].push_back(
            step(k % 2 ? Kind::getDisplay : Kind::getParam, a, pick(rng, inst.params)));
      plan.steps[kCreating].push_back(
          step(Kind::suspendResumeLoop, a, 0, 0.0f, 0, 50 + pick(rng, 150)));
      about = "host-1 sets values in a loop; creating thread suspends, idles and resumes";
    } else {
      // Automation playback: values before every block, suspend and resume about every 100 ms.
      plan.audio = AudioMode::realtime;
      plan.steps[kAudio].push_back(
          step(Kind::setParamLoop, a, all_params(inst), 0.0f, 1 + pick(rng, 8)));
      plan.steps[kCreating].push_back(step(Kind::suspendResumeLoop, a, 0, 0.0f, 19, 5));
      for (int32_t k = 0; k < 20; ++k) plan.steps[kHost2].push_back(step(Kind::idle, a));
      about = "the audio thread plays automation; creating thread suspends and resumes";
    }
    c.run(plan, about);
    c.check(a, "at once after the round");
  }
}

// More changes of one value than half of (or all of) its 24-bit version's range, between two
// entries of the GUI side: from the audio thread, one before each 32-frame block (automation
// playback: as many blocks as changes, a run for the release build), from a host thread while
// blocks run, and from a host thread while the instance is resumed but no blocks run.
void run_wrap(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  Instance& inst = c.at(a);
  inst.sampleRate.store(48000.0f);
  inst.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  inst.dispatch(vst::effSetBlockSize, 0, 256);
  const int32_t param = std::min(1, inst.params - 1);
  struct Case {
    const char* name;
    int setter;
    AudioMode audio;
    int32_t frames;
    const char* about;
  };
  const Case cases[] = {
      {"audio", kAudio, AudioMode::fast, 32, "the audio thread, before 32-frame blocks"},
      {"host", kHost1, AudioMode::fast, 32, "host-1, while 32-frame blocks run"},
      {"host-idle", kHost1, AudioMode::stopped, 256, "host-1, resumed with no blocks running"},
  };
  const std::vector<std::string>& setters = c.host.options().wrapSetters;
  for (uint64_t n : c.host.options().wrapChanges) {
    for (const Case& k : cases) {
      if (std::find(setters.begin(), setters.end(), k.name) == setters.end()) continue;
      if (!c.timeLeft()) {
        c.host.note(format("wrap: %llu changes from %s left out: the run's time is over",
                           static_cast<unsigned long long>(n), k.about));
        continue;
      }
      RoundPlan plan;
      plan.played = {a};
      plan.audio = k.audio;
      plan.frames = k.frames;
      plan.before.push_back(step(Kind::resume, a));
      const float last = static_cast<float>(1 + pick(c.rng, 1023)) / 1024.0f;
      // Automation as hosts play it: the audio thread sets one value before each block.
      Step loop = step(Kind::setParamLoop, a, 1 << param, last, 1, static_cast<int64_t>(n));
      plan.steps[k.setter].push_back(loop);
      const std::string about =
          format("%llu changes of parameter %d from %s, last %.6f",
                 static_cast<unsigned long long>(n), param, k.about, static_cast<double>(last));
      c.run(plan, about);
      if (c.runner.cutShort()) {
        c.host.note("wrap: " + about + ": cut short by the time limit, not checked");
        c.runner.setAudio(AudioMode::stopped, 256, {a});
        continue;
      }
      bool held = c.check(a, "at once after " + about);
      if (k.audio != AudioMode::stopped) {
        c.runner.waitBlocks(static_cast<int64_t>(0.1 * 48000.0 / k.frames));
        held = c.check(a, "after 100 ms more of audio, " + about) && held;
      }
      if (c.host.checking(kCheckModel))
        c.host.note("wrap: " + about + (held ? ": held" : ": differed (see above)"));
      // Back to a plain state for the next case: audio stopped.
      c.runner.setAudio(AudioMode::stopped, 256, {a});
    }
  }
}

// A program change from a host thread (or the audio thread), with and without blocks running,
// and values set after it: right at once on the creating thread, with no block or idle call.
void run_program_thread(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  Instance& inst = c.at(a);
  std::mt19937_64& rng = c.rng;
  while (c.timeLeft()) {
    RoundPlan plan;
    plan.played = {a};
    const int32_t r = pick(rng, 3);
    plan.audio = r == 0 ? AudioMode::realtime : r == 1 ? AudioMode::stopped : AudioMode::fast;
    plan.frames = 256;
    plan.before.push_back(step(Kind::resume, a));
    const int setter = chance(rng, 0.7) ? kHost1 : kAudio;
    int32_t program = pick(rng, inst.programs);
    if (program == c.model(a).current) program = (program + 1) % inst.programs;
    plan.steps[setter].push_back(step(Kind::setProgram, a, 0, 0.0f, program));
    const int32_t values = pick(rng, 4);
    for (int32_t k = 0; k < values; ++k)
      plan.steps[setter].push_back(step(Kind::setParam, a, pick(rng, inst.params), grid(rng)));
    c.run(plan,
          format("%s selects program %d and sets %d values", thread_name(setter), program, values));
    c.check(a, "at once, on the creating thread");
    if (plan.audio != AudioMode::stopped && chance(rng, 0.3)) {
      c.runner.waitBlocks(20);
      c.check(a, "after 20 more blocks");
    }
  }
}

// A host that hands the callbacks it gets off its GUI thread to that thread and waits: the audio
// thread changes A's program by MIDI (so A's GUI side tells the host of new values and calls for
// a display update) while host threads call only B and the creating thread calls A, and now and
// then opens and closes another instance.
void run_handoff(Context& c) {
  const int32_t a = c.open("A");
  const int32_t b = c.open("B");
  if (a < 0 || b < 0) return;
  c.runner.entry = c.entry;
  c.host.setHandoff(true);
  std::mt19937_64& rng = c.rng;
  while (c.timeLeft()) {
    RoundPlan plan;
    plan.played = {a, b};
    plan.audio = chance(rng, 0.5) ? AudioMode::realtime : AudioMode::fast;
    plan.frames = 128;
    plan.before.push_back(step(Kind::resume, a));
    const int32_t program = pick(rng, c.at(a).programs);
    plan.steps[kAudio].push_back(step(Kind::midiProgram, a, 0, 0.0f, program));
    for (int32_t k = 0; k < 4; ++k) plan.steps[kAudio].push_back(step(Kind::notes, k % 2 ? a : b));
    for (int32_t k = 0; k < 30; ++k) {
      plan.steps[kHost1].push_back(step(k % 3 ? Kind::editIdle : Kind::idle, b));
      plan.steps[kHost2].push_back(step(k % 2 ? Kind::editIdle : Kind::getDisplay, b));
    }
    plan.steps[kHost1].push_back(step(Kind::setParam, b, pick(rng, c.at(b).params), grid(rng)));
    for (int32_t k = 0; k < 20; ++k) {
      plan.steps[kCreating].push_back(step(Kind::getDisplay, a, pick(rng, c.at(a).params)));
      plan.steps[kCreating].push_back(step(Kind::pause, a, 0, 0.0f, 0, 500));
    }
    if (c.rounds % 4 == 1) plan.steps[kCreating].push_back(step(Kind::newInstance, a));
    c.run(plan, format("MIDI selects A's program %d; host threads idle B", program));
    c.settle(a);
    c.check(a, "after A's program change settled");
    c.check(b, "at the same quiet point");
  }
  c.host.setHandoff(false);
}

// The audio thread selects programs and asks for values and texts before its blocks while the GUI
// side loads chunks (the state it has: nothing changes), resumes, changes the sample rate and
// idles. Its calls are timed and probed.
void run_audio_programs(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  Instance& inst = c.at(a);
  std::mt19937_64& rng = c.rng;
  c.keepSnapshots(a);
  while (c.timeLeft()) {
    RoundPlan plan;
    plan.played = {a};
    plan.audio = chance(rng, 0.7) ? AudioMode::realtime : AudioMode::fast;
    plan.frames = 256;
    plan.audioStepsPerBlock = 3;
    for (int32_t k = 0; k < 40; ++k) {
      switch (pick(rng, 5)) {
        case 0:
          plan.steps[kAudio].push_back(
              step(Kind::setProgram, a, 0, 0.0f, pick(rng, inst.programs)));
          break;
        case 1:
          plan.steps[kAudio].push_back(step(Kind::getParam, a, pick(rng, inst.params)));
          break;
        case 2: plan.steps[kAudio].push_back(step(Kind::getProgram, a)); break;
        case 3:
          plan.steps[kAudio].push_back(step(Kind::getDisplay, a, pick(rng, inst.params)));
          break;
        default: plan.steps[kAudio].push_back(step(Kind::notes, a)); break;
      }
    }
    static const float kRates[] = {44100.0f, 48000.0f};
    for (int32_t k = 0; k < 6; ++k) {
      switch (pick(rng, 5)) {
        case 0: {
          Step s = step(Kind::setChunk, a);
          s.snap = c.someSnapshot(a, false);
          if (s.snap) plan.steps[kCreating].push_back(s);
          break;
        }
        case 1: plan.steps[kCreating].push_back(step(Kind::resume, a)); break;
        case 2:
          plan.steps[kCreating].push_back(step(Kind::suspend, a));
          plan.steps[kCreating].push_back(step(Kind::resume, a));
          break;
        case 3:
          plan.steps[kCreating].push_back(step(Kind::sampleRate, a, 0, kRates[pick(rng, 2)]));
          break;
        default: plan.steps[kCreating].push_back(step(Kind::editIdle, a)); break;
      }
    }
    for (int32_t k = 0; k < 10; ++k) {
      plan.steps[kHost1].push_back(step(Kind::idle, a));
      plan.steps[kHost2].push_back(step(Kind::getChunk, a, pick(rng, 2)));
    }
    c.run(plan, "the audio thread selects programs while the GUI side loads chunks and resumes");
    if (c.check(a, "at once after the round")) c.keepSnapshots(a);
  }
}

// Suspend and resume from three threads at once while audio runs, no values set anywhere; then
// the instance must be running: a note sounds.
void run_suspend_threads(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  std::mt19937_64& rng = c.rng;
  while (c.timeLeft()) {
    RoundPlan plan;
    plan.played = {a};
    plan.audio = chance(rng, 0.5) ? AudioMode::realtime : AudioMode::fast;
    plan.frames = 128;
    for (int t : {kCreating, kHost1, kHost2})
      plan.steps[t].push_back(step(Kind::mainsLoop, a, 0, 0.0f, 0, 5 + pick(rng, 20)));
    for (int32_t k = 0; k < 8; ++k) plan.steps[kAudio].push_back(step(Kind::notes, a));
    c.run(plan, "creating thread, host-1 and host-2 suspend and resume");
    c.check(a, "after the round");
    if (!c.host.checking(kCheckAudio)) continue;
    // Every thread's last call was a resume: a note plays within a bounded number of blocks (a
    // resume that waited finishes at the GUI side's next entry).
    const int64_t before = c.runner.soundingBlocks(a);
    c.runner.note(a);
    bool sounded = false;
    for (int32_t k = 0; k < 250 && !sounded; ++k) {
      c.runner.waitBlocks(8);
      c.at(a).dispatch(vst::effEditIdle);
      sounded = c.runner.soundingBlocks(a) > before;
    }
    if (!sounded)
      c.host.fail(kCheckAudio, "a resumed instance stays silent",
                  "A was resumed last on every thread, then a note was sent; 2000 blocks and 250 "
                  "idle calls later it had played no sound");
  }
}

// Values set on a host thread (or the audio thread), that thread joined, then another thread
// selects a program: each value stays in the program that was current when it was set.
void run_values_then_program(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  Instance& inst = c.at(a);
  std::mt19937_64& rng = c.rng;
  while (c.timeLeft()) {
    const int setters[] = {kHost1, kHost2, kAudio};
    const int setter = setters[pick(rng, 3)];
    const int changers[] = {kCreating, kCreating, setter == kHost1 ? kHost2 : kHost1, kAudio};
    const int changer = changers[pick(rng, 4)];
    RoundPlan values;
    values.played = {a};
    const int32_t r = pick(rng, 3);
    values.audio = r == 0 ? AudioMode::realtime : r == 1 ? AudioMode::fast : AudioMode::stopped;
    values.frames = 256;
    values.before.push_back(step(Kind::resume, a));
    const int32_t n = 1 + pick(rng, inst.params);
    for (int32_t k = 0; k < n; ++k)
      values.steps[setter].push_back(step(Kind::setParam, a, pick(rng, inst.params), grid(rng)));
    c.run(values, format("%s sets %d values", thread_name(setter), n));
    RoundPlan change;
    change.played = {a};
    change.audio = values.audio;
    change.frames = 256;
    int32_t program = pick(rng, inst.programs);
    if (program == c.model(a).current) program = (program + 1) % inst.programs;
    change.steps[changer].push_back(step(Kind::setProgram, a, 0, 0.0f, program));
    c.run(change, format("after %s set %d values, %s selects program %d", thread_name(setter), n,
                         thread_name(changer), program));
    std::string when = "at once";
    if (change.audio != AudioMode::stopped && chance(rng, 0.5)) {
      c.runner.waitBlocks(20);
      when = "after 20 more blocks";
    }
    c.check(a, when);
  }
}

// The block of each host parameter in the instance's chunks (by handle), learnt from a program
// chunk whose values all differ: parameter i's block holds `stored[i]` exactly. Empty when they
// do not tell.
std::vector<int32_t> learn_blocks(const std::vector<uint8_t>& programChunk,
                                  const std::vector<float>& stored) {
  tw_test::DecodedChunk chunk;
  if (!tw_test::decode_chunk(programChunk, chunk, nullptr)) return {};
  std::vector<int32_t> handles;
  for (float v : stored) {
    int32_t found = 0;
    for (const tw_test::DecodedBlock& b : chunk.blocks) {
      const float f = b.firstFloat();
      if (std::memcmp(&f, &v, 4) == 0) {
        ++found;
        handles.push_back(b.handle);
      }
    }
    if (found != 1) return {};
  }
  return handles;
}

// The least the display's number may be off the value it shows: half its last digit.
double display_slack(const std::string& text) {
  const size_t dot = text.find('.');
  int32_t decimals = 0;
  for (size_t k = dot == std::string::npos ? text.size() : dot + 1;
       k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k)
    ++decimals;
  return 0.5 * std::pow(10.0, -decimals) * 1.0001;
}

// After a chunk load: what the host reads of every parameter (getParameter, the display) is what
// the instance's own chunks hold, read here from their bytes apart from the plug-in: the program
// chunk, and the bank chunk's current program (one value for every parameter).
void check_own_chunks(Context& c, Instance& inst, const std::vector<int32_t>& handles,
                      const std::vector<std::pair<double, double>>& ranges,
                      const std::string& what) {
  tw_test::DecodedChunk program, bank;
  std::string error;
  if (!tw_test::decode_chunk(inst.getChunk(true), program, &error) ||
      !tw_test::decode_chunk(inst.getChunk(false), bank, &error)) {
    c.host.fail(kCheckModel, "the instance's own chunk cannot be read after a damaged chunk",
                format("after %s: %s", what.c_str(), error.c_str()));
    return;
  }
  const auto current = static_cast<size_t>(inst.dispatch(vst::effGetProgram));
  for (int32_t i = 0; i < static_cast<int32_t>(handles.size()); ++i) {
    const tw_test::DecodedBlock* p = program.block(handles[static_cast<size_t>(i)]);
    const tw_test::DecodedBlock* b = bank.block(handles[static_cast<size_t>(i)]);
    if (!p || !b || p->values.empty() || b->values.empty()) {
      c.host.fail(kCheckModel, "the instance's own chunk lacks a parameter after a damaged chunk",
                  format("after %s, parameter %d has no value in its program or bank chunk",
                         what.c_str(), i));
      continue;
    }
    const float stored = p->firstFloat();
    const std::vector<uint8_t>& inBank = b->values[b->values.size() == 1 ? 0 : current];
    if (inBank.size() != 4 || std::memcmp(inBank.data(), &stored, 4) != 0) {
      float f = 0.0f;
      if (inBank.size() == 4) std::memcpy(&f, inBank.data(), 4);
      c.host.fail(kCheckModel, "the program and bank chunks disagree after a damaged chunk",
                  format("after %s, parameter %d: the program chunk holds %g, the bank chunk %g",
                         what.c_str(), i, static_cast<double>(stored), static_cast<double>(f)));
    }
    const auto [lo, hi] = ranges[static_cast<size_t>(i)];
    const double normalized = std::clamp((static_cast<double>(stored) - lo) / (hi - lo), 0.0, 1.0);
    const float got = inst.getParameter(i);
    if (!(std::fabs(static_cast<double>(got) - normalized) <= 1e-5))
      c.host.fail(kCheckModel, "getParameter and the instance's own chunks disagree",
                  format("after %s, getParameter(%d) answers %.6f, but the chunks it saves hold "
                         "%g (%.6f)",
                         what.c_str(), i, static_cast<double>(got), static_cast<double>(stored),
                         normalized));
    const std::string text = inst.text(vst::effGetParamDisplay, i);
    const double shown = display_number(text);
    if (!(std::fabs(shown - static_cast<double>(stored)) <= display_slack(text)))
      c.host.fail(kCheckModel, "the display and the instance's own chunks disagree",
                  format("after %s, effGetParamDisplay(%d) shows \"%s\", but the chunks it saves "
                         "hold %g",
                         what.c_str(), i, text.c_str(), static_cast<double>(stored)));
  }
}

// A SysEx template of `n` characters for a block's empty one (the chunk stays whole: its texts
// are the audio side's to take without allocating).
std::vector<uint8_t> long_sysex(std::mt19937_64& rng, int32_t n) {
  static const char kChars[] = "F043m0vv F7 10";
  std::vector<uint8_t> out = {0xFF, 0xFE, 0xFF, static_cast<uint8_t>(n)};
  for (int32_t k = 0; k < n; ++k) {
    out.push_back(static_cast<uint8_t>(kChars[pick(rng, static_cast<int32_t>(sizeof kChars - 1))]));
    out.push_back(0);
  }
  return out;
}

// Chunks with a value outside its parameter's range, bits flipped at random, a long SysEx
// template, or a block cut short after a damaged value, loaded while notes play: the values the
// host reads stay in range and are what the instance's own chunks then hold, and the output stays
// finite and bounded.
void run_damaged(Context& c) {
  const int32_t a = c.open("A");
  if (a < 0) return;
  Instance& inst = c.at(a);
  std::mt19937_64& rng = c.rng;
  inst.sampleRate.store(48000.0f);
  inst.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  inst.dispatch(vst::effSetBlockSize, 0, 256);
  inst.dispatch(vst::effMainsChanged, 0, 1);
  c.runner.setAudio(AudioMode::realtime, 256, {a});
  std::vector<std::pair<double, double>> ranges;
  for (int32_t i = 0; i < inst.params; ++i) ranges.push_back(c.oracle().range(i));
  const float kInf = std::numeric_limits<float>::infinity();
  const float kDamage[] = {100.0f, 1e6f,  1e30f, FLT_MAX, 10.001f, 11.0f,
                           -5.0f,  -0.5f, -1e6f, -kInf,   kInf,    std::nanf("")};
  std::vector<int32_t> handles;  // each parameter's block in the chunks, once learnt
  for (int64_t round = 0; c.timeLeft(); ++round) {
    // A state with values whose bytes occur once in the chunks.
    RoundPlan setup;
    setup.played = {a};
    setup.audio = AudioMode::realtime;
    const int32_t program = pick(rng, inst.programs);
    setup.steps[kCreating].push_back(step(Kind::setProgram, a, 0, 0.0f, program));
    std::vector<float> chosen;
    for (int32_t i = 0; i < inst.params; ++i) {
      float v = 0.0f;
      do {
        v = static_cast<float>(64 + pick(rng, 900)) / 1024.0f;
      } while (std::find(chosen.begin(), chosen.end(), v) != chosen.end());
      chosen.push_back(v);
      setup.steps[kCreating].push_back(step(Kind::setParam, a, i, v));
    }
    for (int32_t k = 0; k < 6; ++k) setup.steps[kAudio].push_back(step(Kind::notes, a));
    c.run(setup, format("program %d with values of its own", program));
    if (!c.check(a, "before a damaged chunk")) continue;
    std::vector<float> stored;
    for (int32_t i = 0; i < inst.params; ++i) {
      const auto [lo, hi] = ranges[static_cast<size_t>(i)];
      stored.push_back(static_cast<float>(lo + static_cast<double>(chosen[i]) * (hi - lo)));
    }
    if (handles.empty()) handles = learn_blocks(inst.getChunk(true), stored);
    const bool bank = chance(rng, 0.3);
    const std::vector<uint8_t> good = inst.getChunk(bank ? false : true);
    const std::shared_ptr<const Snapshot> restore = snapshot(inst, c.model(a), false);
    if (good.empty() || !restore) continue;
    const int32_t i = pick(rng, inst.params);
    const auto [lo, hi] = ranges[static_cast<size_t>(i)];
    const float raw = stored[static_cast<size_t>(i)];
    uint8_t pattern[4];
    std::memcpy(pattern, &raw, 4);
    std::vector<size_t> at;
    for (size_t k = 0; k + 4 <= good.size(); ++k)
      if (std::memcmp(&good[k], pattern, 4) == 0) at.push_back(k);
    if (at.size() != 1) {
      c.host.note(
          format("damaged: the value %g of parameter %d occurs %zu times in the chunk; "
                 "another is tried",
                 static_cast<double>(raw), i, at.size()));
      continue;
    }
    std::vector<uint8_t> damaged = good;
    float stored_i = raw;
    std::string how;
    // The first rounds load a long SysEx template and a block cut short after its value, a
    // quarter of the others each.
    int32_t kind = round < 2 ? 3 + static_cast<int32_t>(round) : pick(rng, 3);
    if (round >= 2 && chance(rng, 0.5)) kind = 3 + pick(rng, 2);
    // In a bank the blocks after a cut one would be read awry, their values whatever the bytes
    // make of them (held to their ranges, and loud): the cut goes into program chunks.
    if (kind == 4 && bank) kind = 3;
    tw_test::DecodedChunk decoded;
    const tw_test::DecodedBlock* block = nullptr;
    if (kind >= 3 &&
        (handles.empty() || !tw_test::decode_chunk(good, decoded, nullptr) ||
         !(block = decoded.block(handles[static_cast<size_t>(i)])) || !block->sysex.empty()))
      kind = pick(rng, 3);
    if (kind == 0) {
      stored_i = kDamage[pick(rng, static_cast<int32_t>(std::size(kDamage)))];
      std::memcpy(&damaged[at[0]], &stored_i, 4);
      how = format("parameter %d's stored %g replaced by %g", i, static_cast<double>(raw),
                   static_cast<double>(stored_i));
    } else if (kind == 1) {
      damaged[at[0] + static_cast<size_t>(pick(rng, 4))] ^= static_cast<uint8_t>(1 << pick(rng, 8));
      std::memcpy(&stored_i, &damaged[at[0]], 4);
      how = format("parameter %d's stored %g with a bit flipped: %g", i, static_cast<double>(raw),
                   static_cast<double>(stored_i));
    } else if (kind == 2) {
      const int32_t flips = 1 + pick(rng, 3);
      for (int32_t f = 0; f < flips; ++f)
        damaged[static_cast<size_t>(pick(rng, static_cast<int32_t>(damaged.size())))] ^=
            static_cast<uint8_t>(1 << pick(rng, 8));
      std::memcpy(&stored_i, &damaged[at[0]], 4);
      how = format("%d bits flipped anywhere", flips);
    } else if (kind == 4) {
      // Its value damaged, and its SysEx template longer than what follows: the block cannot be
      // read whole.
      stored_i = kDamage[pick(rng, static_cast<int32_t>(std::size(kDamage)))];
      std::memcpy(&damaged[at[0]], &stored_i, 4);
      damaged[block->sysexAt + 3] = 0xF7;
      how = format("parameter %d's stored %g replaced by %g, its SysEx template cut short", i,
                   static_cast<double>(raw), static_cast<double>(stored_i));
    } else {
      const int32_t n = 8 + pick(rng, 240);
      const std::vector<uint8_t> text = long_sysex(rng, n);
      damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(block->sysexAt),
                    damaged.begin() + static_cast<std::ptrdiff_t>(block->end));
      damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(block->sysexAt), text.begin(),
                     text.end());
      how = format("parameter %d's SysEx template %d characters long", i, n);
    }
    const std::string what = format("a %s chunk with %s", bank ? "bank" : "program", how.c_str());
    c.host.setPhase("a damaged chunk loads");
    c.host.damagedLoads.fetch_add(1);
    inst.setChunk(damaged, !bank);
    c.host.damagedLoads.fetch_sub(1);
    c.host.setPhase("after a damaged chunk");
    const InstanceState before = c.model(a);
    if (c.host.checking(kCheckModel)) {
      for (int32_t j = 0; j < inst.params; ++j) {
        const float got = inst.getParameter(j);
        const std::string text = inst.text(vst::effGetParamDisplay, j);
        const double shown = display_number(text);
        const auto [jlo, jhi] = ranges[static_cast<size_t>(j)];
        const double slack = 1e-3 * std::fabs(jhi - jlo);
        if (!(got >= 0.0f && got <= 1.0f))
          c.host.fail(kCheckModel, "a value out of 0..1 after a damaged chunk",
                      format("after %s, getParameter(%d) answers %g", what.c_str(), j,
                             static_cast<double>(got)));
        if (!(shown >= std::min(jlo, jhi) - slack && shown <= std::max(jlo, jhi) + slack))
          c.host.fail(kCheckModel, "a display out of the range after a damaged chunk",
                      format("after %s, effGetParamDisplay(%d) shows \"%s\" (range %g to %g)",
                             what.c_str(), j, text.c_str(), jlo, jhi));
      }
      // The damaged value itself: refused (the value before), held to the range, or taken when
      // the flip left it in range; whichever, the instance's own chunks say the same (below).
      if (kind < 2 && std::isfinite(stored_i)) {
        const float got = inst.getParameter(i);
        const float previous = before.programs[static_cast<size_t>(before.current)]
                                   .values[static_cast<size_t>(i)]
                                   .value;
        const double normalized =
            std::clamp((static_cast<double>(stored_i) - lo) / (hi - lo), 0.0, 1.0);
        const bool inRange = static_cast<double>(stored_i) >= std::min(lo, hi) &&
                             static_cast<double>(stored_i) <= std::max(lo, hi);
        const bool ok = std::fabs(got - previous) <= 1e-5f ||
                        std::fabs(static_cast<double>(got) - normalized) <= 1e-5;
        if (!ok || (inRange && std::fabs(static_cast<double>(got) - normalized) > 1e-5))
          c.host.fail(kCheckModel, "a damaged value taken other than held to its range",
                      format("after %s, getParameter(%d) answers %.6f: expected %.6f (the value "
                             "before) or %.6f (the stored one held to %g..%g)",
                             what.c_str(), i, static_cast<double>(got),
                             static_cast<double>(previous), normalized, lo, hi));
      }
      if (!handles.empty()) check_own_chunks(c, inst, handles, ranges, what);
    }
    // Notes on whatever it took: the audio check judges every block.
    for (int32_t k = 0; k < 3; ++k) {
      c.runner.note(a);
      c.runner.waitBlocks(30);
    }
    // Back to the state before, through a good bank chunk.
    RoundPlan back;
    back.played = {a};
    back.audio = AudioMode::realtime;
    Step s = step(Kind::setChunk, a);
    s.snap = restore;
    back.steps[kCreating].push_back(s);
    c.run(back, "the good bank chunk again");
    // Whatever the damaged load did to the current program's values, the bank restores them.
    c.check(a, "after the good bank chunk was loaded again");
  }
}

// A patch hosting a plug-in that calls its host (processEvents, getTime, getBlockSize,
// getSampleRate, automate) from two threads of its own, while the patch stops and starts
// (suspend, resume, new sample rates: a new engine each time) and blocks run.
void run_hosted(Context& c) {
  const int32_t a = c.open("H");
  if (a < 0) return;
  std::mt19937_64& rng = c.rng;
  static const float kRates[] = {44100.0f, 48000.0f, 96000.0f, 32000.0f};
  while (c.timeLeft()) {
    RoundPlan plan;
    plan.played = {a};
    plan.audio = chance(rng, 0.5) ? AudioMode::realtime : AudioMode::fast;
    plan.frames = 128;
    for (int32_t k = 0; k < 8; ++k) {
      switch (pick(rng, 6)) {
        case 0:
          plan.steps[kCreating].push_back(step(Kind::sampleRate, a, 0, kRates[pick(rng, 4)]));
          plan.steps[kCreating].push_back(step(Kind::resume, a));
          break;
        case 1:
          plan.steps[kCreating].push_back(step(Kind::suspend, a));
          plan.steps[kCreating].push_back(step(Kind::pause, a, 0, 0.0f, 0, 2000));
          plan.steps[kCreating].push_back(step(Kind::resume, a));
          break;
        case 2:
          plan.steps[kCreating].push_back(step(Kind::blockSize, a, 64 << pick(rng, 4)));
          break;
        case 3: plan.steps[kCreating].push_back(step(Kind::getChunk, a, 0)); break;
        default:
          plan.steps[kCreating].push_back(step(Kind::editIdle, a));
          plan.steps[kCreating].push_back(step(Kind::pause, a, 0, 0.0f, 0, 1000));
          break;
      }
    }
    for (int32_t k = 0; k < 10; ++k) {
      plan.steps[kHost1].push_back(step(Kind::idle, a));
      plan.steps[kAudio].push_back(step(Kind::notes, a));
    }
    c.run(plan, "the patch stops and starts while the hosted plug-in calls back");
    c.check(a, "after the round", kCompareProgram | kCompareValues | kCompareNames);
  }
}

}  // namespace

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> list = {
      {"mix", "every kind of call from every thread on two instances, checked at quiet points",
       &run_mix},
      {"rates",
       "the mix with sample rates and block sizes changed from host threads while blocks "
       "run, and instances recycled",
       &run_rates},
      {"sort",
       "values set in a tight loop (host thread, or audio automation) while the creating "
       "thread suspends, idles and resumes",
       &run_sort},
      {"wrap",
       "more changes of one value than its version counts, from the audio thread and a "
       "host thread, with and without blocks",
       &run_wrap},
      {"program-thread",
       "a program change from a host thread (or the audio thread), with and "
       "without blocks, right at once on the creating thread",
       &run_program_thread},
      {"handoff",
       "a host that hands callbacks to its GUI thread and waits; MIDI program changes "
       "on A while host threads idle B",
       &run_handoff},
      {"audio-programs",
       "program changes and questions from the audio thread while the GUI side "
       "loads chunks and resumes",
       &run_audio_programs, false, true},
      {"suspend-threads",
       "suspend and resume from three threads while audio runs; then a note "
       "must sound",
       &run_suspend_threads},
      {"values-then-program", "values set on one thread, then a program change on another",
       &run_values_then_program},
      {"damaged",
       "chunks with values out of range, bits flipped, long SysEx templates or blocks cut "
       "short, loaded while notes play; the instance's own chunks then hold what it answers",
       &run_damaged},
      {"hosted",
       "a hosted plug-in calling back from threads of its own while the patch stops and "
       "starts",
       &run_hosted, true},
  };
  return list;
}

std::string Context::name(int32_t place) const {
  return place >= 0 && place < count() ? instances_[static_cast<size_t>(place)]->name : "?";
}

std::string describe(const RoundPlan& plan, const Context& context) {
  std::string s = audio_mode_name(plan.audio);
  if (plan.audio != AudioMode::stopped) s += format(" (%d frames)", plan.frames);
  for (int t = 0; t < kThreads; ++t) {
    if (plan.steps[t].empty()) continue;
    s += std::string("; ") + thread_name(t) + ":";
    size_t shown = 0;
    for (const Step& st : plan.steps[t]) {
      if (++shown > 10) {
        s += format(" ... (%zu calls)", plan.steps[t].size());
        break;
      }
      s += std::string(" ") + kind_name(st.kind);
      switch (st.kind) {
        case Kind::setParam:
          s += format("(%d, %.6f)", st.index, static_cast<double>(st.value));
          break;
        case Kind::setProgram:
        case Kind::midiProgram: s += format("(%d)", st.program); break;
        case Kind::setChunk: s += st.snap && st.snap->program ? "(program)" : "(bank)"; break;
        default: break;
      }
      s += " on " + context.name(st.inst);
    }
  }
  return s;
}

// ---- the context ----

Context::Context(Host& h, Runner& r, vst::PluginEntryProc e, uint64_t seed, double seconds,
                 std::vector<uintptr_t> editorParents)
    : host(h), runner(r), entry(e), rng(seed), editorParents_(std::move(editorParents)) {
  deadlineNs_ = now_ns() + static_cast<int64_t>(std::min(seconds, 1e9) * 1e9);
  runner.setDeadline(deadlineNs_);
  checker_ = std::make_unique<Instance>(host, entry, "checker");
  if (checker_->effect) oracle_ = std::make_unique<Oracle>(*checker_);
}

Context::~Context() {
  runner.setAudio(AudioMode::stopped, 256, {});
  for (size_t p = 0; p < instances_.size(); ++p) {
    if (p < runner.editorOpen.size() && runner.editorOpen[p]) {
      instances_[p]->dispatch(vst::effEditClose);
      runner.editorOpen[p] = false;
    }
  }
  runner.setInstances({});
  runner.setDeadline(INT64_MAX);
  runner.entry = nullptr;
  instances_.clear();
  checker_.reset();
}

int32_t Context::open(const std::string& name) {
  auto inst = std::make_unique<Instance>(host, entry, name);
  if (!inst->effect || !oracle_) {
    host.fail(kCheckModel, "the plug-in refused to open", name + ": the entry gave no instance");
    return -1;
  }
  inst->sampleRate.store(44100.0f);
  inst->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
  inst->dispatch(vst::effSetBlockSize, 0, 512);
  inst->dispatch(vst::effMainsChanged, 0, 1);
  instances_.push_back(std::move(inst));
  const auto place = static_cast<int32_t>(instances_.size() - 1);
  bool ok = false;
  models_.push_back(read_state(*instances_.back(), *oracle_, &ok));
  if (!ok) host.note(name + ": the checker does not take its bank chunk; chunks are not compared");
  snapshots_.emplace_back();
  std::vector<Instance*> places;
  for (auto& i : instances_) places.push_back(i.get());
  runner.setInstances(places);
  std::vector<uintptr_t> parents(
      editorParents_.begin(),
      editorParents_.begin() + std::min(editorParents_.size(), instances_.size()));
  runner.setEditorParents(parents);
  if (runner.editorOpen.size() < instances_.size()) runner.editorOpen.resize(instances_.size());
  return place;
}

bool Context::recycle(int32_t place) {
  const auto p = static_cast<size_t>(place);
  const std::vector<uint8_t> bank = at(place).getChunk(false);
  const int32_t program = model(place).current;
  // The audio thread plays the others on and lets go of this one.
  std::vector<int32_t> others;
  for (int32_t k = 0; k < count(); ++k)
    if (k != place) others.push_back(k);
  runner.setAudio(others.empty() ? AudioMode::stopped : AudioMode::realtime, 256, others);
  if (p < runner.editorOpen.size() && runner.editorOpen[p]) {
    at(place).dispatch(vst::effEditClose);
    runner.editorOpen[p] = false;
  }
  std::vector<Instance*> places;
  for (auto& i : instances_) places.push_back(i.get());
  places[p] = nullptr;
  runner.setInstances(places);
  // The same name with the count of instances it has had.
  const std::string base = at(place).name.substr(0, at(place).name.find('#'));
  const std::string name = format("%s#%lld", base.c_str(), static_cast<long long>(++recycled_));
  instances_[p].reset();
  auto inst = std::make_unique<Instance>(host, entry, name);
  if (!inst->effect) {
    host.fail(kCheckModel, "the plug-in refused to open", name + ": the entry gave no instance");
    return false;
  }
  static const float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};
  static const int32_t kSizes[] = {64, 256, 512, 1024};
  const float rate = kRates[pick(rng, 4)];
  inst->sampleRate.store(rate);
  inst->dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  const int32_t size = kSizes[pick(rng, 4)];
  inst->blockSize.store(size);
  inst->dispatch(vst::effSetBlockSize, 0, size);
  // What the host saved of the old one.
  if (!bank.empty()) inst->setChunk(bank, false);
  inst->dispatch(vst::effSetProgram, 0, program);
  inst->dispatch(vst::effMainsChanged, 0, 1);
  places[p] = inst.get();
  instances_[p] = std::move(inst);
  runner.setInstances(places);
  return true;
}

bool Context::timeLeft() const { return now_ns() < deadlineNs_; }

void Context::run(RoundPlan& plan, const std::string& what) {
  ++rounds;
  about = what + " [" + describe(plan, *this) + "]";
  std::vector<Done> logs[kThreads];
  runner.run(plan, logs);
  for (auto& log : logs)
    for (const Done& d : log) apply(d);
}

void Context::apply(const Done& d) {
  InstanceState& m = model(d.inst);
  Instance& inst = at(d.inst);
  ProgramState& cur = m.programs[static_cast<size_t>(m.current)];
  switch (d.kind) {
    case Kind::setParam:
      if (d.index >= 0 && d.index < inst.params && d.value >= 0.0f && d.value <= 1.0f)
        cur.values[static_cast<size_t>(d.index)] = {d.value, oracle_->display(d.index, d.value)};
      break;
    case Kind::setProgram:
    case Kind::midiProgram:
      if (d.program >= 0 && d.program < inst.programs) m.current = d.program;
      break;
    case Kind::setProgramName: cur.name = kept_name(d.text); break;
    case Kind::setChunk:
      if (!d.snap) break;
      if (d.snap->program) {
        cur = d.snap->single;
      } else {
        m.programs = d.snap->programs;
      }
      break;
    default: break;
  }
}

bool Context::check(int32_t place, const std::string& when, uint32_t compared) {
  if (!host.checking(kCheckModel)) return true;
  host.setPhase("checking");
  Instance& inst = at(place);
  // First, before any call of the creating thread's lets the GUI side publish what changed: the
  // display text the audio thread reads shows the value it reads, whichever thread set it.
  std::vector<std::string> lines;
  if (compared & kCompareDisplay) {
    const std::vector<Runner::AudioRead> reads = runner.audioReads(place);
    for (size_t i = 0; i < reads.size(); ++i) {
      const std::string want = oracle_->display(static_cast<int32_t>(i), reads[i].value);
      if (reads[i].display != want)
        lines.push_back(
            format("on the audio thread, effGetParamDisplay(%zu) shows \"%s\", the "
                   "value it reads there (%.6f) \"%s\"",
                   i, reads[i].display.c_str(), static_cast<double>(reads[i].value), want.c_str()));
    }
  }
  for (std::string& line : compare(inst, model(place), *oracle_, compared))
    lines.push_back(std::move(line));
  host.setPhase("after the check");
  if (lines.empty()) return true;
  struct Group {
    const char* prefix;
    const char* kind;
    std::string text;
    int n = 0;
  };
  Group groups[] = {{"on the audio thread, effGetParamDisplay",
                     "a display text on the audio thread differs from the value read there",
                     {}},
                    {"effGetProgram:", "effGetProgram differs from the program set", {}},
                    {"getParameter", "getParameter differs from the value set", {}},
                    {"effGetParamDisplay", "a display text differs from the value set", {}},
                    {"effGetProgramName", "a program name differs from the name set", {}},
                    {"the bank chunk", "the bank chunk differs from what was set", {}},
                    {"the program chunk", "the program chunk differs from what was set", {}}};
  for (const std::string& line : lines) {
    for (Group& g : groups) {
      if (line.rfind(g.prefix, 0) != 0) continue;
      if (++g.n <= 6) g.text += "\n    " + line;
      break;
    }
  }
  for (Group& g : groups) {
    if (!g.n) continue;
    host.fail(kCheckModel, g.kind,
              format("%s, checked %s, after: %s", inst.name.c_str(), when.c_str(), about.c_str()) +
                  g.text + (g.n > 6 ? format("\n    ... %d differences", g.n) : std::string()));
  }
  // The instance's answers become the model, so that one fault is not counted again and again.
  models_[static_cast<size_t>(place)] = read_state(inst, *oracle_);
  return false;
}

void Context::settle(int32_t place, int32_t times) {
  host.setPhase("waiting for the audio side's change to reach the GUI side");
  for (int32_t k = 0; k < times; ++k) {
    if (compare(at(place), model(place), *oracle_, kCompareProgram | kCompareValues).empty()) break;
    if (runner.audioMode() == AudioMode::stopped) break;
    runner.waitBlocks(4);
    at(place).dispatch(vst::effEditIdle);
  }
}

void Context::keepSnapshots(int32_t place) {
  auto& kept = snapshots_[static_cast<size_t>(place)];
  for (bool program : {false, true}) {
    if (auto s = snapshot(at(place), model(place), program)) kept.push_back(std::move(s));
  }
  while (kept.size() > 8) kept.erase(kept.begin());
}

std::shared_ptr<const Snapshot> Context::someSnapshot(int32_t place, bool program) {
  auto& kept = snapshots_[static_cast<size_t>(place)];
  std::vector<std::shared_ptr<const Snapshot>> fit;
  for (auto& s : kept)
    if (s->program == program) fit.push_back(s);
  if (fit.empty()) return nullptr;
  if (!program) return fit.back();  // the newest bank: the state as it is (see audio-programs)
  return fit[static_cast<size_t>(pick(rng, static_cast<int32_t>(fit.size())))];
}

}  // namespace stress
