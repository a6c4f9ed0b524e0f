// The SoundFont 2 loader: any bytes, as a memory file. A file that loads gives its bank and patch
// lists, then every preset is selected on a channel (and program changes on the others), and
// the zones found for a spread of keys and velocities must name checked samples whose positions
// lie inside the sample data; the zone list never outgrows the room reserved at load. Every key
// of each selected preset starts a note that plays a few blocks, held then released, at a rate
// that grows with the key: every position it reads lies inside the sample data. A file that does
// not load gets a reason and holds no records.
#include <cstdint>
#include <cstdlib>

#include "modules/midi_files/soundfont_bank.h"
#include "modules/midi_files/soundfont_lists.h"
#include "modules/midi_files/soundfont_playback.h"
#include "platform/byte_file.h"

namespace {

void check_zone(const SoundfontBank& bank, const Jzone* zone, int32_t channel) {
  if (!zone) return;
  if (zone->channel() != channel) std::abort();
  SoundfontSample s;
  if (!bank.getSampleHeader(static_cast<uint16_t>(zone->gen(Jzone::kSampleId)), s)) std::abort();
  if (s.inRom()) return;
  if (s.start > s.end || s.end > bank.sampleCount() || s.loopEnd > bank.sampleCount()) std::abort();
  if (!s.isMono()) {
    SoundfontSample other;
    if (!bank.getSampleHeader(s.link, other) || other.inRom()) std::abort();
  }
}

// Plays every key of the channel's preset: 48 samples held, 48 released.
void play_keys(SoundfontBank& bank, int32_t channel) {
  static float table[33 * 8];
  for (int r = 0; r < 33; ++r) table[8 * r + 3] = 1.0f;
  SoundfontPlayback playback;
  playback.setBank(&bank);
  playback.setInterpolationTable(table);
  const auto count = static_cast<ptrdiff_t>(bank.sampleCount());
  float sum = 0.0f;
  for (int32_t key = 0; key < 128; ++key) {
    if (playback.startNote(channel, key, 64) != SoundfontPlayback::Start::kPlaying) continue;
    playback.setIncrement(playback.incrementFor(static_cast<float>(key - 60) / 6.0f, 44100.0f));
    playback.startPhase();
    for (int i = 0; i < 96; ++i) {
      if (!playback.advance(i < 48)) break;
      const ptrdiff_t at = playback.playPosition();
      if (at < 0 || at > count) std::abort();
      sum += playback.firstSample();
      if (playback.playsPair()) {
        if (at + playback.secondOffset() < 0 || at + playback.secondOffset() > count) std::abort();
        sum += playback.secondSample();
      }
    }
  }
  if (sum != sum) std::abort();  // 16-bit words never sum to no number
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryFile file(data, size);
  SoundfontBankPtr bank(new SoundfontBank);
  if (load_soundfont(*bank, file) != 0) {
    if (bank->loadError().empty() || bank->isLoaded() || bank->presetCount() != 0) std::abort();
    if (soundfont_bank_list(bank.get()) != u"<none>") std::abort();
    return 0;
  }
  soundfont_bank_list(bank.get());
  const size_t capacity = bank->zoneCapacity();
  // Program changes on every channel, then every preset by its own numbers, channels in turn.
  const int32_t presets = bank->presetCount() < 256 ? bank->presetCount() : 256;
  for (int32_t channel = 0; channel < SoundfontBank::kChannels; ++channel)
    bank->setChannelBank(channel, 0);
  for (int32_t bankNumber : {0, 128}) soundfont_patch_list(bank.get(), bankNumber);
  for (int32_t program = 0; program < 128; ++program) {
    const int32_t channel = program % SoundfontBank::kChannels;
    bank->setChannelProgram(channel, program);
    bank->presetStatus(0, program);
  }
  for (int32_t i = 0; i < presets; ++i) {
    const int32_t channel = i % SoundfontBank::kChannels;
    int32_t bankNumber = 0, program = 0;
    if (!bank->presetNumbers(i, bankNumber, program)) std::abort();
    bank->presetStatus(bankNumber, program);
    if (!bank->selectPreset(channel, program, bankNumber)) std::abort();
    for (int32_t key = 0; key < 128; key += 9) {
      for (int32_t velocity : {1, 64, 127})
        check_zone(*bank, bank->findZone(channel, key, velocity), channel);
    }
    if (bank->zoneCapacity() != capacity) std::abort();
    play_keys(*bank, channel);
  }
  SoundfontSample s;
  for (int32_t i = 0; i < bank->sampleHeaderCount(); ++i) bank->getSampleHeader(i, s);
  for (const Jzone& z : bank->zones()) check_zone(*bank, &z, z.channel());
  return 0;
}
