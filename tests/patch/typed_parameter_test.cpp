// Typed patch parameters: normalised, typed and text values at their corner cases (one table per
// type), typed fields, the "meta" message and chunk value blocks.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>

#include "patch/dsp_messages.h"
#include "patch/host_control.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/patch_fakes.h"

namespace {

using patchfake::parameter_info;
using patchfake::PatchWorld;

// The flag that make() gives each parameter unless a test passes its own; tests that need more
// bits add them to this one rather than replace it.
constexpr uint32_t kPersistent = 0x1000000;

// Each test gets a fresh world with one module, and make() asks the manager for parameters of that
// module. The tests keep plain pointers into the world and do not delete them.
class TypedTest : public ::testing::Test {
 protected:
  TypedTest() : osc(world.addModule(u"Osc")) {}
  template <class P>
  P* make(int32_t datatype, CString defaultText = {}, CString metadata = {},
          uint32_t flags = kPersistent) {
    // The id has to be new each time, because GetOrCreateParameter answers the existing parameter
    // for an id it already knows. The cast is unchecked, so P must be the class that belongs to
    // `datatype`; TypeIdsAndTwins lists the pairs by their type ids.
    return static_cast<P*>(world.manager->GetOrCreateParameter(
        osc, parameter_info(next++, datatype, u"P", std::move(defaultText), flags,
                            std::move(metadata))));
  }
  // Must stay declared before `osc`: members are initialised in declaration order, and the
  // initialiser of `osc` calls into `world`.
  PatchWorld world;
  objfake::FakeModule* osc;
  // Counts up from 0; TypeIdsAndTwins picks its own ids from 100 up, so the two do not meet.
  int32_t next = 0;
};

// setValue keeps a value outside the range as it is, and only the normalised value is limited: 12
// in 0..10 shows the text "12.0" but normalises to 1.
TEST_F(TypedTest, FloatRanged) {
  auto* p = make<PatchParameterFloat>(DT_FLOAT, u"2.5");
  struct Row {
    float min, max, value, normalised;
    const char16_t* text;
  };
  // Texts carry three significant digits (2.50, 12.0, 150, 0.0500), except that zero is "0.0". An
  // empty range such as 4..4 would divide by zero, so it has its own answer: 0 at the bound and 1
  // above it.
  const Row rows[] = {
      {0, 10, 2.5f, 0.25f, u"2.50"},     {0, 10, 12.0f, 1.0f, u"12.0"},
      {0, 10, -1.0f, 0.0f, u"-1.00"},    {0, 10, 0.0f, 0.0f, u"0.0"},
      {0, 10, 0.05f, 0.005f, u"0.0500"}, {0, 10, 150.0f, 1.0f, u"150"},
      {4, 4, 4.0f, 0.0f, u"4.00"},       {4, 4, 5.0f, 1.0f, u"5.00"},
      {-1, 1, 0.0f, 0.5f, u"0.0"},
  };
  for (const Row& r : rows) {
    p->metadata().minimum = r.min;
    p->metadata().maximum = r.max;
    p->setValue(0, r.value);
    EXPECT_FLOAT_EQ(p->getNormalized(), r.normalised) << r.value;
    EXPECT_EQ(p->getValueText(), r.text) << r.value;
  }
  // The last row left the range at -1..1. Over 0..10 the way back is minimum + x * span, so 0.5
  // gives 5.
  p->metadata().minimum = 0;
  p->metadata().maximum = 10;
  for (auto [x, stored] : {std::pair{0.5f, 5.0f}, std::pair{0.0f, 0.0f}, std::pair{1.0f, 10.0f}}) {
    p->setNormalized(x);
    EXPECT_EQ(p->getValue(), stored) << x;
  }
  p->setDefaultText(u"7.5");
  EXPECT_EQ(p->defaultValue(), 7.5f);
  // 10 is what the last setNormalized(1.0) stored; changing the default text must not disturb it.
  EXPECT_EQ(p->getValue(), 10.0f) << "the default is not a stored value";
}

TEST_F(TypedTest, IntRanged) {
  auto* p = make<PatchParameterInt>(DT_INT, u"3");
  // The default text is parsed and becomes the first stored value.
  EXPECT_EQ(p->getValue(), 3);
  struct Row {
    int min, max, value;
    float normalised;
  };
  // The last two rows span 2^32 - 1, which does not fit an int32, so the span has to be worked out
  // in a wider type; an int subtraction would overflow.
  const Row rows[] = {
      {0, 10, 12, 1.0f},
      {0, 10, -3, 0.0f},
      {0, 10, 5, 0.5f},
      {4, 4, 4, 0.0f},
      {4, 4, 5, 1.0f},
      {INT_MIN, INT_MAX, INT_MAX, 1.0f},
      {INT_MIN, INT_MAX, INT_MIN, 0.0f},
  };
  for (const Row& r : rows) {
    p->metadata().minimum = r.min;
    p->metadata().maximum = r.max;
    p->setValue(0, r.value);
    EXPECT_FLOAT_EQ(p->getNormalized(), r.normalised) << r.value;
    EXPECT_EQ(p->getValueText(), text::wformat("%d", r.value));
  }
  p->metadata().minimum = 0;
  p->metadata().maximum = 10;
  // Fractions are dropped, not rounded: 0.99 of 0..10 is 9.9 and stores 9.
  for (auto [x, stored] :
       {std::pair{0.99f, 9}, std::pair{0.5f, 5}, std::pair{1.0f, 10}, std::pair{0.0f, 0}}) {
    p->setNormalized(x);
    EXPECT_EQ(p->getValue(), stored) << x;
  }
  // The range is now -10..10, so the result is -10 + 0.0505 * 20 = -8.99. The minimum is added
  // before the fraction is dropped: cutting 1.01 to 1 first would give -9, and so would rounding
  // down.
  p->metadata().minimum = -10;
  p->setNormalized(0.0505f);
  EXPECT_EQ(p->getValue(), -8) << "-8.99 truncated toward zero";
  // Twice the full span lies far above INT_MAX, and converting such a float to int is undefined in
  // C++, so the limit must apply before the conversion.
  p->metadata().minimum = INT_MIN;
  p->metadata().maximum = INT_MAX;
  p->setNormalized(2.0f);
  EXPECT_EQ(p->getValue(), INT_MAX) << "limited to the int32 range";
}

// An entry without a number follows on from the one before it, so High is 6. The normalised value
// goes by position in the list, not by value: Low is the second of three entries and gives 0.5,
// though 5 is not halfway between 0 and 6.
TEST_F(TypedTest, Enumeration) {
  auto* p = make<PatchParameterEnum>(DT_ENUM, u"5", u"Off,Low=5,High");
  EXPECT_EQ(p->metadata().getEnumList(), u"Off,Low=5,High");
  struct Row {
    int value;
    float normalised;
    const char16_t* text;
  };
  // The last two values match no entry: they normalise to 0 like the first entry, but their text
  // is empty rather than "Off".
  const Row rows[] = {
      {0, 0.0f, u"Off"}, {5, 0.5f, u"Low"}, {6, 1.0f, u"High"}, {3, 0.0f, u""}, {-1, 0.0f, u""}};
  for (const Row& r : rows) {
    p->setValue(0, r.value);
    EXPECT_FLOAT_EQ(p->getNormalized(), r.normalised) << r.value;
    EXPECT_EQ(p->getValueText(), r.text) << r.value;
  }
  // 0.99 must reach the last entry. Cutting 0.99 * 2 = 1.98 down to position 1 would give Low
  // instead.
  for (auto [x, stored] :
       {std::pair{0.0f, 0}, std::pair{0.5f, 5}, std::pair{0.99f, 6}, std::pair{1.0f, 6}}) {
    p->setNormalized(x);
    EXPECT_EQ(p->getValue(), stored) << x;
  }
  const std::u16string range = u"range 0,127";
  // Text fields travel as raw UTF-16 bytes without a terminator, hence two bytes per character.
  p->setField(FT_ENUM_LIST, range.data(), static_cast<int32_t>(range.size() * 2), 0, -1);
  p->setValue(0, 42);
  EXPECT_EQ(p->getValueText(), u"42");
  p->setValue(0, 300);
  EXPECT_EQ(p->getValueText(), u"300") << "range lists show the number, inside the range or not";
  int32_t type = 0;
  p->guiHostParameter()->getFieldType(FT_ENUM_LIST, &type);
  EXPECT_EQ(type, DT_STRING);
  // An enumeration has a list in place of bounds, and a field that a type lacks answers -1.
  p->guiHostParameter()->getFieldType(FT_RANGE_LO, &type);
  EXPECT_EQ(type, -1);
}

// The types without a numeric range. A bool switches at 0.5 inclusive and forgets the exact x, so
// it reads back as 0 or 1; text and blob have no normalised form and answer 0.
TEST_F(TypedTest, BoolTextAndBlob) {
  auto* b = make<PatchParameterBool>(DT_BOOL, u"1");
  EXPECT_TRUE(b->getValue());
  for (auto [x, stored] :
       {std::pair{0.5f, true}, std::pair{0.4999f, false}, std::pair{1.0f, true}}) {
    b->setNormalized(x);
    EXPECT_EQ(b->getValue(), stored) << x;
    EXPECT_EQ(b->getNormalized(), stored ? 1.0f : 0.0f);
    EXPECT_EQ(b->getValueText(), stored ? u"true" : u"false");
  }
  EXPECT_EQ(b->getFieldSize(FT_VALUE, 0, -1), 1);

  // For a text parameter the metadata string is the file extension, where an enumeration takes its
  // list.
  auto* t = make<PatchParameterText>(DT_STRING, u"", u"wav");
  EXPECT_EQ(t->metadata().getFileExtension(), u"wav");
  EXPECT_EQ(t->getValueText(), u"");
  EXPECT_EQ(t->getFieldSize(FT_VALUE, 0, -1), 0);
  t->setValue(0, CString(u"loop.wav"));
  EXPECT_EQ(t->getValueText(), u"loop.wav");
  // Eight characters of two bytes each, with no terminator counted.
  EXPECT_EQ(t->getFieldSize(FT_VALUE, 0, -1), 16);
  // Setting a normalised value on a text leaves the stored text alone.
  t->setNormalized(1.0f);
  EXPECT_EQ(t->getValue(), u"loop.wav");
  EXPECT_EQ(t->getNormalized(), 0.0f);
  t->setDefaultText(u"x.wav");
  EXPECT_EQ(t->defaultValue(), u"x.wav");

  auto* blob = make<PatchParameterBlob>(DT_BLOB);
  EXPECT_EQ(blob->getValue().getSize(), 0);
  const uint8_t bytes[3] = {1, 2, 3};
  blob->setValue(0, MpBlob(3, bytes));
  EXPECT_EQ(blob->getValue(), MpBlob(3, bytes));
  EXPECT_EQ(blob->getValueText(), u"");
  EXPECT_EQ(blob->getNormalized(), 0.0f);
  // Drops the announcements made so far, so that the count below covers setDefaultText alone.
  world.listener.updates.clear();
  blob->setDefaultText(u"123");
  EXPECT_EQ(blob->defaultValue().getSize(), 0) << "a blob has no text form";
  ASSERT_EQ(world.listener.updates.size(), 1u);
  EXPECT_EQ(world.listener.updates[0].field, FT_DEFAULT) << "the announcement still happens";
}

// Typed fields are set and read as raw values, four bytes for a float. A field the type does not
// have answers size 0, type -1 or no bytes, depending on the call, and is not an error.
TEST_F(TypedTest, RangeAndDefaultFields) {
  auto* p = make<PatchParameterFloat>(DT_FLOAT, u"1");
  const float hi = 20.0f;
  p->setField(FT_RANGE_HI, &hi, 4, 0, -1);
  EXPECT_EQ(p->metadata().maximum, 20.0f);
  EXPECT_EQ(p->getFieldSize(FT_RANGE_LO, 0, -1), 4);
  EXPECT_EQ(p->getFieldSize(FT_FILE_EXTENSION, 0, -1), 0);
  const float d = 3.0f;
  p->setField(FT_DEFAULT, &d, 4, 0, -1);
  EXPECT_EQ(p->defaultValue(), 3.0f);
  int32_t type = 0;
  p->guiHostParameter()->getFieldType(FT_DEFAULT, &type);
  EXPECT_EQ(type, DT_FLOAT);
  auto* b = make<PatchParameterBool>(DT_BOOL);
  b->guiHostParameter()->getFieldType(FT_RANGE_LO, &type);
  EXPECT_EQ(type, -1);
  EXPECT_TRUE(b->getField(FT_RANGE_HI, 0, -1).empty());
}

// With audio running, a new list goes to the audio side as one message: an int32 count of
// characters, then the characters themselves.
TEST_F(TypedTest, EnumerationListChangeSendsMeta) {
  auto* p = make<PatchParameterEnum>(DT_ENUM, u"0", u"A,B");
  world.root->audioRunning = true;
  const std::u16string list = u"X,Y";
  p->setField(FT_ENUM_LIST, list.data(), 6, 0, -1);
  const auto meta = world.root->sink.withId(patch_msg::meta);
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta[0].length(), 10) << "4 + 2 x 3";
  EXPECT_EQ(meta[0].intAt(0), 3);
  EXPECT_EQ(meta[0].handle, p->getHandle());
}

// Ties each datatype to the type ids of its two sides and to whether its size varies. The registry
// makes objects from these ids, so an id and its class must stay together.
TEST_F(TypedTest, TypeIdsAndTwins) {
  struct Row {
    int32_t datatype;
    PersistentTypeId gui, dsp;
    bool variable;
  };
  const Row rows[] = {{DT_ENUM, 0, 21, false},  {DT_STRING, 1, 20, true}, {DT_BOOL, 4, 23, false},
                      {DT_FLOAT, 6, 22, false}, {DT_INT, 8, 24, false},   {DT_BLOB, 10, 28, true}};
  for (const Row& r : rows) {
    auto* p =
        world.manager->GetOrCreateParameter(osc, parameter_info(100 + r.datatype, r.datatype));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->guiTypeId(), r.gui);
    EXPECT_EQ(p->dspTypeId(), r.dsp);
    EXPECT_EQ(p->isVariableSize(), r.variable);
    auto made = PersistenceRegistry::instance().create_as<PatchParameter_base>(r.gui);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->guiTypeId(), r.gui);
  }
  // These ids can be created through the registry, yet the objects answer -1 as their own
  // panel-side id, unlike the rows above.
  for (PersistentTypeId id : {25, 26, 27}) {
    auto made = PersistenceRegistry::instance().create_as<PatchParameter_base>(id);
    ASSERT_NE(made, nullptr) << id;
    EXPECT_TRUE(made->isHostControl());
    EXPECT_EQ(made->guiTypeId(), -1);
  }
  // A datatype with no parameter class gives null instead of some default class, so callers have
  // to check.
  EXPECT_EQ(world.manager->GetOrCreateParameter(osc, parameter_info(200, DT_MIDI)), nullptr);
  EXPECT_EQ(world.manager->GetOrCreateParameter(osc, parameter_info(201, DT_VOLTS)), nullptr);
}

// ---- chunk value blocks ----

std::vector<uint8_t> write_block(PatchParameter_base& p, int32_t program) {
  // serializeBankValues works in both directions, and the archive's mode decides which. Program -1
  // means the whole bank; any other number means that one program.
  return objfix::build([&](CArchive& ar) { p.serializeBankValues(ar, program, kChunkTag, false); });
}

// `tag` names the chunk format and so decides which fields the block is expected to hold. `apply`
// is true in the tests that look for announcements and messages after the read.
void read_block(PatchParameter_base& p, const std::vector<uint8_t>& bytes, int32_t program,
                int32_t tag, bool apply) {
  // The file comes first so that it outlives the archive reading from it.
  MemoryFile file(bytes);
  CArchive ar(file, CArchive::load);
  p.serializeBankValues(ar, program, tag, apply);
}

// Only program 5 is set in the source, so the others hold its default "init". The target starts
// with a different default, so "init" at program 127 shows that the read got to the end of the
// bank.
TEST_F(TypedTest, BankBlockRoundTrip) {
  auto* from = make<PatchParameterText>(DT_STRING, u"init");
  from->setValue(5, CString(u"five"));
  from->setAutomationId(0x02000007);
  const std::u16string sysex = u"F0 mm F7";
  from->setField(FT_AUTOMATION_SYSEX, sysex.data(), static_cast<int32_t>(sysex.size() * 2), 0, -1);
  const auto bank = write_block(*from, -1);

  auto* to = make<PatchParameterText>(DT_STRING);
  // Turned on only now, after the source got its automation settings, so the messages counted
  // below come from the load.
  world.root->audioRunning = true;
  world.listener.updates.clear();
  read_block(*to, bank, -1, kChunkTag, true);
  EXPECT_EQ(to->getValue(0, 5), u"five");
  EXPECT_EQ(to->getValue(0, 127), u"init");
  EXPECT_EQ(to->getAutomationId(), 0x02000007);
  EXPECT_EQ(to->getAutomationSysex(), sysex);
  const auto ppc = world.root->sink.withId(patch_msg::ppc);
  // One value message per program, but the automation id and its text go out once each.
  ASSERT_EQ(ppc.size(), 128u);
  EXPECT_EQ(ppc[0].payload[0], 1) << "chunk loads send with the resend flag";
  EXPECT_EQ(world.root->sink.withId(patch_msg::CCID).size(), 1u);
  EXPECT_EQ(world.root->sink.withId(patch_msg::CCSX).size(), 1u);
  std::vector<int32_t> fields;
  for (const auto& u : world.listener.updates) fields.push_back(u.field);
  // The order is part of the check. The panel side hears of the value once for the whole bank, not
  // 128 times.
  EXPECT_EQ(fields,
            (std::vector<int32_t>{FT_VALUE, FT_NORMALIZED, FT_AUTOMATION, FT_AUTOMATION_SYSEX}));
  EXPECT_FALSE(to->isNotFromAudioSide());
}

TEST_F(TypedTest, OneValueFillsTheWholeBank) {
  auto* fixed = make<PatchParameterFloat>(DT_FLOAT, u"6", {}, kPersistent | 0x2);
  const auto block = write_block(*fixed, -1);
  int32_t count = 0;
  // A block opens with an int32 count of the values that follow.
  std::memcpy(&count, block.data(), 4);
  EXPECT_EQ(count, 1) << "a parameter that ignores program changes writes one value";
  auto* keeps = make<PatchParameterFloat>(DT_FLOAT, u"1");
  // The reverse case: a bank block with a single value is spread over the 128 programs, so no
  // program keeps its old 1.
  read_block(*keeps, block, -1, kChunkTag, false);
  for (int32_t p = 0; p < 128; ++p) EXPECT_EQ(keeps->getValue(0, p), 6.0f) << p;
}

TEST_F(TypedTest, ProgramBlockChangesOnlyItsProgram) {
  auto* p = make<PatchParameterInt>(DT_INT, u"1");
  auto* source = make<PatchParameterInt>(DT_INT, u"9");
  const auto block = write_block(*source, 7);
  world.listener.updates.clear();
  read_block(*p, block, 7, kChunkTag, true);
  EXPECT_EQ(p->getValue(0, 7), 9);
  EXPECT_EQ(p->getValue(0, 6), 1);
  EXPECT_EQ(p->getValue(0, 8), 1);
  EXPECT_TRUE(world.listener.updates.empty()) << "program 7 is not current";
  // The same block is read again with program 7 current. The list is cleared after SetProgram, so
  // anything the change of program announces is not counted.
  world.manager->SetProgram(7);
  world.listener.updates.clear();
  read_block(*p, block, 7, kChunkTag, true);
  EXPECT_EQ(world.listener.updates.size(), 4u);
}

TEST_F(TypedTest, OlderBlocksAndSurplusValues) {
  auto* p = make<PatchParameterBool>(DT_BOOL, u"0", {}, kPersistent | 0x400000);
  p->setAutomationId(77);
  // The last two arguments are voice and program. The size is 1 because a bool is stored as one
  // byte.
  p->setField(FT_VALUE, "\1", 1, 9, -1);  // voice 9
  // Tag 852173: no automation fields; a block of three values for a program chunk.
  const auto block = objfix::build(
      [](CArchive& ar) { ar << int32_t{3} << uint8_t{2} << uint8_t{0} << uint8_t{1}; });
  // Program 127 is the last one, so the two surplus values have nowhere to go: the first is used
  // and the others must not run past the end of the bank. The automation id stays 77 because this
  // format carries none.
  read_block(*p, block, 127, 852173, false);
  EXPECT_TRUE(p->getValue(0, 127)) << "any non-zero byte reads as true";
  EXPECT_EQ(p->getAutomationId(), 77);
  EXPECT_TRUE(p->getValue(9, 0)) << "other voices are not part of chunks";
}

// What a value block of stored state holds is held to the parameter's range, its bounds either
// way round, in a whole bank, a program and a program chunk's first value; a float that is no
// number reads as the minimum. What the panel sets is not held (FloatRanged above).
TEST_F(TypedTest, StoredValuesAreHeldToTheRange) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  struct FloatRow {
    float min, max, stored, held;
  };
  // Bounds the wrong way round still limit to the span between them, but a value that is no number
  // takes the `min` field as written, hence 10 for 10..0. A bound that is no number limits
  // nothing, so 5 stays 5; when value and minimum both are no number, the maximum is used.
  const FloatRow floats[] = {
      {0, 10, 100.0f, 10.0f}, {0, 10, 1e30f, 10.0f}, {0, 10, kInf, 10.0f}, {0, 10, -5.0f, 0.0f},
      {0, 10, -kInf, 0.0f},   {0, 10, kNaN, 0.0f},   {0, 10, 7.5f, 7.5f},  {10, 0, 100.0f, 10.0f},
      {10, 0, -1.0f, 0.0f},   {10, 0, kNaN, 10.0f},  {-1, 1, 1e30f, 1.0f}, {4, 4, -4.0f, 4.0f},
      {kNaN, 1, 5.0f, 5.0f},  {kNaN, 1, kNaN, 1.0f},
  };
  auto* f = make<PatchParameterFloat>(DT_FLOAT, u"2.5");
  for (const FloatRow& r : floats) {
    SCOPED_TRACE(testing::Message() << r.stored << " in " << r.min << ".." << r.max);
    f->metadata().minimum = r.min;
    f->metadata().maximum = r.max;
    // The blocks are written by hand, since they must hold values as damage would leave them:
    // count, values, automation id, then automation text.
    const auto one = objfix::build([&](CArchive& ar) {
      ar << int32_t{1} << r.stored << int32_t{-1};
      ar.WriteString(u"");
    });
    const auto two = objfix::build([&](CArchive& ar) {
      ar << int32_t{2} << r.stored << r.stored << int32_t{-1};
      ar.WriteString(u"");
    });
    read_block(*f, one, -1, kChunkTag, false);  // one value fills the bank
    EXPECT_EQ(f->getValue(0, 0), r.held);
    EXPECT_EQ(f->getValue(0, 127), r.held);
    // Comes between the reads because each of them expects the same held value, and a value left
    // by one must not pass for the result of the next.
    f->allocateStorage(true, -1);
    read_block(*f, two, 5, kChunkTag, true);
    EXPECT_EQ(f->getValue(0, 5), r.held);
    f->allocateStorage(true, -1);
    MemoryFile file(two);
    CArchive ar(file, CArchive::load);
    // The third road calls the reader directly. Note the order of its arguments, tag before
    // program, the reverse of serializeBankValues.
    f->readBlockIntoProgram(ar, kChunkTag, 9);
    EXPECT_EQ(f->getValue(0, 9), r.held);
  }
  struct IntRow {
    int min, max, stored, held;
  };
  // Includes reversed bounds and the full int32 range, where nothing can lie outside and -7 passes
  // unchanged.
  const IntRow ints[] = {{0, 10, 99, 10},     {0, 10, INT_MIN, 0}, {10, 0, 11, 10},
                         {-5, 5, INT_MAX, 5}, {0, 10, 3, 3},       {INT_MIN, INT_MAX, -7, -7}};
  auto* i = make<PatchParameterInt>(DT_INT, u"3");
  for (const IntRow& r : ints) {
    SCOPED_TRACE(testing::Message() << r.stored << " in " << r.min << ".." << r.max);
    i->metadata().minimum = r.min;
    i->metadata().maximum = r.max;
    read_block(*i, objfix::build([&](CArchive& ar) {
      ar << int32_t{1} << int32_t{r.stored} << int32_t{-1};
      ar.WriteString(u"");
    }),
               0, kChunkTag, false);
    EXPECT_EQ(i->getValue(0, 0), r.held);
  }
}

// A bad count or length must end as an archive exception. A negative count is refused as such; a
// count of 2^30 with no data behind it, and a blob that claims 1000 bytes but has one, both run
// into the end of the file.
TEST_F(TypedTest, DamagedBlocksFailAsArchiveErrors) {
  auto* blob = make<PatchParameterBlob>(DT_BLOB);
  const auto negative = objfix::build([](CArchive& ar) { ar << int32_t{-1}; });
  const auto huge = objfix::build([](CArchive& ar) { ar << int32_t{1 << 30}; });
  const auto cut =
      objfix::build([](CArchive& ar) { ar << int32_t{1} << int32_t{1000} << uint8_t{1}; });
  EXPECT_EQ(objfix::archive_error([&] { read_block(*blob, negative, -1, kChunkTag, false); }),
            CArchiveException::genericException);
  EXPECT_EQ(objfix::archive_error([&] { read_block(*blob, huge, -1, kChunkTag, false); }),
            CArchiveException::endOfFile);
  EXPECT_EQ(objfix::archive_error([&] { read_block(*blob, cut, 0, kChunkTag, false); }),
            CArchiveException::endOfFile);
  // Program 0 was the target of the cut block, and the failed read left no partial blob in it.
  EXPECT_EQ(blob->getValue(0, 0).getSize(), 0);
}

TEST_F(TypedTest, HostControlTemplatesStayOutOfChunks) {
  auto* program = world.manager->GetHostControl(u"Program", true);
  ASSERT_NE(program, nullptr);
  EXPECT_EQ(program->getField(FT_FIELD_16, 0, -1), std::vector<uint8_t>{1});
  EXPECT_EQ(program->guiTypeId(), -1);
  EXPECT_FALSE(program->needsDspParameter());
  // Not even a count is written, so a host control takes up no bytes in a chunk.
  EXPECT_TRUE(write_block(*program, -1).empty());
  auto* ordinary = make<PatchParameterFloat>(DT_FLOAT);
  // The same field on an ordinary parameter reads 0, which shows that the 1 above belongs to the
  // host control.
  EXPECT_EQ(ordinary->getField(FT_FIELD_16, 0, -1), std::vector<uint8_t>{0});
}

}  // namespace
