// Every registered audio module type, swept at 44.1 and 96 kHz in host blocks of 64 and 1000
// (tests/support/module_sweep.h): pins, finite outputs, recovery from non-finite inputs, no
// allocation while running, and sleep once every input is static. A new type joins by being
// registered; a type that must behave otherwise is listed below with the reason.
#include <gtest/gtest.h>

#include "tests/support/module_sweep.h"

namespace {

using tw_test::SweepException;

// A non-finite value on an input flagged as a linear signal path may come out of the module
// while it lasts (a linear map of NaN is NaN); that needs no entry here. Everything else does.
const std::vector<SweepException> kExceptions = {
    // Types that cannot run on their own.
    {"Container", "run", nullptr,
     "a container is the graph's structure: its audio side has no pin list of its own (its plugs "
     "are its document's pins) and its modules are swept one by one"},
    {"IO Mod", "run", nullptr,
     "the connection module of a container, made once per container by the graph build; a "
     "second one on the bench becomes the container's and feeds its own inputs (a loop)"},

    // Types that never sleep by design.
    {"Oscillator", "sleep", nullptr,
     "a free-running source: its output streams from open on and never goes static"},
    {"MIDI In", "sleep", nullptr,
     "its process routine stays the empty routine so that it sends what a device queued at the "
     "start of every piece"},
    {"MIDI Out", "sleep", nullptr,
     "its process routine calls the per-stretch operation that MIDI sinks derived from it fill"},
    {"VST Input", "sleep", nullptr, "streams the host's input channels in every block"},
    {"VST Output", "sleep", nullptr,
     "copies into the host's buffers in every block, and its timer services the message queues"},
    {"VoiceMonitor", "sleep", nullptr,
     "watches its voice's outputs in every sub-block; the voice list suspends it with its voice"},

    // Types that settle later than their output does.
    {"SV Filter", "sleep", nullptr,
     "settles at a quiescence check that repeats once a second while the filter has not settled, "
     "so it sleeps up to a second after its outputs stop changing"},
    // Known fault, mended separately ("Moog Filter" should sleep as soon as its state settles):
    // remove this entry when that mend lands.
    {"Moog Filter", "sleep", nullptr,
     "the once-a-second check scheduled while the signal streamed is not replaced when the "
     "signal goes static, so the filter stays awake up to a second after settling"},

    // Inputs whose non-finite values are outputs by what the type does.
    {"ADSR", "finite", "Sustain",
     "while the gate is high the output is the sustain level times the overall level; levels have "
     "no range limits"},
    {"ADSR", "finite", "Overall Level", "the output is scaled by the overall level"},
    {"8 Stage Env", "finite", "Level 2",
     "the default sustain segment is 2: while the gate is high the output is its level times the "
     "overall level; levels have no range limits"},
    {"8 Stage Env", "finite", "Overall Level", "the output is scaled by the overall level"},
    {"VCA", "finite", "Volume",
     "the response laws have no upper limit: an infinite volume is an infinite gain, and a silent "
     "signal times it is NaN"},
    {"Moog Filter", "finite", "Resonance",
     "the feedback is the resonance times a scale: a non-finite resonance makes the state "
     "non-finite, which the next quiescence check resets once the resonance is finite again"},
    {"VoiceSplitter", "finite", "Input", "copies its input to its voice's output unchanged"},
};

TEST(ModuleSweep, EveryRegisteredTypeKeepsTheRules) {
  tw_test::SweepSettings settings;
  settings.exceptions = kExceptions;
  const auto types = tw_test::registered_audio_types();
  ASSERT_GT(types.size(), 20u);
  const auto findings = tw_test::sweep_module_types(types, settings);
  EXPECT_TRUE(findings.empty()) << tw_test::describe(findings);
}

}  // namespace
