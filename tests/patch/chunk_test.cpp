// The chunk the host keeps: banks and programs saved and restored through the host-facing
// container, every older format read from hand-made chunks, and damaged chunks ending in an
// orderly way.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/archive_values.h"
#include "core/module_info.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/typed_patch_parameter.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;
using tw_test::ug_param_gain;

// Two gain modules in series, A into B into the container's output. Each brings its own parameter
// with id 0, so tests can change one and check that the other is left alone.
std::vector<uint8_t> project() {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(tw_test::kParamModuleId, u"A");
  CUG* c = synth.module(tw_test::kParamModuleId, u"B");
  synth.connect(a, u"Output", c, u"Input");
  synth.output(c, u"Output");
  return b.bytes();
}

// A document with the two gain modules and an enumeration parameter on module A.
struct Rig {
  // The parameter pointers are looked up in the application, so it must be built first. Mode ends
  // up with a separate value for each program, which the legacy test needs: there program 0 holds
  // 5 and program 1 holds 3.
  Rig() : app(project()) {
    a = param(u"A", 0);
    b = param(u"B", 0);
    ModuleParameterInfo d;
    d.id = 7;
    d.datatype = DT_ENUM;
    d.name = u"Mode";
    d.defaultValue = u"3";
    // The list order matters as well as the numbers: a stored value outside the list falls back to
    // the first entry, here 3.
    d.metadata = u"Low=3,High=5";
    mode = app.patchManager().GetOrCreateParameter(app.module(u"A"), d);
    mode->setIgnoreProgramChange(false);
    mode->allocateStorage(true, -1);
  }
  PatchParameter_base* param(CStringView module, int32_t id) {
    return app.patchManager().FindParameter(app.module(module), id);
  }
  // Copies the bytes out at once, so a chunk can outlive its Rig and be compared with a later one.
  std::vector<uint8_t> chunk(bool program) {
    const uint8_t* data = nullptr;
    const int32_t n = app.root().GetChunk(&data, program);
    return std::vector<uint8_t>(data, data + n);
  }
  // An empty vector is valid input here: the damaged-chunk test loads one when its cut is 0.
  void load(const std::vector<uint8_t>& bytes, bool program) {
    app.root().SetChunk(bytes.data(), static_cast<int32_t>(bytes.size()), program);
  }
  // Declared before the pointers because members are initialised in this order and the pointers
  // come from it.
  TestAudioApp app;
  PatchParameter_base* a;
  PatchParameter_base* b;
  PatchParameter_base* mode;
};

// Reads the panel side's stored value, not the audio side's. A field shorter than four bytes gives
// 0, so an expected 0 would not prove that a value is there.
float value_of(PatchParameter_base* p, int32_t program) {
  const std::vector<uint8_t> v = p->getField(FT_VALUE, 0, program);
  float f = 0.0f;
  if (v.size() >= 4) std::memcpy(&f, v.data(), 4);
  return f;
}

// For Mode, whose values are integers: reading them through value_of would reinterpret the bits as
// a float.
int32_t int_of(PatchParameter_base* p, int32_t program) {
  const std::vector<uint8_t> v = p->getField(FT_VALUE, 0, program);
  int32_t i = 0;
  if (v.size() >= 4) std::memcpy(&i, v.data(), 4);
  return i;
}

// Writes the four bytes of a float unconverted, so it suits the two gains but not the
// integer-valued Mode.
void set_value(PatchParameter_base* p, int32_t program, float v) {
  p->setField(FT_VALUE, &v, 4, 0, program);
}

// A chunk written field by field.
std::vector<uint8_t> chunk_of(const std::function<void(CArchive&)>& write) {
  // The archive lives in an inner scope and is gone before the bytes are detached, so nothing it
  // might still hold can be missing from the chunk.
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    write(ar);
  }
  return file.Detach();
}

// The name list as every format here has it: a count, then the strings. It stands between the list
// of parameters and their values, which is why names survive when a load ends in the values.
void names(CArchive& ar, std::initializer_list<CStringView> list) {
  ar << static_cast<int32_t>(list.size());
  for (CStringView n : list) archive_write_wstring(ar, n);
}

TEST(Chunk, BankSavedAtOneProgramRestoresEveryValueAndNameAtAnother) {
  Rig from;
  from.app.patchManager().SetProgram(5);
  set_value(from.a, 3, 1.0f);
  set_value(from.a, 5, 2.0f);
  // 127 is the last program, so a bank that stops one short would show here.
  set_value(from.a, 127, 9.0f);
  set_value(from.b, 0, 0.5f);
  from.app.patchManager().SetProgramName(u"Three", 3);
  from.app.patchManager().SetProgramName(u"Five", 5);
  const int32_t learned = 0x0200004A;
  // The automation id belongs to the parameter and not to one program, hence program -1.
  from.a->setField(FT_AUTOMATION, &learned, 4, 0, -1);
  const std::vector<uint8_t> bank = from.chunk(false);

  Rig to;
  to.app.resume();
  to.app.patchManager().SetProgram(9);
  // The bank holds the untouched default 5 for program 9, so this 4 must be overwritten even
  // though program 9 is current.
  set_value(to.a, 9, 4.0f);
  const int32_t updates = to.app.displayUpdates;
  to.load(bank, false);
  // The bank was saved at program 5, but loading it does not move the host's program.
  EXPECT_EQ(to.app.patchManager().GetProgram(), 9);
  EXPECT_FLOAT_EQ(value_of(to.a, 3), 1.0f);
  EXPECT_FLOAT_EQ(value_of(to.a, 5), 2.0f);
  EXPECT_FLOAT_EQ(value_of(to.a, 127), 9.0f);
  EXPECT_FLOAT_EQ(value_of(to.a, 9), 5.0f) << "every program, the current one too";
  EXPECT_FLOAT_EQ(value_of(to.b, 0), 0.5f);
  EXPECT_EQ(to.a->getAutomationId(), learned);
  EXPECT_EQ(to.app.patchManager().GetProgramName(3), u"Three");
  EXPECT_EQ(to.app.patchManager().GetProgramName(5), u"Five");
  // A default name shows the program's number counted from 1 and padded on the left, so index 9
  // gives 10 and index 5 gives 6.
  EXPECT_EQ(to.app.patchManager().GetProgramName(9), u"Patch  10");
  EXPECT_GT(to.app.displayUpdates, updates);
  // The running audio side takes the loaded values at the next queue service.
  auto* module = dynamic_cast<ug_param_gain*>(to.app.twin(u"A"));
  // Moves the gain off 5 first. The earlier load already left it there, so without this step the
  // last log entry could be 5 with no new value having arrived.
  set_value(to.a, 9, 6.0f);
  to.load(bank, false);
  to.app.run(2048);
  EXPECT_FLOAT_EQ(module->gainLog.back().second, 5.0f);
}

TEST(Chunk, ProgramChunkRestoresOnlyTheCurrentProgram) {
  Rig from;
  from.app.patchManager().SetProgram(5);
  set_value(from.a, 5, 2.0f);
  from.app.patchManager().SetProgramName(u"Five", 5);
  // A program chunk is taken from the program current at the time, here 5, so SetProgram has to
  // come before it.
  const std::vector<uint8_t> program = from.chunk(true);

  Rig to;
  to.app.patchManager().SetProgram(9);
  // 4 is neither the saved 2 nor the default 5, so a load that went to the source's program number
  // would be noticed.
  set_value(to.a, 5, 4.0f);
  to.load(program, true);
  EXPECT_FLOAT_EQ(value_of(to.a, 9), 2.0f);
  EXPECT_FLOAT_EQ(value_of(to.a, 5), 4.0f);
  EXPECT_EQ(to.app.patchManager().GetProgramName(9), u"Five");
  EXPECT_EQ(to.app.patchManager().GetProgramName(5), u"Patch   6");
}

TEST(Chunk, ProgramChunkCarryingSeveralProgramsAppliesItsFirst) {
  Rig from;
  set_value(from.a, 0, 1.0f);
  set_value(from.a, 1, 2.0f);
  from.app.patchManager().SetProgramName(u"Zero", 0);
  const std::vector<uint8_t> bank = from.chunk(false);

  Rig to;
  to.app.patchManager().SetProgram(9);
  user_message::Capture capture;
  to.load(bank, true);  // a bank given as a program chunk
  EXPECT_FLOAT_EQ(value_of(to.a, 9), 1.0f);
  // The bank has 1 and 2 for programs 0 and 1. Both stay at the default 5 here, because only the
  // bank's first value is used and it goes to program 9.
  EXPECT_FLOAT_EQ(value_of(to.a, 0), 5.0f);
  EXPECT_FLOAT_EQ(value_of(to.a, 1), 5.0f);
  EXPECT_EQ(to.app.patchManager().GetProgramName(9), u"Zero");
  // Surplus programs are skipped quietly and do not count as parameters that failed to load.
  EXPECT_TRUE(capture.texts().empty());
}

TEST(Chunk, OlderHandleFormatAndUnknownHandles) {
  Rig r;
  user_message::Capture capture;
  const std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
    // Layout of this format: tag, parameter count, one handle each, the names, then for each
    // parameter a type id, a value count and the values. 424242 is a handle the document does not
    // have.
    ar << int32_t{852173} << int32_t{2} << r.a->getHandle() << int32_t{424242};
    names(ar, {u"Only", u"Second"});
    ar << int32_t{6} << int32_t{1} << 7.0f;  // A: one value fills the bank (no automation fields)
    // The type id still tells how long the values are, so the block can be read past and the load
    // goes on to its end, with one parameter reported as left out.
    ar << int32_t{8} << int32_t{1} << int32_t{3};  // an int parameter this patch does not have
  });
  r.load(bytes, false);
  for (int32_t p : {0, 64, 127}) EXPECT_FLOAT_EQ(value_of(r.a, p), 7.0f);
  EXPECT_EQ(r.app.patchManager().GetProgramName(0), u"Only");
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0], u"Some parameters could not be loaded. (1 of 2)");
}

TEST(Chunk, LegacyIdFormatsReadBlocksAndInt16Enumerations) {
  for (int32_t tag : {852171, 852172}) {
    SCOPED_TRACE(tag);
    Rig r;
    // These formats identify parameters by legacy id instead of handle, so the ids must be set
    // before the load.
    r.a->setLegacyId(11);
    r.mode->setLegacyId(12);
    const std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
      ar << tag << int32_t{0} << int32_t{2} << int32_t{11} << int32_t{12};
      names(ar, {u"P0", u"P1"});
      // Only 852172 puts a type id before each block. In 852171 the value size can come only from
      // the parameter found: four bytes for the gain, two for the enumeration.
      if (tag == 852172) ar << int32_t{6};
      ar << int32_t{2} << 1.5f << 2.5f;
      if (tag == 852172) ar << int32_t{0};
      ar << int32_t{2} << int16_t{5} << int16_t{0};  // 0 is not in the list: its first value
    });
    r.load(bytes, false);
    EXPECT_FLOAT_EQ(value_of(r.a, 0), 1.5f);
    EXPECT_FLOAT_EQ(value_of(r.a, 1), 2.5f);
    EXPECT_EQ(int_of(r.mode, 0), 5);
    EXPECT_EQ(int_of(r.mode, 1), 3);
    EXPECT_EQ(r.app.patchManager().GetProgramName(1), u"P1");
  }
}

TEST(Chunk, OldVersionMessageEndsTheLoad) {
  Rig r;
  user_message::Capture capture;
  const std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
    // Neither 99 nor 98 belongs to a parameter, and this format has no type id to tell the size of
    // the values, so the load cannot step over the first block and stops there.
    ar << int32_t{852171} << int32_t{0} << int32_t{2} << int32_t{99} << int32_t{98};
    names(ar, {u"Kept"});
    ar << int32_t{1} << 1.0f;
    ar << int32_t{1} << 2.0f;
  });
  r.load(bytes, false);
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0], u"Parameters could not be loaded (old file version)");
  EXPECT_EQ(r.app.patchManager().GetProgramName(0), u"Kept") << "what was read stays";
}

TEST(Chunk, TextFormatsFindTheirParameters) {
  // 0xD00BA by position in the name-sorted list (wrapping), 0xD00CA by legacy id, 0xD00FA by name.
  Rig r;
  r.a->setLegacyTextValue(true);
  r.b->setLegacyTextValue(true);
  // The names sort the other way round from the modules: B's parameter comes first as Alpha. A
  // lookup by module order would therefore swap the values.
  r.a->setName(u"Beta");
  r.b->setName(u"Alpha");
  r.a->setLegacyId(21);
  r.b->setLegacyId(22);
  auto texts = [](CArchive& ar, std::initializer_list<CStringView> values) {
    for (CStringView v : values) archive_write_wstring(ar, v);
  };
  r.load(chunk_of([&](CArchive& ar) {
           // Three entries meet two parameters, so the third wraps to position 0: Alpha takes 1.25
           // and then 3.75, while Beta keeps 2.5. The three zeros have no part in the lookup.
           ar << int32_t{852154} << int32_t{3} << int32_t{0} << int32_t{0} << int32_t{0};
           names(ar, {u"X"});
           texts(ar, {u"1.25", u"2.5", u"3.75"});  // Alpha, Beta, then Alpha again
         }),
         false);
  EXPECT_FLOAT_EQ(value_of(r.b, 0), 3.75f);
  EXPECT_FLOAT_EQ(value_of(r.a, 0), 2.5f);

  r.load(chunk_of([&](CArchive& ar) {
           ar << int32_t{852170} << int32_t{1} << int32_t{21};
           names(ar, {u"X", u"Y"});
           // One parameter with two programs: the first text goes to program 0 and the second to
           // program 1.
           texts(ar, {u"4", u"6"});
         }),
         false);
  EXPECT_FLOAT_EQ(value_of(r.a, 0), 4.0f);
  EXPECT_FLOAT_EQ(value_of(r.a, 1), 6.0f);

  // Starts only now, so the single message expected below must come from the load by name.
  user_message::Capture capture;
  r.load(chunk_of([&](CArchive& ar) {
           ar << int32_t{852218} << int32_t{2};
           archive_write_wstring(ar, u"Alpha");
           // No parameter has this name. Its text is left out and counted, while Alpha's value is
           // still applied.
           archive_write_wstring(ar, u"Gamma");
           names(ar, {u"X"});
           texts(ar, {u"8", u"9"});
         }),
         false);
  EXPECT_FLOAT_EQ(value_of(r.b, 0), 8.0f);
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0], u"Some parameters could not be loaded. (1 of 2)");
}

TEST(Chunk, DamagedChunksEndInAnOrderlyWay) {
  Rig from;
  set_value(from.a, 0, 1.0f);
  set_value(from.b, 0, 2.0f);
  const std::vector<uint8_t> bank = from.chunk(false);
  // Cut anywhere: nothing crashes or throws, and whatever was read before the cut stays.
  for (size_t cut = 0; cut < bank.size(); cut += bank.size() / 50 + 1) {
    Rig to;
    // Collects whatever message a cut leads to. The texts are not checked, since they depend on
    // where the cut falls.
    user_message::Capture capture;
    to.load(std::vector<uint8_t>(bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(cut)),
            false);
  }
  {
    Rig to;
    user_message::Capture capture;
    set_value(to.b, 0, 3.0f);
    // The tag and handles of A and B, one name, A's block whole, then B's type id and nothing.
    const std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
      ar << int32_t{852174} << int32_t{2} << to.a->getHandle() << to.b->getHandle();
      names(ar, {u"N"});
      // In 852174 each block ends with an automation id and a SysEx text. Here -1 and an empty
      // text mean that none is set, which makes A's block complete.
      ar << int32_t{6} << int32_t{1} << 8.0f << int32_t{-1};
      archive_write_wstring(ar, u"");
      ar << int32_t{6};
    });
    to.load(bytes, false);
    EXPECT_FLOAT_EQ(value_of(to.a, 0), 8.0f) << "applied before the end";
    EXPECT_FLOAT_EQ(value_of(to.b, 0), 3.0f);
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], u"Some parameters could not be loaded. (1 of 2)");
  }
  {
    // A's block ends inside its SysEx text: nothing of it is taken (its value, held to the
    // range, would have been -8 -> 0), so it counts among those left out.
    Rig to;
    user_message::Capture capture;
    std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
      ar << int32_t{852174} << int32_t{2} << to.a->getHandle() << to.b->getHandle();
      names(ar, {u"N"});
      ar << int32_t{6} << int32_t{1} << -8.0f << int32_t{0};
      archive_write_wstring(ar, u"F0 43 10 vv F7");
    });
    // The text is the last thing written, so dropping four bytes ends the chunk inside it, after
    // A's value and automation id have been written whole.
    bytes.resize(bytes.size() - 4);
    to.load(bytes, true);
    EXPECT_FLOAT_EQ(value_of(to.a, 0), 5.0f);
    // The chunk gives 0 as the automation id, so -1 shows that the fields read before the cut were
    // held back too.
    EXPECT_EQ(to.a->getAutomationId(), -1);
    EXPECT_EQ(to.a->getAutomationSysex(), u"");
    ASSERT_EQ(capture.texts().size(), 1u);
    // B's block is never reached, so it is counted together with A.
    EXPECT_EQ(capture.texts()[0], u"Some parameters could not be loaded. (2 of 2)");
  }
  {
    // A program chunk whose block carries three values changes the current program alone.
    Rig to;
    to.app.patchManager().SetProgram(3);
    const std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
      ar << int32_t{852174} << int32_t{1} << to.a->getHandle();
      names(ar, {u"N"});
      // The 1 goes to program 3. If the block were laid out from the current program onward, 2 and
      // 3 would land in programs 4 and 5, which are checked below.
      ar << int32_t{6} << int32_t{3} << 1.0f << 2.0f << 3.0f << int32_t{-1};
      archive_write_wstring(ar, u"");
    });
    to.load(bytes, true);
    EXPECT_FLOAT_EQ(value_of(to.a, 3), 1.0f);
    for (int32_t p : {4, 5}) EXPECT_FLOAT_EQ(value_of(to.a, p), 5.0f);
  }
  {
    Rig to;
    user_message::Capture capture;
    const std::vector<uint8_t> bytes = chunk_of([&](CArchive& ar) {
      ar << int32_t{852174} << int32_t{2} << int32_t{5555} << to.a->getHandle();
      names(ar, {u"N"});
      // With an unknown type the length of the value is unknown too, so the start of A's block
      // cannot be found. Compare the unknown handle with a known type, which can be skipped.
      ar << int32_t{9999} << int32_t{1} << int32_t{0};  // a type nobody knows
      ar << int32_t{6} << int32_t{1} << 8.0f << int32_t{-1};
      archive_write_wstring(ar, u"");
    });
    to.load(bytes, false);
    EXPECT_FLOAT_EQ(value_of(to.a, 0), 5.0f) << "the load ends at the unknown type";
    ASSERT_EQ(capture.texts().size(), 1u);
    // A's block is intact but lies behind the unknown type, so both parameters count as lost.
    EXPECT_EQ(capture.texts()[0], u"Some parameters could not be loaded. (2 of 2)");
  }
  {
    Rig to;
    user_message::Capture capture;
    to.load(chunk_of([](CArchive& ar) { ar << int32_t{12345} << int32_t{1}; }), false);
    EXPECT_FLOAT_EQ(value_of(to.a, 0), 5.0f);
    EXPECT_TRUE(capture.texts().empty()) << "an unknown tag changes nothing and says nothing";
  }
}

TEST(Chunk, SavedChunkHoldsPersistentParametersOnly) {
  Rig r;
  r.app.patchManager().GetHostControl(u"Program", true);  // host controls are never in a chunk
  const std::vector<uint8_t> program = r.chunk(true);
  // Reads the header by hand in the order it was written: tag, count, handles, name count. All the
  // handles must be consumed before the name count can be read.
  MemoryFile file(program.data(), program.size());
  CArchive ar(file, CArchive::load);
  EXPECT_EQ(ar.Read<int32_t>(), 852174);
  const int32_t count = ar.Read<int32_t>();
  int32_t persistent = 0;
  int32_t readings = 0;  // each module's "Level", which its audio side writes
  for (PatchParameter_base* p : r.app.patchManager().parameters()) {
    persistent += p->isPersistent() && !p->isAudioOutput() ? 1 : 0;
    readings += p->isAudioOutput() ? 1 : 0;
  }
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(count, persistent);
  for (int32_t i = 0; i < count; ++i) {
    // The cast gives null for a handle that is missing or belongs to something other than a
    // parameter, and the assertion then stops the test before the pointer is used.
    auto* p = dynamic_cast<PatchParameter_base*>(
        r.app.top().GetDocument()->handleRegistry().find(ar.Read<int32_t>()));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isPersistent());
    EXPECT_FALSE(p->isAudioOutput());
  }
  EXPECT_EQ(ar.Read<int32_t>(), 1) << "one program name in a program chunk";
}

}  // namespace

namespace {

// A knob whose value the chunk keeps, and a peak meter reading the knob's output: its reading
// is a parameter the audio side writes.
std::vector<uint8_t> meter_project() {
  ProjectBuilder b;
  auto& c = b.container(u"Metered");
  CUG* knob = c.module(u"Slider", u"Knob");
  CUG* meter = c.module(u"Peak Meter", u"Meter");
  c.connect(knob, u"Signal Out", meter, u"Signal in");
  // The knob, not the meter, feeds the container's output. The meter only listens to the same
  // signal.
  c.output(knob, u"Signal Out");
  c.module(u"TW Patch Automator");
  c.programs(0, {{0, u"First"}});
  c.parameter(knob, 0, u"Knob", {5.0f});
  c.meterParameter(meter, 0, u"Meter");
  return b.bytes();
}

}  // namespace

// A meter's reading is a display, not a setting: chunks leave it out, so they stay the same
// whatever the meter shows; a chunk saved while they kept it still loads whole, its reading
// dropped.
TEST(Chunk, AMetersReadingStaysOutAndOlderChunksWithItLoad) {
  TestAudioApp app(meter_project());
  PatchParameter_base* knob = app.patchManager().FindParameter(app.module(u"Knob"), 0);
  PatchParameter_base* meter = app.patchManager().FindParameter(app.module(u"Meter"), 0);
  ASSERT_TRUE(knob && meter);
  EXPECT_TRUE(meter->isAudioOutput());
  EXPECT_FALSE(knob->isAudioOutput());
  auto chunk = [&](bool program) {
    const uint8_t* data = nullptr;
    const int32_t n = app.root().GetChunk(&data, program);
    return std::vector<uint8_t>(data, data + n);
  };
  // Both chunks are taken before any audio runs, to be compared byte for byte once the meter shows
  // a reading.
  const std::vector<uint8_t> bank = chunk(false), program = chunk(true);
  {
    MemoryFile file(bank.data(), bank.size());
    CArchive ar(file, CArchive::load);
    EXPECT_EQ(ar.Read<int32_t>(), 852174);
    ASSERT_EQ(ar.Read<int32_t>(), 1) << "the knob alone";
    EXPECT_EQ(ar.Read<int32_t>(), knob->getHandle());
  }
  // The knob at 5 V plays into the meter: it reads 10 (5 per dB above -20 dB, 0.5 at 0 dB).
  app.resume();
  // The reading arises on the audio side, while the test looks at the panel side's copy, so each
  // run is followed by an idle call.
  for (int i = 0; i < 40; ++i) {
    app.run(2048);
    app.idle();
  }
  EXPECT_FLOAT_EQ(value_of(meter, 0), 10.0f);
  EXPECT_EQ(chunk(false), bank);
  EXPECT_EQ(chunk(true), program);

  // Saved while chunks kept readings: the meter's block before the knob's (format 0xD00CE with
  // its automation fields, then 0xD00CD without).
  user_message::Capture capture;
  for (int32_t tag : {852174, 852173}) {
    SCOPED_TRACE(tag);
    // Moves the knob away from 7.5, which the first round leaves behind, so the second round has
    // to load the value itself.
    set_value(knob, 0, 1.0f);
    // A null chunk of no bytes comes before the real one. The message check at the end covers this
    // call as well.
    app.root().SetChunk(nullptr, 0, true);
    const std::vector<uint8_t> old = chunk_of([&](CArchive& ar) {
      ar << tag << int32_t{2} << meter->getHandle() << knob->getHandle();
      names(ar, {u"Kept"});
      // The meter's block stands first and must be read in full although its 6.07 is dropped.
      // Otherwise the knob's block would be read from the wrong place and 7.5 would not arrive.
      ar << int32_t{6} << int32_t{1} << 6.07f;
      if (tag == 852174) {
        ar << int32_t{-1};
        archive_write_wstring(ar, u"");
      }
      ar << int32_t{6} << int32_t{1} << 7.5f;
      if (tag == 852174) {
        ar << int32_t{-1};
        archive_write_wstring(ar, u"");
      }
    });
    app.root().SetChunk(old.data(), static_cast<int32_t>(old.size()), true);
    EXPECT_FLOAT_EQ(value_of(knob, 0), 7.5f);
    EXPECT_FLOAT_EQ(value_of(meter, 0), 10.0f) << "the reading shown stays the audio side's";
    EXPECT_EQ(app.patchManager().GetProgramName(0), u"Kept");
  }
  // A dropped reading does not count as a parameter that could not be loaded, so neither format
  // gives a message.
  EXPECT_TRUE(capture.texts().empty());
}
