// The SoundFont loader and preset selection: loading a General MIDI SoundFont (about 6 MB, 136
// presets, 520 samples) from memory; selecting a preset (building its zones) on one channel and
// on all 16. Skipped when the file is missing (Debian package timgm6mb-soundfont).
// The SoundFont modules on a test-made bank (44.1 kHz, host blocks of 512, sub-blocks of 128;
// time per iteration = cost of one second of audio): the oscillator mono and stereo, with a
// static and a streaming pitch, and asleep; the player with 16 voices sounding (also per voice)
// and asleep.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/tone_rig.h"
#include "engine/modules/ug_voice_combiner.h"
#include "modules/midi_files/soundfont_bank.h"
#include "modules/midi_files/ug_osc_sf.h"
#include "modules/midi_files/ug_sample_player2.h"
#include "platform/byte_file.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/sf2_writer.h"

namespace {

const std::vector<uint8_t>& general_midi() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
  }();
  return bytes;
}

SoundfontBankPtr load() {
  MemoryFile file(general_midi().data(), general_midi().size());
  SoundfontBankPtr bank(new SoundfontBank);
  load_soundfont(*bank, file);
  return bank;
}

void BM_SoundfontLoad(benchmark::State& state) {
  if (general_midi().empty()) return state.SkipWithError("TimGM6mb.sf2 is missing");
  for (auto _ : state) {
    SoundfontBankPtr bank = load();
    benchmark::DoNotOptimize(bank->presetCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * general_midi().size()));
}
BENCHMARK(BM_SoundfontLoad)->Unit(benchmark::kMillisecond);

// Each iteration selects the next melodic program on the given number of channels.
void BM_SoundfontSelectPreset(benchmark::State& state) {
  if (general_midi().empty()) return state.SkipWithError("TimGM6mb.sf2 is missing");
  SoundfontBankPtr bank = load();
  const int32_t channels = static_cast<int32_t>(state.range(0));
  int32_t program = 0;
  for (auto _ : state) {
    for (int32_t ch = 0; ch < channels; ++ch) bank->selectPreset(ch, program, 0);
    program = (program + 1) % 128;
    benchmark::DoNotOptimize(bank->zones().size());
  }
}
BENCHMARK(BM_SoundfontSelectPreset)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// ---- the modules ----

constexpr int kRate = 44100;

// Program 0: a mono noise sample of two seconds whose loop covers all but its first 100 words;
// program 1: the same as a stereo pair. Root key 69 at 44.1 kHz.
SoundfontBank* looping_bank() {
  tw_test::Sf2File f;
  auto add = [&f](const std::string& name, uint16_t type, uint32_t seed) {
    tw_test::Sf2Sample s;
    s.name = name;
    s.start = static_cast<uint32_t>(f.data.size());
    for (int i = 0; i < 2 * kRate; ++i)
      f.data.push_back(static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16));
    s.end = s.start + 2 * kRate;
    s.loopStart = s.start + 100;
    s.loopEnd = s.end;
    s.rootKey = 69;
    s.type = type;
    f.data.insert(f.data.end(), 46, 0);
    f.samples.push_back(s);
    return static_cast<uint16_t>(f.samples.size() - 1);
  };
  const uint16_t mono = add("Mono", 1, 1);
  const uint16_t right = add("Right", 2, 2);
  const uint16_t left = add("Left", 4, 3);
  f.samples[right].link = left;
  f.samples[left].link = right;
  f.instruments = {{"Mono", {{{tw_test::sf2_gen(54, 1), {53, mono}}}}},
                   {"Pair", {{{tw_test::sf2_gen(54, 1), {53, right}}}}}};
  f.presets = {{"Mono", 0, 0, {{{{41, 0}}}}}, {"Pair", 1, 0, {{{{41, 1}}}}}};
  const std::vector<uint8_t> bytes = f.bytes();
  MemoryFile file(bytes.data(), bytes.size());
  auto* bank = new SoundfontBank;
  load_soundfont(*bank, file);
  return bank;
}

void BM_SoundfontOscillator(benchmark::State& state, bool stereo, bool pitchStreams) {
  using O = ug_osc_sf::Pin;
  tw_test::ModuleTestBench bench(kRate, 128);
  auto* m = bench.add(new ug_osc_sf);
  m->soundfontMailbox().post(looping_bank());
  bench.setEnum(0, m, O::PN_PATCH, stereo ? 1 : 0);
  bench.setStatic(0, m, O::PN_GATE, 1.0f);
  if (pitchStreams) {
    auto* s = bench.add(new tone_bench::LoopSource(tone_bench::cycle(
        kRate, [](int i) { return 0.5f + 0.05f * std::sin(6.2831855f * 3.0f * i / kRate); })));
    bench.connect(s, 0, m, O::PN_PITCH);
  }
  bench.start();
  bench.run(kRate, 512);
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["playing"] = m->playingZone() ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK_CAPTURE(BM_SoundfontOscillator, Mono, false, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SoundfontOscillator, Stereo, true, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SoundfontOscillator, MonoPitchStreaming, false, true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SoundfontOscillator, StereoPitchStreaming, true, true)
    ->Unit(benchmark::kMicrosecond);

// No gate: silence, announced once, then asleep.
void BM_SoundfontOscillatorAsleep(benchmark::State& state) {
  tw_test::ModuleTestBench bench(kRate, 128);
  auto* m = bench.add(new ug_osc_sf);
  m->soundfontMailbox().post(looping_bank());
  bench.start();
  bench.run(kRate, 512);
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["asleep"] = bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_SoundfontOscillatorAsleep)->Unit(benchmark::kMicrosecond);

// 16 notes held on the looping sample (argument 1: the pair); items are voice-seconds.
void BM_SoundfontPlayer16Voices(benchmark::State& state) {
  using S = ug_sample_player2::Pin;
  tw_test::ModuleTestBench bench(kRate, 128);
  auto* m = bench.add(new ug_sample_player2);
  m->soundfontMailbox().post(looping_bank());
  bench.setEnum(0, m, S::PN_PATCH, static_cast<int16_t>(state.range(0)));
  bench.root().SetPolyphony(16);
  bench.root().SetPolyphonyReserve(0);
  // Through Voice Combiners, so that the voices are watched (and free once settled).
  bench.connect(m, S::PN_LEFT, bench.add(new ug_voice_combiner), 1);
  bench.connect(m, S::PN_RIGHT, bench.add(new ug_voice_combiner), 1);
  for (int k = 0; k < 16; ++k) bench.noteOn(256, m, 50 + k, 100);
  bench.start();
  bench.run(kRate, 512);
  int sounding = 0;
  for (int v = 0; v < bench.voiceCount(); ++v) {
    auto* copy = static_cast<ug_sample_player2*>(tw_test::ModuleTestBench::voiceModule(m, v));
    if (copy && copy->playingZone()) ++sounding;
  }
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["sounding"] = sounding;
  state.SetItemsProcessed(state.iterations() * kRate * 16);
  state.counters["voice_seconds_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 16, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SoundfontPlayer16Voices)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every voice idle: asleep.
void BM_SoundfontPlayerAsleep(benchmark::State& state) {
  tw_test::ModuleTestBench bench(kRate, 128);
  auto* m = bench.add(new ug_sample_player2);
  m->soundfontMailbox().post(looping_bank());
  bench.root().SetPolyphony(16);
  bench.start();
  bench.run(kRate, 512);
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["asleep"] = bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_SoundfontPlayerAsleep)->Unit(benchmark::kMicrosecond);

}  // namespace
