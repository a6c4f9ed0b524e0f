// The SoundFont loader and preset selection: loading a General MIDI SoundFont (about 6 MB, 136
// presets, 520 samples) from memory; selecting a preset (building its zones) on one channel and
// on all 16. Skipped when the file is missing (Debian package timgm6mb-soundfont).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "modules/midi_files/soundfont_bank.h"
#include "platform/cfile.h"

namespace {

const std::vector<uint8_t>& general_midi() {
  static const std::vector<uint8_t> bytes = [] {
    std::ifstream in("/usr/share/sounds/sf2/TimGM6mb.sf2", std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(in), {}};
  }();
  return bytes;
}

SoundfontBankPtr load() {
  CMemFile file(general_midi().data(), general_midi().size());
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

}  // namespace
