// The SoundFont document modules ("Soundfont Player" and "Soundfont Oscillator") in loaded
// projects: the "File Name" value with its channel states, the "Bank" and "Patch" lists, choices,
// unloading, files that will not load, the hand-over of banks and choices to the running audio
// side (every voice's copy of the player), the state through the host's chunk, and a real
// SoundFont embedded in the project.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/plug.h"
#include "gui_modules/ctl_soundfont_base.h"
#include "modules/midi_files/ug_sample_player2.h"
#include "platform/user_message.h"
#include "tests/support/project_builder.h"
#include "tests/support/sf2_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

constexpr const char* kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// This process's own folder: ctest runs the tests of this program side by side.
const tw_test::TempFolder& temp_folder() {
  static const tw_test::TempFolder folder("tw_soundfont_document");
  return folder;
}

// The fixture bank written once per test program.
const CString& fixture_path() {
  static const CString path = [] {
    const std::string p = temp_folder().file("fixture.sf2");
    const std::vector<uint8_t> bytes = tw_test::sf2_test_bank().bytes();
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return text::from_utf8(p);
  }();
  return path;
}

std::vector<uint8_t> project(std::vector<std::pair<CString, std::vector<uint8_t>>> embedded = {}) {
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  // Their panel rectangles go into the document with them.
  synth.module(u"Soundfont Player", u"Player")->SetPlacement(kPanelView, {10, 20, 110, 76});
  synth.module(u"Soundfont Oscillator", u"Osc")->SetPlacement(kPanelView, {0, 100, 100, 156});
  for (auto& [name, bytes] : embedded) b.embed(name, std::move(bytes));
  return b.bytes();
}

Ctl_Soundfont_base* doc(TestAudioApp& app, CStringView title) {
  return dynamic_cast<Ctl_Soundfont_base*>(app.module(title));
}

CString list_of(Ctl_Soundfont_base* d, CStringView plug) {
  return d->GetPlugByName(plug)->getEnumList();
}

// The states text of every channel on (bank, program, enabled), channel 10 on bank 128.
CString default_states() {
  CString s;
  for (int ch = 0; ch < 16; ++ch) s += ch == 9 ? u",128   0 1" : u",  0   0 1";
  return s + u",";
}

void expect_state(Ctl_Soundfont_base* d, int32_t ch, int bank, int program, bool enabled) {
  const auto s = d->channelState(ch);
  EXPECT_EQ(s.bank, bank) << "channel " << ch;
  EXPECT_EQ(s.program, program) << "channel " << ch;
  EXPECT_EQ(s.enabled, enabled) << "channel " << ch;
}

TEST(SoundfontDocument, LoadingListsChoicesAndUnloading) {
  TestAudioApp app(project());
  Ctl_Soundfont_base* player = doc(app, u"Player");
  ASSERT_NE(player, nullptr);
  EXPECT_TRUE(player->isMultiChannel());
  EXPECT_NE(dynamic_cast<Cosc_sf*>(app.module(u"Osc")), nullptr);
  EXPECT_EQ(player->GetPlacement(kPanelView), (DocRect{10, 20, 110, 76}));
  EXPECT_EQ(app.module(u"Osc")->GetPlacement(kPanelView), (DocRect{0, 100, 100, 156}));
  EXPECT_EQ(list_of(player, u"Bank"), u"<none>");
  EXPECT_EQ(list_of(player, u"Patch"), u"<none>");

  // A value without channel states: every channel on bank 0, program 0, enabled, channel 10 on
  // the percussion bank; the value is completed with them.
  player->SetValueText(fixture_path());
  SoundfontBank* bank = player->bank();
  ASSERT_NE(bank, nullptr);
  EXPECT_EQ(player->GetValueText(), fixture_path() + default_states());
  for (int32_t ch = 0; ch < 16; ++ch) {
    expect_state(player, ch, ch == 9 ? 128 : 0, 0, true);
    EXPECT_EQ(bank->channelBank(ch), ch == 9 ? 128 : 0);
    EXPECT_EQ(bank->channelProgram(ch), 0);
  }
  EXPECT_EQ(list_of(player, u"Bank"), u"Bank   0=0,Bank   1=1,Bank 128=128");
  EXPECT_EQ(list_of(player, u"Patch"),
            u"  1 - Split,  2 - Narrow,  3 - Global,  6 - GlobalRange=5, 10 - Piano; Bright=9");
  EXPECT_EQ(player->GetPlugByName(u"Bank")->getDefault(), u"0");
  // The audio outputs have no default text.
  for (const char16_t* out : {u"Left Out", u"Right Out"})
    EXPECT_EQ(player->GetPlugByName(out)->getDefault(), u"") << text::to_utf8(out);
  for (const char16_t* out : {u"Left (mono)", u"Right"})
    EXPECT_EQ(app.module(u"Osc")->GetPlugByName(out)->getDefault(), u"") << text::to_utf8(out);

  // The same value again loads nothing.
  player->SetValueText(player->GetValueText());
  EXPECT_EQ(player->bank(), bank);

  // Bank 1 has no program 0: the channel moves to its first playable program and the "Patch"
  // plug follows; without an audio side the bank selects at once.
  player->setMenuKind(Ctl_Soundfont_base::kMenuBank);
  player->OnCommand(0, Ctl_Soundfont_base::kCommandChoice + 1);
  expect_state(player, 0, 1, 7, true);
  EXPECT_EQ(player->GetPlugByName(u"Bank")->getDefault(), u"1");
  EXPECT_EQ(player->GetPlugByName(u"Patch")->getDefault(), u"7");
  EXPECT_EQ(list_of(player, u"Patch"), u"  8 - Stereo=7");
  ASSERT_NE(bank->findZone(0, 60, 64), nullptr);
  EXPECT_EQ(bank->findZone(0, 60, 64)->gen(Jzone::kSampleId), 4);
  // A choice through the "Patch" plug, on the channel chosen from the channel menu.
  player->setMenuKind(Ctl_Soundfont_base::kMenuChannel);
  player->OnCommand(0, Ctl_Soundfont_base::kCommandChoice + 2);
  EXPECT_EQ(player->currentChannel(), 2);
  player->GetPlugByName(u"Patch")->setDefault(u"5");
  expect_state(player, 2, 0, 5, true);
  EXPECT_EQ(bank->channelProgram(2), 5);
  player->toggleChannelEnabled();
  expect_state(player, 2, 0, 5, false);
  EXPECT_FALSE(bank->channelEnabled(2));
  EXPECT_NE(player->GetValueText().find(u",  1   7 1,  0   0 1,  0   5 0,"), CString::npos)
      << text::to_utf8(player->GetValueText());

  player->OnCommand(0, Ctl_Soundfont_base::kCommandUnload);
  EXPECT_EQ(player->bank(), nullptr);
  EXPECT_EQ(player->GetValueText(), u"");
  EXPECT_EQ(list_of(player, u"Bank"), u"<none>");
  EXPECT_EQ(list_of(player, u"Patch"), u"<none>");
}

TEST(SoundfontDocument, FileThatWillNotLoad) {
  TestAudioApp app(project());
  Ctl_Soundfont_base* osc = doc(app, u"Osc");
  const std::string wav = temp_folder().file("not_a_bank.wav");
  std::ofstream(wav, std::ios::binary) << "RIFF\x04\0\0\0WAVE";
  for (const CString& name : {text::from_utf8(wav), CString(u"/no/such/folder/bank.sf2")}) {
    user_message::Capture capture;
    osc->SetValueText(name);
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.messages()[0].type, user_message::Type::info);
    EXPECT_EQ(capture.texts()[0], u"Osc: Can't load file: " + name);
    EXPECT_EQ(osc->bank(), nullptr) << "NOT LOADED";
    EXPECT_EQ(osc->GetValueText(), name) << "the value stays";
    EXPECT_EQ(list_of(osc, u"Bank"), u"<none>");
  }
}

TEST(SoundfontDocument, ChannelStateTextsAreReadWithinTheirLength) {
  const CString full = [] {
    CString s;
    for (int ch = 0; ch < 16; ++ch) s += text::wformat(",%3d %3d %1d", ch, ch + 100, ch % 2);
    return s + u",";
  }();
  CString noFlags;  // no enabled fields: each channel keeps the one before (1 for the first)
  for (int ch = 0; ch < 16; ++ch) noFlags += u",  1   2";
  noFlags += u",";
  const CString cut = full.substr(0, 147);  // ends inside channel 14's program
  const struct {
    const char* what;
    CString states;
    std::vector<std::array<int, 3>> want;  // bank, program, enabled of channels 0, 1, 14, 15
  } cases[] = {
      {"every field", full, {{0, 100, 0}, {1, 101, 1}, {14, 114, 0}, {15, 115, 1}}},
      {"no enabled fields", noFlags, {{1, 2, 1}, {1, 2, 1}, {1, 2, 1}, {1, 2, 1}}},
      {"cut short", cut, {{0, 100, 0}, {1, 101, 1}, {14, 11, 1}, {0, 0, 1}}},
      {"unset programs",
       u",  0  -1 1" + full.substr(10),
       {{0, 255, 1}, {1, 101, 1}, {14, 114, 0}, {15, 115, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.states.size(), 128u);
    TestAudioApp app(project());
    Ctl_Soundfont_base* player = doc(app, u"Player");
    player->SetValueText(fixture_path() + c.states);
    ASSERT_NE(player->bank(), nullptr);
    const int32_t channels[] = {0, 1, 14, 15};
    for (size_t i = 0; i < 4; ++i) {
      expect_state(player, channels[i], c.want[i][0], c.want[i][1], c.want[i][2] != 0);
      EXPECT_EQ(player->bank()->channelEnabled(channels[i]), c.want[i][2] != 0);
    }
  }
  // Stored and read again: the same states.
  TestAudioApp app(project());
  Ctl_Soundfont_base* player = doc(app, u"Player");
  player->SetValueText(fixture_path() + full);
  player->storeChannelStates();
  EXPECT_EQ(player->GetValueText(), fixture_path() + full);
}

TEST(SoundfontDocument, TheOscillatorUsesChannelOne) {
  TestAudioApp app(project());
  Ctl_Soundfont_base* osc = doc(app, u"Osc");
  EXPECT_FALSE(osc->isMultiChannel());
  CString states = u",  1   7 1";
  for (int ch = 1; ch < 16; ++ch) states += u",  0   2 1";
  osc->SetValueText(fixture_path() + states + u",");
  ASSERT_NE(osc->bank(), nullptr);
  EXPECT_EQ(osc->bank()->channelProgram(0), 7);
  EXPECT_EQ(osc->bank()->channelProgram(1), 255) << "only channel index 0 is selected";
  EXPECT_EQ(osc->bank()->zones().size(), 2u);
  osc->toggleChannelEnabled();
  EXPECT_TRUE(osc->channelState(0).enabled) << "the oscillator has no on/off field";
}

TEST(SoundfontDocument, TheRunningAudioSideGetsBanksAndChoicesByNotification) {
  TestAudioApp app(project());
  Ctl_Soundfont_base* player = doc(app, u"Player");
  player->SetValueText(fixture_path());
  SoundfontBank* first = player->bank();
  ASSERT_NE(first, nullptr);
  app.resume();
  auto* audio = dynamic_cast<ug_sample_player2*>(app.twin(u"Player"));
  ASSERT_NE(audio, nullptr);
  // Every voice's copy holds the bank, taken at open.
  int32_t copies = 0;
  for (ug_base* m = audio; m; m = m->getNextClone()) {
    ++copies;
    EXPECT_EQ(dynamic_cast<ug_sample_player2*>(m)->heldBank(), first);
  }
  EXPECT_EQ(copies, 9) << "polyphony 6 and a reserve of 3";
  EXPECT_EQ(first->refCount(), 1 + copies);
  const int32_t settle = 44100 / 10;  // the audio side reads its queue every 10 ms or so

  // A choice changes the document's states; the bank changes only on the audio side.
  player->setMenuKind(Ctl_Soundfont_base::kMenuPatch);
  player->OnCommand(0, Ctl_Soundfont_base::kCommandChoice + 2);
  expect_state(player, 0, 0, 2, true);
  EXPECT_EQ(first->channelProgram(0), 0) << "not selected on the GUI thread";
  app.run(settle);
  EXPECT_EQ(first->channelProgram(0), 2);

  // A new file: its states are in the bank before the audio side takes it.
  const std::string copy = temp_folder().file("second.sf2");
  std::filesystem::copy_file(text::to_utf8(fixture_path()), copy,
                             std::filesystem::copy_options::overwrite_existing);
  const CString second = text::from_utf8(copy) + u",  0   5 1" + default_states().substr(10);
  player->SetValueText(second);
  SoundfontBank* next = player->bank();
  ASSERT_NE(next, first);
  EXPECT_EQ(next->channelProgram(0), 5);
  app.run(settle);
  for (ug_base* m = audio; m; m = m->getNextClone())
    EXPECT_EQ(dynamic_cast<ug_sample_player2*>(m)->heldBank(), next);
  EXPECT_EQ(next->channelProgram(0), 5);
  EXPECT_EQ(next->refCount(), 1 + copies);

  // Unloading reaches the audio side as no bank.
  player->OnCommand(0, Ctl_Soundfont_base::kCommandUnload);
  EXPECT_EQ(next->refCount(), copies) << "the audio side still holds it";
  app.run(settle);
  EXPECT_EQ(audio->heldBank(), nullptr);
  app.stop();
  SoundfontBank::collectRetired();  // released last on the audio side: deleted on the GUI side
}

TEST(SoundfontDocument, StateTravelsThroughTheHostChunk) {
  std::vector<uint8_t> chunk;
  {
    TestAudioApp app(project());
    doc(app, u"Player")->SetValueText(fixture_path() + u",  1   7 0" + default_states().substr(10));
    doc(app, u"Osc")->SetValueText(fixture_path() + u",  0   9 1" + default_states().substr(10));
    const uint8_t* data = nullptr;
    const int32_t size = app.root().GetChunk(&data, false);
    ASSERT_GT(size, 0);
    chunk.assign(data, data + size);
  }
  TestAudioApp app(project());
  app.root().SetChunk(chunk.data(), static_cast<int32_t>(chunk.size()), false);
  Ctl_Soundfont_base* player = doc(app, u"Player");
  Ctl_Soundfont_base* osc = doc(app, u"Osc");
  ASSERT_NE(player->bank(), nullptr);
  ASSERT_NE(osc->bank(), nullptr);
  expect_state(player, 0, 1, 7, false);
  EXPECT_EQ(player->bank()->channelProgram(0), 7);
  expect_state(osc, 0, 0, 9, true);
  EXPECT_EQ(osc->bank()->channelProgram(0), 9);
}

TEST(SoundfontDocument, EmbeddedGeneralMidiSoundFont) {
  if (!std::filesystem::exists(kTimGM))
    GTEST_SKIP() << kTimGM << " is missing (Debian package timgm6mb-soundfont)";
  std::ifstream in(kTimGM, std::ios::binary);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const std::vector<uint8_t> bytesOfProject = project({{u"TimGM6mb.sf2", bytes}});
  // No file of that name where the document looks: the embedded copy loads, in each instance
  // a bank of its own.
  ASSERT_FALSE(std::filesystem::exists("TimGM6mb.sf2"));
  TestAudioApp a(bytesOfProject), b(bytesOfProject);
  for (TestAudioApp* app : {&a, &b}) {
    user_message::Capture capture;
    doc(*app, u"Player")->SetValueText(u"TimGM6mb.sf2");
    EXPECT_TRUE(capture.texts().empty());
    ASSERT_NE(doc(*app, u"Player")->bank(), nullptr);
  }
  EXPECT_NE(doc(a, u"Player")->bank(), doc(b, u"Player")->bank());
  EXPECT_EQ(list_of(doc(a, u"Player"), u"Bank"), u"Bank   0=0,Bank 128=128");
  EXPECT_EQ(doc(a, u"Player")->bank()->getPresetName(0, 0),
            doc(b, u"Player")->bank()->getPresetName(0, 0));
}

}  // namespace

namespace {

// A stored project whose value names a file embedded in it loads the bank when it loads.
TEST(SoundfontDocument, AStoredValueLoadsItsFileWithTheProject) {
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* player = synth.module(u"Soundfont Player", u"Player");
  synth.textParameter(player, 0, u"File Name",
                      u"Embedded.sf2,  0   9 1" + default_states().substr(10), u"sf2");
  b.embed(u"Embedded.sf2", tw_test::sf2_test_bank().bytes());
  TestAudioApp app(b.bytes());
  Ctl_Soundfont_base* d = doc(app, u"Player");
  ASSERT_NE(d->bank(), nullptr);
  expect_state(d, 0, 0, 9, true);
  EXPECT_EQ(d->bank()->channelProgram(0), 9);
  EXPECT_EQ(d->bank()->channelBank(9), 128);
}

}  // namespace
