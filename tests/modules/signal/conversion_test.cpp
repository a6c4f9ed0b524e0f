// The value conversion modules ("Fixed Values", "FloatToVolts", "VoltsToFloat", "Voltage To
// List") and "Control Plugs" on the module bench: values and ramps rendered and measured, the
// readings and the ticks of the measuring modules and when they stop, the list's hysteresis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/module_registry.h"
#include "core/special_modules.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/message_stream.h"
#include "modules/signal/ug_control_plugs.h"
#include "modules/signal/ug_fixed_values.h"
#include "modules/signal/ug_float_to_volts.h"
#include "modules/signal/ug_voltage_to_enum.h"
#include "modules/signal/ug_volts_to_float.h"
#include "platform/files.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::CapturedEvent;
using tw_test::ModuleTestBench;
using tw_test::TestAudioApp;
constexpr int32_t kSub = 64;

template <typename T>
T value_of(const CapturedEvent& e) {
  T v{};
  if (e.bytes.size() == sizeof(T)) std::memcpy(&v, e.bytes.data(), sizeof(T));
  return v;
}

// The values sent on a captured output, with their times.
template <typename T>
std::vector<std::pair<uint32_t, T>> sent(const ModuleTestBench& bench, ug_base* m, int32_t plug) {
  std::vector<std::pair<uint32_t, T>> v;
  for (const CapturedEvent& e : bench.events(m, plug))
    if (e.type == UET_EVENT_SETPIN) v.emplace_back(e.time, value_of<T>(e));
  return v;
}

UPlug* add_plug(ug_base* m, PlugDirection direction, PlugDatatype datatype) {
  auto* p = new UPlug(m, direction, datatype);
  m->addPlug(p);
  p->setupBuffer();
  return p;
}

// ---- Fixed Values ----

TEST(FixedValues, OutputsHoldTheirDefaultTextsFromTheStart) {
  ModuleTestBench bench(44100, kSub);
  ug_base* m = bench.addById(u"Fixed Values");
  ASSERT_NE(m, nullptr);
  // The document's outputs, with the default texts a graph build writes into them.
  add_plug(m, DR_OUT, DT_VOLTS)->setDefaultValue(u"2.5");
  add_plug(m, DR_OUT, DT_VOLTS)->setDefaultValue(u"-1");
  bench.capture(m, 0);
  bench.capture(m, 1);
  bench.run(4 * kSub);
  for (auto [plug, expected] : {std::pair{0, 0.25f}, std::pair{1, -0.1f}}) {
    const auto& out = bench.samples(m, plug);
    EXPECT_EQ(out.front(), expected);
    EXPECT_EQ(out.back(), expected);
    const auto states = bench.states(m, plug);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front(), std::make_pair(0u, int32_t{ST_STATIC}));
    for (const auto& s : states) EXPECT_EQ(s.second, ST_STATIC) << "never streams";
  }
  EXPECT_TRUE(bench.isSleeping(m));
}

// ---- FloatToVolts ----

TEST(FloatToVolts, ValueAtTimeZeroJumpsLaterValuesMoveAsSmoothingSays) {
  struct Row {
    int16_t smoothing;
    int32_t samples;  // to reach the new value
  };
  const Row rows[] = {{0, 1}, {1, 4}, {2, 1378}};
  for (const Row& r : rows) {
    ModuleTestBench bench(44100, kSub);
    ug_base* m = bench.addById(u"FloatToVolts");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->plugCount(), 3) << "the record's pins";
    bench.capture(m, ug_float_to_volts::PN_VOLTS_OUT);
    bench.setEnum(0, m, ug_float_to_volts::PN_SMOOTHING, r.smoothing);
    bench.setFloat(0, m, ug_float_to_volts::PN_FLOAT_IN, 3.0f);
    bench.setFloat(500, m, ug_float_to_volts::PN_FLOAT_IN, 5.0f);
    bench.run(500 + 1378 + 300);
    const auto& out = bench.samples(m, ug_float_to_volts::PN_VOLTS_OUT);
    EXPECT_EQ(out[0], 0.3f) << "the value at sample time 0 is there at once";
    EXPECT_EQ(out[499], 0.3f);
    int32_t reached = -1;
    for (size_t i = 500; i < out.size() && reached < 0; ++i)
      if (out[i] == 0.5f) reached = static_cast<int32_t>(i - 500 + 1);
    EXPECT_EQ(reached, r.samples) << "smoothing " << r.smoothing;
    if (r.smoothing == 2) {
      EXPECT_NEAR(out[500 + 688], 0.4f, 1e-5f) << "a straight line";
    }
    EXPECT_TRUE(bench.isSleeping(m));
  }
}

// ---- VoltsToFloat ----

struct V2f {
  ModuleTestBench bench{44100, kSub};
  ug_base* m = nullptr;
  explicit V2f(int16_t response, int16_t rate = 10) {
    m = bench.addById(u"VoltsToFloat");
    bench.capture(m, ug_volts_to_float::PN_FLOAT_OUT);
    bench.setEnum(0, m, ug_volts_to_float::PN_RESPONSE, response);
    bench.setEnum(0, m, ug_volts_to_float::PN_UPDATE_RATE, rate);
  }
  std::vector<std::pair<uint32_t, float>> readings() const {
    return sent<float>(bench, m, ug_volts_to_float::PN_FLOAT_OUT);
  }
};

TEST(VoltsToFloat, DcFastReportsAStaticInputOnceAndStopsAfterOneUnchangedTick) {
  V2f v(4);  // " Volts DC (Fast)"
  v.bench.setStatic(0, v.m, ug_volts_to_float::PN_VOLTS_IN, 0.25f);
  v.bench.run(4352);  // before the second tick (4396)
  EXPECT_FALSE(v.bench.isSleeping(v.m));
  v.bench.run(4480 - 4352);  // past it
  EXPECT_TRUE(v.bench.isSleeping(v.m)) << "stops after one unchanged tick";
  v.bench.run(20000);
  const auto r = v.readings();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], std::make_pair(0u, 2.5f)) << "2.5 V at the first tick";
  // A change wakes it: one more reading, one tick later.
  v.bench.setStatic(30000, v.m, ug_volts_to_float::PN_VOLTS_IN, -0.05f);
  v.bench.run(15000);
  ASSERT_EQ(v.readings().size(), 2u);
  EXPECT_EQ(v.readings()[1], std::make_pair(30000u + 4396u, -0.5f));
  EXPECT_TRUE(v.bench.isSleeping(v.m));
}

TEST(VoltsToFloat, DecibelReadingsOfAFullScaleSineAndOfSilence) {
  struct Row {
    int16_t response;
    float amplitude;
    float reading;
    float tolerance;
  };
  const Row rows[] = {
      {2, 1.0f, 10.0f, 0.5f},    // "dB Peak": 20 log10(1) + 10
      {3, 1.0f, -10.0f, 0.5f},   // "dB HeadRoom": the same negated
      {2, 0.1f, -10.0f, 0.5f},   // 1 V peak
      {0, 1.0f, 7.0f, 0.3f},     // "dB VU" of the RMS level, 1/sqrt(2): -3 dB
      {6, 1.0f, 7.071f, 0.15f},  // " Volts RMS"
      {2, 0.0f, -150.0f, 0.0f},  // silence: -160 + 10
      {3, 0.0f, 150.0f, 0.0f},
  };
  for (const Row& r : rows) {
    V2f v(r.response);
    const float a = r.amplitude;
    v.bench.setStream(0, v.m, ug_volts_to_float::PN_VOLTS_IN, [a](uint32_t t) {
      return a * std::sin(6.2831855f * 441.0f * static_cast<float>(t) / 44100.0f);
    });
    v.bench.run(44100);
    const auto readings = v.readings();
    ASSERT_FALSE(readings.empty());
    EXPECT_NEAR(readings.back().second, r.reading, r.tolerance)
        << "response " << r.response << ", amplitude " << r.amplitude;
  }
}

TEST(VoltsToFloat, TicksAtTheUpdateRate) {
  struct Row {
    int16_t rate;
    uint32_t period;  // the sample rate / (rate + 0.03), truncated
  };
  const Row rows[] = {{10, 4396}, {40, 1101}, {1, 42815}};
  for (const Row& r : rows) {
    V2f v(4, r.rate);
    // A slope: every tick reads a new value.
    v.bench.setStream(0, v.m, ug_volts_to_float::PN_VOLTS_IN,
                      [](uint32_t t) { return static_cast<float>(t) * 1e-6f; });
    v.bench.run(static_cast<int32_t>(3 * r.period + 100));
    const auto readings = v.readings();
    ASSERT_EQ(readings.size(), 4u) << "rate " << r.rate;
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(readings[k].first, k * r.period);
      EXPECT_NEAR(readings[k].second, static_cast<float>(k * r.period) * 1e-5f, 1e-4f);
    }
    EXPECT_FALSE(v.bench.isSleeping(v.m)) << "ticks go on while the input streams";
  }
}

// A project stored before the two converters described their pins by a pin table of their
// class: "Source" ("FloatToVolts", "Float In" 3, no smoothing) feeds the host's first output
// and "Meter" ("VoltsToFloat", " Volts DC (Fast)" at 40 Hz), whose reading drives "Echo"
// ("FloatToVolts", no smoothing) on the second output. Pins bind by their stored ids.
TEST(ValueConverters, AStoredProjectHoldingThemLoadsAndPlays) {
  TestAudioApp app(files::read_file(TW_SOURCE_DIR "/tests/golden/modules/value_converters.tw1"));
  for (const char16_t* title : {u"Source", u"Meter", u"Echo"})
    ASSERT_NE(app.module(title), nullptr) << text::to_utf8(title);
  app.resume();
  app.run(44100 / 4);
  const std::vector<float>& source = app.output(0);
  const std::vector<float>& echo = app.output(1);
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(source.back(), 0.3f) << "3 V";
  EXPECT_NEAR(echo.back(), 0.3f, 1e-6f) << "3 V measured and turned back into volts";
  // The stored connections reach the plugs of the pins they name.
  ug_base* from = app.twin(u"Source");
  ug_base* meter = app.twin(u"Meter");
  ASSERT_TRUE(from && meter);
  const auto& links = from->getPlug(ug_float_to_volts::PN_VOLTS_OUT)->links;
  UPlug* meterIn = meter->getPlug(ug_volts_to_float::PN_VOLTS_IN);
  EXPECT_TRUE(std::any_of(links.begin(), links.end(),
                          [meterIn](const plug_link* l) { return l->to == meterIn; }));
  EXPECT_EQ(meter->getPlug(ug_volts_to_float::PN_FLOAT_OUT)->links.size(), 1u);
  app.stop();
}

// ---- Voltage To List ----

// A "Voltage To List" module whose document drives an input with the given list.
struct V2e {
  tw_test::ProjectBuilder project;
  ModuleTestBench bench{44100, kSub};
  ug_base* m = nullptr;
  explicit V2e(const char16_t* list) {
    m = bench.addById(u"Voltage To List");
    bench.capture(m, ug_voltage_to_enum::PN_LIST_OUT);
    if (!list) return;
    project.describe(u"Test List Input", {{u"Choice", DR_IN, DT_ENUM, u"0", list, 0}});
    auto& c = project.container(u"Lists");
    CUG* doc = c.module(u"Voltage To List");
    CUG* target = c.module(u"Test List Input");
    c.connect(doc, u"List Out", target, u"Choice");
    m->setDocument(doc);
  }
  std::vector<std::pair<uint32_t, int32_t>> sentValues() const {
    return sent<int32_t>(bench, m, ug_voltage_to_enum::PN_LIST_OUT);
  }
};

// Up from 0 to 10 V over 9001 samples, then down again.
float up_and_down(uint32_t t) {
  return t <= 9001 ? static_cast<float>(t) / 9001.0f : static_cast<float>(18002 - t) / 9001.0f;
}

TEST(VoltageToList, ThreeEntriesSwitchWithHysteresisSampleExactly) {
  V2e v(u"A=1,B=2,C=3");
  v.bench.setStream(0, v.m, ug_voltage_to_enum::PN_SIGNAL_IN, up_and_down);
  v.bench.run(18002);
  // Rising: above 4.44 V (1/3 + 1/9) and 7.78 V; falling: below 5.56 V and 2.22 V.
  const std::vector<std::pair<uint32_t, int32_t>> expected = {
      {0, 1}, {4001, 2}, {7001, 3}, {13002, 2}, {16002, 1}};
  EXPECT_EQ(v.sentValues(), expected);
}

TEST(VoltageToList, EqualEntriesEmptyListsAndBadInputs) {
  {  // Moving between entries of equal value sends nothing.
    V2e v(u"A=1,B=1,C=2");
    v.bench.setStream(0, v.m, ug_voltage_to_enum::PN_SIGNAL_IN, up_and_down);
    v.bench.run(9001);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {{0, 1}, {6751, 2}};
    EXPECT_EQ(v.sentValues(), expected);
  }
  {  // No list: nothing is ever sent.
    V2e v(nullptr);
    v.bench.setStream(0, v.m, ug_voltage_to_enum::PN_SIGNAL_IN, up_and_down);
    v.bench.run(18002);
    EXPECT_TRUE(v.sentValues().empty());
  }
  {  // A static input selects at once; no number selects the first entry, a huge one the last,
     // and the scan goes on from there.
    V2e v(u"A=1,B=2,C=3");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    v.bench.setStatic(0, v.m, ug_voltage_to_enum::PN_SIGNAL_IN, 0.5f);
    v.bench.setStatic(100, v.m, ug_voltage_to_enum::PN_SIGNAL_IN, nan);
    v.bench.setStatic(200, v.m, ug_voltage_to_enum::PN_SIGNAL_IN, 3e38f);
    v.bench.setStream(300, v.m, ug_voltage_to_enum::PN_SIGNAL_IN,
                      [](uint32_t t) { return t < 400 ? 0.5f : 0.0f; });
    v.bench.run(600);
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {0, 2}, {100, 1}, {200, 3}, {300, 2}, {400, 1}};
    EXPECT_EQ(v.sentValues(), expected);
  }
}

// ---- Control Plugs ----

// A "Control Plugs" module with the plugs its document gives it: the spare output, then the
// given inputs; its document object hears the refresh requests.
struct Plugs {
  explicit Plugs(std::vector<PlugDatatype> inputs, int32_t sub = kSub) : bench(44100, sub) {
    m = bench.add(new ug_control_plugs);
    add_plug(m, DR_OUT, DT_VOLTS);
    for (PlugDatatype d : inputs) add_plug(m, DR_IN, d);
    m->setupPlugBuffers();
    m->setDocument(&doc);
    bench.host().guiQueue = &gui.queue();
    bench.host().onRefresh = [this](CUG*, int32_t) { refreshes.push_back(m->samplePosition()); };
  }
  AudioToGuiQueue gui;
  CControlPlugs doc{ModuleRegistry::instance().find(u"Control Plugs")};
  ModuleTestBench bench;
  ug_control_plugs* m = nullptr;
  std::vector<uint32_t> refreshes;
};

TEST(ControlPlugs, WithoutAudioInputsItNeverAsksAndSleepsAfterTheSecondTick) {
  Plugs p({DT_FLOAT});
  p.bench.run(4352);  // ticks at 0 and 4410
  EXPECT_FALSE(p.bench.isSleeping(p.m));
  p.bench.run(64);
  EXPECT_TRUE(p.bench.isSleeping(p.m));
  EXPECT_TRUE(p.refreshes.empty());
}

TEST(ControlPlugs, ATextInputIsReportedAtOnceAsUpdt) {
  Plugs p({DT_STRING});
  p.bench.setText(1000, p.m, 1, u"abc");
  p.bench.run(2000);
  struct Receiver : interThreadQueUser {
    void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
      if (id != msg_id::updt) return;
      length = s.remaining();
      plug = s.readInt();
      s.readString(text);
      ++count;
    }
    int32_t count = 0, length = 0, plug = -1;
    CString text;
  } r;
  p.gui.poll(r);
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.length, 14) << "plug index, character count, three characters";
  EXPECT_EQ(r.plug, 1);
  EXPECT_EQ(r.text, u"abc");
  EXPECT_EQ(p.refreshes, std::vector<uint32_t>{1000u}) << "and a refresh request";
}

TEST(ControlPlugs, AveragesAudioInputsAndAsksForARefreshWhileTheyMove) {
  Plugs p({DT_VOLTS});
  p.bench.setStream(0, p.m, 1, [](uint32_t) { return 0.5f; });  // 5 V, streaming
  p.bench.run(40000);
  // Ticks every 4410 samples; the mean moves by 0.00001 or more at the first three.
  EXPECT_EQ(p.refreshes, (std::vector<uint32_t>{4410, 8820, 13230}));
  EXPECT_NEAR(p.m->average(0), 0.5f, 1e-4f);
  EXPECT_FALSE(p.bench.isSleeping(p.m)) << "ticks go on while an input streams";
  // Static again: one more period of averaging, then asleep.
  p.bench.setStatic(40000, p.m, 1, 0.0f);
  p.bench.run(4 * 4410);
  EXPECT_TRUE(p.bench.isSleeping(p.m));
}

// The mean weighs each sample alike whatever the length of the engine's calls.
TEST(ControlPlugs, RunningMeanIsRightForAnySubBlockSize) {
  for (int32_t sub : {16, 64, 2048}) {
    Plugs p({DT_VOLTS}, sub);
    p.bench.setStream(0, p.m, 1, [](uint32_t) { return 0.5f; });
    p.bench.run(8192);
    const double expected = 0.5 * (1.0 - std::pow(0.999, 8192.0));
    EXPECT_NEAR(p.m->average(0), expected, 2e-4) << "sub-block " << sub;
  }
}

}  // namespace
