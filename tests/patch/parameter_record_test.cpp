// Document records of patch parameters and patch managers at each version gate.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/document_version.h"
#include "patch/host_control.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/patch_fakes.h"
#include "tests/support/patch_writer.h"

namespace {

using patchfix::float_bytes;
using patchfix::ParameterRecord;

// Written right behind a record. Reading it back shows that the reader consumed exactly the
// record's bytes, since a field skipped or read twice shifts the position and yields another
// number.
constexpr int32_t kSentinel = 0x5A5A5A5A;

// A record whose checked fields differ from those of a fresh parameter, so a field the reader
// skips shows up as its default: the legacy id 77 is not the handle 1234, the parameter id is not
// -1, and ignoreProgramChange is false where the default is true. Owner and pin stay unset. Tests
// change single fields of the copy they get.
ParameterRecord full_record() {
  ParameterRecord r;
  r.handle = 1234;
  r.name = u"Cutoff";
  r.ignoreProgramChange = false;
  r.automation = 0x02000007;
  r.sysex = u"F0 vv F7";
  r.isPrivate = true;
  r.legacyTextValue = true;
  r.hostControlName = u"";
  r.legacyId = 77;
  r.parameterId = 3;
  r.polyphonic = false;
  r.voices = 1;
  r.slots = 2;
  // One value per voice and slot, voice by voice: the value of voice v and slot s stands at v *
  // slots + s. One voice with two slots therefore needs two entries, and a test that changes the
  // counts must change this list too.
  r.values = {float_bytes(1.5f), float_bytes(2.5f)};
  // The range goes out as two raw floats, minimum first. Both stored values lie inside it, so they
  // are read back unchanged.
  r.metadata = [](CArchive& ar) { ar << -5.0f << 5.0f; };
  return r;
}

// Reads a float parameter record at a version and checks that exactly the record was read.
std::unique_ptr<PatchParameterFloat> read_float(int32_t version, const ParameterRecord& r) {
  // Writer and session must get the same version, because each side decides from it which fields
  // are present.
  const auto bytes = objfix::build([&](CArchive& ar) {
    patchfix::parameter_record(ar, version, r);
    ar << kSentinel;
  });
  // The session ends when this function returns, but the parameter lives on. Pass only records
  // without an owner, because an owner read from the record lives with the session.
  objfix::LoadSession session(bytes, version);
  auto p = std::make_unique<PatchParameterFloat>();
  p->Serialize(session.archive);
  EXPECT_EQ(session.archive.Read<int32_t>(), kSentinel) << "version " << version;
  return p;
}

// Reads one and the same record at the versions on both sides of each gate. A field below its gate
// is neither written nor read, so the parameter must show its default, and the sentinel in
// read_float shows that both sides agree on the length.
TEST(ParameterRecord, FieldsReadAtEachVersionGate) {
  struct Row {
    int32_t version;
    bool name, flags, privateFlag, sysex, newFields, legacyText;
  };
  // The rows come mostly in pairs, the last version without a field and the first with it: the
  // name from 95391, the flags from 95401, private from 95601, the sysex text and the new fields
  // from 111000, the legacy text value from 111360. A new gate needs such a pair as well.
  const Row rows[] = {
      {95310, false, false, false, false, false, false},
      {95390, false, false, false, false, false, false},
      {95391, true, false, false, false, false, false},
      {95400, true, false, false, false, false, false},
      {95401, true, true, false, false, false, false},
      {95600, true, true, false, false, false, false},
      {95601, true, true, true, false, false, false},
      {110000, true, true, true, false, false, false},
      {110999, true, true, true, false, false, false},
      {111000, true, true, true, true, true, false},
      {111359, true, true, true, true, true, false},
      {111360, true, true, true, true, true, true},
      {kNewestDocumentVersion, true, true, true, true, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    auto p = read_float(row.version, full_record());
    EXPECT_EQ(p->getHandle(), 1234);
    EXPECT_EQ(p->getName(), row.name ? u"Cutoff" : u"");
    // Negated because the record stores false while the default is true: only a version that reads
    // the flags turns it off.
    EXPECT_EQ(p->ownIgnoreProgramChange(), !row.flags)
        << "the default is to ignore program changes";
    EXPECT_EQ(p->getAutomationId(), row.flags ? 0x02000007 : -1);
    EXPECT_EQ(p->isPrivate(), row.privateFlag);
    EXPECT_EQ(p->getAutomationSysex(), row.sysex ? u"F0 vv F7" : u"");
    EXPECT_EQ(p->hasLegacyTextValue(), row.legacyText);
    // These fields share the gate at 111000: legacy id, parameter id, the stored values and the
    // range.
    if (row.newFields) {
      EXPECT_EQ(p->getLegacyId(), 77);
      EXPECT_EQ(p->getParameterId(), 3);
      // An assertion rather than an expectation, because the next line reads slot 1, which has to
      // exist.
      ASSERT_EQ(p->slotCount(), 2);
      EXPECT_EQ(p->getValue(0, 1), 2.5f);
      EXPECT_EQ(p->metadata().minimum, -5.0f);
      EXPECT_EQ(p->metadata().maximum, 5.0f);
    } else {
      EXPECT_EQ(p->getLegacyId(), 1234) << "old documents use the handle as the legacy id";
      EXPECT_EQ(p->getParameterId(), -1);
      // Without stored values the parameter has no storage yet, and the range is still the default
      // one that ends at 10.
      EXPECT_EQ(p->voiceCount(), 0);
      EXPECT_EQ(p->metadata().maximum, 10.0f);
    }
  }
}

// The counts in a record need not match what a parameter keeps. Surplus values must still be
// consumed, or the fields behind them would be read from the wrong place, which the sentinel in
// read_float would reveal.
TEST(ParameterRecord, ExtraVoicesAndSlotsAreReadAndDropped) {
  // A range that takes every value stored here.
  const auto wide = [](CArchive& ar) { ar << 0.0f << 1000.0f; };
  ParameterRecord r = full_record();
  r.voices = 3;
  r.slots = 130;
  r.values.clear();
  // With the range of -5 to 5 from full_record, a value such as 127 would be held to 5 and the
  // check on slot 127 could not tell the slots apart.
  r.metadata = wide;
  // Each value equals its own index, 0 to 389, so a value read back tells which place in the
  // record it came from.
  for (int32_t i = 0; i < 3 * 130; ++i) r.values.push_back(float_bytes(static_cast<float>(i)));
  auto p = read_float(kNewestDocumentVersion, r);
  EXPECT_EQ(p->voiceCount(), 1);
  EXPECT_EQ(p->slotCount(), 128);
  // Voice 0 and slot 127 is index 127. Slots 128 and 129 of that voice are read and dropped.
  EXPECT_EQ(p->getValue(0, 127), 127.0f);

  r = full_record();
  // The opposite case: a polyphonic parameter has 128 voices even though the record stores only
  // two.
  r.polyphonic = true;
  r.voices = 2;
  r.metadata = wide;
  // The list is now 1.5, 2.5, 8 and 9 for two voices of two slots. Voice 1 and slot 1 is index 1 *
  // 2 + 1 = 3, which is the 9.
  r.values.push_back(float_bytes(8.0f));
  r.values.push_back(float_bytes(9.0f));
  p = read_float(kNewestDocumentVersion, r);
  EXPECT_EQ(p->voiceCount(), 128);
  EXPECT_EQ(p->getValue(1, 1), 9.0f);
}

// A project whose record stores values its range (-5 to 5 here, or reversed) does not allow, as a
// damaged or hand-made one may, loads them held to the range, in every voice; one that is no
// number reads as the minimum.
TEST(ParameterRecord, StoredValuesOutsideTheRangeAreHeldToIt) {
  // A range may run downwards, with the minimum above the maximum. Holding a value to it must then
  // order the two ends first, so both directions are tried with the same values.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    ParameterRecord r = full_record();
    r.polyphonic = true;
    r.voices = 2;
    r.slots = 3;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Two voices of three slots: voice 0 gets 100, -1e30 and 2.5, voice 1 gets the value that is
    // no number, 5 and -6.
    r.values = {float_bytes(100.0f), float_bytes(-1e30f), float_bytes(2.5f),
                float_bytes(nan),    float_bytes(5.0f),   float_bytes(-6.0f)};
    // Writes 5 as the minimum and -5 as the maximum.
    if (reversed) r.metadata = [](CArchive& ar) { ar << 5.0f << -5.0f; };
    auto p = read_float(kNewestDocumentVersion, r);
    EXPECT_EQ(p->getValue(0, 0), 5.0f);
    EXPECT_EQ(p->getValue(0, 1), -5.0f);
    EXPECT_EQ(p->getValue(0, 2), 2.5f);
    // The one result that depends on the direction. What is no number becomes the minimum, which
    // is 5 in the reversed range, while the other values go to the nearer end whichever it is
    // called.
    EXPECT_EQ(p->getValue(1, 0), reversed ? 5.0f : -5.0f);
    EXPECT_EQ(p->getValue(1, 1), 5.0f);
    EXPECT_EQ(p->getValue(1, 2), -5.0f);
  }
}

// Counts and sizes come straight from the file, so the reader must end in an archive exception, or
// drop the value, instead of trusting them for an allocation or a loop.
TEST(ParameterRecord, HostileCountsAreArchiveErrors) {
  // Gives the cause of the archive exception that loading the record raises, or -1 if it loads
  // without one.
  auto error_for = [](int32_t voices, int32_t slots, std::vector<std::vector<uint8_t>> values) {
    ParameterRecord r = full_record();
    r.voices = voices;
    r.slots = slots;
    r.values = std::move(values);
    const auto bytes = objfix::build(
        [&](CArchive& ar) { patchfix::parameter_record(ar, kNewestDocumentVersion, r); });
    return objfix::archive_error([&] {
      objfix::LoadSession session(bytes, kNewestDocumentVersion);
      PatchParameterFloat p;
      p.Serialize(session.archive);
    });
  };
  // A negative count is an error of its own, distinct from running out of data.
  EXPECT_EQ(error_for(-1, 1, {}), CArchiveException::genericException);
  EXPECT_EQ(error_for(1, -1, {}), CArchiveException::genericException);
  // The product of these counts does not fit 32 bits and no value follows, so the read has to stop
  // at the end of the data.
  EXPECT_EQ(error_for(0x7FFFFFFF, 0x7FFFFFFF, {}), CArchiveException::endOfFile);
  // Three bytes cannot fill a float of four. The size itself is honest, so the reader still finds
  // the end of the value and carries on.
  EXPECT_EQ(error_for(1, 1, {std::vector<uint8_t>(3)}), -1)
      << "a short value is refused by the storage, not fatal";
  // A value whose size runs past the data.
  const auto cut = objfix::build([](CArchive& ar) {
    // The record still declares one voice and two slots but carries no values and no range, so the
    // number written behind it is taken as the size of the first value: 1 << 20 is 1048576 bytes,
    // with eight bytes left in the data.
    ParameterRecord r = full_record();
    r.values.clear();
    r.metadata = nullptr;
    patchfix::parameter_record(ar, kNewestDocumentVersion, r);
    ar << int32_t{1 << 20} << int32_t{0} << int32_t{0};
  });
  EXPECT_EQ(objfix::archive_error([&] {
              objfix::LoadSession session(cut, kNewestDocumentVersion);
              PatchParameterFloat p;
              p.Serialize(session.archive);
            }),
            CArchiveException::endOfFile);
  // Zero voices with a huge slot count allocate no more than the program slots.
  auto p = read_float(kNewestDocumentVersion, [] {
    ParameterRecord r = full_record();
    r.voices = 0;
    r.slots = 0x7FFFFFFF;
    r.values.clear();
    return r;
  }());
  EXPECT_EQ(p->slotCount(), 128);
}

// Here the parameter writes the record itself, where the tests above use the support writer.
// Writing and reading therefore have to agree with each other in the newest form.
TEST(ParameterRecord, NewestFormRoundTrips) {
  patchfake::PatchWorld world;
  auto* osc = world.addModule(u"Osc");
  // The cast relies on DT_ENUM creating a PatchParameterEnum. In the item list B is set to 4,
  // which is the value stored below.
  auto* e = static_cast<PatchParameterEnum*>(world.manager->GetOrCreateParameter(
      osc, patchfake::parameter_info(2, DT_ENUM, u"Mode", u"1", 0x1000000 | 0x400000, u"A,B=4,C")));
  // The four bytes are the integer 4 with its lowest byte first, stored for voice 3 in program 9
  // only.
  e->setField(FT_VALUE, "\4\0\0\0", 4, 3, 9);
  e->setAutomationId(0x02000040);
  const auto bytes = objfix::build([&](CArchive& ar) {
    // The owner is written by reference ahead of the record (the record then refers back).
    e->setOwner(nullptr);
    e->Serialize(ar);
  });
  objfix::LoadSession session(bytes, kNewestDocumentVersion);
  PatchParameterEnum back;
  back.Serialize(session.archive);
  // The record is the whole file here, so nothing may be left over. This takes the place of the
  // sentinel.
  EXPECT_EQ(session.archive.BytesRemaining(), 0u);
  EXPECT_EQ(back.getHandle(), e->getHandle());
  EXPECT_EQ(back.getName(), u"Mode");
  EXPECT_EQ(back.getParameterId(), 2);
  EXPECT_TRUE(back.isPolyphonic());
  EXPECT_EQ(back.voiceCount(), 128);
  EXPECT_EQ(back.slotCount(), 128);
  // The changed voice and an untouched one in the same program: voice 0 still has the default 1,
  // so voices are not mixed up on the way.
  EXPECT_EQ(back.getValue(3, 9), 4);
  EXPECT_EQ(back.getValue(0, 9), 1);
  EXPECT_EQ(back.getAutomationId(), 0x02000040);
  EXPECT_EQ(back.metadata().getEnumList(), u"A,B=4,C");
}

// References to other objects are read by class: an owner may be a plain document object, while
// the pin reference accepts no object of another class.
TEST(ParameterRecord, OwnerAndPinReferences) {
  ParameterRecord r = full_record();
  // Writes the owner in full at the place of the reference, first its class and then its fields,
  // with 4321 as the handle to recognise it by.
  r.owner = [](CArchive& ar) {
    objfix::begin(ar, "CDocOb");
    objfix::docob_fields(ar, kNewestDocumentVersion, {}, 4321, {});
  };
  {
    const auto bytes = objfix::build(
        [&](CArchive& ar) { patchfix::parameter_record(ar, kNewestDocumentVersion, r); });
    objfix::LoadSession session(bytes, kNewestDocumentVersion);  // the owner lives with the session
    // Declared after the session and so destroyed before it, which keeps the owner alive for as
    // long as the parameter points to it.
    PatchParameterFloat p;
    p.Serialize(session.archive);
    ASSERT_NE(p.getOwner(), nullptr);
    EXPECT_EQ(p.getOwner()->getHandle(), 4321);
  }

  r.plug = [](CArchive& ar) {
    objfix::begin(ar, "CDocOb");  // not a pin
    objfix::docob_fields(ar, kNewestDocumentVersion, {}, 1, {});
  };
  const auto bytes = objfix::build(
      [&](CArchive& ar) { patchfix::parameter_record(ar, kNewestDocumentVersion, r); });
  // The owner in the record is still good, so the error can only come from the pin.
  EXPECT_EQ(objfix::archive_error([&] {
              objfix::LoadSession session(bytes, kNewestDocumentVersion);
              PatchParameterFloat q;
              q.Serialize(session.archive);
            }),
            CArchiveException::badClass);
}

// ---- the manager's record ----

std::vector<uint8_t> manager_bytes(int32_t version, const patchfix::ManagerRecord& m) {
  return objfix::build([&](CArchive& ar) {
    patchfix::patch_manager_fields(ar, version, m);
    ar << kSentinel;
  });
}

// The manager owns the parameters it read and outlives the session, so the records given here must
// not name owners.
std::unique_ptr<CPatchManager> read_manager(int32_t version, const patchfix::ManagerRecord& m) {
  objfix::LoadSession session(manager_bytes(version, m), version);
  auto manager = std::make_unique<CPatchManager>();
  manager->Serialize(session.archive);
  EXPECT_EQ(session.archive.Read<int32_t>(), kSentinel) << "version " << version;
  return manager;
}

// Program, channel and voice mode differ from what a manager has without them, -1 for the channel
// and 0x300 for the mode, so each gate shows in the result.
patchfix::ManagerRecord manager_record() {
  patchfix::ManagerRecord m;
  m.program = 5;
  m.midiChannel = 3;
  m.voiceMode = 0x201;
  // Names are stored with their program number, not by position. 200 and -7 lie outside the 128
  // programs and must still survive loading.
  m.names = {{0, u"Init"}, {200, u"Far"}, {-7, u"Negative"}};
  ParameterRecord a = full_record();
  a.handle = 11;
  ParameterRecord b = full_record();
  b.handle = 12;
  b.name = u"Program";
  b.hostControlName = u"Program";
  // The record of this control carries no range. Writing one would shift whatever follows it.
  b.metadata = nullptr;
  // Each parameter is preceded by the id of its type, which decides the class to create: 6 for the
  // float parameter, 25 for the "Program" control.
  m.parameters = {{6, a}, {25, b}};
  return m;
}

// Program and names are read at every version tried. The parameters appear between 95310 and
// 95315, the channel at 111000 and the voice mode one version later, at 111001.
TEST(PatchManagerRecord, FieldsAtEachVersionGate) {
  struct Row {
    int32_t version;
    int32_t channel, voiceMode;
    size_t parameters;
  };
  const Row rows[] = {
      {95310, -1, 0x300, 0},  {95315, -1, 0x300, 2},
      {95320, -1, 0x300, 2},  {95321, -1, 0x300, 2},
      {110999, -1, 0x300, 2}, {111000, 3, 0x300, 2},
      {111001, 3, 0x201, 2},  {kNewestDocumentVersion, 3, 0x201, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    auto m = read_manager(row.version, manager_record());
    EXPECT_EQ(m->GetProgram(), 5);
    EXPECT_EQ(m->GetMidiChannel(), row.channel);
    EXPECT_EQ(m->GetVoiceAllocationMode(), row.voiceMode);
    EXPECT_EQ(m->GetProgramName(0), u"Init");
    EXPECT_EQ(m->GetProgramName(200), u"Far");
    EXPECT_EQ(m->GetProgramName(-7), u"Negative");
    // Must hold before the list is indexed below.
    ASSERT_EQ(static_cast<size_t>(m->parameterCount()), row.parameters);
    if (row.parameters == 0) continue;
    const auto params = m->parameters();
    EXPECT_EQ(params[0]->getHandle(), 11);
    // Loading has to link each parameter back to its manager, because the record itself does not
    // say which manager it belongs to.
    EXPECT_EQ(params[0]->getPatchManager(), m.get());
    if (row.version < 111000) {
      // Old records name no owner: they wait, unowned, for their module's set-up to adopt them.
      EXPECT_EQ(params[0]->getOwner(), nullptr);
      EXPECT_EQ(params[0]->getParameterId(), -1);
    }
    // Shows that the type id picks the special class; a plain parameter with the same name would
    // not select programs.
    EXPECT_NE(dynamic_cast<PatchParameter_host_Program*>(params[1]), nullptr);
  }
}

// Each damage is applied to an otherwise good record, so the expected cause belongs to that damage
// alone.
TEST(PatchManagerRecord, DamagedRecordsFail) {
  // Builds the record, cuts truncateBy bytes off its end and gives the cause of the failure. Keep
  // truncateBy below the size of the record, since the subtraction is unsigned.
  auto error_for = [](int32_t version, const patchfix::ManagerRecord& m, int32_t truncateBy = 0) {
    auto bytes = manager_bytes(version, m);
    bytes.resize(bytes.size() - static_cast<size_t>(truncateBy));
    return objfix::archive_error([&] {
      objfix::LoadSession session(bytes, version);
      CPatchManager manager;
      manager.Serialize(session.archive);
    });
  };
  patchfix::ManagerRecord unknown = manager_record();
  unknown.parameters[0].first = 29;
  EXPECT_EQ(error_for(kNewestDocumentVersion, unknown), CArchiveException::badClass);
  unknown.parameters[0].first = 22;  // an audio-side twin is no document parameter
  EXPECT_EQ(error_for(kNewestDocumentVersion, unknown), CArchiveException::badClass);
  // Eight bytes are the sentinel and the type id of four bytes that ends the parameter list.
  // Without that id the reader looks for another parameter and meets the end of the data.
  EXPECT_EQ(error_for(kNewestDocumentVersion, manager_record(), 8), CArchiveException::endOfFile)
      << "no terminating type id";
  // A name count far beyond the data.
  auto bytes = objfix::build([](CArchive& ar) { ar << int32_t{0} << int32_t{0x7FFFFFFF}; });
  EXPECT_EQ(objfix::archive_error([&] {
              objfix::LoadSession session(bytes, 95000);
              CPatchManager manager;
              manager.Serialize(session.archive);
            }),
            CArchiveException::endOfFile);
  // The document record is only ever read. Given a storing archive, the manager refuses instead of
  // writing something.
  EXPECT_EQ(objfix::archive_error([&] {
              MemoryFile file;
              CArchive ar(file, CArchive::store);
              CPatchManager manager;
              manager.Serialize(ar);
            }),
            CArchiveException::writeOnly);
}

}  // namespace
