// MIDI module benchmarks: the cost of one MIDI event through each module (the event delivered,
// the module's answer made, one sub-block run), one second of each asleep, "Controllers" always
// ramping, the drum trigger with all 15 drums connected, and the sequencer's clock chain.
//
// Rates: 44.1 kHz, host blocks of 512, sub-blocks of 128.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/audio_to_gui_queue.h"
#include "modules/midi_files/ug_cv_midi.h"
#include "modules/midi_files/ug_drum_trigger.h"
#include "modules/midi_files/ug_midi_controllers.h"
#include "modules/midi_files/ug_midi_keyboard.h"
#include "modules/midi_files/ug_midi_monitor.h"
#include "modules/midi_files/ug_step_sequencer.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kRate = 44100;
constexpr int32_t kHostBlock = 512;
constexpr int32_t kSubBlock = 128;

// Keeps an output connected and drops what arrives (MIDI or audio).
class MidiBenchSink : public ug_base {
 public:
  ug_base* create() override { return new MidiBenchSink; }
  enum Pin : int32_t { PN_MIDI, PN_AUDIO, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  MidiBenchSink() { setProcess<&ug_base::processSleep>(); }

 private:
  midi_input midi_ = 0;
  float* audio_ = nullptr;
};
constexpr PinTable<MidiBenchSink::PN_COUNT> MidiBenchSink::pinTable() {
  return pin_table<MidiBenchSink::PN_COUNT>({
      pin<&MidiBenchSink::midi_>(PN_MIDI, u"MIDI", DR_IN),
      pin<&MidiBenchSink::audio_>(PN_AUDIO, u"Audio", DR_IN),
  });
}
PinList MidiBenchSink::pinList() const { return pin_list<&MidiBenchSink::pinTable>(); }

// A module on a bench with a sink on its MIDI output (so what it sends goes somewhere).
struct MidiRig {
  MidiRig() { bench.host().guiQueue = &gui.queue(); }
  ug_base* add(ug_base* m, int32_t midiOut = -1) {
    bench.addModule(m);
    if (midiOut >= 0) bench.connect(m, midiOut, sink, MidiBenchSink::PN_MIDI);
    return m;
  }
  void sinkAudio(ug_base* m, int32_t out) {
    bench.connect(m, out, bench.add(new MidiBenchSink), MidiBenchSink::PN_AUDIO);
  }
  uint32_t now() { return bench.master().clock; }
  // The GUI side reads what the audio side printed, as the idle time would.
  void drain() {
    struct Drop : interThreadQueUser {
      void onQueMessage(int32_t, int32_t, my_input_stream&) override {}
    } drop;
    gui.poll(drop);
  }

  AudioToGuiQueue gui;
  ModuleTestBench bench{kRate, kSubBlock};
  MidiBenchSink* sink = bench.add(new MidiBenchSink);
};

// One message into `plug` per iteration, then one sub-block.
void perEvent(benchmark::State& state, ug_base* (*make)(MidiRig&), int32_t plug, Bytes message) {
  MidiRig rig;
  ug_base* m = make(rig);
  rig.bench.sendMidi(0, m, plug, message);  // inputs are driven from the start
  rig.bench.run(kRate, kHostBlock);
  for (auto _ : state) {
    rig.bench.sendMidi(rig.now(), m, plug, message);
    rig.bench.run(kSubBlock, kSubBlock);
    state.PauseTiming();
    rig.drain();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}

// One second of audio with nothing arriving.
void asleep(benchmark::State& state, ug_base* (*make)(MidiRig&)) {
  MidiRig rig;
  ug_base* m = make(rig);
  rig.bench.run(kRate, kHostBlock);
  for (auto _ : state) rig.bench.run(kRate, kHostBlock);
  state.counters["asleep"] = rig.bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}

ug_base* makeControllers(MidiRig& r) {
  auto* m = r.add(new ug_midi_controllers);
  for (int32_t o = ug_midi_controllers::PN_AFTERTOUCH; o <= ug_midi_controllers::PN_CONTROLLER4;
       ++o) {
    r.sinkAudio(m, o);
  }
  return m;
}
ug_base* makeMonitor(MidiRig& r) { return r.add(new ug_midi_monitor); }
ug_base* makeKeyboard(MidiRig& r) {
  return r.add(new ug_midi_keyboard, ug_midi_keyboard::PN_MIDI_OUT);
}
ug_base* makeCvMidi(MidiRig& r) { return r.add(new ug_cv_midi, ug_cv_midi::PN_MIDI_OUT); }

void BM_Controllers_PerEvent(benchmark::State& s) {
  perEvent(s, makeControllers, ug_midi_controllers::PN_MIDI_IN, {0xB0, 1, 100});
}
void BM_Controllers_Asleep(benchmark::State& s) { asleep(s, makeControllers); }
void BM_MidiMonitor_PerEvent(benchmark::State& s) {
  perEvent(s, makeMonitor, ug_midi_monitor::PN_MIDI_IN, {0xB0, 1, 100});
}
void BM_MidiMonitor_Asleep(benchmark::State& s) { asleep(s, makeMonitor); }
void BM_KeyBoard_Asleep(benchmark::State& s) { asleep(s, makeKeyboard); }
void BM_TriggerToMidi_Asleep(benchmark::State& s) { asleep(s, makeCvMidi); }
BENCHMARK(BM_Controllers_PerEvent);
BENCHMARK(BM_Controllers_Asleep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MidiMonitor_PerEvent);
BENCHMARK(BM_MidiMonitor_Asleep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeyBoard_Asleep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TriggerToMidi_Asleep)->Unit(benchmark::kMicrosecond);

// A key from the panel per iteration (down, then up the next time).
void BM_KeyBoard_PerEvent(benchmark::State& state) {
  MidiRig rig;
  ug_base* m = makeKeyboard(rig);
  rig.bench.run(kRate, kHostBlock);
  int32_t code = UN_KEY_DOWN;
  for (auto _ : state) {
    m->addEvent(rig.bench.master().eventPool().allocate(rig.now(), UET_UI_NOTIFY, code, 60), true);
    code = code == UN_KEY_DOWN ? UN_KEY_UP : UN_KEY_DOWN;
    rig.bench.run(kSubBlock, kSubBlock);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyBoard_PerEvent);

// A gate edge per iteration (static gate steps, each sending a note-on or a note-off).
void BM_TriggerToMidi_PerEvent(benchmark::State& state) {
  MidiRig rig;
  ug_base* m = makeCvMidi(rig);
  rig.bench.setStatic(0, m, ug_cv_midi::PN_GATE, 0.0f);
  rig.bench.run(kRate, kHostBlock);
  float gate = 0.5f;
  for (auto _ : state) {
    rig.bench.setStatic(rig.now(), m, ug_cv_midi::PN_GATE, gate);
    gate = 0.5f - gate;
    rig.bench.run(kSubBlock, kSubBlock);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TriggerToMidi_PerEvent);

// A new bend every 512 samples: every output ramps all the time. Per second of audio.
void BM_Controllers_Ramping(benchmark::State& state) {
  MidiRig rig;
  ug_base* m = makeControllers(rig);
  rig.bench.sendMidi(0, m, ug_midi_controllers::PN_MIDI_IN, {0xE0, 0, 64});
  rig.bench.run(kRate, kHostBlock);
  int32_t value = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRate / kHostBlock; ++i) {
      value = (value + 1000) & 0x3FFF;
      rig.bench.sendMidi(
          rig.now(), m, ug_midi_controllers::PN_MIDI_IN,
          {0xE0, static_cast<uint8_t>(value & 0x7F), static_cast<uint8_t>(value >> 7)});
      rig.bench.run(kHostBlock, kHostBlock);
    }
  }
  state.SetItemsProcessed(state.iterations() * (kRate / kHostBlock) * kHostBlock);
}
BENCHMARK(BM_Controllers_Ramping)->Unit(benchmark::kMicrosecond);

// All 15 drums connected, each feeding a module of its own voice; a stroke every 1000 samples
// (note-on and note-off), round the drums. Per second of audio.
void BM_DrumTrigger_AllDrums(benchmark::State& state) {
  using D = ug_drum_trigger;
  tw_test::VoiceMuteTypeScope mutes;
  MidiRig rig;
  auto* drum = rig.add(new D);
  const int32_t triggers[D::kSlots] = {
      D::PN_KICK_TRIG, D::PN_SNARE_TRIG, D::PN_HIHAT_TRIG, D::PN_COWBELL_TRIG, D::PN_TOM1_TRIG,
      D::PN_TOM2_TRIG, D::PN_TOM3_TRIG,  D::PN_CLAP_TRIG,  D::PN_CRASH_TRIG,   D::PN_TAMB_TRIG,
      D::PN_RIDE_TRIG, D::PN_USER1_TRIG, D::PN_USER2_TRIG, D::PN_USER3_TRIG,   D::PN_USER4_TRIG};
  for (int32_t p : triggers) {
    auto* v = rig.bench.add(new tw_test::ug_test_copy);
    rig.bench.connect(drum, p, v, tw_test::ug_test_copy::PN_IN);
  }
  const int32_t notes[D::kSlots] = {35, 38, 42, 56, 45, 47, 50, 39, 49, 54, 51, 62, 64, 70, 37};
  rig.bench.sendMidi(0, drum, D::PN_MIDI_IN, {0xFE});
  rig.bench.run(kRate, kHostBlock);
  int32_t k = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < kRate / 1000; ++i) {
      const int32_t note = notes[k++ % D::kSlots];
      rig.bench.noteOn(rig.now() + 10, drum, note, 100);
      rig.bench.noteOff(rig.now() + 500, drum, note);
      rig.bench.run(1000, kHostBlock);
    }
  }
  state.counters["voices"] = rig.bench.voiceCount() - 1;
  state.SetItemsProcessed(state.iterations() * (kRate / 1000) * 1000);
}
BENCHMARK(BM_DrumTrigger_AllDrums)->Unit(benchmark::kMicrosecond);

// The internal clock at 120 bpm with a 16-step bar of notes. Per second of audio.
class BenchPatterns : public PatternDocument {
 public:
  int32_t currentPattern() const override { return 0; }
  bool chainMode() const override { return false; }
  int32_t chainEntry(int32_t) const override { return -1; }
  void fillBar(int32_t pattern, MidiBar& bar) override {
    for (int32_t i = 0; i < 16; ++i) {
      bar.append(i == 0 ? 0 : 1, 0x90 | (48 + i) << 8 | 100 << 16);
      bar.append(5, 0x80 | (48 + i) << 8 | 64 << 16);
    }
    bar.length = 96;
  }
};

void BM_StepSequencer_Clock(benchmark::State& state) {
  MidiRig rig;
  BenchPatterns patterns;
  auto* seq = new ug_step_sequencer;
  seq->setPatternDocument(&patterns);
  rig.add(seq, ug_step_sequencer::PN_MIDI_OUT);
  rig.bench.run(kRate, kHostBlock);
  for (auto _ : state) rig.bench.run(kRate, kHostBlock);
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_StepSequencer_Clock)->Unit(benchmark::kMicrosecond);

}  // namespace
