// MIDI file modules. The player: cost of one second of audio (44.1 kHz, host blocks of 512,
// sub-blocks of 128) playing a dense looping file (16 tracks, an event in every track at every
// tick, 300 bpm: 7680 events a second) into a MIDI sink, and a sparse one (one note a bar), the
// idle cost between steps. The recorder: cost per event of the writer (each 100000 events a new
// take).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "modules/midi_files/midi_file_writer.h"
#include "modules/midi_files/ug_midi_player.h"
#include "tests/support/midi_files.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::SmfTrack;
using P = ug_midi_player::Pin;

constexpr int kRate = 44100;

tw_test::Bytes dense_file() {
  std::vector<SmfTrack> tracks(16);
  for (uint8_t c = 0; c < 16; ++c) {
    for (int tick = 0; tick < 960; ++tick)
      tracks[c].add(tick == 0 ? 0 : 1,
                    {static_cast<uint8_t>((tick & 1 ? 0x80 : 0x90) | c), 60, 100});
    tracks[c].end(1);
  }
  SmfTrack tempo;
  tempo.tempo(0, 200000).end();
  tracks.insert(tracks.begin(), tempo);
  return tw_test::smf_file(96, tracks);
}

tw_test::Bytes sparse_file() {
  SmfTrack t;
  for (int bar = 0; bar < 8; ++bar) t.add(bar == 0 ? 0 : 384, {0x90, 60, 100});
  t.end(384);
  return tw_test::smf_file(96, {t});
}

void BM_MidiPlayer(benchmark::State& state, bool dense) {
  ModuleTestBench bench(kRate, 128);
  tw_test::write_bytes(bench.host().dataFile("song.mid"), dense ? dense_file() : sparse_file());
  auto* m = bench.add(new ug_midi_player);
  auto* sink = bench.addById(u"MIDI Out");
  bench.setText(0, m, P::PN_FILE_NAME, u"song.mid");
  bench.setBool(0, m, P::PN_LOOP, true);
  bench.connect(m, P::PN_MIDI_OUT, sink, 0);
  bench.start();
  bench.run(kRate, 512);
  for (auto _ : state) bench.run(kRate, 512);
  state.SetItemsProcessed(state.iterations() * kRate);
  if (dense)
    state.counters["events"] =
        benchmark::Counter(7680.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_MidiPlayer, Dense, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MidiPlayer, Sparse, false)->Unit(benchmark::kMicrosecond);

// What the file worker does per recorded event: the event as the recorder encodes it, appended to
// the take in batches as the worker takes them from the ring.
void BM_MidiFileWriterEvent(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "tw_midi_writer_bench";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "take.mid").string();
  MidiFileWriter writer;
  writer.open(path);
  const uint8_t data[2] = {60, 100};
  std::vector<uint8_t> batch;
  uint32_t n = 0, inBatch = 0;
  for (auto _ : state) {
    uint8_t event[MidiFileWriter::kMaxEventBytes];
    const int32_t length = MidiFileWriter::encode_event(n & 3, 0x90, data, 2, event);
    batch.insert(batch.end(), event, event + length);
    if (++inBatch == 4096) {
      writer.append(batch.data(), batch.size(), inBatch);
      batch.clear();
      inBatch = 0;
    }
    if (++n == 100000) {
      n = 0;
      writer.close();
      writer.open(path);
    }
  }
  writer.close();
  std::filesystem::remove_all(folder);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MidiFileWriterEvent);

}  // namespace
