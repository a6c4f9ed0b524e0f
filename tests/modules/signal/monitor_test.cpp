// "Monitor" on the module bench: the console texts it sends ("prnt") read back as the panel's
// console document module gets them, the stream-state watch, the periodic prints, the MIDI lines,
// the limit of one report of a kind per status tick, and the output passing the input bit for
// bit. Also the console document module itself and the time prefix.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio_to_gui_queue.h"
#include "engine/console_print.h"
#include "gui_modules/ctl_tty.h"
#include "modules/signal/ug_monitor.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ModuleTestBench;

// A source that breaks the stream-state rules on purpose: its output follows `value(t)` at every
// sample but it only ever announces one-off changes, at the times given.
class ug_rule_breaker : public ug_base {
 public:
  enum Pin : int32_t { PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  ug_base* create() override { return new ug_rule_breaker; }
  void open() override {
    ug_base::open();
    setProcess<&ug_rule_breaker::run>();
    for (uint32_t t : announce) getPlug(PN_OUT)->transmitState(t, ST_STATIC);
  }
  void run(int32_t offset, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out_[offset + i] = value(samplePosition() + i);
  }
  float* out_ = nullptr;
  std::function<float(uint32_t)> value;
  std::vector<uint32_t> announce;
};
constexpr PinTable<ug_rule_breaker::PN_COUNT> ug_rule_breaker::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_rule_breaker::out_>(PN_OUT, u"Out", DR_OUT),
  });
}
PinList ug_rule_breaker::pinList() const { return pin_list<&ug_rule_breaker::pinTable>(); }

// The GUI side: every "prnt" text for the console's document module, which keeps its lines.
class ConsoleReader : public interThreadQueUser {
 public:
  void onQueMessage(int32_t, int32_t id, my_input_stream& stream) override {
    std::vector<uint8_t> payload(static_cast<size_t>(stream.remaining()));
    stream.read(payload.data(), static_cast<int32_t>(payload.size()));
    if (id == msg_id::prnt && payload.size() >= 4) {
      int32_t n;
      std::memcpy(&n, payload.data(), 4);
      CString t(static_cast<size_t>(n), u'\0');
      std::memcpy(t.data(), payload.data() + 4, static_cast<size_t>(n) * 2);
      texts.push_back(text::to_utf8(t));
    }
    console.OnMessage(id, payload);
  }
  std::vector<std::string> texts;
  Ctl_tty console;
};

struct MonitorBench {
  MonitorBench() : bench(44100, 64), queue(1 << 20) {
    bench.host().guiQueue = &queue.queue();
    monitor = bench.add(new ug_monitor);
    bench.capture(monitor, ug_monitor::PN_OUT);
  }
  // Runs, then reads what reached the GUI side.
  const std::vector<std::string>& run(int32_t samples) {
    bench.run(samples);
    queue.poll(reader);
    return reader.texts;
  }
  ModuleTestBench bench;
  AudioToGuiQueue queue;
  ConsoleReader reader;
  ug_monitor* monitor;
};

TEST(ConsoleText, TimePrefixIsMinutesSecondsAndSamples) {
  struct Case {
    uint32_t time;
    const char* text;
  };
  for (const Case& c : {Case{0, "0:00+00000 "}, Case{44099, "0:00+44099 "},
                        Case{44100 * 61 + 5, "1:01+00005 "}, Case{44100u * 3600, "60:00+00000 "}}) {
    ConsoleText t;
    t.appendTimePrefix(c.time, 44100.0f);
    EXPECT_EQ(std::string(t.text()), c.text);
  }
}

TEST(Monitor, ReportsOpenAMissingStatusAndEachStateChange) {
  MonitorBench m;
  m.bench.setStatic(100, m.monitor, ug_monitor::PN_IN, 0.2f);
  // Reports of a kind come once per status tick (4410 samples): one change in each.
  m.bench.setStatic(4500, m.monitor, ug_monitor::PN_IN, 0.2f);  // a one-off change to the same
  m.bench.setStream(9000, m.monitor, ug_monitor::PN_IN, [](uint32_t) { return 0.12345f; });
  m.bench.start();
  const auto& texts = m.run(10000);
  const std::vector<std::string> expected = {
      "Open",
      "Inp Status ERR. No Status received at startup.",
      "0:00+00100 Inp ST_STATIC.   2 V",
      "0:00+04500 Inp ST_STATIC.   2 V",
      "0:00+04500 Unnesc ST_STATIC. Input 2.00 V ->  2.00 V",
      "0:00+09000 Inp ST_RUN.   1.23 V",
  };
  EXPECT_EQ(texts, expected);
  // The output streams exactly when the input does.
  const auto states = m.bench.states(m.monitor, ug_monitor::PN_OUT);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states[2], std::make_pair(9000u, int32_t(ST_RUN)));
  EXPECT_FALSE(m.bench.isSleeping(m.monitor));
}

TEST(Monitor, AStaticInputThatChangesIsReportedOncePerStatusTickWithTheRestCounted) {
  MonitorBench m;
  auto* source = m.bench.add(new ug_rule_breaker);
  source->announce = {0};
  source->value = [](uint32_t t) { return t < 200 ? 0.0f : t < 300 ? 0.1f : 0.1f + t * 1e-6f; };
  m.bench.connect(source, 0, m.monitor, ug_monitor::PN_IN);
  m.bench.start();
  std::vector<std::string> texts;
  for (const auto& t : m.run(4410 * 2 + 64)) {
    if (t.find("Stat-ERR") != std::string::npos) texts.push_back(t);
  }
  // The rest of the first tenth of a second is held back and counted at the status tick, then
  // the next tick's first report comes through.
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "0:00+00200 Stat-ERR. Input 0.0000 V -> 1.0000 V");
  EXPECT_EQ(texts[1], "0:00+04410 Stat-ERR: 4110 more held back\n");
  EXPECT_EQ(texts[2], "0:00+04410 Stat-ERR. Input 1.0441 V -> 1.0441 V");
  EXPECT_EQ(texts[3], "0:00+08820 Stat-ERR: 4409 more held back\n");
}

TEST(Monitor, PrintsTheVoltageOrTheDenormalCountEveryPrintTimeWhenItChanged) {
  MonitorBench volts;
  volts.bench.setDouble(0, volts.monitor, ug_monitor::PN_PRINT_TIME, 0.5);
  volts.bench.setStream(0, volts.monitor, ug_monitor::PN_IN, [](uint32_t t) { return t * 1e-6f; });
  volts.bench.setStatic(50000, volts.monitor, ug_monitor::PN_IN, 0.3f);
  volts.bench.start();
  std::vector<std::string> printed;
  for (const auto& t : volts.run(44100 * 3)) {
    if (t.find("Volts") != std::string::npos) printed.push_back(t);
  }
  const std::vector<std::string> expected = {"0.220500 Volts\n", "0.441000 Volts\n",
                                             "3.000000 Volts\n"};
  EXPECT_EQ(printed, expected) << "every 22050 samples, nothing while the value stays";

  MonitorBench denormals;
  denormals.bench.setDouble(0, denormals.monitor, ug_monitor::PN_PRINT_TIME, 0.5);
  denormals.bench.setEnum(0, denormals.monitor, ug_monitor::PN_DISP_MODE,
                          ug_monitor::kDenormalCount);
  denormals.bench.setStream(0, denormals.monitor, ug_monitor::PN_IN, [](uint32_t t) {
    return t < 100 ? 1e-40f : t < 200 ? -0.0f : 0.5f;
  });
  denormals.bench.start();
  printed.clear();
  for (const auto& t : denormals.run(44100 * 2)) {
    if (t.find("Denormals") != std::string::npos) printed.push_back(t);
  }
  EXPECT_EQ(printed, std::vector<std::string>{"100 Denormals\n"});
}

TEST(Monitor, ShowsEachMidiMessageAfterTheTimePrefix) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* text;
  };
  const std::vector<Case> cases = {
      {{0x90, 60, 0}, "Note Off ( 60,  0)"},  // velocity 0: a note-off
      {{0x91, 61, 100}, "Note On  ( 61,100)"},
      {{0x80, 62, 64}, "Note Off ( 62, 64)"},
      {{0xC3, 5}, "Prg change (  5)"},
      {{0xB0, 7, 0x40}, "Control (7 - Volume 0x40 )"},
      {{0xE0, 0, 0x40}, "Bender (  0)"},
      {{0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7}, "SYSEX F0 01 02 03 04 05 06 07 08 09..."},
      {{0xF0, 0x7E, 0xF7}, "SYSEX F0 7E F7"},
      {{0xF8}, "CLOCK"},
      {{0xFC}, "CLOCK - Stop"},
      {{0xF6}, "SYSTEM (f6)"},
  };
  MonitorBench m;
  uint32_t t = 10;
  for (const Case& c : cases) m.bench.sendMidi(t++, m.monitor, ug_monitor::PN_MIDI_IN, c.bytes);
  m.bench.setStatic(0, m.monitor, ug_monitor::PN_IN, 0.1f);
  m.bench.start();
  const auto& texts = m.run(64);  // "Open", the state at 0, then the MIDI lines
  ASSERT_EQ(texts.size(), cases.size() + 2) << testing::PrintToString(texts);
  for (size_t i = 0; i < cases.size(); ++i) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "0:00+%05zu ", 10 + i);
    EXPECT_EQ(texts[i + 2], prefix + std::string(cases[i].text) + "\n");
  }
}

TEST(Monitor, PassesTheInputBitForBit) {
  MonitorBench m;
  const uint32_t patterns[] = {0x00000001u, 0x80000000u, 0x7FC00001u, 0xFF800000u, 0x3F000000u};
  m.bench.setStream(0, m.monitor, ug_monitor::PN_IN, [&](uint32_t t) {
    float f;
    std::memcpy(&f, &patterns[t % 5], 4);
    return f;
  });
  m.bench.start();
  m.run(640);
  const auto& out = m.bench.samples(m.monitor, ug_monitor::PN_OUT);
  ASSERT_GE(out.size(), 640u);
  for (size_t i = 0; i < 640; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &out[i], 4);
    EXPECT_EQ(bits, patterns[(m.bench.captureStart() + i) % 5]) << i;
  }
}

TEST(ConsoleDocument, KeepsTheNewestSevenLinesWithoutLineEndsAndClearsOnCommand) {
  Ctl_tty console;
  const auto print = [&console](const std::u16string& text) {
    std::vector<uint8_t> payload(4 + 2 * text.size());
    const int32_t n = static_cast<int32_t>(text.size());
    std::memcpy(payload.data(), &n, 4);
    std::memcpy(payload.data() + 4, text.data(), 2 * text.size());
    console.OnMessage(msg_id::prnt, payload);
  };
  for (int i = 0; i < 9; ++i) print(u"line " + std::u16string(1, u'0' + i) + u"\n");
  ASSERT_EQ(console.Lines().size(), 7u);
  EXPECT_EQ(console.Lines().front(), u"line 2");
  EXPECT_EQ(console.Lines().back(), u"line 8");
  print(u"<other>");
  EXPECT_EQ(console.Lines().size(), 7u) << "an unknown command is dropped";
  print(u"<CLS>");
  EXPECT_TRUE(console.Lines().empty());
  // A count beyond the payload is refused.
  const std::vector<uint8_t> bad = {100, 0, 0, 0, 'a', 0};
  console.OnMessage(msg_id::prnt, bad);
  EXPECT_TRUE(console.Lines().empty());
}

}  // namespace

namespace {

// In a running document: the console document module of "Monitor" gets its texts at idle.
TEST(MonitorInADocument, TheConsoleModuleShowsTheTexts) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  synth.module(u"Monitor", u"Mon");
  tw_test::TestAudioApp app(b.bytes());
  auto* console = dynamic_cast<Ctl_tty*>(app.module(u"Mon"));
  ASSERT_NE(console, nullptr);
  app.resume();
  app.run(256);
  app.idle();
  ASSERT_FALSE(console->Lines().empty());
  EXPECT_EQ(console->Lines().front(), u"Open");
}

}  // namespace
