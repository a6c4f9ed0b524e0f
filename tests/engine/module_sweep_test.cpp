// Every registered audio module type, swept at 44.1 and 96 kHz in host blocks of 64 and 1000,
// alone and fed by voices (tests/support/module_sweep.h): pins, finite outputs, recovery from
// non-finite inputs, no allocation while running, and sleep once every input is static. A new
// type joins by being registered; a type that must behave otherwise is listed below with the
// reason (an entry that excuses nothing fails the sweep), one that needs something around it
// gets a context below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/env_segments.h"
#include "engine/module_factory.h"
#include "modules/tone/ug_envelope_ms.h"
#include "modules/tone/ug_feedback_delay.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "tests/support/module_sweep.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::SweepException;

// A non-finite value on an input flagged as a linear signal path may come out of the module
// while it lasts (a linear map of NaN is NaN); that needs no entry here. Everything else does.
const std::vector<SweepException> kExceptions = {
    // Types that cannot run on their own.
    {"Container", "run", nullptr,
     "a container is the graph's structure: its audio side has no pin list of its own (its plugs "
     "are its document's pins) and its modules are swept one by one"},
    {"VST Plugin", "pins", nullptr,
     "its repeated signal pins stand for one plug per channel of the hosted plug-in and lie "
     "between its MIDI pins and its switches, where stored documents have them; without a "
     "plug-in it has no signal plugs"},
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
    {"Phase Dist Osc", "sleep", nullptr,
     "a free-running source: its output streams from open on and never goes static"},
    {"Peak Follower", "sleep", nullptr,
     "declares its output streaming at open and never counts down: the level always streams"},
    {"1 KHz Tone", "sleep", nullptr, "a free-running reference sine: it streams from open on"},
    {"Monitor", "sleep", nullptr,
     "a debugging pass-through: it watches every input sample for stream-state errors and prints "
     "on its timers for as long as audio runs"},
    {"Freq Analyser", "sleep", nullptr,
     "collects its input in blocks of 1024 samples whatever the input does, paced only by its "
     "panel's refreshes"},
    {"Step Sequencer", "sleep", nullptr,
     "its internal clock is a chain of scheduled events, one per MIDI clock, for as long as audio "
     "runs"},
    {"Drum Sequencer", "sleep", nullptr, "the clock chain of \"Step Sequencer\""},
    {"VoiceMonitor", "sleep", nullptr,
     "watches its voice's outputs in every sub-block; the voice list suspends it with its voice"},
    {"Audio Out", "sleep", "Mode",
     "the run that starts it in \"File\" mode records every sample into its file while audio "
     "runs"},
    {"Wave Recorder", "sleep", nullptr,
     "records every sample into its file while audio runs, static input too (and waits for its "
     "time limit when it has no file)"},
    {"MIDI Player", "sleep", nullptr,
     "plays by a chain of scheduled steps, one at least every MIDI clock, for as long as audio "
     "runs (after the end the clock and Stop go on)"},
    {"Thrasher", "sleep", nullptr,
     "a test module that does nothing: it keeps the empty routine in the active list"},
    {"Button", "sleep", nullptr,
     "obsolete: disabled, it keeps the empty routine in the active list"},
    {"Switch_obs", "sleep", nullptr,
     "obsolete: disabled, it keeps the empty routine in the active list"},
    {"Switch2_obs", "sleep", nullptr,
     "obsolete: disabled, it keeps the empty routine in the active list"},

    // File modules: their file worker opens and reads the files, but a name's text is copied
    // on the audio thread, and settings read at the start ask for a restart when they change, as
    // a message to the user (made as a text).
    {"Wave Player", "allocation", "File Name",
     "the name's text grows to hold a longer name (the file worker opens the file)"},
    {"MIDI Recorder", "allocation", "File Name",
     "the name's text grows to hold a longer name (the name is read at the next start)"},
    {"Soundfont Oscillator", "allocation", "Unused",
     "the text input (a file name the audio side never reads) grows to hold a longer text"},
    {"Text Entry", "allocation", "patchValue",
     "the text input and the copy on \"Text Out\" grow to hold a longer text"},
    {"Audio In", "allocation", "File Name",
     "the name's text grows to hold a longer name (in file mode the file worker opens the file)"},
    {"Audio In", "allocation", "Mode",
     "a change while running shows \"For change to take effect, Restart sound\""},
    {"Audio Out", "allocation", "File Name",
     "a change while running shows \"For change to take effect, Restart sound\""},
    {"Audio Out", "allocation", "Mode",
     "a change while running shows \"For change to take effect, Restart sound\""},
    {"Wave Recorder", "allocation", "File Name",
     "a change while running shows \"For change to take effect, Restart sound\""},
    {"Wave Recorder", "allocation", "Format",
     "a change while running shows \"For change to take effect, Restart sound\""},
    {"MIDI Player", "allocation", "File Name",
     "the name's text grows to hold a longer name (the file worker reads the file)"},

    // Types that settle later than their output does.
    {"Delay", "sleep", nullptr,
     "with a static input the line sleeps once it has put out one buffer length of exact zeros "
     "(0.25 s by default, up to ten seconds): until then a signal may still be inside it, and a "
     "static input that is not 0 keeps coming out of it"},
    {"Delay2", "sleep", nullptr,
     "with a static input the line sleeps once it has put out one buffer length of exact zeros "
     "(1 s by default, up to ten seconds): until then a signal may still be inside it, and a "
     "static input that is not 0 keeps coming out of it"},
    {"SV Filter", "sleep", nullptr,
     "settles at a quiescence check that repeats once a second while the filter has not settled, "
     "so it sleeps up to a second after its outputs stop changing"},
    {"1 Pole LP", "sleep", nullptr,
     "settles at a quiescence check that repeats once a second while the signal streams or the "
     "state has not settled, so it sleeps up to a second after its output stops changing"},
    {"1 Pole HP", "sleep", nullptr, "the quiescence check of \"1 Pole LP\", once a second"},
    {"All Pass", "sleep", nullptr,
     "settles at a quiescence check that repeats once a second while the signal streams or the "
     "filter has not settled, so it sleeps up to a second after its output stops changing"},
    {"Parametric EQ", "sleep", nullptr,
     "a change of the signal schedules its quiescence check a second later, and the check repeats "
     "once a second until the filter has settled"},

    // Types that report at a rate of their own.
    {"VoltsToFloat", "sleep", "Update Rate",
     "reads its input at the update rate and stops after one unchanged reading once the input "
     "is static: it sleeps up to two update periods after its input went static (two seconds "
     "at 1 Hz; a rate of 0 reads every 33 seconds)"},
    {"LED Indicator", "sleep", nullptr,
     "a meter reads its input over periods of a sixth of a second and sleeps at the tick after "
     "a whole period of static input"},
    {"Peak Meter", "sleep", nullptr,
     "its display falls by at most 5 dB per tick (six a second) and it sleeps at the first tick "
     "at which the display has stopped moving: up to four ticks after the input went static"},
    {"Volt Meter", "sleep", nullptr,
     "its reading is a running mean over 1000 samples, sent two or five times a second; it sleeps "
     "at the first tick after the mean has come to rest, a second or more after the input went "
     "static"},

    // Allocations on the audio thread that the type makes by design.
    {"OS Command", "allocation", "Command",
     "the engine stores a text pin's value: the text grows to hold a longer command"},
    {"Delay", "allocation", "Delay Time (secs)",
     "a delay time longer than any before needs a longer line, allocated when the value arrives; "
     "the only allocation the module makes on the audio thread, counted by the driver"},
    {"Delay2", "allocation", "Delay Time (secs)",
     "a delay time longer than any before needs a longer line, allocated when the value arrives; "
     "the only allocation the module makes on the audio thread, counted by the driver"},

    // Inputs whose non-finite values are outputs by what the type does.
    {"ADSR", "finite", "Sustain",
     "while the gate is high the output is the sustain level times the overall level; levels have "
     "no range limits"},
    {"ADSR", "finite", "Overall Level", "the output is scaled by the overall level"},
    {"8 Stage Env", "finite", "Level 2",
     "the default sustain segment is 2: while the gate is high the output is its level times the "
     "overall level; levels have no range limits"},
    {"8 Stage Env", "finite", "Overall Level", "the output is scaled by the overall level"},
    {"Multistage Env", "finite", "Overall Level", "the output is scaled by the overall level"},
    {"VCA", "finite", "Volume",
     "the response laws have no upper limit: an infinite volume is an infinite gain, and a silent "
     "signal times it is NaN"},
    {"Moog Filter", "finite", "Resonance",
     "the feedback is the resonance times a scale: a non-finite resonance makes the state "
     "non-finite, which the next quiescence check resets once the resonance is finite again"},
    {"VoiceSplitter", "finite", "Input", "copies its input to its voice's output unchanged"},
    // Sample-by-sample maps: each output sample is the operation on the input sample at the
    // same place (-x, |x|, whole volts, rounding to a step), so a non-finite input sample is a
    // non-finite output sample while it lasts.
    {"Inverter", "finite", "Signal in", "the output is -x of each input sample"},
    {"Rectifier", "finite", "Signal in", "the output is |x| of each input sample"},
    {"Ceil", "finite", "Signal in", "the output is the input rounded up to whole volts"},
    {"Floor", "finite", "Signal in", "the output is the input rounded down to whole volts"},
    {"Quantiser", "finite", "Signal In", "the output is the input rounded to the nearest step"},
    {"Denormal Cleaner", "finite", "Signal in",
     "only zeros and the smallest denormals are replaced; every other sample, not-a-number and "
     "the infinities included, passes bit for bit"},
    {"Multiply", "finite", "Input 2", "the output is the product of the two input samples"},
    {"Subtract", "finite", "Input 1", "the output is the difference of the two input samples"},
    {"Subtract", "finite", "Input 2", "the output is the difference of the two input samples"},
    {"Divide", "finite", nullptr,
     "no guard against a zero divisor: a divisor of 0 V (silence, or a voice's 0 V) gives an "
     "infinite quotient, or not a number for 0 / 0, by IEEE division"},
    {"Divide", "recovery", nullptr,
     "a static 0 V divisor holds its infinite quotient for as long as it stays 0 V"},
    {"Clipper", "finite", nullptr,
     "not-a-number passes, and an infinite limit is the output wherever it clips"},
    {"Comparator", "finite", "Lo Out Val",
     "the output is the value set, in volts (the inputs' defaults are equal: the low value)"},
    {"Pan", "finite", "Volume",
     "the volume law has no upper limit: an infinite volume is an infinite gain, and a silent "
     "input times it is NaN"},
};

// The patch automator pair at work: an audio-side patch manager with a parameter under an
// automation id of each kind (controllers, RPN, NRPN, SysEx, bender, and per key pitch, gate,
// velocities, aftertouch), each driving a module input through the container's setter, with
// the automator and its output in their places. The output's own runs get controllers, data
// entry and program changes through the automator.
void automation_context(tw_test::ModuleTestBench& bench, ug_base* m, double rate) {
  auto* manager = new audio_patch_manager(&bench.root());
  bench.root().patchManager = manager;
  auto* automator = dynamic_cast<ug_patch_automator*>(m);
  auto* output = dynamic_cast<ug_patch_automator_out*>(m);
  if (!automator) automator = bench.add(new ug_patch_automator);
  if (!output) output = bench.add(new ug_patch_automator_out);
  bench.root().patchAutomator = automator;
  bench.root().automatorOutput = output;
  output->automator = automator;
  auto* sink = bench.add(new tw_test::ug_test_copy);
  for (int32_t id :
       {0x02000007, 0x02000001, 0x03000000, 0x04000082, 0x05000000, 0x06000000, 0x07000000 + 61,
        0x14000000 + 61, 0x15000000 + 61, 0x16000000 + 61, 0x17000000 + 67}) {
    auto* p = static_cast<dsp_patch_parameter_float*>(manager->createParameterOfType(22));
    p->allocateStorage(bench.host().getProgramCount(), 1);
    p->setAllSlots(u"0.5");
    p->metadata().minimum = 0.0f;
    p->metadata().maximum = 1.0f;
    p->setAutomationId(id);
    p->bindThroughSetter({sink->findPlugByName(u"Gain")});
  }
  if (m != output) return;
  const int32_t in = automator->findPlugByName(u"MIDI In")->index;
  const auto at = [rate](double seconds) { return static_cast<uint32_t>(seconds * rate); };
  const std::vector<std::vector<uint8_t>> messages = {
      {0xB0, 7, 100}, {0xB0, 1, 64},
      {0xB0, 33, 5},  {0xB0, 101, 0},
      {0xB0, 100, 0}, {0xB0, 6, 2},
      {0xB0, 99, 1},  {0xB0, 98, 2},
      {0xB0, 6, 90},  {0xE0, 0, 0x40},
      {0x90, 61, 90}, {0xA0, 67, 30},
      {0x80, 61, 10}, {0xC0, 5},
      {0xC0, 0x7F},   {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}};
  for (size_t i = 0; i < 100; ++i) {
    bench.sendMidi(at(0.1 + 0.006 * static_cast<double>(i)), automator, in,
                   messages[i % messages.size()]);
  }
}

// "Feedback Delay" is two modules: the graph build makes the output half beside the input
// half and joins them; here the bench does, so the pair runs and sleeps as one.
void feedback_delay_context(tw_test::ModuleTestBench& bench, ug_base* m, double) {
  auto* in = dynamic_cast<ug_feedback_delay*>(m);
  if (!in) return;
  ug_base* out = bench.addModule(in->createSecondHalf());
  in->joinSecondHalf(out);
}

// "Multistage Env" reads the table its document publishes: the default shape here, so the
// envelope runs its segments (without a table it rests at 0 V).
void multistage_env_context(tw_test::ModuleTestBench&, ug_base* m, double) {
  static EnvSegmentTables tables;  // outlives every bench
  if (tables.recordCount() == 0) {
    const std::vector<env_point> points = {{0.1f, 1.0f}, {0.4f, 0.8f}, {1.0f, 0.0f}};
    tables.publish(build_env_segment_table(points, 1));
  }
  if (auto* env = dynamic_cast<ug_envelope_ms*>(m)) env->setSegmentSource(&tables);
}

tw_test::SweepSettings sweep_settings() {
  tw_test::SweepSettings settings;
  settings.exceptions = kExceptions;
  settings.contexts = {{"TW Patch Automator", automation_context},
                       {"MIDI Automator Output", automation_context},
                       {"Feedback Delay", feedback_delay_context},
                       {"Multistage Env", multistage_env_context}};
  return settings;
}

std::vector<std::string> type_names() {
  std::vector<std::string> names;
  for (const CString& id : tw_test::registered_audio_types()) names.push_back(text::to_utf8(id));
  return names;
}

// One test per type, named after it, so that types are swept in parallel and a failure names
// its type.
class ModuleSweep : public testing::TestWithParam<std::string> {};

TEST_P(ModuleSweep, KeepsTheRules) {
  const auto findings = tw_test::sweep_module_types({W(GetParam())}, sweep_settings());
  EXPECT_TRUE(findings.empty()) << tw_test::describe(findings);
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredType, ModuleSweep, testing::ValuesIn(type_names()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(ModuleSweepList, CoversTheTypesAndNamesOnlyRegisteredOnes) {
  const auto names = type_names();
  EXPECT_GT(names.size(), 20u);
  const auto registered = [&](const std::string& type) {
    return std::find(names.begin(), names.end(), type) != names.end();
  };
  for (const SweepException& e : kExceptions) EXPECT_TRUE(registered(e.type)) << e.type;
  for (const auto& [type, context] : sweep_settings().contexts) {
    EXPECT_TRUE(registered(type)) << type;
  }
}

// A voice's copy is an object of the module's own class, made by the factory the class's
// registration gave it (or by its own create()), for every registered type.
TEST(ModuleCopies, AreObjectsOfTheModulesOwnClass) {
  for (const CString& id : tw_test::registered_audio_types()) {
    SCOPED_TRACE(text::to_utf8(id));
    std::unique_ptr<ug_base> module(create_audio_module(id));
    ASSERT_TRUE(module);
    std::unique_ptr<ug_base> copy(module->create());
    ASSERT_TRUE(copy);
    const ug_base& original = *module;
    const ug_base& made = *copy;
    EXPECT_EQ(typeid(made), typeid(original));
    EXPECT_NE(copy.get(), module.get());
  }
}

}  // namespace
