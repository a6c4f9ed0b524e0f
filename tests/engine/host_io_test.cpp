// The host input and output modules: audio through them, MIDI to the host, and the queue
// service they time.
#include <gtest/gtest.h>

#include <vector>

#include "engine/audio_to_gui_queue.h"
#include "engine/message_stream.h"
#include "engine/modules/ug_soundcard_in.h"
#include "engine/modules/ug_soundcard_out.h"
#include "engine/modules/ug_vst_in.h"
#include "engine/modules/ug_vst_out.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// The new pins go behind those the module already has. Pin 0 of both host modules is MIDI, so the
// audio pins count from 1, as the connections in HostRig do.
void add_audio_plugs(ug_base* m, PlugDirection direction, int n) {
  for (int i = 0; i < n; ++i) {
    auto* p = new UPlug(m, direction, DT_VOLTS);
    p->setupBuffer();
    m->addPlug(p);
  }
}

// A waiting writer of the audio-to-panel queue that asks again every time it writes: it counts
// the engine's queue services.
struct ServiceCounter : QueClient {
  // Make the counter before bench.start(): the first service comes at open, and it is counted only
  // if the queue is already with the host and the request is waiting.
  explicit ServiceCounter(ModuleTestBench& bench) {
    bench.host().guiQueue = &gui.queue();
    gui.queue().requestWrite(this, false);
  }
  void writeToQue(my_output_stream& s) override {
    ++services;
    // An empty message: handle 1, the id, and a payload length of 0.
    s.writeInt(1);
    s.writeInt(msg_id::updt);
    s.writeInt(0);
    // A request is good for one write, so it is renewed here; each service then adds exactly one
    // to the count.
    gui.queue().requestWrite(this, false);
  }
  AudioToGuiQueue gui;
  int services = 0;
};

// The host input wired straight to the host output, MIDI on pin 0 and audio from pin 1 up. With 0
// channels only the MIDI connection is left.
struct HostRig {
  explicit HostRig(int32_t subBlock = 128, double rate = 44100.0, int channels = 2)
      : bench(rate, subBlock) {
    in = bench.add(new ug_vst_in);
    out = bench.add(new ug_vst_out);
    add_audio_plugs(in, DR_OUT, channels);
    add_audio_plugs(out, DR_IN, channels);
    for (int i = 1; i <= channels; ++i) bench.connect(in, i, out, i);
    bench.connect(in, 0, out, 0);
    // The bench's own queue service is off, so the services counted are those the output module
    // times.
    bench.serviceQueuesEachBlock = false;
  }
  // One host block: the shell hands over the buffers, runs the engine, takes the MIDI.
  void block(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
             int32_t n) {
    std::vector<const float*> ip;
    std::vector<float*> op;
    for (auto& c : inputs) ip.push_back(c.data());
    for (auto& c : outputs) op.push_back(c.data());
    // Both sets of buffers must be handed over before the run, which reads the one and fills the
    // other. Running n samples as a single block of n keeps the engine within the buffers, so
    // every channel needs at least n samples.
    in->copyHostInputs(ip.data(), static_cast<int32_t>(ip.size()));
    out->copyHostOutputs(op.data(), static_cast<int32_t>(op.size()));
    bench.run(n, n);
  }
  ModuleTestBench bench;
  ug_vst_in* in;
  ug_vst_out* out;
};

// Repeatable noise: a seed gives the same samples each time. The unsigned product wraps modulo
// 2^32, and read as a signed number over 2^31 it lands between -1 and 1.
std::vector<float> noise(size_t n, uint32_t seed) {
  std::vector<float> v(n);
  for (auto& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int32_t>(seed)) / 2147483648.0f;
  }
  return v;
}

TEST(HostIo, AudioPassesBitExactWhenReplacingAndAddsWhenAccumulating) {
  for (bool replacing : {true, false}) {
    SCOPED_TRACE(replacing);
    HostRig rig(128);
    rig.bench.host().replacing = replacing;
    rig.bench.start();
    EXPECT_EQ(rig.bench.host().vstIn, rig.in);
    EXPECT_EQ(rig.bench.host().vstOut, rig.out);
    // Host blocks of 100 samples against sub-blocks of 128: the pieces do not line up.
    for (int b = 0; b < 5; ++b) {
      // Each channel and block has its own seed, so swapped channels or a block that comes late
      // would not compare equal.
      std::vector<std::vector<float>> inputs = {noise(100, 1 + b), noise(100, 50 + b)};
      std::vector<std::vector<float>> outputs = {std::vector<float>(100, 0.25f),
                                                 std::vector<float>(100, 0.25f)};
      rig.block(inputs, outputs, 100);
      for (size_t c = 0; c < 2; ++c) {
        for (size_t i = 0; i < 100; ++i) {
          // Exact comparison works because accumulating is one float addition, done the same way
          // here. Input and output of the same block are compared, so the path may add no delay.
          const float want = replacing ? inputs[c][i] : inputs[c][i] + 0.25f;
          ASSERT_EQ(outputs[c][i], want) << c << " " << i << " block " << b;
        }
      }
    }
  }
}

TEST(HostIo, WithoutAudioPinsTheInputSleepsAndTheOutputStillServicesTheQueues) {
  ModuleTestBench bench(44100, 128);
  auto* in = bench.add(new ug_vst_in);
  auto* out = bench.add(new ug_vst_out);
  // Only MIDI is connected. The input has nothing to do without events and may sleep, while the
  // output has to stay awake for its queue timer.
  bench.connect(in, 0, out, 0);
  bench.serviceQueuesEachBlock = false;
  ServiceCounter counter(bench);
  bench.start();
  bench.run(1024);
  EXPECT_TRUE(bench.isSleeping(in));
  EXPECT_EQ(counter.services, 3);  // at open, 384 and 768
}

TEST(HostIo, QueuesAreServicedEveryWholeNumberOfSubBlocksUpTo10ms) {
  // 10 ms at 44100 Hz is 441 samples, which holds three whole sub-blocks of 128: 384. At 96000 Hz,
  // 960 samples hold seven: 896. At 8000 Hz, 80 samples hold none, and the period is then one
  // sub-block.
  EXPECT_EQ(ug_vst_out::timer_period(44100, 128), 384);
  EXPECT_EQ(ug_vst_out::timer_period(96000, 128), 896);
  EXPECT_EQ(ug_vst_out::timer_period(44100, 96), 384);
  EXPECT_EQ(ug_vst_out::timer_period(8000, 128), 128);  // below 100 sub-blocks a second
  HostRig rig(128);
  ServiceCounter counter(rig.bench);
  rig.bench.start();
  EXPECT_EQ(counter.services, 1);  // once at open
  std::vector<int> at;
  // One sub-block per run, so t is the start of the sub-block in which a service was seen. The
  // service at open is already in the count and does not show up at 0; the one after 1152 would be
  // due at 1536, where the loop ends.
  for (uint32_t t = 0; t < 384 * 4; t += 128) {
    const int before = counter.services;
    rig.bench.run(128, 128);
    if (counter.services != before) at.push_back(static_cast<int>(t));
  }
  EXPECT_EQ(at, std::vector<int>({384, 768, 1152}));
}

// A module that records the panel notifications it receives.
class Listener : public ug_base {
 public:
  ug_base* create() override { return new Listener; }
  // Keeps the module's sample position at the moment of the call; code and value play no part.
  void onUiNotify(int32_t code, int32_t value) override { at.push_back(position); }
  std::vector<uint32_t> at;
};

// A panel message waiting when a host block starts is heard from its first sample, not at the
// next queue service (768 here).
TEST(HostIo, PanelMessagesArriveAtTheNextBlock) {
  HostRig rig(128);
  auto* listener = rig.bench.add(new Listener);
  rig.bench.start();
  rig.bench.run(500, 100);
  // Five blocks of 100 have run, so the next block starts at 500. The timed services around it
  // fall at 384 and 768.
  listener->queueUiNotify(UN_SEND_PENDING, 0);  // from the panel side
  rig.bench.run(500, 100);
  ASSERT_EQ(listener->at.size(), 1u);
  EXPECT_EQ(listener->at[0], 500u);
}

TEST(HostIo, HostMidiReachesTheGraphAndTheGraphsMidiReachesTheHostWhole) {
  HostRig rig(128, 44100, 0);
  rig.bench.start();
  const uint8_t note[3] = {0x90, 60, 100};
  std::vector<uint8_t> sysex = {0xF0, 0x43, 1, 2, 3, 0xF7};
  const uint32_t blockStart = rig.out->samplePosition();
  // Message times are the block start plus the delta: this one lands on blockStart itself, the
  // sysex on blockStart + 40.
  rig.in->sendHostMidi(blockStart, -5, note, 3);  // a negative delta counts as 0
  rig.in->sendHostMidi(blockStart, 40, sysex.data(), static_cast<int32_t>(sysex.size()));
  std::vector<std::vector<float>> none;
  // The records as they wait in the ring: 12 bytes for 3 bytes, 16 for 6.
  rig.block(none, none, 64);
  EXPECT_EQ(rig.out->midiOut.used(), 12 + 16);
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> got;
  // Taking up to blockStart + 20 hands out the note and must leave the sysex in the ring for the
  // later call.
  rig.out->takeMidiForHost(blockStart + 20, [&](uint32_t t, const uint8_t* b, int32_t n) {
    got.emplace_back(t, std::vector<uint8_t>(b, b + n));
  });
  ASSERT_EQ(got.size(), 1u);  // the sysex is due later
  EXPECT_EQ(got[0].first, blockStart);
  EXPECT_EQ(got[0].second, std::vector<uint8_t>(note, note + 3));
  rig.out->takeMidiForHost(blockStart + 64, [&](uint32_t t, const uint8_t* b, int32_t n) {
    got.emplace_back(t, std::vector<uint8_t>(b, b + n));
  });
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].first, blockStart + 40);
  EXPECT_EQ(got[1].second, sysex);
  EXPECT_TRUE(rig.out->midiOut.isEmpty());
}

TEST(HostIo, MoreMidiThanTheRingHoldsIsDroppedAndCountedNotCut) {
  HostRig rig(128, 44100, 0);
  rig.bench.start();
  // Marked at both ends, so that a message cut short or joined to another can be told from a whole
  // one.
  std::vector<uint8_t> sysex(300, 0x11);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  for (int i = 0; i < 5; ++i) {
    rig.in->sendHostMidi(rig.out->samplePosition(), i, sysex.data(), 300);
  }
  std::vector<std::vector<float>> none;
  rig.block(none, none, 64);
  // A fourth record would bring the ring to 4 × 312 = 1248 bytes, so the last two of the five
  // messages are lost, each as a whole.
  EXPECT_EQ(rig.out->midiOut.droppedCount(), 2u);  // three 312-byte records fit in 1024
  int whole = 0;
  rig.out->takeMidiForHost(rig.out->samplePosition(), [&](uint32_t, const uint8_t* b, int32_t n) {
    whole += n == 300 && b[0] == 0xF0 && b[299] == 0xF7;
  });
  EXPECT_EQ(whole, 3);
}

TEST(HostIo, SoundCardModulesKeepTheirPinsAndSleep) {
  ModuleTestBench bench(44100, 64);
  auto* in = bench.add(new ug_soundcard_in);
  auto* out = bench.add(new ug_soundcard_out);
  EXPECT_EQ(in->plugList().size(), 12u);
  EXPECT_EQ(out->plugList().size(), 12u);
  // Pins count from 0 and their names from 1, so the last of the twelve is named 12.
  EXPECT_EQ(in->getPlug(11)->name, u"12");
  EXPECT_EQ(out->getElapsedSeconds(), 0.0);
  bench.connect(in, 0, out, 0);
  bench.start();
  bench.run(256);
  EXPECT_TRUE(bench.isSleeping(in));
  EXPECT_TRUE(bench.isSleeping(out));
  EXPECT_TRUE(out->flags & UG_FLAG_POLYPHONIC_AGGREGATOR);
}

}  // namespace
