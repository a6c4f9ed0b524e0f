#pragma once
// The module test bench: builds a module (or a small graph of modules) without a document,
// drives its inputs with values, audio and stream states at given sample times, runs the engine
// in host blocks, and captures output samples, stream-state events, pin values and MIDI.
//
//   ModuleTestBench bench(44100, 64);            // sample rate, sub-block size
//   auto* m = bench.add(new ug_my_module);
//   bench.setStatic(0, m, 0, 0.5f);               // plug 0 holds 0.5 from sample 0
//   bench.setStream(100, m, 1, [](uint32_t t) { return t * 0.01f; });
//   bench.capture(m, 2);
//   bench.start();                                // defaults, order, open
//   bench.run(256);
//   bench.samples(m, 2);  bench.states(m, 2);
//
// Inputs that the test neither drives nor connects get their pin's default value, as a
// document build gives them. A driven input reads 0 (and gets no event) until its first command;
// a value given for the start time is already in its source when the graph opens.
//
// Polyphonic graphs: the bench's root container is the voice list (bench.root().SetPolyphony(n)).
// Play notes into a note source's "MIDI In" (plug 0) with noteOn()/noteOff()/controller(), and
// read each voice's copy of an output with captureVoices() and voiceSamples():
//
//   auto* mtc = bench.add(new ug_midi_to_cv);
//   bench.captureVoices(mtc, 3);                  // every voice's "Gate"
//   bench.noteOn(10, mtc, 60, 100);
//   bench.run(256);
//   bench.voiceSamples(mtc, 3, 0);                // voice 0's gate
//
// A polyphonic output that feeds a shared module needs a voice mute type: keep a
// VoiceMuteTypeScope (test_modules.h) alive until start(), or end the voices in "Voice Combiner".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "tests/support/engine_test_host.h"
#include "tests/support/test_modules.h"

namespace tw_test {

class BenchSource;
class BenchProbe;

// Something that arrived at a captured output's probe.
struct CapturedEvent {
  uint32_t time;
  int32_t type;                // UET_EVENT_SETPIN, UET_EVENT_STREAMING_START/STOP, UET_EVENT_MIDI
  std::vector<uint8_t> bytes;  // value or MIDI bytes
};

class ModuleTestBench {
 public:
  ModuleTestBench(double sampleRate = 44100.0, int32_t subBlockSize = 64);
  ~ModuleTestBench();
  ModuleTestBench(const ModuleTestBench&) = delete;
  ModuleTestBench& operator=(const ModuleTestBench&) = delete;

  // Adds a module to the graph (plugs from its pin list, buffers, an anonymous handle). Without
  // `makePlugs` the module gets none: the test makes them (a module whose plugs its document
  // arranges).
  template <typename T>
  T* add(T* module, bool makePlugs = true) {
    addModule(module, makePlugs);
    return module;
  }
  ug_base* addModule(ug_base* module, bool makePlugs = true);
  // Adds a module of a registered id; null when the id is unknown.
  ug_base* addById(CStringView id);
  void connect(ug_base* from, int32_t outPlug, ug_base* to, int32_t inPlug);

  // Driving inputs (before or after start()). Times are absolute sample times.
  // An audio input holds `value` from `time` on (one ST_STATIC at `time`).
  void setStatic(uint32_t time, ug_base* m, int32_t plug, float value);
  // An audio input streams `fn(t)` from `time` on (ST_RUN at `time`).
  void setStream(uint32_t time, ug_base* m, int32_t plug, std::function<float(uint32_t)> fn);
  // A value input (DT_FLOAT, DT_INT, DT_ENUM, DT_BOOL, DT_DOUBLE, DT_STRING, DT_BLOB) takes
  // the value at `time`.
  void setFloat(uint32_t time, ug_base* m, int32_t plug, float v);
  void setInt(uint32_t time, ug_base* m, int32_t plug, int32_t v);
  void setEnum(uint32_t time, ug_base* m, int32_t plug, int16_t v);
  void setBool(uint32_t time, ug_base* m, int32_t plug, bool v);
  void setDouble(uint32_t time, ug_base* m, int32_t plug, double v);
  void setText(uint32_t time, ug_base* m, int32_t plug, CStringView v);
  void setBlob(uint32_t time, ug_base* m, int32_t plug, std::vector<uint8_t> v);
  // The driven audio inputs of `m` (plug indices) whose buffer something other than their driver
  // wrote into since the start: the module wrote into its input, which is its driver's output.
  std::vector<int32_t> inputsWrittenInto(ug_base* m) const;
  // A MIDI input receives the bytes at `time`.
  void sendMidi(uint32_t time, ug_base* m, int32_t plug, std::vector<uint8_t> bytes);
  // Channel messages into plug 0 of a note source (channel 0 to 15).
  void noteOn(uint32_t time, ug_base* m, int32_t key, int32_t velocity, int32_t channel = 0);
  void noteOff(uint32_t time, ug_base* m, int32_t key, int32_t velocity = 0, int32_t channel = 0);
  void controller(uint32_t time, ug_base* m, int32_t number, int32_t value, int32_t channel = 0);
  // value -8192 to 8191.
  void pitchBend(uint32_t time, ug_base* m, int32_t value, int32_t channel = 0);

  // Captures an output plug: its samples (audio) and everything its connections receive.
  void capture(ug_base* m, int32_t plug);
  // Captures the output of the module and of each of its voice clones (connected once the voices
  // are built, so the probe does not take part in the polyphony).
  void captureVoices(ug_base* m, int32_t plug);
  // A RecordingVoiceSetter added as the root container's patch parameter setter.
  RecordingVoiceSetter* useVoiceSetter();

  // Default values for undriven inputs, structure, processing order, then opening.
  void start();
  // The building half of start(): defaults, structure, processing order and voices (cloning),
  // without opening. start() afterwards only opens.
  void build();
  // Stops audio as the application does: closes the graph, then waits for the file worker to
  // finish what the close gave it (the writers complete their takes).
  void stop();
  // Runs `samples` samples in host blocks of `hostBlock` (0: the sub-block size). Unless turned
  // off (a graph with a "VST Output" services them itself), the message queues are serviced
  // before every host block.
  void run(int32_t samples, int32_t hostBlock = 0);
  bool serviceQueuesEachBlock = true;
  // After every host block the bench waits until the engine's file worker has done what the
  // block asked of it (a file loaded, a ring refilled or written), so that a test's renders do
  // not depend on how fast the worker runs. Off: the worker runs free, as beside a host.
  bool waitForFilesEachBlock = true;

  const std::vector<float>& samples(ug_base* m, int32_t plug) const;
  const std::vector<CapturedEvent>& events(ug_base* m, int32_t plug) const;
  // The stream-state events of a captured output as (time, ST_RUN or ST_STATIC).
  std::vector<std::pair<uint32_t, int32_t>> states(ug_base* m, int32_t plug) const;
  static std::vector<std::pair<uint32_t, int32_t>> statesOf(const std::vector<CapturedEvent>& e);
  const std::vector<float>& voiceSamples(ug_base* m, int32_t plug, int32_t voice) const;
  std::vector<std::pair<uint32_t, int32_t>> voiceStates(ug_base* m, int32_t plug,
                                                        int32_t voice) const;
  // The module's copy in a voice (its clone chain's n-th member), null when there is none.
  static ug_base* voiceModule(ug_base* m, int32_t voice);
  int32_t voiceCount() const { return root_->GetVoiceCount(); }
  // The time of the first sample of captured data.
  uint32_t captureStart() const { return captureStart_; }
  // The engine clock's value at start() (0 unless set before start()).
  uint32_t startClock = 0;

  TwAudioMaster& master() { return *master_; }
  ug_container& root() { return *root_; }
  TestEngineHost& host() { return host_; }
  bool isSleeping(const ug_base* m) const { return !m->inActiveList; }

 private:
  int32_t sourcePlugFor(ug_base* m, int32_t plug);

  TestEngineHost host_;
  std::unique_ptr<TwAudioMaster> master_;
  std::unique_ptr<ug_container> root_;
  BenchSource* source_ = nullptr;
  BenchProbe* probe_ = nullptr;
  std::vector<ug_base*> modules_;
  std::map<std::pair<ug_base*, int32_t>, int32_t> driven_;    // input -> source plug
  std::map<std::pair<ug_base*, int32_t>, int32_t> captured_;  // output -> probe plug
  std::vector<std::pair<ug_base*, int32_t>> voiceCaptureRequests_;
  std::map<std::tuple<ug_base*, int32_t, int32_t>, int32_t> voiceCaptured_;
  bool started_ = false;
  bool built_ = false;
  uint32_t captureStart_ = 0;
};

}  // namespace tw_test
