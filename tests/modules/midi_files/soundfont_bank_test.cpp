// The SoundFont 2 loader and the shared bank: preset selection into zones (the fixture bank of
// tests/support/sf2_writer.h), channel states, status and lists, damaged and hostile files, the
// hand-over of banks to the audio side, and a real General MIDI SoundFont checked against its
// own records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "modules/midi_files/riff_file.h"
#include "modules/midi_files/soundfont_bank.h"
#include "modules/midi_files/soundfont_lists.h"
#include "platform/byte_file.h"
#include "tests/support/sf2_writer.h"

namespace {

using tw_test::sf2_test_bank;
using tw_test::Sf2File;

constexpr const char* kTimGM = "/usr/share/sounds/sf2/TimGM6mb.sf2";
constexpr const char* kCompressed = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

// The memory file ends with this function while the bank lives on, so the loader must have taken
// over whatever the bank needs. Failure is not reported here; callers ask isLoaded() and
// loadError().
SoundfontBankPtr load(const std::vector<uint8_t>& bytes) {
  MemoryFile file(bytes.data(), bytes.size());
  SoundfontBankPtr bank(new SoundfontBank);
  load_soundfont(*bank, file);
  return bank;
}

// A missing file gives an empty vector, not an error, so callers check that it exists first.
std::vector<uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a zone should hold besides the defaults.
struct Expected {
  int32_t keyLo, keyHi, velLo, velHi;
  int32_t sample;
  std::vector<std::pair<int32_t, int16_t>> gens;  // other generators that differ from defaults
};

Jzone expected_zone(int32_t channel, const Expected& e) {
  Jzone z;
  z.setDefaults();
  // Value 0 of a zone is its channel; the generators follow it.
  z.values[0] = static_cast<int16_t>(channel);
  // A range is one 16-bit amount with the low limit in the low byte: keys 0 to 59 become 59 << 8 |
  // 0 = 0x3B00.
  z.setGen(Jzone::kKeyRange, static_cast<int16_t>(e.keyHi << 8 | e.keyLo));
  z.setGen(Jzone::kVelRange, static_cast<int16_t>(e.velHi << 8 | e.velLo));
  z.setGen(Jzone::kSampleId, static_cast<int16_t>(e.sample));
  for (auto [gen, amount] : e.gens) z.setGen(gen, amount);
  return z;
}

std::vector<Jzone> zones_of(const SoundfontBank& bank, int32_t channel) {
  std::vector<Jzone> out;
  // Walks the shared list, in which the zones of different channels stand together, and keeps the
  // list's order; the tests compare by position.
  for (const Jzone& z : bank.zones())
    if (z.channel() == channel) out.push_back(z);
  return out;
}

TEST(SoundfontBank, PresetSelectionBuildsTheZonesOfItsInstruments) {
  const struct {
    const char* what;
    int32_t bank, program;
    std::vector<Expected> zones;
  } cases[] = {
      {"two instruments keep their own key ranges; the wider preset range narrows nothing",
       0,
       0,
       {{0, 59, 0, 127, 0, {}}, {60, 127, 0, 127, 1, {}}}},
      {"a narrower preset key range narrows its instrument's zones",
       0,
       1,
       {{10, 20, 0, 127, 0, {}}}},
      {"a global instrument zone passes loop mode and coarse tune on (past an empty zone); "
       "generators 60 and above are ignored",
       0,
       2,
       {{0, 63, 0, 127, 0, {{54, 1}, {51, 7}}}, {64, 127, 0, 127, 1, {{54, 1}, {51, 7}}}}},
      {"a global preset zone's ranges narrow every zone of the preset",
       0,
       5,
       {{30, 59, 0, 100, 0, {}}, {60, 90, 0, 100, 1, {}}}},
      {"a stereo pair's two zones", 1, 7, {{0, 127, 0, 127, 3, {}}, {0, 127, 0, 127, 4, {}}}},
      {"the percussion bank", 128, 0, {{60, 127, 0, 127, 1, {}}}},
      {"a preset that does not exist gives no zones", 0, 4, {}},
  };
  SoundfontBankPtr bank = load(sf2_test_bank().bytes());
  ASSERT_TRUE(bank->isLoaded()) << bank->loadError();
  // One bank and one channel serve the whole table, so each selection must replace the zones of
  // the one before. The last case, a missing preset, must also clear what the percussion preset
  // left.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t channel = 3;
    // selectPreset() takes the program before the bank, findPreset() the bank before the program.
    // The result says whether the preset exists.
    EXPECT_EQ(bank->selectPreset(channel, c.program, c.bank),
              bank->findPreset(c.bank, c.program) >= 0);
    const std::vector<Jzone> zones = zones_of(*bank, channel);
    ASSERT_EQ(zones.size(), c.zones.size());
    for (size_t i = 0; i < zones.size(); ++i) {
      const Jzone want = expected_zone(channel, c.zones[i]);
      // The upper bound is inclusive because the channel sits in front of the generators.
      // Comparing each value also catches generators that should have kept their defaults.
      for (int v = 0; v <= Jzone::kGenerators; ++v)
        EXPECT_EQ(zones[i].values[v], want.values[v]) << "zone " << i << " value " << v;
    }
  }
}

TEST(SoundfontBank, ChannelsKeepTheirOwnStatesAndZones) {
  SoundfontBankPtr bank = load(sf2_test_bank().bytes());
  ASSERT_TRUE(bank->isLoaded());
  for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) {
    // 255 stands for a program or bank that has not been set yet.
    EXPECT_EQ(bank->channelProgram(ch), 255);
    EXPECT_EQ(bank->channelBank(ch), 255);
    EXPECT_TRUE(bank->channelEnabled(ch));
  }
  // Taken before any selection and compared at the end: the room is reserved when the bank loads,
  // so selecting presets must not make the list allocate.
  const size_t room = bank->zoneCapacity();
  EXPECT_GE(room, 2u * SoundfontBank::kChannels) << "the largest preset on every channel";

  // A program while the bank is still unset finds nothing.
  bank->setChannelProgram(0, 0);
  EXPECT_EQ(bank->channelProgram(0), 0);
  EXPECT_TRUE(zones_of(*bank, 0).empty());
  // A bank while the program is unset is only stored.
  bank->setChannelBank(1, 0);
  EXPECT_EQ(bank->channelBank(1), 0);
  EXPECT_TRUE(bank->zones().empty());
  // With bank 0 stored already, the program completes the pair, and the two zones of preset 0
  // appear.
  bank->setChannelProgram(1, 0);
  EXPECT_EQ(zones_of(*bank, 1).size(), 2u);
  // Channels' zones live side by side; selecting on one leaves the other's alone.
  bank->setChannelBank(2, 0);
  bank->setChannelProgram(2, 1);
  // Channel 1 gets a new preset after channel 2 has its zones, so a replacement that cuts into a
  // neighbour's part of the list would show in the next two checks.
  bank->setChannelProgram(1, 2);
  EXPECT_EQ(zones_of(*bank, 1).size(), 2u);
  ASSERT_EQ(zones_of(*bank, 2).size(), 1u);
  // Arguments are channel, key and velocity. Channel 2 plays the preset narrowed to keys 10 to 20,
  // so key 15 is found and key 30 is not.
  const Jzone* z = bank->findZone(2, 15, 64);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->channel(), 2);
  EXPECT_EQ(bank->findZone(2, 30, 64), nullptr) << "outside the narrowed range";
  z = bank->findZone(1, 100, 127);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->gen(Jzone::kSampleId), 1);
  EXPECT_EQ(bank->findZone(0, 100, 127), nullptr);
  // A bank change re-selects with the stored program.
  bank->setChannelBank(1, 128);
  bank->setChannelProgram(1, 0);
  ASSERT_EQ(zones_of(*bank, 1).size(), 1u);
  // The percussion preset's one zone starts at key 60.
  EXPECT_EQ(bank->findZone(1, 50, 64), nullptr);
  bank->setChannelEnabled(4, false);
  EXPECT_FALSE(bank->channelEnabled(4));
  // Every channel on the largest preset: the reserved room holds them all.
  for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) bank->selectPreset(ch, 0, 0);
  EXPECT_EQ(bank->zones().size(), 2u * SoundfontBank::kChannels);
  EXPECT_EQ(bank->zoneCapacity(), room);
}

TEST(SoundfontBank, StatusNamesAndLists) {
  SoundfontBankPtr bank = load(sf2_test_bank().bytes());
  ASSERT_TRUE(bank->isLoaded());
  // Status 0 is a playable preset, 1 a missing one, 2 one whose samples are all in ROM. The
  // arguments are bank, then program.
  EXPECT_EQ(bank->presetStatus(0, 0), 0);
  EXPECT_EQ(bank->presetStatus(0, 3), 2) << "only ROM samples";
  EXPECT_EQ(bank->presetStatus(0, 4), 1) << "no such preset";
  EXPECT_EQ(bank->getPresetName(1, 7), "Stereo");
  EXPECT_EQ(bank->getPresetName(1, 8), "");
  EXPECT_FALSE(bank->bankLacksRamSamples(0));
  EXPECT_TRUE(bank->bankLacksRamSamples(2));
  // Each entry is a text and, after "=", its value; the jump from 1 to 128 is why the values
  // cannot be left to counting.
  EXPECT_EQ(soundfont_bank_list(bank.get()), u"Bank   0=0,Bank   1=1,Bank 128=128");
  // Shown numbers are one above the program numbers. Programs 3 (ROM only) and 4 (missing) are
  // left out, so the entry after the gap states its value, "=5", and so does the one for program
  // 9; entries that follow on from the last need none.
  EXPECT_EQ(soundfont_patch_list(bank.get(), 0),
            u"  1 - Split,  2 - Narrow,  3 - Global,  6 - GlobalRange=5, 10 - Piano; Bright=9");
  EXPECT_EQ(soundfont_patch_list(bank.get(), 2), u"<none>");
  EXPECT_EQ(soundfont_patch_list(nullptr, 0), u"<none>");
  SoundfontSample s;
  ASSERT_TRUE(bank->getSampleHeader(4, s));
  EXPECT_STREQ(s.name, "Left");
  EXPECT_EQ(s.link, 3);
  EXPECT_FALSE(bank->getSampleHeader(5, s)) << "the terminal record is no sample";

  // A file whose presets have only ROM samples offers bank 0 alone.
  Sf2File rom = sf2_test_bank();
  // Generator 41 names the instrument, so each preset now consists of one zone playing instrument
  // 3.
  for (auto& p : rom.presets) p.zones = {{{{41, 3}}}};
  EXPECT_EQ(soundfont_bank_list(load(rom.bytes()).get()), u"Bank 0");
}

TEST(SoundfontBank, RefusesDamagedAndHostileFiles) {
  const struct {
    const char* what;
    std::function<void(Sf2File&)> damage;
    const char* reason;
  } cases[] = {
      {"no preset zones chunk", [](Sf2File& f) { f.omit = {"pbag"}; }, "no 'pbag' chunk"},
      {"no modulators chunk", [](Sf2File& f) { f.omit = {"imod"}; }, "no 'imod' chunk"},
      {"no sample data", [](Sf2File& f) { f.omit = {"smpl"}; }, "no sample data"},
      {"an empty generator list", [](Sf2File& f) { f.raw["igen"] = {}; }, "'igen' chunk is empty"},
      {"a record cut short", [](Sf2File& f) { f.raw["shdr"].assign(47, 0); }, "whole number"},
      {"preset zones out of order",
       [](Sf2File& f) {
         // A preset header record has 38 bytes, with the index of its first preset zone at byte
         // 24. These are two presets and the terminal record.
         std::vector<uint8_t> phdr(38 * 3, 0);
         phdr[24] = 1;  // preset 0 starts at zone 1, preset 1 at zone 0
         f.raw["phdr"] = phdr;
       },
       "preset 1 points at preset zone 0"},
      {"a preset zone index past the end",
       [](Sf2File& f) {
         std::vector<uint8_t> phdr(38 * 2, 0);
         // Byte 24 of the second record. The terminal record marks where the last preset's zones
         // end, so its index has to be in range too.
         phdr[38 + 24] = 200;  // the terminal record's first zone
         f.raw["phdr"] = phdr;
       },
       "points at preset zone 200"},
      {"a generator index past the end",
       [](Sf2File& f) {
         // With the other instruments gone, the presets are replaced as well by one that names
         // instrument 0; otherwise a missing instrument could be reported first.
         f.instruments.resize(1);  // one zone: two instrument zone records
         f.presets = {{"P", 0, 0, {{{{41, 0}}}}}};
         // Two records of four bytes, each a generator index and a modulator index, low byte
         // first. The second one's generator index is 50.
         f.raw["ibag"] = {0, 0, 0, 0, 50, 0, 0, 0};
       },
       "instrument zone 1 points at generator 50"},
      {"a missing instrument", [](Sf2File& f) { f.presets[0].zones[1].gens[0].amount = 5; },
       "names a missing instrument"},
      {"a missing sample", [](Sf2File& f) { f.instruments[0].zones[0].gens[1].amount = 5; },
       "names a missing sample"},
      {"a sample ending past the data", [](Sf2File& f) { f.samples[1].end = 1u << 30; },
       "outside the sample data"},
      {"a sample starting after its end",
       [](Sf2File& f) { f.samples[1].start = f.samples[1].end + 1; }, "outside the sample data"},
      {"a loop past the data", [](Sf2File& f) { f.samples[0].loopEnd = 1u << 31; }, "loop outside"},
      {"a pair linked to nothing", [](Sf2File& f) { f.samples[3].link = 9; }, "missing sample"},
      {"a pair linked to a ROM sample", [](Sf2File& f) { f.samples[3].link = 2; }, "ROM sample"},
      {"compressed samples", [](Sf2File& f) { f.samples[0].type = 0x11; }, "is compressed"},
      {"a preset building too many zones",
       [](Sf2File& f) {
         // One zone above the limit, each naming an instrument that exists, so the number of zones
         // is the only thing wrong.
         f.presets[0].zones.assign(SoundfontBank::kMaxPresetZones + 1, {{{41, 0}}});
       },
       "more than 8192 zones"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so damage does not add up and the reason found belongs to this
    // case.
    Sf2File f = sf2_test_bank();
    c.damage(f);
    SoundfontBankPtr bank = load(f.bytes());
    EXPECT_FALSE(bank->isLoaded());
    EXPECT_NE(bank->loadError().find(c.reason), std::string::npos) << bank->loadError();
    // A refused bank must look empty from outside: no presets, status 1 for a preset the undamaged
    // file has, and an empty list.
    EXPECT_EQ(bank->presetCount(), 0);
    EXPECT_EQ(bank->presetStatus(0, 0), 1);
    EXPECT_EQ(soundfont_bank_list(bank.get()), u"<none>");
  }
  // Not a SoundFont at all: a WAV file, a truncated file, nothing.
  const std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(load(wav)->loadError(), "not a SoundFont 2 file");
  std::vector<uint8_t> cut = sf2_test_bank().bytes();
  // The size in the file's header now promises 100 bytes more than are there.
  cut.resize(cut.size() - 100);
  EXPECT_FALSE(load(cut)->isLoaded());
  EXPECT_FALSE(load({})->isLoaded());
  if (std::filesystem::exists(kCompressed)) {
    EXPECT_FALSE(load(read_file(kCompressed))->isLoaded()) << "a SoundFont with compressed samples";
  }
}

TEST(SoundfontBank, BanksReachTheAudioSideWithTheirOwnReference) {
  SoundfontBankPtr held = load(sf2_test_bank().bytes());
  // A plain pointer without a reference of its own, needed because held lets go before the test is
  // done with the bank.
  SoundfontBank* bank = held.get();
  {
    SoundfontBankMailbox mailbox;
    SoundfontBank* taken = nullptr;
    EXPECT_FALSE(mailbox.take(taken)) << "nothing posted";
    // post() takes over one reference from the caller, so each delivery needs an addRef() first.
    bank->addRef();
    mailbox.post(bank);
    bank->addRef();
    mailbox.post(bank);  // the first delivery, not taken, is dropped with its reference
    // Counted up to 3 by the two addRef() calls, then down by the dropped delivery: what remains
    // is held's reference and the mailbox's.
    EXPECT_EQ(bank->refCount(), 2);
    // take() hands the mailbox's reference to the caller, so the count stays at 2 and the caller
    // owes a release.
    ASSERT_TRUE(mailbox.take(taken));
    EXPECT_EQ(taken, bank);
    // Null is a delivery of its own: take() returns true with a null bank, where an empty mailbox
    // returns false. The target starts out non-null to show that it is written.
    mailbox.post(nullptr);
    SoundfontBank* none = bank;
    ASSERT_TRUE(mailbox.take(none));
    EXPECT_EQ(none, nullptr) << "a posted unload";
    bank->addRef();
    mailbox.post(bank);  // left in the mailbox: released with it
    EXPECT_EQ(bank->refCount(), 3);
  }
  // The mailbox released the bank left in it; held and taken still have one reference each.
  EXPECT_EQ(bank->refCount(), 2);
  // The document lets go first; the audio side's last release leaves the bank for the GUI
  // thread to delete.
  held.reset();
  EXPECT_EQ(bank->refCount(), 1);
  // Gives back the reference that came with take(). The count reaches 0 here, but the bank is only
  // retired; collectRetired() deletes it, and the pointer must not be used after that.
  bank->releaseDeferred();
  SoundfontBank::collectRetired();  // (leak checkers see the bank deleted here)
}

TEST(SoundfontBank, GeneralMidiSoundFontAsItsRecordsSay) {
  if (!std::filesystem::exists(kTimGM))
    GTEST_SKIP() << kTimGM << " is missing (Debian package timgm6mb-soundfont)";
  const std::vector<uint8_t> bytes = read_file(kTimGM);
  SoundfontBankPtr bank = load(bytes);
  ASSERT_TRUE(bank->isLoaded()) << bank->loadError();
  EXPECT_EQ(bank->presetCount(), 136);
  EXPECT_EQ(bank->sampleHeaderCount(), 520);

  // The preset headers read independently.
  MemoryFile file(bytes.data(), bytes.size());
  CRiffFile riff;
  uint32_t form = 0;
  ASSERT_EQ(riff.openFile(file, form), 0);
  std::vector<uint8_t> phdr;
  uint32_t count = 0;
  // Reads the "phdr" chunk in list "pdta" as 38-byte records, past the loader, so the two results
  // check each other.
  riff.addMatch(riff_match("Preset Headers", "pdta", "phdr", &phdr, &count, 38));
  ASSERT_EQ(riff.readChunks(), 0);
  ASSERT_EQ(count, 137u);
  int32_t melodic = 0, drums = 0;
  // Stops one short of the count: the last of the 137 records is the terminal one, which is why
  // the bank reports 136 presets.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint8_t* r = phdr.data() + i * 38;
    // Program and bank are 16-bit numbers at bytes 20 and 22, low byte first.
    const int32_t program = r[20] | r[21] << 8, bankNumber = r[22] | r[23] << 8;
    // The name field has 20 bytes and need not end in a zero when it is full, so the length is
    // bounded.
    const std::string name(reinterpret_cast<const char*>(r),
                           strnlen(reinterpret_cast<const char*>(r), 20));
    EXPECT_EQ(bank->getPresetName(bankNumber, program), name);
    EXPECT_EQ(bank->presetStatus(bankNumber, program), 0) << name;
    melodic += bankNumber == 0;
    drums += bankNumber == 128;
  }
  EXPECT_EQ(melodic, 128);
  EXPECT_EQ(drums, 8);
  EXPECT_EQ(soundfont_bank_list(bank.get()), u"Bank   0=0,Bank 128=128");
  const CString programs = soundfont_patch_list(bank.get(), 0);
  // 127 commas separate 128 entries.
  EXPECT_EQ(std::count(programs.begin(), programs.end(), u','), 127);
  EXPECT_EQ(programs.find(u'='), CString::npos) << "128 programs in a row need no values";
  // Every melodic program on every channel fits the reserved room.
  const size_t room = bank->zoneCapacity();
  // Puts the same program on the 16 channels in turn and looks up key 60 at velocity 100 after
  // each selection; the capacity must be unchanged after the last program.
  for (int32_t program = 0; program < 128; ++program) {
    for (int32_t ch = 0; ch < SoundfontBank::kChannels; ++ch) {
      ASSERT_TRUE(bank->selectPreset(ch, program, 0));
      EXPECT_NE(bank->findZone(ch, 60, 100), nullptr) << "program " << program;
    }
  }
  EXPECT_EQ(bank->zoneCapacity(), room);
}

}  // namespace
