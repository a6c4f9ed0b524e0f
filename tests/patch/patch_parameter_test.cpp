// The patch parameter base: which field changes are stored, sent to the audio side and
// announced; messages from the twin; program slots and voices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "core/document_version.h"
#include "patch/dsp_messages.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "tests/support/patch_fakes.h"

namespace {

using patchfake::parameter_info;
using patchfake::PatchWorld;

constexpr uint32_t kPersistent = 0x1000000;

// Each test gets a fresh world holding one module, Osc, and one float parameter, Gain, with
// default 2.5. Work on Gain shows up in two places: the sink captures messages meant for the audio
// side, and the listener records announced field changes. The audio side is off until startAudio()
// is called, so a test that expects an empty sink has to switch it on first, or the check proves
// nothing.
class PatchParameterTest : public ::testing::Test {
 protected:
  PatchParameterTest() {
    osc = world.addModule(u"Osc");
    // The cast is unchecked and holds because the parameter is requested as DT_FLOAT; with another
    // type here the typed calls on gain would be undefined behaviour.
    gain = static_cast<PatchParameterFloat*>(
        world.manager->GetOrCreateParameter(osc, parameter_info(0, DT_FLOAT, u"Gain", u"2.5")));
  }
  patchfake::CaptureSink& sink() { return world.root->sink; }
  std::vector<patchfake::Listener::Update>& updates() { return world.listener.updates; }
  // Keeps order and duplicates, so comparing the result with a list checks the sequence and the
  // number of announcements as well as the fields.
  std::vector<int32_t> fieldsAnnounced() const {
    std::vector<int32_t> out;
    for (const auto& u : world.listener.updates) out.push_back(u.field);
    return out;
  }
  void startAudio() { world.root->audioRunning = true; }

  PatchWorld world;
  objfake::FakeModule* osc;
  PatchParameterFloat* gain;
};

TEST_F(PatchParameterTest, NewParameterHoldsItsDefaultInEveryProgram) {
  ASSERT_EQ(gain->voiceCount(), 1);
  ASSERT_EQ(gain->slotCount(), 128);
  // First, middle and last slot stand for the 128 programs. The arguments are voice, then program.
  for (int32_t p : {0, 77, 127}) EXPECT_EQ(gain->getValue(0, p), 2.5f);
  EXPECT_GE(gain->getHandle(), 0);
  EXPECT_EQ(world.document.registry.find(gain->getHandle()), gain);
}

TEST_F(PatchParameterTest, StoringTheSameValueAnnouncesButSendsNothing) {
  startAudio();
  const float same = 2.5f;
  // The arguments after the field are data, byte count, voice and program; program -1 stands for
  // the current one. The value equals the stored default, so change detection has to hold the
  // message back while the audio side is running.
  gain->setField(FT_VALUE, &same, 4, 0, -1);
  EXPECT_TRUE(sink().messages.empty());
  EXPECT_EQ(fieldsAnnounced(), std::vector<int32_t>{FT_VALUE})
      << "the common ending tells the listeners anyway";
}

TEST_F(PatchParameterTest, ChangedValueInCurrentProgramIsSentAndAnnounced) {
  startAudio();
  const float v = 4.0f;
  gain->setField(FT_VALUE, &v, 4, 0, -1);
  ASSERT_EQ(sink().messages.size(), 1u);
  const auto& m = sink().messages[0];
  EXPECT_EQ(m.id, patch_msg::ppc);
  EXPECT_EQ(m.handle, gain->getHandle());
  // 1 + 8 + 4 + 4 = 17. A value with one voice and a fixed size carries neither a voice number nor
  // a byte count, so the float starts at offset 13.
  ASSERT_EQ(m.length(), 17) << "resend byte, host version (8 bytes), program, 4 value bytes";
  EXPECT_EQ(m.payload[0], 0);
  // The 64-bit host version is read as two ints, at offsets 1 and 5; the program follows at 9.
  EXPECT_EQ(m.intAt(1), 0);
  EXPECT_EQ(m.intAt(5), 0);
  EXPECT_EQ(m.intAt(9), 0);
  float sent = 0;
  std::memcpy(&sent, m.payload.data() + 13, 4);
  EXPECT_EQ(sent, 4.0f);
  // A real change announces the normalized form before the value, whereas storing an equal value
  // announces FT_VALUE alone. The next check relies on this order when it takes updates()[0] as
  // the normalized form: 4.0 gives 0.4, so full scale is 10.
  EXPECT_EQ(fieldsAnnounced(), (std::vector<int32_t>{FT_NORMALIZED, FT_VALUE}));
  float normalized = 0;
  std::memcpy(&normalized, updates()[0].data.data(), 4);
  EXPECT_FLOAT_EQ(normalized, 0.4f);
}

TEST_F(PatchParameterTest, ChangeInAnotherProgramIsSentButNotAnnounced) {
  startAudio();
  const float v = 7.0f;
  // Program 9 is named explicitly while program 0 is current. The audio side must learn of the
  // change, but listeners follow the current program, so they hear nothing and slot 0 keeps 2.5.
  gain->setField(FT_VALUE, &v, 4, 0, 9);
  ASSERT_EQ(sink().messages.size(), 1u);
  EXPECT_EQ(sink().messages[0].intAt(9), 9);
  EXPECT_TRUE(updates().empty());
  EXPECT_EQ(gain->getValue(0, 9), 7.0f);
  EXPECT_EQ(gain->getValue(0, 0), 2.5f);
}

TEST_F(PatchParameterTest, NothingIsSentWhileTheAudioSideIsMissing) {
  const float v = 4.0f;
  // Storing and announcing do not depend on the audio side; just the message is dropped.
  gain->setField(FT_VALUE, &v, 4, 0, -1);
  EXPECT_TRUE(sink().messages.empty());
  EXPECT_EQ(gain->getValue(), 4.0f);
  EXPECT_FALSE(updates().empty());
}

TEST_F(PatchParameterTest, TypedSetterAnnouncesValueForTheCurrentProgramOnly) {
  gain->setValue(0, 3.0f);
  // The typed setter takes the program first, then the value. It yields one FT_VALUE more than the
  // pair that a changed setField() announces. For program 5, which is not current, even that extra
  // announcement is left out.
  EXPECT_EQ(fieldsAnnounced(), (std::vector<int32_t>{FT_NORMALIZED, FT_VALUE, FT_VALUE}));
  updates().clear();
  gain->setValue(5, 3.0f);
  EXPECT_TRUE(updates().empty());
}

TEST_F(PatchParameterTest, PolyphonicTextPpcCarriesVoiceAndCount) {
  startAudio();
  auto* text = world.manager->GetOrCreateParameter(
      osc, parameter_info(1, DT_STRING, u"File", {}, kPersistent | 0x400000));
  ASSERT_EQ(text->voiceCount(), 128);
  const std::u16string abc = u"abc";
  // Sizes are in bytes: three UTF-16 units make 6. The value goes to voice 5 of the current
  // program.
  text->setField(FT_VALUE, abc.data(), 6, 5, -1);
  ASSERT_EQ(sink().messages.size(), 1u);
  const auto& m = sink().messages[0];
  // Compared with the 17-byte float message, a polyphonic value adds its voice after the program,
  // and a variable-size value adds its byte count. That moves the data to offset 21.
  ASSERT_EQ(m.length(), 27) << "1 + 8 + 4 + 4 + 4 + 6";
  EXPECT_EQ(m.intAt(1), 0);   // host version
  EXPECT_EQ(m.intAt(9), 0);   // program
  EXPECT_EQ(m.intAt(13), 5);  // voice
  EXPECT_EQ(m.intAt(17), 6);  // byte count
  EXPECT_EQ(std::memcmp(m.payload.data() + 21, abc.data(), 6), 0);
}

TEST_F(PatchParameterTest, AutomationFieldsSendCcidAndCcsx) {
  startAudio();
  const std::u16string none;
  // An empty text is still sent, as a message holding nothing but the byte count 0, so the
  // receiver can be told that the text is now empty.
  gain->setField(FT_AUTOMATION_SYSEX, none.data(), 0, 0, -1);
  auto ccsx = sink().withId(patch_msg::CCSX);
  ASSERT_EQ(ccsx.size(), 1u);
  EXPECT_EQ(ccsx[0].length(), 4);
  EXPECT_EQ(ccsx[0].intAt(0), 0);

  const std::u16string sysex = u"F0 7F";
  gain->setField(FT_AUTOMATION_SYSEX, sysex.data(), 10, 0, -1);
  // Five characters make 10 bytes, and the leading 4-byte count brings the message to 14.
  EXPECT_EQ(sink().withId(patch_msg::CCSX).back().length(), 14);
  EXPECT_EQ(gain->getAutomationSysex(), sysex);

  // The MIDI-learn menu: Learn arms with -2, UnLearn clears with -1.
  for (auto [command, expected] : {std::pair{1, -2}, std::pair{2, -1}}) {
    gain->setField(FT_MENU_SELECTION, &command, 4, 0, -1);
    // Messages pile up over both rounds of the loop, so back() picks the one caused by the current
    // command.
    const auto ccid = sink().withId(patch_msg::CCID);
    ASSERT_FALSE(ccid.empty());
    EXPECT_EQ(ccid.back().length(), 4);
    EXPECT_EQ(ccid.back().intAt(0), expected);
    EXPECT_EQ(gain->getAutomationId(), expected);
  }
  const int32_t other = 9;
  const size_t before = sink().messages.size();
  gain->setField(FT_MENU_SELECTION, &other, 4, 0, -1);
  // The sink already holds earlier messages, so the test compares counts to show that an unknown
  // menu command sends nothing.
  EXPECT_EQ(sink().messages.size(), before);
}

TEST_F(PatchParameterTest, MenuItemsOnlyForValuesWithAMenu) {
  auto* text = world.manager->GetOrCreateParameter(osc, parameter_info(1, DT_STRING));
  auto* blob = world.manager->GetOrCreateParameter(osc, parameter_info(2, DT_BLOB));
  // The text below has 25 UTF-16 units, hence 50 bytes with no terminator counted. The size query
  // and the actual field must agree.
  EXPECT_EQ(gain->getFieldSize(FT_MENU_ITEMS, 0, -1), 50);
  const auto items = gain->getField(FT_MENU_ITEMS, 0, -1);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(items.data()), items.size() / 2),
            u"Learn=1, UnLearn, Edit...");
  EXPECT_EQ(text->getFieldSize(FT_MENU_ITEMS, 0, -1), 0);
  EXPECT_EQ(blob->getFieldSize(FT_MENU_ITEMS, 0, -1), 0);
  EXPECT_TRUE(text->getField(FT_MENU_ITEMS, 0, -1).empty());
}

TEST_F(PatchParameterTest, ValuesFromTheTwinAreStoredAndNotSentBack) {
  startAudio();
  // After the change byte and the host version comes a list of records, each made of voice,
  // program and value. Here voice 0 gets 6.0 in program 3 and then 8.0 in program 0.
  MessagePayload p;
  p.writeByte(0);  // changed on the audio side
  p.writeInt(0);   // host version (64 bits)
  p.writeInt(0);
  p.writeInt(0);  // voice
  p.writeInt(3);  // program
  p.writeFloat(6.0f);
  p.writeInt(0);
  p.writeInt(0);
  p.writeFloat(8.0f);
  // A -1 where the next voice would stand ends the list.
  p.writeInt(-1);
  gain->receiveFromDsp(patch_msg::ppc, p.data(), p.size());
  // Sending a received value back would bounce it between the two sides, so storing from the twin
  // must stay silent even with audio running.
  EXPECT_TRUE(sink().messages.empty());
  EXPECT_EQ(gain->getValue(0, 3), 6.0f);
  EXPECT_EQ(gain->getValue(0, 0), 8.0f);
  EXPECT_FALSE(gain->isNotFromAudioSide());
  // The mark for a change coming from the audio side must be down again once the call returns.
  EXPECT_FALSE(gain->isSettingFromAudio());
  // The current program's record was announced.
  const std::vector<int32_t> fields = fieldsAnnounced();
  // Program 0 is current, so its record reaches the listeners. The search tolerates other
  // announcements around FT_VALUE.
  EXPECT_NE(std::find(fields.begin(), fields.end(), FT_VALUE), fields.end());
}

TEST_F(PatchParameterTest, TwinMessagesThatChangeNothingOrAreCut) {
  startAudio();
  MessagePayload empty;
  empty.writeByte(1);
  empty.writeInt(0);
  empty.writeInt(0);
  // The list ends at once: a well-formed message without records must store and announce nothing.
  empty.writeInt(-1);
  gain->receiveFromDsp(patch_msg::ppc, empty.data(), empty.size());
  // A record cut inside its value.
  MessagePayload cut;
  cut.writeByte(0);
  cut.writeInt(0);
  cut.writeInt(0);
  cut.writeInt(0);
  cut.writeInt(0);
  // One byte stands where the float needs four, so the record must be dropped whole instead of
  // being read past the end of the message.
  cut.writeByte(1);
  gain->receiveFromDsp(patch_msg::ppc, cut.data(), cut.size());
  // A learn report needs a 4-byte id; two bytes must leave the automation id at -1.
  gain->receiveFromDsp(patch_msg::lern, cut.data(), 2);
  // An unknown message id with null data and size 0 must be ignored without touching the pointer.
  gain->receiveFromDsp(patch_message_id("zzzz"), nullptr, 0);
  EXPECT_EQ(gain->getValue(), 2.5f);
  EXPECT_EQ(gain->getAutomationId(), -1);
  EXPECT_TRUE(updates().empty());
  EXPECT_TRUE(sink().messages.empty());
}

TEST_F(PatchParameterTest, LearnAndNormalisedReports) {
  startAudio();
  const int32_t controller7 = 0x02000007;
  gain->receiveFromDsp(patch_msg::lern, &controller7, 4);
  EXPECT_EQ(gain->getAutomationId(), controller7);
  ASSERT_EQ(fieldsAnnounced(), std::vector<int32_t>{FT_AUTOMATION});
  // The id came from the audio side, so no CCID goes back, unlike the menu commands, which do send
  // one.
  EXPECT_TRUE(sink().messages.empty());

  const float half = 0.5f;
  gain->receiveFromDsp(patch_msg::ppca, &half, 4);
  EXPECT_EQ(gain->getValue(), 5.0f);
  // Unlike a ppc from the twin, a normalized report is answered with one ppc: 0.5 is turned into
  // 5.0, stored and sent out.
  EXPECT_EQ(sink().withId(patch_msg::ppc).size(), 1u);
}

TEST_F(PatchParameterTest, SlotsOutsideTheStorageAreRefused) {
  startAudio();
  const float v = 1.0f;
  // Gain has voice 0 and programs 0 to 127, so each pair is just outside one limit or below zero.
  // Program -1 is left out because it means the current program.
  for (auto [voice, program] :
       {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 128}, std::pair{0, -5}}) {
    gain->setField(FT_VALUE, &v, 4, voice, program);
    EXPECT_TRUE(gain->getField(FT_VALUE, voice, program).empty());
  }
  EXPECT_TRUE(sink().messages.empty());
  // A program beyond the storage is current (no program selection goes there, but a damaged
  // document record can leave it): values read as nothing, nothing is written.
  {
    ScopedDocumentVersion version(95000);  // a record of the current program and the names
    MemoryFile record;
    {
      CArchive ar(record, CArchive::store);
      ar << int32_t{500} << int32_t{0};
    }
    MemoryFile in(record.Detach());
    CArchive ar(in, CArchive::load);
    world.manager->Serialize(ar);
  }
  ASSERT_EQ(world.manager->GetProgram(), 500);
  EXPECT_TRUE(gain->getField(FT_VALUE, 0, -1).empty());
  // Slot 500 does not exist, so the reading falls back to the default 2.5, which is 0.25 of the
  // range.
  EXPECT_EQ(gain->getNormalized(), 0.25f) << "the default stands in for a missing slot";
  gain->setNormalized(1.0f);
  EXPECT_TRUE(sink().withId(patch_msg::ppc).empty());
}

TEST_F(PatchParameterTest, IgnoringProgramChangesKeepsOneSlot) {
  auto* own = world.manager->GetOrCreateParameter(
      osc, parameter_info(3, DT_INT, u"Own", u"1", kPersistent | 0x2));
  auto* sub = world.addContainer(u"Sub");
  // The mark is set before the parameters below are created, so their storage starts with one
  // slot.
  sub->ignoreProgramChange = true;
  auto* inner = world.addModule(u"Env", sub);
  auto* chain =
      world.manager->GetOrCreateParameter(inner, parameter_info(0, DT_INT, u"Chain", u"2"));
  // Two containers deep: the mark on Sub must also reach a module inside Deeper, which carries no
  // mark itself.
  auto* deeper = world.addModule(u"Lfo", world.addContainer(u"Deeper", sub));
  auto* inherited =
      world.manager->GetOrCreateParameter(deeper, parameter_info(0, DT_INT, u"Deep", u"3"));
  for (PatchParameter_base* p : {own, chain, inherited}) {
    EXPECT_TRUE(p->ignoresProgramChange()) << text::to_utf8(p->getName());
    EXPECT_EQ(p->slotCount(), 1);
  }
  world.manager->SetProgram(9);
  const int32_t v = 7;
  // Program -1 would normally resolve to 9 here; for this parameter it must resolve to 0, its
  // single slot.
  chain->setField(FT_VALUE, &v, 4, 0, -1);
  EXPECT_EQ(static_cast<PatchParameterInt*>(chain)->getValue(0, 0), 7)
      << "program 0 whatever is current";
  EXPECT_EQ(chain->effectiveProgram(), 0);
  // Its own flag is off; the container's mark decides.
  EXPECT_FALSE(chain->getField(FT_IGNORE_PROGRAM_CHANGE, 0, -1).at(0));
  EXPECT_EQ(gain->effectiveProgram(), 9);
}

TEST_F(PatchParameterTest, ChangingTheIgnoreFlagReshapesTheStorage) {
  gain->setValue(0, 6.0f);
  updates().clear();
  const uint8_t on = 1;
  gain->setField(FT_IGNORE_PROGRAM_CHANGE, &on, 1, 0, -1);
  // Shrinking keeps slot 0, which holds 6.0. Values of the other programs are lost, as the growth
  // back to 128 shows: program 127 then reads 6.0, not its earlier 2.5.
  EXPECT_EQ(gain->slotCount(), 1);
  EXPECT_EQ(gain->getValue(0, 0), 6.0f);
  // The reshaped value is announced before the flag that caused it.
  EXPECT_EQ(fieldsAnnounced(),
            (std::vector<int32_t>{FT_VALUE, FT_NORMALIZED, FT_IGNORE_PROGRAM_CHANGE}));
  const uint8_t off = 0;
  gain->setField(FT_IGNORE_PROGRAM_CHANGE, &off, 1, 0, -1);
  ASSERT_EQ(gain->slotCount(), 128);
  EXPECT_EQ(gain->getValue(0, 127), 6.0f) << "every slot takes the kept value";
}

TEST_F(PatchParameterTest, CopyingToProgramsSendsEachChangedProgram) {
  startAudio();
  gain->setValue(0, 9.0f);
  sink().messages.clear();
  gain->setValue(3, 9.0f);  // already equal: not sent again
  sink().messages.clear();
  // Voice 0, programs 2 to 4 with both ends included. Program 3 already holds 9.0, so messages go
  // out for 2 and 4 alone.
  gain->copyCurrentToPrograms(0, 2, 4);
  const auto ppc = sink().withId(patch_msg::ppc);
  ASSERT_EQ(ppc.size(), 2u);
  EXPECT_EQ(ppc[0].intAt(9), 2);
  EXPECT_EQ(ppc[1].intAt(9), 4);
  for (int32_t p : {2, 3, 4}) EXPECT_EQ(gain->getValue(0, p), 9.0f);
  EXPECT_EQ(gain->getValue(0, 5), 2.5f);
  gain->copyCurrentToPrograms(0, -100, 1 << 30);  // clipped to the storage
  EXPECT_EQ(gain->getValue(0, 127), 9.0f);

  auto* fixed = world.manager->GetOrCreateParameter(
      osc, parameter_info(4, DT_FLOAT, u"F", u"1", kPersistent | 0x2));
  sink().messages.clear();
  // A parameter with a single slot has no other program to copy to, so the call has no effect.
  fixed->copyCurrentToPrograms(0, 0, 127);
  EXPECT_TRUE(sink().messages.empty());
}

TEST_F(PatchParameterTest, NamesAndTheLongName) {
  auto* sub = world.addContainer(u"Sub");
  auto* env = world.addModule(u"Env", sub);
  auto* p = world.manager->GetOrCreateParameter(env, parameter_info(0, DT_FLOAT, u"Attack"));
  auto text = [](const std::vector<uint8_t>& b) {
    return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
  };
  EXPECT_EQ(text(p->getField(FT_LONG_NAME, 0, -1)), u"/Sub/Env/Attack");
  // "/Sub/Env/Attack" has 15 units of two bytes. The path starts below the root container, whose
  // name does not appear.
  EXPECT_EQ(p->getFieldSize(FT_LONG_NAME, 0, -1), 2 * 15);
  EXPECT_EQ(text(gain->getField(FT_LONG_NAME, 0, -1)), u"/Osc/Gain");
  const std::u16string name = u"Decay";
  p->setField(FT_SHORT_NAME, name.data(), 10, 0, -1);
  EXPECT_EQ(p->getName(), u"Decay");
  // The long name contains the short one, so a rename announces both; the first update already
  // carries the rebuilt path.
  ASSERT_EQ(fieldsAnnounced(), (std::vector<int32_t>{FT_LONG_NAME, FT_SHORT_NAME}));
  EXPECT_EQ(text(updates()[0].data), u"/Sub/Env/Decay");
}

TEST_F(PatchParameterTest, PanelViewAnswersThroughTheFields) {
  IGuiHostParameter* view = gain->guiHostParameter();
  EXPECT_EQ(PatchParameter_base::fromGuiHostParameter(view), gain);
  // Starting from true makes the check meaningful: the view has to write false.
  bool b = true;
  view->isPolyphonic(&b);
  EXPECT_FALSE(b);
  view->canBeAutomated(&b);
  EXPECT_TRUE(b);
  int32_t type = 0;
  view->getFieldType(FT_VALUE, &type);
  EXPECT_EQ(type, DT_FLOAT);
  view->getFieldType(FT_NORMALIZED, &type);
  EXPECT_EQ(type, DT_FLOAT);
  const float x = 0.5f;
  // The view takes the voice before the data and has no program argument, so it works on the
  // current program. Writing 0.5 normalized reads back as the value 5.0.
  view->setField(FT_NORMALIZED, 0, &x, 4);
  std::vector<uint8_t> out;
  view->getField(FT_VALUE, 0, &out);
  ASSERT_EQ(out.size(), 4u);
  float v = 0;
  std::memcpy(&v, out.data(), 4);
  EXPECT_EQ(v, 5.0f);
  const uint8_t yes = 1;
  // Marking the parameter private takes it out of automation.
  view->setField(FT_PRIVATE, 0, &yes, 1);
  view->canBeAutomated(&b);
  EXPECT_FALSE(b);
  // Fields without a value: none and the shared size table.
  EXPECT_TRUE(gain->getField(FT_ENUM_LIST, 0, -1).empty());
  EXPECT_EQ(gain->getFieldSize(FT_ENUM_LIST, 0, -1), 0);
  // An unknown field gives -1 for size and type, distinct from size 0, which means a known field
  // that is empty.
  EXPECT_EQ(gain->getFieldSize(99, 0, -1), -1);
  EXPECT_EQ(gain->getFieldType(99), -1);
}

}  // namespace
