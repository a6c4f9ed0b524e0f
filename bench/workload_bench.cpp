// The reference workload, through the built plug-in loaded the way a host loads it (dlopen, the
// exported entry, effOpen): 60 s at 44.1 kHz in host blocks of 512 frames, 16 voices of saw
// "Oscillator" -> "SV Filter" low pass (or "Moog Filter") -> "VCA" shaped by "ADSR", every voice
// retriggered every 250 ms. The project is written with the project writer and stamped into a
// copy of the bare plug-in library. Each filter also runs with the engine's voice lanes off
// (TONWEAVER_LANES=off while the engine is built), and as one hand-written loop of the same DSP
// (the modules' own tables and formulas, voice by voice, sample by sample) for comparison.
//
// Counters: rtf = seconds of audio per second of processing (real-time factor);
// us_per_voice_s = processing microseconds per voice per second of audio; rms = the output's
// level (the plug-in and the hand-written loop compute the same signal, so it should match).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/host_midi_block.h"
#include "engine/midi_helpers.h"
#include "modules/tone/ug_envelope_base.h"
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

CString volts(float v) { return text::wformat("%g", static_cast<double>(v)); }

std::vector<uint8_t> workload_project(CStringView filterType) {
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
  synth.input(notes, u"MIDI In");
  synth.set(notes, u"Polyphony", text::wformat("%d", kVoices));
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
  synth.output(mix, u"Out");
  synth.output(mix, u"Out");
  return b.bytes();
}

// A copy of the bare plug-in with a project stamped in; removed again at the end.
class StampedPlugin {
 public:
  explicit StampedPlugin(std::vector<uint8_t> project) {
    static int counter = 0;
    path_ = (std::filesystem::temp_directory_path() / ("tw_workload_" + std::to_string(::getpid()) +
                                                       "_" + std::to_string(counter++) + ".so"))
                .string();
    resources::scramble_project(project);
    ok_ = resources::stamp_resource(TW_BARE_PLUGIN, path_, resources::kProjectType,
                                    resources::kProjectId, project, &error_);
  }
  ~StampedPlugin() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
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
  ~Host() override { unload(); }

 protected:
  intptr_t answerHost(int32_t opcode, int32_t, intptr_t, void*, float) override {
    switch (opcode) {
      case vst::audioMasterVersion: return vst::kVstVersion;
      case vst::audioMasterGetSampleRate: return kRate;
      case vst::audioMasterGetBlockSize: return kBlock;
      default: return 0;
    }
  }
};

// Host MIDI for one block: a note-on and a note-off per voice at most.
using Events = HostMidiBlock<2 * kVoices>;

// The frame of the 250 ms boundary inside [done, done + kBlock), or -1.
int64_t retrigger_in_block(int64_t done) {
  const int64_t next = (done + kPeriod - 1) / kPeriod * kPeriod;
  return next < done + kBlock ? next : -1;
}

// Adds a block's squares (for the level of the output).
double squares(const float* x, int32_t n) {
  double s = 0;
  for (int32_t i = 0; i < n; ++i) s += static_cast<double>(x[i]) * x[i];
  return s;
}

void report(benchmark::State& state, double processing, double sumSquares) {
  const double audio = kSeconds * static_cast<double>(state.iterations());
  state.counters["rms"] = std::sqrt(sumSquares / (audio * kRate));
  state.counters["rtf"] = audio / processing;
  state.counters["us_per_voice_s"] = processing * 1e6 / (audio * kVoices);
}

// Args: filter (0 "SV Filter", 1 "Moog Filter"), lanes (1 on, 0 off).
void BM_Workload(benchmark::State& state) {
  const bool moog = state.range(0) != 0;
  const bool lanes = state.range(1) != 0;
  StampedPlugin library(workload_project(moog ? u"Moog Filter" : u"SV Filter"));
  if (!library.ok()) {
    state.SkipWithError(("cannot stamp the project: " + library.error()).c_str());
    return;
  }
  Host plugin;
  std::string error;
  if (!plugin.load(library.path(), error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin.open();
  vst::AEffect* e = plugin.effect();
  plugin.dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  plugin.dispatch(vst::effSetBlockSize, 0, kBlock);
  // The engine reads the switch when it is built (on resume).
  if (!lanes) ::setenv("TONWEAVER_LANES", "off", 1);
  plugin.dispatch(vst::effMainsChanged, 0, 1);
  if (!lanes) ::unsetenv("TONWEAVER_LANES");
  plugin.dispatch(vst::effStartProcess);

  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  Events events;
  const int64_t total = static_cast<int64_t>(kSeconds * kRate);
  double processing = 0;
  double sum = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < total; done += kBlock) {
      events.clear();
      const int64_t at = retrigger_in_block(done);
      if (at >= 0) {
        const auto delta = static_cast<int32_t>(at - done);
        for (int k = 0; k < kVoices; ++k) {
          const auto key = static_cast<uint8_t>(kFirstKey + k);
          if (at > 0) events.add(delta, 0x80, key, 0);
          events.add(delta, 0x90, key, 100);
        }
      }
      if (events.count()) e->dispatcher(e, vst::effProcessEvents, 0, 0, events.finish(), 0.0f);
      e->processReplacing(e, nullptr, outputs, kBlock);
      sum += squares(left.data(), kBlock);
      benchmark::ClobberMemory();
    }
    processing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, processing, sum);
  plugin.dispatch(vst::effStopProcess);
  plugin.dispatch(vst::effMainsChanged, 0, 0);
}
BENCHMARK(BM_Workload)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->ArgNames({"moog", "lanes"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- The same DSP as one hand-written loop ----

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

// One voice: saw table oscillator, filter state, the ADSR's ramp.
struct Voice {
  uint32_t phase = 0, increment = 0;
  const float* table = nullptr;
  float low = 0, band = 0;  // state-variable filter
  float prevIn = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0, prev1 = 0, prev2 = 0, prev3 = 0;  // ladder
  int segment = 3;  // 0 attack, 1 decay, 2 sustain, 3 idle
  float level = 0;  // envelope level (1 = 10 V)
  float ramp = 0, rampStep = 0, levelStep = 0, target = 0;
  int32_t left = 0;  // samples of the running ramp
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
  }

  // A new note on every voice, from the envelope's present level.
  void retrigger() {
    for (int v = 0; v < kVoices; ++v) {
      Voice& voice = voices_[v];
      voice.increment =
          osc_pitch_to_increment(tables().pitch.data.get(), key_to_pitch(kFirstKey + v));
      const WaveTableSet& set = osc_saw_tables_smooth;  // "Smooth Peaks" is on by default
      int32_t i = set.size() - 1;
      while (i > 0 && set.at(i)->selectMinIncrement > voice.increment) --i;
      voice.table = set.at(i)->data.get();
      startSegment(voice, 0);
    }
  }

  void render(float* out, int32_t count) {
    std::fill(out, out + count, 0.0f);
    for (Voice& v : voices_) {
      if (v.segment == 3) continue;
      float env[kBlock];
      envelope(v, env, count);
      if (moog_) {
        voiceLadder(v, env, out, count);
      } else {
        voiceStateVariable(v, env, out, count);
      }
    }
  }

 private:
  static const Tables& tables() {
    static const Tables t;
    return t;
  }

  void startSegment(Voice& v, int segment) {
    v.segment = segment;
    if (segment >= 2) return;
    const float rate = (segment == 0 ? kAttack : kDecay) / 10.0f;
    v.target = segment == 0 ? 1.0f : kSustain / 10.0f;
    const float distance = v.target - v.level;
    const float step =
        std::copysign(ug_envelope_base::rateToIncrement(rate, static_cast<float>(kRate)), distance);
    const float steps = distance / step;
    v.left = std::isfinite(steps) ? static_cast<int32_t>(steps) : 0;
    if (v.left < 1) v.left = 1;
    v.levelStep = step;
    v.rampStep = kOverall / 10.0f * step;
    v.ramp = kOverall / 10.0f * v.level;
  }

  // The ADSR's output (overall level times the envelope) for a block.
  void envelope(Voice& v, float* env, int32_t count) {
    int32_t i = 0;
    while (i < count) {
      if (v.segment >= 2) {
        const float held = kOverall / 10.0f * v.level;
        for (; i < count; ++i) env[i] = held;
        return;
      }
      const int32_t n = std::min(count - i, v.left);
      float r = v.ramp;
      for (int32_t k = 0; k < n; ++k) env[i + k] = (r += v.rampStep);
      v.ramp = r;
      v.left -= n;
      v.level += static_cast<float>(n) * v.levelStep;
      i += n;
      if (v.left == 0) {
        v.level = v.target;
        env[i - 1] = v.target * kOverall / 10.0f;
        startSegment(v, v.segment + 1);
      }
    }
  }

  static float vcaGain(const float* curve, float volume) {
    const float x = volume > 0.0f ? volume : 0.0f;
    const float t = 512.0f * x;
    const int32_t j = static_cast<int32_t>(t);
    return curve[j] + (t - static_cast<float>(j)) * (curve[j + 1] - curve[j]);
  }

  void voiceStateVariable(Voice& v, const float* env, float* out, int32_t count) const {
    const float* t = v.table;
    const float* curve = tables().vca;
    const float F = svF_, q = svQ_;
    uint32_t ph = v.phase;
    float low = v.low, band = v.band;
    for (int32_t i = 0; i < count; ++i) {
      const float s = wave_table_read(t, ph);
      ph += v.increment;
      low = low + F * band;
      const float high = s - q * band - low;
      band = band + F * high;
      out[i] += vcaGain(curve, env[i]) * low;
    }
    v.phase = ph;
    // Denormals: flushed once a block, outside the recursion.
    v.low = (low + 1e-18f) - 1e-18f;
    v.band = (band + 1e-18f) - 1e-18f;
  }

  void voiceLadder(Voice& v, const float* env, float* out, int32_t count) const {
    const float* t = v.table;
    const float* curve = tables().vca;
    const float p = moogP_, k = moogK_, r = moogR_;
    uint32_t ph = v.phase;
    float prevIn = v.prevIn, y1 = v.y1, y2 = v.y2, y3 = v.y3, y4 = v.y4;
    float prev1 = v.prev1, prev2 = v.prev2, prev3 = v.prev3;
    for (int32_t i = 0; i < count; ++i) {
      const float s = wave_table_read(t, ph);
      ph += v.increment;
      const float x = s - r * y4;
      y1 = (x + prevIn) * p - k * y1;
      y2 = (y1 + prev1) * p - k * y2;
      y3 = (y2 + prev2) * p - k * y3;
      y4 = (y3 + prev3) * p - k * y4;
      float c = y4 - y4 * y4 * y4 * 0.16666667f;
      if (std::signbit(c) != std::signbit(y4)) c = 0.0f;
      y4 = c;
      prevIn = x;
      prev1 = y1;
      prev2 = y2;
      prev3 = y3;
      out[i] += vcaGain(curve, env[i]) * y4;
    }
    v.phase = ph;
    auto flush = [](float x) { return (x + 1e-18f) - 1e-18f; };
    v.prevIn = flush(prevIn);
    v.y1 = flush(y1);
    v.y2 = flush(y2);
    v.y3 = flush(y3);
    v.y4 = flush(y4);
    v.prev1 = prev1;
    v.prev2 = prev2;
    v.prev3 = prev3;
  }

  bool moog_;
  float svF_ = 0, svQ_ = 0;
  float moogK_ = 0, moogP_ = 0, moogR_ = 0;
  Voice voices_[kVoices];
};

void BM_WorkloadHandWritten(benchmark::State& state) {
  HandWritten synth(state.range(0) != 0);
  std::vector<float> out(kBlock);
  const int64_t total = static_cast<int64_t>(kSeconds * kRate);
  double processing = 0;
  double sum = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < total; done += kBlock) {
      const int64_t at = retrigger_in_block(done);
      if (at < 0) {
        synth.render(out.data(), kBlock);
      } else {
        const auto split = static_cast<int32_t>(at - done);
        if (split > 0) synth.render(out.data(), split);
        synth.retrigger();
        synth.render(out.data() + split, kBlock - split);
      }
      sum += squares(out.data(), kBlock);
      benchmark::ClobberMemory();
    }
    processing += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  report(state, processing, sum);
}
BENCHMARK(BM_WorkloadHandWritten)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("moog")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
