// "VST Plugin" on the audio side: the hosting test plug-in run inside a small graph, its sound
// and what it received measured.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "hosting/ug_vst_plugin.h"
#include "hosting/vst_hosted_plugin.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::hosted_plugin_path;
using tw_test::hosted_record;
using tw_test::ModuleTestBench;
using tw_test::RecordingHostApp;

// Plugs of the module with the test plug-in's one input and two outputs.
enum : int32_t {
  kMidiIn = 0,
  kChannel = 1,
  kMidiOut = 2,
  kIn = 3,
  kOut0 = 4,
  kOut1 = 5,
  kReplacingFix = 6,
  kAlignmentFix = 7,
  kMidiAutomation = 8,
};

// The test plug-in hosted by a "VST Plugin" module on a bench.
struct HostedRig {
  explicit HostedRig(int32_t subBlock = 64, double rate = 44100, bool capture = true)
      : bench(rate, subBlock) {
    EXPECT_TRUE(plugin.loadPlugin(hosted_plugin_path()));
    module = bench.add(new ug_vst_plugin, false);
    module->setPlugin(&plugin);
    app.module = module;
    module->makePlugs(plugin.getNumInputs(), plugin.getNumOutputs());
    if (!capture) return;
    bench.capture(module, kOut0);
    bench.capture(module, kOut1);
    bench.capture(module, kMidiOut);
  }
  fake_hosted::Record& record() { return hosted_record(plugin); }
  const std::vector<float>& out(int32_t plug) { return bench.samples(module, plug); }

  RecordingHostApp app;
  VstHostedPlugin plugin{&app};
  ModuleTestBench bench;
  ug_vst_plugin* module = nullptr;
};

TEST(VstPluginAudio, PlaysNotesAtTheirPitchAndSendsWhatThePluginSends) {
  HostedRig rig(64, 48000);
  rig.bench.setStatic(0, rig.module, kIn, 0.0f);
  rig.bench.noteOn(1000, rig.module, 69, 127);
  rig.bench.noteOn(1000, rig.module, 76, 127);  // E5: 659.26 Hz
  rig.bench.start();
  rig.bench.run(48000, 100);
  const std::vector<float>& out = rig.out(kOut1);
  EXPECT_EQ(tw_test::peak(std::span(out).subspan(0, 1000)), 0.0);
  const auto held = std::span(out).subspan(4000, 32000);
  const double a = tw_test::dft_magnitude(held, 48000, 440.0);
  const double e = tw_test::dft_magnitude(held, 48000, 440.0 * std::pow(2.0, 7.0 / 12.0));
  EXPECT_NEAR(a, 0.5, 0.02);
  EXPECT_NEAR(e, 0.5, 0.02);
  EXPECT_LT(tw_test::dft_magnitude(held, 48000, 500.0), 0.02);
  // The note starts at its own sample.
  EXPECT_EQ(out[999], 0.0f);
  EXPECT_NE(out[1001], 0.0f);
  // The plug-in's echoes of the note-ons come out of "MIDI Out" at the note's time.
  const auto& midi = rig.bench.events(rig.module, kMidiOut);
  ASSERT_EQ(midi.size(), 2u);
  EXPECT_EQ(midi[0].time, 1000u);
  EXPECT_EQ(midi[0].bytes, (std::vector<uint8_t>{0x90, 69, 127}));
  EXPECT_EQ(midi[1].bytes, (std::vector<uint8_t>{0x90, 76, 127}));
}

TEST(VstPluginAudio, TheFixesChooseHowThePluginIsCalled) {
  struct Case {
    bool replacingFix;
    bool untouched;  // the plug-in's processReplacing leaves its outputs alone
    bool expectReplacing;
  };
  for (const Case c : {Case{false, false, true}, Case{true, true, false}}) {
    SCOPED_TRACE(c.replacingFix);
    HostedRig rig;
    rig.plugin.vendorSpecific(fake_hosted::kSetUntouched, c.untouched, nullptr, 0);
    rig.bench.setBool(0, rig.module, kReplacingFix, c.replacingFix);
    rig.bench.setStream(0, rig.module, kIn, [](uint32_t t) { return 0.001f * (t % 100); });
    rig.bench.start();
    rig.bench.run(640);
    const fake_hosted::Record& r = rig.record();
    EXPECT_GT(r.processCalls, 0);
    EXPECT_EQ(r.replacingCalls > 0, c.expectReplacing);
    EXPECT_EQ(r.accumulatingCalls > 0, !c.expectReplacing);
    // Either way the output is the input (the synthesizer is silent): accumulated onto zeros.
    const std::vector<float>& out = rig.out(kOut0);
    ASSERT_EQ(out.size(), 640u);
    for (uint32_t t = 0; t < 640; ++t) ASSERT_EQ(out[t], 0.001f * (t % 100)) << t;
  }
}

// With the alignment fix the plug-in runs on blocks of 32 samples and is heard 32 samples late:
// its audio and the MIDI it is given go through the same delay.
TEST(VstPluginAudio, TheAlignmentFixRunsBlocksOf32AndDelaysAudioAndMidiBy32) {
  HostedRig rig(96);
  rig.bench.setBool(0, rig.module, kAlignmentFix, true);
  rig.bench.setStream(0, rig.module, kIn,
                      [](uint32_t t) { return 0.0001f * static_cast<float>(t); });
  rig.bench.noteOn(200, rig.module, 60, 100);
  rig.bench.start();
  rig.bench.run(960, 96);
  const fake_hosted::Record& r = rig.record();
  EXPECT_EQ(r.processCalls, 30);
  for (int32_t i = 0; i < r.processCalls; ++i) ASSERT_EQ(r.frames[i], 32) << i;
  // The note at its own place in the plug-in's block (the plug-in's time 200 is heard at 232).
  ASSERT_GE(r.receivedCount, 1);
  EXPECT_EQ(r.received[0].at, 200);
  EXPECT_EQ(r.received[0].delta, 200 % 32);
  EXPECT_EQ(r.received[0].bytes[0], 0x90);
  // The input comes out 32 samples later, the first 32 samples silent.
  const std::vector<float>& out = rig.out(kOut0);
  for (uint32_t t = 0; t < 32; ++t) ASSERT_EQ(out[t], 0.0f) << t;
  for (uint32_t t = 32; t < 232; ++t)
    ASSERT_FLOAT_EQ(out[t], 0.0001f * static_cast<float>(t - 32)) << t;
  // The note sounds from 232 on, and the plug-in's echo of it leaves "MIDI Out" at 232.
  const std::vector<float>& synth = rig.out(kOut1);
  for (uint32_t t = 0; t <= 232; ++t) ASSERT_EQ(synth[t], 0.0f) << t;
  EXPECT_NE(synth[233], 0.0f);
  const auto& midi = rig.bench.events(rig.module, kMidiOut);
  ASSERT_EQ(midi.size(), 1u);
  EXPECT_EQ(midi[0].time, 232u);
}

// The delay is one and the same whatever pieces the module runs in and at any sample rate: noise
// comes out exactly 32 samples late, from the first sample on.
TEST(VstPluginAudio, TheAlignmentFixKeepsOneDelayAtEveryBlockSize) {
  struct Case {
    int32_t subBlock;
    int32_t piece;
    double rate;
  };
  for (const Case c : {Case{37, 37, 44100}, Case{100, 100, 48000}, Case{512, 512, 96000},
                       Case{1000, 1000, 44100}, Case{64, 50, 22050}, Case{96, 7, 44100}}) {
    SCOPED_TRACE(testing::Message() << c.subBlock << " " << c.piece << " " << c.rate);
    HostedRig rig(c.subBlock, c.rate);
    rig.bench.setBool(0, rig.module, kAlignmentFix, true);
    const auto noise = [](uint32_t t) {
      uint32_t x = t * 2654435761u;
      x ^= x >> 15;
      return static_cast<float>(x & 0xFFFF) / 32768.0f - 1.0f;
    };
    rig.bench.setStream(0, rig.module, kIn, noise);
    rig.bench.start();
    rig.bench.run(8000, c.piece);
    const std::vector<float>& out = rig.out(kOut0);
    ASSERT_EQ(out.size(), 8000u);
    for (uint32_t t = 0; t < 32; ++t) ASSERT_EQ(out[t], 0.0f) << t;
    for (uint32_t t = 32; t < 8000; ++t) ASSERT_EQ(out[t], noise(t - 32)) << t;
  }
}

// Switched on while it plays, the delay starts anew: silence, then the input 32 samples late.
TEST(VstPluginAudio, TheAlignmentFixSwitchedOnWhilePlayingStartsTheDelayAnew) {
  HostedRig rig(64);
  rig.bench.setStatic(0, rig.module, kIn, 0.25f);
  rig.bench.setBool(1000, rig.module, kAlignmentFix, true);
  rig.bench.start();
  rig.bench.run(50 * 40, 50);
  const std::vector<float>& out = rig.out(kOut0);
  for (uint32_t t = 0; t < 1000; ++t) ASSERT_EQ(out[t], 0.25f) << t;
  for (uint32_t t = 1000; t < 1032; ++t) ASSERT_EQ(out[t], 0.0f) << t;
  for (uint32_t t = 1032; t < out.size(); ++t) ASSERT_EQ(out[t], 0.25f) << t;
}

TEST(VstPluginAudio, MidiAutomationDrivesAssignedParameters) {
  HostedRig rig;
  std::vector<VstControllerAssignment> assignments(4);
  assignments[0].index = 3;
  assignments[0].controller = 0x02000007;  // controller 7
  assignments[1].index = 4;
  assignments[1].controller = 0x02000001;  // controller 1 (and 33 for the low bits)
  assignments[2].index = 6;
  assignments[2].controller = 0x04000000 | (1 << 7) | 2;  // NRPN MSB 1, LSB 2
  assignments[3].index = 7;
  rig.module->setControllerAssignments(assignments.data(), 4);
  rig.bench.setBool(0, rig.module, kMidiAutomation, true);
  rig.bench.setEnum(0, rig.module, kChannel, 1);  // MIDI channel 2
  const float before6 = rig.plugin.parameter(6);
  const float before3 = rig.plugin.parameter(3);

  rig.bench.controller(100, rig.module, 7, 100, 2);  // channel 3: neither
  rig.bench.controller(110, rig.module, 6, 50, 1);   // data entry before any NRPN: nothing
  rig.bench.controller(120, rig.module, 1, 127, 1);
  rig.bench.controller(130, rig.module, 33, 0, 1);
  rig.bench.start();
  rig.bench.run(192);
  EXPECT_EQ(rig.plugin.parameter(3), before3);
  EXPECT_EQ(rig.plugin.parameter(6), before6);
  EXPECT_EQ(rig.plugin.parameter(4), 1.0f);
  EXPECT_TRUE(assignments[1].changed.load());

  rig.bench.controller(200, rig.module, 7, 64, 1);
  rig.bench.controller(210, rig.module, 99, 1, 1);
  rig.bench.controller(220, rig.module, 98, 2, 1);
  rig.bench.controller(230, rig.module, 6, 32, 1);
  rig.bench.controller(240, rig.module, 38, 16, 1);
  rig.bench.noteOn(250, rig.module, 60, 90, 1);
  rig.bench.run(128);
  EXPECT_EQ(rig.plugin.parameter(3), 64.0f * 128.0f / 16256.0f);
  EXPECT_EQ(rig.plugin.parameter(6), (32.0f * 128.0f + 16.0f) / 16256.0f);

  // Of all that, the plug-in received only the note: the controller of channel 3 did not pass
  // the channel filter, the others were automation.
  const fake_hosted::Record& r = rig.record();
  std::vector<std::vector<uint8_t>> received;
  for (int32_t i = 0; i < r.receivedCount; ++i)
    received.push_back({r.received[i].bytes[0], r.received[i].bytes[1], r.received[i].bytes[2]});
  EXPECT_EQ(received, (std::vector<std::vector<uint8_t>>{{0x91, 60, 90}}));
}

TEST(VstPluginAudio, SystemExclusiveArrivesWholeAndShortMessagesArePaddedWithZero) {
  HostedRig rig;
  std::vector<uint8_t> sysex(100);
  for (size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<uint8_t>(i % 100);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  // Enough messages that one system exclusive message wraps the 1024-byte ring.
  for (uint32_t k = 0; k < 12; ++k) rig.bench.sendMidi(10 + 64 * k, rig.module, kMidiIn, sysex);
  rig.bench.sendMidi(900, rig.module, kMidiIn, {0xC0, 5});
  rig.bench.start();
  rig.bench.run(1024);
  const fake_hosted::Record& r = rig.record();
  ASSERT_EQ(r.receivedCount, 13);
  for (int32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(r.received[i].type, vst::kVstSysExType);
    EXPECT_EQ(r.received[i].sysexLength, 100);
    EXPECT_EQ(r.received[i].sysexFirst, 0xF0);
    EXPECT_EQ(r.received[i].sysexLast, 0xF7);
    EXPECT_EQ(r.received[i].at, 10 + 64 * i);
  }
  EXPECT_EQ((std::vector<uint8_t>(r.received[12].bytes, r.received[12].bytes + 4)),
            (std::vector<uint8_t>{0xC0, 5, 0, 0}));
  // The plug-in echoes system exclusive messages: out of "MIDI Out" whole.
  const auto& midi = rig.bench.events(rig.module, kMidiOut);
  ASSERT_EQ(midi.size(), 12u);
  EXPECT_EQ(midi[5].bytes, sysex);
}

TEST(VstPluginAudio, ProcessingAllocatesNothing) {
  if (!tw_test::allocation_counting_available()) {
    GTEST_SKIP() << "allocation counting is not available under the thread sanitizer";
  }
  for (const bool aligned : {false, true}) {
    SCOPED_TRACE(aligned);
    HostedRig rig(64, 44100, false);
    std::vector<VstControllerAssignment> assignments(1);
    assignments[0].index = 3;
    assignments[0].controller = 0x02000007;
    rig.module->setControllerAssignments(assignments.data(), 1);
    auto* sink = rig.bench.addById(u"Midi to CV");  // takes what the plug-in sends
    rig.bench.connect(rig.module, kMidiOut, sink, 0);
    rig.bench.setBool(0, rig.module, kMidiAutomation, true);
    rig.bench.setBool(0, rig.module, kAlignmentFix, aligned);
    std::vector<uint8_t> sysex(100, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    for (uint32_t t = 0; t < 44100; t += 441) {
      rig.bench.noteOn(t, rig.module, 60 + static_cast<int32_t>(t % 12), 100);
      rig.bench.controller(t + 10, rig.module, 7, static_cast<int32_t>(t % 128));
      rig.bench.sendMidi(t + 20, rig.module, kMidiIn, sysex);
      rig.bench.noteOff(t + 200, rig.module, 60 + static_cast<int32_t>(t % 12));
    }
    rig.bench.start();
    rig.bench.run(4410, 441);  // warm up
    tw_test::AllocationCount allocations;
    rig.bench.run(44100 - 4410, 441);
    EXPECT_EQ(allocations.stop(), 0);
    EXPECT_EQ(rig.bench.master().eventPool().growthCount(), 0u);
    EXPECT_GT(rig.record().receivedCount, 200);
    EXPECT_EQ(rig.module->droppedEvents(), 0u);
  }
}

TEST(VstPluginAudio, MidiThePluginSendsFromAnotherThreadWaitsForTheAudioThread) {
  HostedRig rig;
  rig.bench.start();
  rig.bench.run(64);
  vst::VstMidiEvent note{};
  note.type = vst::kVstMidiType;
  note.byteSize = vst::kVstMidiEventByteSize;
  note.midiData[0] = static_cast<char>(0x90);
  note.midiData[1] = 64;
  note.midiData[2] = 1;
  vst::VstEvents events{};
  events.numEvents = 1;
  events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
  rig.module->onPluginMidiOut(&events);  // this thread is not running the plug-in
  EXPECT_TRUE(rig.bench.events(rig.module, kMidiOut).empty());
  rig.bench.run(64);
  const auto& midi = rig.bench.events(rig.module, kMidiOut);
  ASSERT_EQ(midi.size(), 1u);
  EXPECT_EQ(midi[0].time, 64u);
  EXPECT_EQ(midi[0].bytes, (std::vector<uint8_t>{0x90, 64, 1}));
}

}  // namespace
