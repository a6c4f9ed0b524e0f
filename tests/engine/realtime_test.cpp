// Real-time rules: steady-state processing allocates nothing; conversions need no change of the
// floating-point environment.
#include <gtest/gtest.h>

#include <array>
#include <cfenv>

#include "core/module_info.h"
#include "core/wave_shape.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/float_to_int.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "engine/modules/ug_vst_in.h"
#include "engine/modules/ug_vst_out.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;
using tw_test::ug_test_ramp;

// Every 100 samples sends a text value (longer than 4 bytes) and a float to its receivers.
class Ticker : public ug_base {
 public:
  ug_base* create() override { return new Ticker; }
  enum Pin : int32_t { PN_TEXT, PN_VALUE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    setProcess<&ug_base::processSleep>();
    text = u"a text of some length";
    scheduleCallback<&Ticker::tick>(0);
  }
  void tick() {
    value += 1.0f;
    sendPinValue(position, getPlug(0));
    sendPinValue(position, getPlug(1));
    scheduleCallback<&Ticker::tick>(position + 100);
  }
  CString text;
  float value = 0;
};
constexpr PinTable<Ticker::PN_COUNT> Ticker::pinTable() {
  return pin_table<Ticker::PN_COUNT>({
      pin<&Ticker::text>(PN_TEXT, u"Text", DR_OUT),
      pin<&Ticker::value>(PN_VALUE, u"Value", DR_OUT, u"0"),
  });
}
PinList Ticker::pinList() const { return pin_list<&Ticker::pinTable>(); }

class TextSink : public ug_base {
 public:
  ug_base* create() override { return new TextSink; }
  enum Pin : int32_t { PN_TEXT, PN_GAIN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    text.reserve(64);
    setProcess<&ug_base::processSleep>();
  }
  CString text;
  float gain = 0;
};
constexpr PinTable<TextSink::PN_COUNT> TextSink::pinTable() {
  return pin_table<TextSink::PN_COUNT>({
      pin<&TextSink::text>(PN_TEXT, u"Text", DR_IN),
      pin<&TextSink::gain>(PN_GAIN, u"Gain", DR_IN, u"0"),
  });
}
PinList TextSink::pinList() const { return pin_list<&TextSink::pinTable>(); }

TEST(RealTime, SteadyStateProcessingDoesNotAllocate) {
  if (!tw_test::allocation_counting_available()) {
    GTEST_SKIP() << "allocation counting is not available under the thread sanitizer";
  }
  ModuleTestBench bench(44100, 64);
  auto* ramp = bench.add(new ug_test_ramp);
  ug_base* prev = ramp;
  for (int i = 0; i < 8; ++i) {
    auto* c = bench.add(new ug_test_copy);
    bench.connect(prev, 1 - (prev == ramp), c, 0);
    prev = c;
  }
  for (int i = 0; i < 8; ++i) bench.add(new ug_test_copy);  // static, asleep
  auto* ticker = bench.add(new Ticker);
  auto* sink = bench.add(new TextSink);
  bench.connect(ticker, 0, sink, 0);
  bench.connect(ticker, 1, sink, 1);
  auto* copy = bench.add(new ug_test_copy);  // woken by the ticker's values
  bench.connect(ticker, 1, copy, 2);
  bench.run(44100, 441);  // warm up
  tw_test::AllocationCount allocations;
  bench.run(10 * 44100, 441);
  EXPECT_EQ(allocations.stop(), 0);
  EXPECT_EQ(bench.master().eventPool().growthCount(), 0u);
  EXPECT_EQ(sink->text, u"a text of some length");
  EXPECT_EQ(sink->gain, ticker->value);
}

// Writes one small report each time the queue lets it (an audio-side parameter's role).
class Reporter : public QueClient {
 public:
  void writeToQue(my_output_stream& s) override {
    s.writeInt(99);
    s.writeInt(msg_id::ppc);
    s.writeInt(4);
    s.writeInt(++count);
  }
  int32_t count = 0;
};

class CountingReceiver : public interThreadQueUser {
 public:
  void onQueMessage(int32_t, int32_t, my_input_stream& s) override {
    ++messages;
    last = s.readInt();
  }
  int messages = 0;
  int32_t last = 0;
};

class Notified : public ug_base {
 public:
  ug_base* create() override { return new Notified; }
  void onUiNotify(int32_t, int32_t) override { ++count; }
  int count = 0;
};

// Notes start, end, steal, wait and replay; voices are deactivated, suspended and resumed;
// messages cross both ways at every queue service. Nothing of it allocates on the audio side.
TEST(RealTime, PolyphonyAndMessagesDoNotAllocate) {
  if (!tw_test::allocation_counting_available()) {
    GTEST_SKIP() << "allocation counting is not available under the thread sanitizer";
  }
  AudioToGuiQueue gui;
  ModuleTestBench bench(44100, 64);
  bench.host().guiQueue = &gui.queue();
  bench.serviceQueuesEachBlock = false;
  bench.root().SetPolyphony(4);
  bench.root().SetPolyphonyReserve(0);
  auto* mtc = bench.add(new ug_midi_to_cv);
  auto* osc = bench.add(new tw_test::ug_test_osc);
  auto* vca = bench.add(new tw_test::ug_test_vca);
  auto* combiner = bench.add(new ug_voice_combiner);
  bench.add(new ug_vst_out);
  auto* notified = bench.add(new Notified);
  bench.connect(mtc, 4, osc, 0);
  bench.connect(osc, 1, vca, 0);
  bench.connect(mtc, 3, vca, 1);
  bench.connect(vca, 2, combiner, 1);
  constexpr uint32_t kSeconds = 5;
  for (uint32_t t = 1000; t < kSeconds * 44100; t += 2205) {  // every 50 ms, 300 ms long
    const int key = 30 + static_cast<int>((t * 7919u) % 60u);
    bench.noteOn(t, mtc, key, 100);
    bench.noteOff(t + 13230, mtc, key);
  }
  Reporter reporter;
  CountingReceiver receiver;
  bench.run(4410, 441);  // warm up
  tw_test::AllocationCount allocations;
  for (int block = 0; block < static_cast<int>(kSeconds) * 100 - 10; ++block) {
    bench.run(441, 441);
    gui.queue().requestWrite(&reporter, false);       // waits for the next audio-side service
    notified->queueUiNotify(UN_SEND_PENDING, block);  // panel side
    gui.poll(receiver);                               // panel side
  }
  EXPECT_EQ(allocations.stop(), 0);
  EXPECT_EQ(bench.master().eventPool().growthCount(), 0u);
  EXPECT_GT(receiver.messages, 100);
  EXPECT_EQ(receiver.last, reporter.count);
  EXPECT_GT(notified->count, 400);
  EXPECT_EQ(gui.droppedCount(), 0u);
}

// Program changes decided on the audio side (the host's ring, MIDI) send every parameter's value
// of the new program to its pins, texts included: once each program has been heard, nothing of
// it allocates.
TEST(RealTime, ProgramChangesDoNotAllocate) {
  if (!tw_test::allocation_counting_available()) {
    GTEST_SKIP() << "allocation counting is not available under the thread sanitizer";
  }
  AudioToGuiQueue gui;
  ModuleTestBench bench(44100, 64);
  bench.host().guiQueue = &gui.queue();
  auto* sink = bench.add(new TextSink);
  auto* manager = new audio_patch_manager(&bench.root());
  bench.root().patchManager = manager;
  const CString names[4] = {u"the first sample file.wav", u"second.wav",
                            u"a third, longer file name.wav", u""};
  auto* text = static_cast<dsp_patch_parameter_text*>(manager->createParameterOfType(20));
  auto* gain = static_cast<dsp_patch_parameter_float*>(manager->createParameterOfType(22));
  text->setHandle(600);
  gain->setHandle(601);
  text->allocateStorage(4, 1);
  gain->allocateStorage(4, 1);
  for (int32_t p = 0; p < 4; ++p) {
    text->storage(0)->set(names[p].data(), static_cast<int32_t>(names[p].size() * 2), p);
    const float g = static_cast<float>(p + 1);
    gain->storage(0)->set(&g, 4, p);
  }
  text->bindThroughSetter({sink->getPlug(0)});
  gain->bindThroughSetter({sink->getPlug(1)});
  bench.start();
  CountingReceiver receiver;
  for (int32_t p = 0; p < 4; ++p) {  // every program once
    manager->setProgram(p);
    bench.run(441, 441);
    gui.poll(receiver);
  }
  tw_test::AllocationCount allocations;
  for (int32_t i = 0; i < 202; ++i) {
    manager->setProgram(i % 4);
    bench.run(441, 441);
    gui.poll(receiver);
  }
  EXPECT_EQ(allocations.stop(), 0);
  EXPECT_EQ(bench.master().eventPool().growthCount(), 0u);
  EXPECT_EQ(sink->text, names[1]);
  EXPECT_EQ(sink->gain, 2.0f);
}

// Sends a blob of a new size at every tick.
class BlobSource : public ug_base {
 public:
  ug_base* create() override { return new BlobSource; }
  enum Pin : int32_t { PN_BLOB, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    setProcess<&ug_base::processSleep>();
    scheduleCallback<&BlobSource::tick>(0);
  }
  void tick() {
    // 0, 100, ..., 1000 bytes: every size is new to the receiving storage.
    blob.setData((ticks++ % 11) * 100, scratch);
    sendPinValue(position, getPlug(PN_BLOB));
    scheduleCallback<&BlobSource::tick>(position + 64);
  }
  MpBlob blob;
  uint8_t scratch[1000] = {};
  int32_t ticks = 0;
};
constexpr PinTable<BlobSource::PN_COUNT> BlobSource::pinTable() {
  return pin_table<BlobSource::PN_COUNT>({
      pin<&BlobSource::blob>(PN_BLOB, u"Blob", DR_OUT),
  });
}
PinList BlobSource::pinList() const { return pin_list<&BlobSource::pinTable>(); }

class TextBlobSink : public ug_base {
 public:
  ug_base* create() override { return new TextBlobSink; }
  enum Pin : int32_t { PN_TEXT, PN_BLOB, PN_BLOB_IN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    setProcess<&ug_base::processSleep>();
  }
  CString text;
  MpBlob blob, blobIn;
};
constexpr PinTable<TextBlobSink::PN_COUNT> TextBlobSink::pinTable() {
  return pin_table<TextBlobSink::PN_COUNT>({
      pin<&TextBlobSink::text>(PN_TEXT, u"Text", DR_IN),
      pin<&TextBlobSink::blob>(PN_BLOB, u"Blob", DR_IN),
      pin<&TextBlobSink::blobIn>(PN_BLOB_IN, u"Blob In", DR_IN),
  });
}
PinList TextBlobSink::pinList() const { return pin_list<&TextBlobSink::pinTable>(); }

// Text and blob values are stored into room the graph build made: the largest value of every
// program of a parameter (beyond the room every text and blob plug gets), and values that
// modules send each other. Programs never heard before, and blobs of ever new sizes, allocate
// nothing on the audio side.
TEST(RealTime, TextAndBlobValuesAreStoredWithoutAllocating) {
  if (!tw_test::allocation_counting_available()) {
    GTEST_SKIP() << "allocation counting is not available under the thread sanitizer";
  }
  AudioToGuiQueue gui;
  ModuleTestBench bench(44100, 64);
  bench.host().guiQueue = &gui.queue();
  auto* source = bench.add(new BlobSource);
  auto* sink = bench.add(new TextBlobSink);
  bench.connect(source, BlobSource::PN_BLOB, sink, TextBlobSink::PN_BLOB_IN);
  auto* manager = new audio_patch_manager(&bench.root());
  bench.root().patchManager = manager;
  auto* text = static_cast<dsp_patch_parameter_text*>(manager->createParameterOfType(20));
  auto* blob = static_cast<dsp_patch_parameter_blob*>(manager->createParameterOfType(28));
  text->setHandle(700);
  blob->setHandle(701);
  text->allocateStorage(4, 1);
  blob->allocateStorage(4, 1);
  const CString texts[4] = {u"short", CString(2000, u'x'), u"", CString(300, u'y')};
  const int32_t blobSizes[4] = {0, 3000, 7, 1500};
  std::vector<uint8_t> bytes(3000, 0x5a);
  for (int32_t p = 0; p < 4; ++p) {
    text->storage(0)->set(texts[p].data(), static_cast<int32_t>(texts[p].size() * 2), p);
    blob->storage(0)->set(bytes.data(), blobSizes[p], p);
  }
  text->bindThroughSetter({sink->getPlug(TextBlobSink::PN_TEXT)});
  blob->bindThroughSetter({sink->getPlug(TextBlobSink::PN_BLOB)});
  bench.start();
  CountingReceiver receiver;
  bench.run(64, 64);  // opens everything
  gui.poll(receiver);
  tw_test::AllocationCount allocations;
  for (int32_t p : {1, 3, 2, 0, 1}) {  // each program's first hearing, the longest first
    manager->setProgram(p);
    bench.run(1100, 64);
    EXPECT_EQ(sink->text, texts[p]);
    EXPECT_EQ(sink->blob.getSize(), blobSizes[p]);
  }
  EXPECT_EQ(allocations.stop(), 0);
  EXPECT_GT(source->ticks, 50);
  EXPECT_EQ(sink->blobIn.getSize(), source->blob.getSize());
  EXPECT_EQ(bench.master().eventPool().growthCount(), 0u);
  gui.poll(receiver);
}

// The audio side takes the panel side's messages without allocating or freeing, whatever they
// carry: text and blob values that outgrow their slot (the panel side hands larger room over
// ahead of them), new enumeration lists of ever more entries, SysEx templates of any length, on
// a running document through the parameters' own road.
TEST(RealTime, ThePanelSidesMessagesAreTakenWithoutAllocating) {
  if (!tw_test::allocation_counting_available()) {
    GTEST_SKIP() << "allocation counting is not available under the thread sanitizer";
  }
  // Parameters of a module of the patch that no pin is bound to: their twins take the messages.
  tw_test::ProjectBuilder b;
  b.container(u"Synth").module(u"TW Patch Automator", u"A");
  tw_test::TestAudioApp app(b.bytes());
  CPatchManager& manager = app.patchManager();
  auto make = [&](int32_t id, int32_t datatype, CStringView metadata) {
    ModuleParameterInfo d;
    d.id = id;
    d.datatype = datatype;
    d.name = u"P" + CString(1, static_cast<char16_t>(u'0' + id));
    d.metadata = CString(metadata);
    PatchParameter_base* p = manager.GetOrCreateParameter(app.module(u"A"), d);
    p->setIgnoreProgramChange(false);
    p->allocateStorage(true, -1);
    return p;
  };
  PatchParameter_base* text = make(7, DT_STRING, u"");
  PatchParameter_base* blob = make(8, DT_BLOB, u"");
  PatchParameter_base* list = make(9, DT_ENUM, u"Low=3,High=5");
  PatchParameter_base* gain = make(10, DT_FLOAT, u"");
  app.resume();
  app.process(64);
  app.idle();
  auto twin = [&](PatchParameter_base* p) {
    return dynamic_cast<dsp_patch_parameter_base*>(app.master()->findByHandle(p->getHandle()));
  };
  ASSERT_TRUE(twin(text) && twin(blob) && twin(list) && twin(gain));
  std::vector<uint8_t> bytes;
  CString entries, sysex;
  for (int32_t round = 1; round <= 40; ++round) {
    // Panel side: each value longer than any before, in the current program and another.
    const CString value(static_cast<size_t>(round * 37), static_cast<char16_t>(u'a' + round % 26));
    text->setValue(-1, value);
    const int32_t other = 1 + round % 7;  // not the current program, 0
    text->setValue(other, value + u"!");
    bytes.assign(static_cast<size_t>(round * 101), static_cast<uint8_t>(round));
    blob->setValue(-1, MpBlob(static_cast<int32_t>(bytes.size()), bytes.data()));
    entries += (round > 1 ? u"," : u"") + CString(u"E") + CString(1, u'A' + round % 26) + u"=" +
               CString(1, static_cast<char16_t>(u'0' + round % 10));
    list->setField(FT_ENUM_LIST, entries.data(), static_cast<int32_t>(entries.size() * 2), 0, -1);
    sysex += u"F0 43 1m vv F7 ";
    gain->setField(FT_AUTOMATION_SYSEX, sysex.data(), static_cast<int32_t>(sysex.size() * 2), 0,
                   -1);
    // Audio side: the messages taken at the next block.
    tw_test::AllocationCount allocations;
    app.process(64);
    ASSERT_EQ(allocations.stop(), 0) << "round " << round;
    app.idle();
    // What the audio side now holds.
    const int32_t program = manager.GetProgram();
    ASSERT_EQ(program, 0);
    ASSERT_EQ(twin(text)->valueSize(0, program), static_cast<int32_t>(value.size() * 2));
    EXPECT_EQ(std::memcmp(twin(text)->valueData(0, program), value.data(), value.size() * 2), 0);
    EXPECT_EQ(twin(text)->valueSize(0, other), static_cast<int32_t>(value.size() * 2 + 2));
    ASSERT_EQ(twin(blob)->valueSize(0, program), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(twin(blob)->valueData(0, program), bytes.data(), bytes.size()), 0);
    EXPECT_EQ(static_cast<dsp_patch_parameter_enum*>(twin(list))->enumTable().count, round);
  }
  // Only the characters that make a message, at most 128 of them.
  CString kept;
  for (char16_t c : sysex)
    if (sysex_template_char(c) && kept.size() < 128) kept += c;
  EXPECT_EQ(twin(gain)->automationSysex(), kept);
  EXPECT_EQ(static_cast<dsp_patch_parameter_enum*>(twin(list))->enumTable().values.back(), 0);
}

TEST(RealTime, ConversionsRoundAsTheySayWithoutTouchingTheRoundingMode) {
  const int mode = std::fegetround();
  const std::tuple<float, int32_t, int32_t> cases[] = {{2.7f, 2, 2},
                                                       {-2.7f, -2, -3},
                                                       {-3.0f, -3, -3},
                                                       {0.0f, 0, 0},
                                                       {-0.5f, 0, -1},
                                                       {3e9f, INT32_MAX, INT32_MAX},
                                                       {-3e9f, INT32_MIN, INT32_MIN}};
  for (auto [x, trunc, floor] : cases) {
    EXPECT_EQ(truncate_to_int(x), trunc) << x;
    EXPECT_EQ(floor_to_int(x), floor) << x;
  }
  EXPECT_EQ(truncate_to_int(std::nanf("")), 0);
  EXPECT_EQ(std::fegetround(), mode);
}

// The wave shapers rebuild their curves on the audio thread when their "shape" text changes.
TEST(RealTime, WaveShapeCurvesAreBuiltWithoutAllocating) {
  if (!tw_test::allocation_counting_available()) GTEST_SKIP() << "allocation counting unavailable";
  const CString formula = u"_a + 5 * sin(x/PI) + hypot(x, 2) - nosuch(1)";
  const CString points = u"(-5.0,-5.0)(nan,1e999)(" + CString(300, u'9') + u",0x1p3)(1,2)";
  const CString longText(5000, u'(');
  std::array<float, kWaveShapeTableSize> table{};
  std::array<WaveShapePoint, kWaveShapePoints> shape{};
  tw_test::AllocationCount count;
  wave_shape_formula_table(formula, table);
  wave_shape_formula_table(longText, table);
  wave_shape_parse_points(shape, points);
  wave_shape_parse_points(shape, longText);
  EXPECT_EQ(count.stop(), 0);
}

}  // namespace
