// The reference workload, through the built plug-in loaded the way a host loads it (dlopen, the
// exported entry, effOpen): 60 s at 44.1 kHz in host blocks of 512 frames, 16 voices of saw
// "Oscillator" -> "SV Filter" low pass (or "Moog Filter") -> "VCA" shaped by "ADSR", every voice
// retriggered every 250 ms (note-off and note-on on the same frame). The project is written with
// the project writer and stamped into a copy of the bare plug-in library. Each filter also runs
// with the engine's voice lanes off (TONWEAVER_LANES=off while the engine is built), and as one
// hand-written loop for comparison: no engine, but the same signal as the plug-in's, from the
// same operations in the same order (the container's voice allocation with its reserve voices,
// hard steal and notes that wait for a voice to be suspended; the modules' tables, ramps,
// crossfades and gains; the voice combiner's summing order), with the filters of eight voices (the
// ladder's of sixteen) side by side in vector lanes and the oscillators' tables read four samples
// at a time.
// Its output equals the plug-in's sample for sample (both filters, every pass): like the
// engine, it opens every voice slot running, gives the first notes to slots no note has taken
// yet, and suspends the others after their two-sub-block wind-down.
//
// Counters: rtf = seconds of audio per second of processing (real-time factor);
// us_per_voice_s = processing microseconds per voice per second of audio; rms and peak = the
// output's level and largest magnitude (the plug-in's and the hand-written loop's are the same).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/host_midi_block.h"
#include "engine/float_to_int.h"
#include "engine/midi_helpers.h"
#include "engine/tw_audio_master.h"
#include "modules/tone/ug_envelope_base.h"
#include "modules/tone/vca_curves.h"
#include "modules/tone/wave_tables.h"
#include "platform/resources.h"
#include "platform/vst/plugin_loader.h"
#include "platform/vst/vst_abi.h"
#include "tools/project_writer/project_builder.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr int kVoices = 16;
constexpr double kSeconds = 60.0;
constexpr int64_t kPeriod = kRate / 4;  // 250 ms
constexpr int kFirstKey = 48;

// The patch's settings, in volts.
constexpr float kCutoff = 8.0f;
constexpr float kResonance = 3.0f;
constexpr float kAttack = 1.0f;
constexpr float kDecay = 4.0f;
constexpr float kSustain = 6.0f;
constexpr float kRelease = 3.0f;
constexpr float kOverall = 8.0f;
// The voices' sum times "Level Adj" at 2.5 V (x 0.25, exact in floats): sixteen voices peak near
// 2.0, and the mix stays below full scale.
constexpr float kMixVolts = 2.5f;
constexpr float kMix = kMixVolts / 10.0f;

CString volts(float v) { return text::wformat("%g", static_cast<double>(v)); }

// `polyphony`: the voices the patch allows (16 play).
std::vector<uint8_t> workload_project(CStringView filterType, int polyphony = kVoices) {
  projectkit::ProjectBuilder b;
  projectkit::ProjectHeader& h = b.header();
  h.uniqueId = u"TWwl";
  h.flags = 1 | 2;  // synth, stereo output pair
  h.programCount = 1;
  projectkit::ContainerBuilder& synth = b.container(u"Workload");
  CUG* notes = synth.module(u"Midi to CV", u"Notes");
  CUG* osc = synth.module(u"Oscillator", u"Saw");
  CUG* filter = synth.module(filterType, u"Filter");
  CUG* env = synth.module(u"ADSR", u"Envelope");
  CUG* vca = synth.module(u"VCA", u"Amp");
  CUG* mix = synth.module(u"Voice Combiner", u"Voices");
  CUG* level = synth.module(u"Level Adj", u"Mix");
  synth.input(notes, u"MIDI In");
  synth.set(notes, u"Polyphony", text::wformat("%d", polyphony));
  synth.connect(notes, u"Pitch", osc, u"Pitch");
  synth.connect(notes, u"Gate", env, u"Gate");
  synth.set(osc, u"Waveform", u"1");  // saw
  synth.connect(osc, u"Audio Out", filter, u"Signal");
  synth.set(filter, u"Pitch", volts(kCutoff));
  synth.set(filter, u"Resonance", volts(kResonance));
  synth.connect(filter, filter->GetPlugByName(u"Low Pass") ? u"Low Pass" : u"Output", vca,
                u"Signal");
  synth.set(env, u"Attack", volts(kAttack));
  synth.set(env, u"Decay", volts(kDecay));
  synth.set(env, u"Sustain", volts(kSustain));
  synth.set(env, u"Release", volts(kRelease));
  synth.set(env, u"Overall Level", volts(kOverall));
  synth.connect(env, u"Signal Out", vca, u"Volume");
  synth.connect(vca, u"Output", mix, u"In");
  synth.connect(mix, u"Out", level, u"Input 1");
  synth.set(level, u"Input 2", volts(kMixVolts));
  synth.output(level, u"Output");
  synth.output(level, u"Output");
  return b.bytes();
}

// A copy of the bare plug-in with a project stamped in; removed again at the end, unless
// TW_KEEP_STAMPED is set (a profiler then finds the library's symbols afterwards).
class StampedPlugin {
 public:
  explicit StampedPlugin(std::vector<uint8_t> project) {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() / ("tw_workload_" + std::to_string(::getpid()) +
                                                       "_" + std::to_string(counter++) + ".so"))
                .string();
    resources::scramble_project(project);
    // TW_BENCH_BARE_PLUGIN names another bare library (an older build, to compare with).
    const char* bare = std::getenv("TW_BENCH_BARE_PLUGIN");
    ok_ =
        resources::stamp_resource(bare && *bare ? bare : TW_BARE_PLUGIN, path_,
                                  resources::kProjectType, resources::kProjectId, project, &error_);
  }
  ~StampedPlugin() {
    std::error_code ec;
    if (!std::getenv("TW_KEEP_STAMPED")) std::filesystem::remove(path_, ec);
  }
  bool ok() const { return ok_; }
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }

 private:
  std::string path_;
  std::string error_;
  bool ok_ = false;
};

// The host: version, rate and block size; nothing else.
class Host : public vst::LoadedPlugin {
 public:
  explicit Host(int32_t block) : block_(block) {}
  ~Host() override { unload(); }

 protected:
  intptr_t answerHost(int32_t opcode, int32_t, intptr_t, void*, float) override {
    switch (opcode) {
      case vst::audioMasterVersion: return vst::kVstVersion;
      case vst::audioMasterGetSampleRate: return kRate;
      case vst::audioMasterGetBlockSize: return block_;
      default: return 0;
    }
  }

 private:
  int32_t block_;
};

// Host MIDI for one block: a note-on and a note-off per voice at most.
using Events = HostMidiBlock<2 * kVoices>;

// The frame of the 250 ms boundary inside [done, done + block), or -1.
int64_t retrigger_in_block(int64_t done, int32_t block = kBlock) {
  const int64_t next = (done + kPeriod - 1) / kPeriod * kPeriod;
  return next < done + block ? next : -1;
}

// Adds a block's squares (for the level of the output) and keeps its largest magnitude.
double squares(const float* x, int32_t n, float& peak) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) {
    s += static_cast<double>(x[i]) * x[i];
    peak = std::max(peak, std::fabs(x[i]));
  }
  return s;
}

void report(benchmark::State& state, double processing, double sumSquares, float peak) {
  const double audio = kSeconds * static_cast<double>(state.iterations());
  state.counters["rms"] = std::sqrt(sumSquares / (audio * kRate));
  state.counters["peak"] = peak;
  state.counters["rtf"] = audio / processing;
  state.counters["us_per_voice_s"] = processing * 1e6 / (audio * kVoices);
}

// Renders the 60 s host block by host block (`renderBlock(done)` answers the block's left output),
// timing the rendering alone, and reports.
template <class RenderBlock>
void time_workload(benchmark::State& state, RenderBlock renderBlock, int32_t block = kBlock) {
  const int64_t total = static_cast<int64_t>(kSeconds * kRate);
  double processing = 0;
  double sum = 0;
  float peak = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < total; done += block) {
      sum += squares(renderBlock(done), block, peak);
      benchmark::ClobberMemory();
    }
    processing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, processing, sum, peak);
}

// Args: filter (0 "SV Filter", 1 "Moog Filter"), lanes (1 on at the widest vectors the processor
// has, 4 on at four floats per vector, 0 off), the voices the patch
// allows (16 play), the host's block size, and the milliseconds by which the note-offs come
// before the next note-ons (0: on the same frame, the reference workload; with 100 every voice
// has ended and been suspended before its key is struck again, so a patch that allows more
// voices plays the same amount of sound, and what more it costs is the voices it does not play).
void BM_Workload(benchmark::State& state) {
  const bool moog = state.range(0) != 0;
  const int64_t lanes = state.range(1);
  const int polyphony = static_cast<int>(state.range(2));
  const auto block = static_cast<int32_t>(state.range(3));
  const int64_t gap = state.range(4) * kRate / 1000;
  StampedPlugin library(workload_project(moog ? u"Moog Filter" : u"SV Filter", polyphony));
  if (!library.ok()) {
    state.SkipWithError(("cannot stamp the project: " + library.error()).c_str());
    return;
  }
  Host plugin(block);
  std::string error;
  if (!plugin.load(library.path(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin.open();
  vst::AEffect* e = plugin.effect();
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  plugin.dispatch(vst::effSetBlockSize, 0, block);
  // The engine reads the switch when it is built (on resume).
  if (lanes != 1) ::setenv("TONWEAVER_LANES", lanes == 0 ? "off" : "sse2", 1);
  plugin.dispatch(vst::effMainsChanged, 0, 1);
  if (lanes != 1) ::unsetenv("TONWEAVER_LANES");
  plugin.dispatch(vst::effStartProcess);

  std::vector<float> left(block), right(block);
  float* outputs[2] = {left.data(), right.data()};
  Events events;
  time_workload(
      state,
      [&](int64_t done) {
        events.clear();
        const int64_t at = retrigger_in_block(done, block);
        const int64_t off = retrigger_in_block(done + gap, block) - gap;
        // The note-offs (none before the first notes), then the note-ons; on the same frame,
        // each key's note-off right before its note-on.
        for (int k = 0; gap > 0 && off > 0 && k < kVoices; ++k)
          events.add(static_cast<int32_t>(off - done), 0x80, static_cast<uint8_t>(kFirstKey + k),
                     0);
        for (int k = 0; at >= 0 && k < kVoices; ++k) {
          const auto key = static_cast<uint8_t>(kFirstKey + k);
          if (gap == 0 && at > 0) events.add(static_cast<int32_t>(at - done), 0x80, key, 0);
          events.add(static_cast<int32_t>(at - done), 0x90, key, 100);
        }
        if (events.count()) e->dispatcher(e, vst::effProcessEvents, 0, 0, events.finish(), 0.0f);
        e->processReplacing(e, nullptr, outputs, block);
        return left.data();
      },
      block);
  plugin.dispatch(vst::effStopProcess);
  plugin.dispatch(vst::effMainsChanged, 0, 0);
}
BENCHMARK(BM_Workload)
    ->ArgNames({"moog", "lanes", "voices", "block", "gap_ms"})
    ->ArgsProduct({{0, 1}, {1, 4, 0}, {kVoices}, {kBlock}, {0}})
    ->ArgsProduct({{0, 1}, {1}, {64}, {kBlock}, {0}})
    ->ArgsProduct({{0}, {1}, {kVoices, 64}, {kBlock}, {100}})
    ->ArgsProduct({{0, 1}, {1, 4}, {kVoices}, {32}, {0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- The same DSP as one hand-written loop ----
//
// What the plug-in computes for this workload, without the engine: the container's voice
// allocation and each voice's modules, in the modules' own operations and order.
// - Voices: polyphony plus the "Polyphony Reserve" default of 3 slots. A note takes a free slot
//   round robin (the next slot when free, else the highest free one); the same key pressed again
//   ends the voice that played it (the default hard steal), which releases and stays busy until
//   its monitor has suspended it, two sub-blocks after its output went static; a note that found
//   no free slot meanwhile starts one sub-block after that. Voices run, and are suspended and
//   resumed, in whole sub-blocks of the engine's clock: a resumed voice runs from the start of
//   the sub-block of its note, with the pitch it had until the note.
// - "Midi to CV": the gate follows a note-on or note-off by 3 samples; the pitch changes at the
//   note.
// - "Oscillator": the saw table for the increment (with the "Smooth Peaks" tables), a 20-sample
//   crossfade when the table changes, the phase kept from note to note (it starts at 0).
// - "ADSR": straight ramps, each ending exactly on its target, sustain held; "VCA": the
//   exponential curve's table while the envelope ramps, the formula's gain while it holds.
// - Filters: the state kept from note to note and flushed of denormals once a sub-block.
// - "Voice Combiner": the highest streaming voice first, then the others from the lowest; "Level
//   Adj" scales the sum.
constexpr int kSlots = kVoices + 3;
constexpr int32_t kPiece = 128;  // the engine's sub-block for 512-frame host blocks
constexpr int32_t kGateDelay = 3;
constexpr int32_t kFade = 20;  // samples of the oscillator's table crossfade

// Four floats (or 32-bit integers) in one vector register; arithmetic works lane by lane.
using V4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));

// The shared tables the modules build, built the same way.
struct Tables {
  Tables() {
    build_oscillator_wave_tables();
    fill_osc_pitch_table(static_cast<float>(kRate), pitch);
    constexpr float kTwoPi = 6.2831855f;
    const float nyquist = 0.5f * kRate;
    for (int32_t i = 0; i < 514; ++i) {
      float f = 440.0f * std::exp2(static_cast<float>(i) * 10.0f * 0.001953125f - 5.0f);
      if (!(f < nyquist)) f = nyquist;
      svCutoff[i] = f * kTwoPi / static_cast<float>(kRate);
      const float x = static_cast<float>(i);
      svLimit[i] = (0.000025f * x * x + 0.009f * x + 7.8f) * 0.1f;
      const float e = (1.0f - static_cast<float>(i) * 0.001953125f) * -3.0f;
      vca[i] = 1.0f - (1.0f - std::exp(e)) * (1.0f / (1.0f - std::exp(-3.0f)));
      float mf = std::exp2(static_cast<float>(i) * 10.0f * 0.001953125f - 5.0f) * 440.0f;
      if (!(mf < nyquist)) mf = nyquist;
      const float F = 2.0f * mf / static_cast<float>(kRate);
      moogK[i] = 3.6f * F - 1.6f * F * F - 1.0f;
      moogScale[i] = std::exp((1.0f - (moogK[i] + 1.0f) * 0.5f) * 1.386249f);
    }
    vca[0] = 0.0f;
  }
  static float read(const float* t, float u) {
    const float x = u * 512.0f;
    const int32_t j = static_cast<int32_t>(x);
    return t[j] + (x - static_cast<float>(j)) * (t[j + 1] - t[j]);
  }
  ULookup_Integer pitch;
  float svCutoff[514], svLimit[514], vca[514], moogK[514], moogScale[514];
};

// One voice slot: its allocation state, what is due, and its modules' state.
struct Slot {
  enum Segment { kIdle, kAttack, kDecay, kSustain, kRelease };
  int state = 0;  // 0 free (suspended), 1 sounding, 2 ended
  int key = -1;
  bool held = false;
  bool unplayed = false;  // opened, never given a note: free, though its modules still run
  // Due at these sample times (-1: nothing due).
  int64_t pitchAt = -1, gateOnAt = -1, gateOffAt = -1, suspendAt = -1;
  uint32_t nextIncrement = 0;
  // Oscillator.
  uint32_t phase = 0, increment = 0;
  const float* table = nullptr;
  const Uwavetable* next = nullptr;
  uint32_t keepLo = 0, keepHi = 0;
  int32_t fade = 0;
  // Filters.
  float low = 0, band = 0;  // state-variable
  float prevIn = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0, prev1 = 0, prev2 = 0, prev3 = 0;  // ladder
  // Envelope.
  Segment segment = kIdle;
  bool gateHigh = false, released = true;
  float level = 0, ramp = 0, rampStep = 0, levelStep = 0, target = 0;
  int32_t left = 0;
  // The VCA's output streams (it is static while the envelope is idle).
  bool streaming = false;
  int32_t streamFrom = 0, streamTo = 0;  // within the present sub-block
};

class HandWritten {
 public:
  explicit HandWritten(bool moog) : moog_(moog) {
    const float r = kResonance / 10.0f;
    svQ_ = 2.0f - 2.0f * r;
    svF_ = Tables::read(tables().svCutoff, kCutoff / 10.0f);
    const float limit = tables().svLimit[static_cast<int32_t>(512.0f * r)];
    if (!(limit > svF_)) svF_ = limit;
    const float u = kCutoff / 10.0f;
    moogK_ = Tables::read(tables().moogK, u);
    moogP_ = (moogK_ + 1.0f) * 0.5f;
    moogR_ = Tables::read(tables().moogScale, u) * r;
    const float sr = static_cast<float>(kRate);
    attackStep_ = ug_envelope_base::rateToIncrement(kAttack / 10.0f, sr);
    decayStep_ = ug_envelope_base::rateToIncrement(kDecay / 10.0f, sr);
    releaseStep_ = ug_envelope_base::rateToIncrement(kRelease / 10.0f, sr);
    sustainGain_ = vcaStaticGain(kOverall / 10.0f * (kSustain / 10.0f));
    for (Slot& s : slots_) {
      // A slot's modules first run with its first note. The oscillator opens then: phase 0, the
      // pitch "Midi to CV" gives before any note (5 V), and the crossfade its opening starts
      // (from the richest saw table to itself; the table of its pitch follows).
      s.increment = osc_pitch_to_increment(tables().pitch.data.get(), 0.5f);
      s.table = osc_saw_tables_smooth.richest()->data.get();
      s.next = osc_saw_tables_smooth.richest();
      s.fade = kFade;
      s.keepLo = s.keepHi = 0xFFFFFFFFu;
      // Every voice opens running; one that no note takes by the end of the first sub-block
      // winds down and is suspended a sub-block later.
      s.state = 1;
      s.unplayed = true;
      s.suspendAt = 2 * kPiece;
    }
  }

  // Renders the next `count` samples (whole sub-blocks). At frame `retrigger` of them (-1: none)
  // every key is struck again, after its note-off when `noteOffs`.
  void render(float* out, int32_t count, int32_t retrigger, bool noteOffs) {
    const int64_t at = retrigger < 0 ? -1 : clock_ + retrigger;
    for (int32_t done = 0; done < count; done += kPiece) {
      const int64_t t = clock_ + done;
      piece(t, out + done, at >= t && at < t + kPiece ? at : -1, noteOffs);
    }
    clock_ += count;
  }

 private:
  static const Tables& tables() {
    static const Tables t;
    return t;
  }

  static float vcaStaticGain(float v) {
    float g = trunc_exp_gain(v);
    if (v < 0.001f) g = v * g * 1000.0f;
    return (g + 1e-18f) - 1e-18f;
  }

  float curveGain(float volume) const {
    const float* e = curve_;
    const float v = volume > 0.0f ? volume : 0.0f;
    const float t = 512.0f * v;
    const int32_t j = static_cast<int32_t>(t);
    return e[j] + (t - static_cast<float>(j)) * (e[j + 1] - e[j]);
  }

  // ---- Allocation ----

  // One sub-block: the waiting notes' replays and the suspensions due at its start, the host's
  // notes, every running voice, the voice combiner.
  void piece(int64_t t, float* out, int64_t retrigger, bool noteOffs) {
    // Each suspended voice asked for one replay of the waiting notes.
    if (replayAt_ == t) {
      for (; replays_ > 0; --replays_) replayWaitingNotes(t);
    }
    for (Slot& s : slots_) {
      if (s.suspendAt == t) {
        s.suspendAt = -1;
        s.state = 0;
        s.unplayed = false;
        if (anyWaiting()) {
          replayAt_ = t + kPiece;
          ++replays_;
        }
      }
    }
    if (retrigger >= 0) {
      for (int k = 0; k < kVoices; ++k) {
        if (noteOffs) keyUp(retrigger, kFirstKey + k);
        noteOn(retrigger, kFirstKey + k);
      }
    }
    pieceStart_ = t;
    int running[kSlots];
    int n = 0;
    for (int i = 0; i < kSlots; ++i) {
      Slot& s = slots_[i];
      if (s.state != 0) {
        runVoice(s, osc_[i], gain_[i], t);
        running[n++] = i;
      } else {
        s.streamFrom = s.streamTo = kPiece;
      }
    }
    // The ladder's longer recursion wants more voices side by side; a last few go four at once.
    int at = 0;
    for (; n - at > 4; at += moog_ ? 16 : 8) {
      const int m = std::min(moog_ ? 16 : 8, n - at);
      if (moog_) {
        ladders<4>(running + at, m);
      } else {
        stateVariables<2>(running + at, m);
      }
    }
    if (at < n) {
      if (moog_) {
        ladders<1>(running + at, n - at);
      } else {
        stateVariables<1>(running + at, n - at);
      }
    }
    mix(out);
  }

  bool anyWaiting() const {
    for (bool w : waiting_) {
      if (w) return true;
    }
    return false;
  }

  void replayWaitingNotes(int64_t t) {
    for (int key = 0; key < 128; ++key) {
      if (!waiting_[key]) continue;
      waiting_[key] = false;
      if (!noteOn(t, key)) return;
    }
  }

  void keyUp(int64_t t, int key) {
    waiting_[key] = false;
    for (int i = kSlots - 1; i >= 0; --i) {
      Slot& s = slots_[i];
      if (s.state == 1 && s.key == key && s.held) {
        s.held = false;
        gateOff(s, t);
        return;
      }
    }
  }

  static void gateOff(Slot& s, int64_t t) {
    s.gateOffAt = t + kGateDelay;
    if (s.gateOffAt == s.gateOnAt) ++s.gateOffAt;  // the gate falls a sample after it rose
  }

  bool noteOn(int64_t t, int key) {
    roundRobin_ = (roundRobin_ + 1) % kSlots;
    auto free = [](const Slot& s) { return s.state == 0 || s.unplayed; };
    int candidate = free(slots_[roundRobin_]) ? roundRobin_ : -1;
    for (int i = kSlots - 1; i >= 0; --i) {
      Slot& s = slots_[i];
      if (free(s)) {
        if (candidate < 0) candidate = i;
      } else if (s.state == 1 && s.key == key) {
        s.state = 2;  // hard steal: the old voice is ended
        s.held = false;
        gateOff(s, t);
      }
    }
    // (At most polyphony - 1 other voices sound here, so nothing else is stolen.)
    if (candidate < 0) {
      waiting_[key] = true;
      return false;
    }
    Slot& s = slots_[candidate];
    if (s.unplayed) {
      // The voice's wind-down no longer applies; its modules have run since they opened.
      s.unplayed = false;
      s.suspendAt = -1;
    } else if (s.state == 0) {
      // The envelope resumes idle at level 0.
      s.segment = Slot::kIdle;
      s.level = 0.0f;
      s.gateHigh = false;
    }
    s.state = 1;
    s.key = key;
    s.held = true;
    s.pitchAt = t;
    s.nextIncrement = osc_pitch_to_increment(tables().pitch.data.get(), key_to_pitch(key));
    s.gateOnAt = t + kGateDelay;
    return true;
  }

  // ---- One voice for one sub-block ----

  // The oscillator's and the envelope's part of a voice for the sub-block at t.
  void runVoice(Slot& s, float* osc, float* gain, int64_t t) {
    int32_t at = 0;
    if (s.pitchAt >= t && s.pitchAt < t + kPiece) {
      at = static_cast<int32_t>(s.pitchAt - t);
      if (at > 0) oscillator(s, osc, 0, at);
      s.pitchAt = -1;
      s.increment = s.nextIncrement;
      selectTable(s, s.increment);
    }
    oscillator(s, osc, at, kPiece);
    envelope(s, gain, t);
  }

  static void selectTable(Slot& s, uint32_t inc) {
    if (s.fade > 0) return;
    if (s.keepLo <= inc && inc <= s.keepHi) return;
    const WaveTableSet& set = osc_saw_tables_smooth;
    const Uwavetable* next = &osc_silent_table;
    if (inc <= set.poorest()->maxIncrement) {
      int32_t i = set.size() - 1;
      while (i > 0 && set.at(i)->selectMinIncrement > inc) --i;
      next = set.at(i);
    }
    s.next = next;
    s.fade = kFade;
    s.keepLo = next->keepMinIncrement;
    s.keepHi = next->maxIncrement;
  }

  // Samples [a, b) of the oscillator, one call of its routine.
  static void oscillator(Slot& s, float* out, int32_t a, int32_t b) {
    if (s.fade > 0) {
      const int32_t m = std::min(b - a, s.fade);
      float old[kFade];
      uint32_t ph = s.phase;
      for (int32_t i = 0; i < m; ++i, ph += s.increment) old[i] = wave_table_read(s.table, ph);
      const float* t = s.next->data.get();
      ph = s.phase;
      for (int32_t i = 0; i < m; ++i, ph += s.increment) out[a + i] = wave_table_read(t, ph);
      s.phase = ph;
      float x = static_cast<float>(s.fade) / 20.0f;
      for (int32_t i = 0; i < m; ++i) {
        x = x - 0.04761905f;
        out[a + i] = (1.0f - x) * out[a + i] + x * old[i];
      }
      s.fade -= m;
      a += m;
      if (s.fade > 0) return;
      s.table = t;
      plainOscillator(s, out, a, b);
      selectTable(s, s.increment);
      return;
    }
    plainOscillator(s, out, a, b);
  }

  // wave_table_read, four phases at a time and then one by one.
  static void plainOscillator(Slot& s, float* out, int32_t a, int32_t b) {
    const float* t = s.table;
    const uint32_t inc = s.increment;
    uint32_t ph = s.phase;
    int32_t i = a;
    for (; i + 4 <= b; i += 4, ph += 4 * inc) {
      const U4 p = U4{ph, ph + inc, ph + 2 * inc, ph + 3 * inc};
      const U4 j = p >> 23;
      const V4 r = __builtin_bit_cast(V4, (p & 0x7FFFFFu) | 0x3F800000u) - 1.0f;
      const V4 lo = V4{t[j[0]], t[j[1]], t[j[2]], t[j[3]]};
      const V4 hi = V4{t[j[0] + 1], t[j[1] + 1], t[j[2] + 1], t[j[3] + 1]};
      const V4 v = lo + (hi - lo) * r;
      std::memcpy(out + i, &v, sizeof v);
    }
    for (; i < b; ++i, ph += inc) out[i] = wave_table_read(t, ph);
    s.phase = ph;
  }

  // The VCA's gain for the sub-block at t, from the envelope, its gate changes on their samples.
  void envelope(Slot& s, float* gain, int64_t t) {
    s.streamFrom = s.streaming ? 0 : kPiece;
    s.streamTo = kPiece;
    int32_t i = 0;
    while (i < kPiece) {
      int32_t end = kPiece;
      int64_t due = -1;
      for (int64_t e : {s.gateOnAt, s.gateOffAt}) {
        if (e >= t + i && e < t + end) {
          end = static_cast<int32_t>(e - t);
          due = e;
        }
      }
      segments(s, gain, i, end);
      i = end;
      if (due < 0) break;
      if (due == s.gateOnAt) {
        s.gateOnAt = -1;
        gateChange(s, true, i);
      } else {
        s.gateOffAt = -1;
        gateChange(s, false, i);
      }
    }
  }

  void gateChange(Slot& s, bool high, int32_t at) {
    if (high == s.gateHigh) return;
    s.gateHigh = high;
    if (high) {
      if (!s.released) return;
      s.released = false;
      startRamp(s, Slot::kAttack, 1.0f, attackStep_);
      if (!s.streaming) {
        s.streaming = true;
        s.streamFrom = at;
      }
      return;
    }
    if (s.released) return;
    s.released = true;
    startRamp(s, Slot::kRelease, 0.0f, releaseStep_);
  }

  static void startRamp(Slot& s, Slot::Segment segment, float target, float step) {
    s.segment = segment;
    s.target = target;
    const float distance = target - s.level;
    s.levelStep = std::copysign(step, distance);
    const float steps = distance / s.levelStep;
    s.left = std::isfinite(steps) ? truncate_to_int(steps) : 0;
    if (s.left < 1) s.left = 1;
    s.rampStep = kOverall / 10.0f * s.levelStep;
    s.ramp = kOverall / 10.0f * s.level;
  }

  // The envelope's segments over [i, end): ramps read the VCA's curve, holds its static gain.
  void segments(Slot& s, float* gain, int32_t i, int32_t end) {
    while (i < end) {
      if (s.segment == Slot::kIdle || s.segment == Slot::kSustain) {
        const float g = s.segment == Slot::kSustain ? sustainGain_ : 0.0f;
        for (; i < end; ++i) gain[i] = g;
        return;
      }
      const int32_t n = std::min(end - i, s.left);
      float r = s.ramp;
      const float step = s.rampStep;
      for (int32_t k = 0; k < n; ++k) {
        r += step;
        gain[i + k] = curveGain(r);
      }
      s.ramp = r;
      s.left -= n;
      s.level += static_cast<float>(n) * s.levelStep;
      i += n;
      if (s.left > 0) return;
      // The ramp ends exactly on its target.
      s.level = s.target;
      gain[i - 1] = curveGain(s.target * (kOverall / 10.0f));
      if (s.segment == Slot::kAttack) {
        startRamp(s, Slot::kDecay, kSustain / 10.0f, decayStep_);
      } else if (s.segment == Slot::kDecay) {
        if (s.gateHigh) {
          s.segment = Slot::kSustain;
        } else {
          startRamp(s, Slot::kRelease, 0.0f, releaseStep_);
        }
      } else {
        // Released to 0: the output is static. The voice's monitor ends the voice at the end
        // of this sub-block and has it suspended from the start of the second one after.
        s.segment = Slot::kIdle;
        s.streaming = false;
        s.streamTo = i;
        const int64_t quiet = pieceStart_ + i;
        s.suspendAt = quiet - quiet % kPiece + 2 * kPiece;
      }
    }
  }

  // The filters of up to 4 * C voices side by side, four to a vector (the same operations in
  // every lane) and C vectors' recursions overlapping. Lanes past the voices filter the spare
  // slot's silence.
  template <int C>
  void stateVariables(const int* ids, int n) {
    constexpr int kLanes = 4 * C;
    const float* in[kLanes];
    const float* gain[kLanes];
    float* out[kLanes];
    float low[kLanes], band[kLanes];
    for (int j = 0; j < kLanes; ++j) {
      const int v = j < n ? ids[j] : kSlots;
      in[j] = osc_[v];
      gain[j] = gain_[v];
      out[j] = buffers_[v];
      low[j] = slots_[v].low;
      band[j] = slots_[v].band;
    }
    const V4 F = splat(svF_), q = splat(svQ_);
    V4 vLow[C], vBand[C];
    for (int h = 0; h < C; ++h) {
      vLow[h] = load4(low, 4 * h);
      vBand[h] = load4(band, 4 * h);
    }
    for (int32_t i = 0; i < kPiece; ++i) {
#pragma GCC unroll 4
      for (int h = 0; h < C; ++h) {
        vLow[h] = vLow[h] + F * vBand[h];
        const V4 high = gather4(in + 4 * h, i) - q * vBand[h] - vLow[h];
        vBand[h] = vBand[h] + F * high;
        scatter4(out + 4 * h, i, gather4(gain + 4 * h, i) * vLow[h]);
      }
    }
    for (int j = 0; j < n; ++j) {
      Slot& s = slots_[ids[j]];
      s.low = vLow[j / 4][j % 4];
      s.band = flush(vBand[j / 4][j % 4]);
    }
  }

  template <int C>
  void ladders(const int* ids, int n) {
    constexpr int kLanes = 4 * C;
    const float* in[kLanes];
    const float* gain[kLanes];
    float* out[kLanes];
    float st[8][kLanes];  // prevIn y1 y2 y3 y4 prev1 prev2 prev3
    for (int j = 0; j < kLanes; ++j) {
      const int v = j < n ? ids[j] : kSlots;
      const Slot& s = slots_[v];
      in[j] = osc_[v];
      gain[j] = gain_[v];
      out[j] = buffers_[v];
      const float values[8] = {s.prevIn, s.y1, s.y2, s.y3, s.y4, s.prev1, s.prev2, s.prev3};
      for (int x = 0; x < 8; ++x) st[x][j] = values[x];
    }
    const V4 p = splat(moogP_), k = splat(moogK_), r = splat(moogR_);
    const V4 sixth = splat(0.16666667f);
    V4 prevIn[C], y1[C], y2[C], y3[C], y4[C], prev1[C], prev2[C], prev3[C];
    for (int h = 0; h < C; ++h) {
      prevIn[h] = load4(st[0], 4 * h);
      y1[h] = load4(st[1], 4 * h);
      y2[h] = load4(st[2], 4 * h);
      y3[h] = load4(st[3], 4 * h);
      y4[h] = load4(st[4], 4 * h);
      prev1[h] = load4(st[5], 4 * h);
      prev2[h] = load4(st[6], 4 * h);
      prev3[h] = load4(st[7], 4 * h);
    }
    for (int32_t i = 0; i < kPiece; ++i) {
#pragma GCC unroll 4
      for (int h = 0; h < C; ++h) {
        const V4 x = gather4(in + 4 * h, i) - r * y4[h];
        y1[h] = (x + prevIn[h]) * p - k * y1[h];
        y2[h] = (y1[h] + prev1[h]) * p - k * y2[h];
        y3[h] = (y2[h] + prev2[h]) * p - k * y3[h];
        const V4 y = (y3[h] + prev3[h]) * p - k * y4[h];
        const V4 c = y - y * y * y * sixth;
        // 0 where the soft clip would flip the sign.
        const I4 bits = __builtin_bit_cast(I4, c);
        const I4 flips = (bits ^ __builtin_bit_cast(I4, y)) >> 31;
        y4[h] = __builtin_bit_cast(V4, bits & ~flips);
        prevIn[h] = x;
        prev1[h] = y1[h];
        prev2[h] = y2[h];
        prev3[h] = y3[h];
        scatter4(out + 4 * h, i, gather4(gain + 4 * h, i) * y4[h]);
      }
    }
    for (int j = 0; j < n; ++j) {
      Slot& s = slots_[ids[j]];
      const int h = j / 4, l = j % 4;
      s.prevIn = flush(prevIn[h][l]);
      s.y1 = flush(y1[h][l]);
      s.y2 = flush(y2[h][l]);
      s.y3 = flush(y3[h][l]);
      s.y4 = flush(y4[h][l]);
      s.prev1 = flush(prev1[h][l]);
      s.prev2 = flush(prev2[h][l]);
      s.prev3 = flush(prev3[h][l]);
    }
  }

  static V4 splat(float x) { return V4{x, x, x, x}; }
  static V4 load4(const float* p, int j) { return V4{p[j], p[j + 1], p[j + 2], p[j + 3]}; }
  static V4 gather4(const float* const* p, int32_t i) {
    return V4{p[0][i], p[1][i], p[2][i], p[3][i]};
  }
  static void scatter4(float* const* p, int32_t i, V4 v) {
    p[0][i] = v[0];
    p[1][i] = v[1];
    p[2][i] = v[2];
    p[3][i] = v[3];
  }

  // Denormals out of a filter's state, once a sub-block as the modules do.
  static float flush(float v) { return (v + 1e-18f) - 1e-18f; }

  // ---- The voice combiner ----

  void mix(float* out) {
    // The sub-block in stretches over which the same voices stream.
    int32_t cuts[2 * kSlots + 2];
    int32_t n = 0;
    cuts[n++] = 0;
    cuts[n++] = kPiece;
    for (const Slot& s : slots_) {
      if (s.streamFrom > 0 && s.streamFrom < kPiece) cuts[n++] = s.streamFrom;
      if (s.streamTo > 0 && s.streamTo < kPiece) cuts[n++] = s.streamTo;
    }
    std::sort(cuts, cuts + n);
    for (int32_t c = 0; c + 1 < n; ++c) {
      const int32_t a = cuts[c], b = cuts[c + 1];
      if (a == b) continue;
      int order[kSlots];
      int m = 0;
      for (int i = 0; i < kSlots; ++i) {
        const Slot& s = slots_[i];
        if (s.streamFrom <= a && b <= s.streamTo) order[m++] = i;
      }
      if (m == 0) {
        std::fill(out + a, out + b, 0.0f);
        continue;
      }
      const float* first = buffers_[order[m - 1]];
      int32_t i = a;
      for (; i + 4 <= b; i += 4) {
        V4 sum = loadu4(first + i);
        for (int k = 0; k + 1 < m; ++k) sum += loadu4(buffers_[order[k]] + i);
        sum *= kMix;
        std::memcpy(out + i, &sum, sizeof sum);
      }
      for (; i < b; ++i) {
        float sum = first[i];
        for (int k = 0; k + 1 < m; ++k) sum += buffers_[order[k]][i];
        out[i] = sum * kMix;
      }
    }
  }

  static V4 loadu4(const float* p) {
    V4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  bool moog_;
  const float* curve_ = tables().vca;
  float svF_ = 0, svQ_ = 0;
  float moogK_ = 0, moogP_ = 0, moogR_ = 0;
  float attackStep_ = 0, decayStep_ = 0, releaseStep_ = 0, sustainGain_ = 0;
  Slot slots_[kSlots + 1];  // and a spare for unused filter lanes
  float osc_[kSlots + 1][kPiece] = {};
  float gain_[kSlots + 1][kPiece] = {};
  float buffers_[kSlots + 1][kPiece] = {};
  bool waiting_[128] = {};
  int roundRobin_ = 0;
  int64_t replayAt_ = -1;
  int replays_ = 0;
  int64_t pieceStart_ = 0;
  int64_t clock_ = 0;
};

void BM_WorkloadHandWritten(benchmark::State& state) {
  if (TwAudioMaster::choose_sub_block_size(kBlock) != kPiece) {
    state.SkipWithError("the engine's sub-block is no longer the loop's");
    return;
  }
  HandWritten synth(state.range(0) != 0);
  std::vector<float> out(kBlock);
  time_workload(state, [&](int64_t done) {
    const int64_t at = retrigger_in_block(done);
    synth.render(out.data(), kBlock, at < 0 ? -1 : static_cast<int32_t>(at - done), at > 0);
    return out.data();
  });
}
BENCHMARK(BM_WorkloadHandWritten)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("moog")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
