/*
 * Keeps a SoundFont's nine record tables as raw bytes and answers queries by reading fields at
 * fixed offsets. load_soundfont fills the tables and sample words, then validate checks the
 * indexes that link one table to the next, so the later walks from preset to zone to generator to
 * sample do no bounds checks of their own. Selecting a preset flattens its zones into one Jzone
 * list shared by the 16 channels, which the find functions search from the back. A bank lives by
 * its reference count: the audio thread parks a bank it drops last on a lock-free list, and a
 * one-slot mailbox passes a bank between threads together with its reference.
 */
#include "modules/midi_files/soundfont_bank.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "modules/midi_files/riff_file.h"

// ---- Jzone ----

void Jzone::setDefaults() {
  for (int32_t n = 0; n < kGenerators; ++n) values[n + 1] = 0;
  values[8 + 1] = 13500;  // initial filter cutoff
  // Delays, attacks, holds, decays and releases of the LFOs and both envelopes.
  for (int32_t n : {21, 23, 25, 26, 27, 28, 30, 33, 34, 35, 36, 38}) values[n + 1] = -12000;
  // 127 << 8 is low limit 0 and high limit 127, so a zone that gives no range answers to the whole
  // MIDI scale.
  values[kKeyRange + 1] = 127 << 8;
  values[kVelRange + 1] = 127 << 8;
  values[46 + 1] = -1;  // key number
  values[47 + 1] = -1;  // velocity
  // As with the two values above, -1 stands for "not given", because 0 is itself a valid key.
  values[kOverridingRootKey + 1] = -1;
  values[kScaleTuning + 1] = 100;
}

// The full range 0x7F00 narrowed to 36..60 becomes 60 << 8 | 36 = 0x3C24. Ranges that do not
// overlap leave the low limit above the high one; such a zone stays in the list, but no key or
// velocity can match it.
void Jzone::narrow(int32_t rangeGenerator, int32_t lo, int32_t hi) {
  const int32_t newLo = std::max(low(rangeGenerator), lo);
  const int32_t newHi = std::min(high(rangeGenerator), hi);
  // The cast through uint16_t keeps the bit pattern when the high limit is above 127: 255 << 8 is
  // stored as -256, and high() masks it back to 255.
  values[rangeGenerator + 1] = static_cast<int16_t>(static_cast<uint16_t>(newHi << 8 | newLo));
}

// ---- records ----

namespace {

// Bytes per record, indexed by SoundfontBank::Block; this table, the chunk names below and the
// enum must keep the same order.
constexpr uint32_t kRecordSize[] = {38, 4, 10, 4, 22, 4, 10, 4, 46};
constexpr const char* kChunkName[] = {"phdr", "pbag", "pmod", "pgen", "inst",
                                      "ibag", "imod", "igen", "shdr"};
// Preset into each count before reading, so that validate can tell a chunk that was not found from
// one that is empty.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

// Joins the bytes by hand, so the result does not depend on the host's byte order. Each byte is
// widened before its shift, which keeps a top byte of 0x80 or more out of the sign bit of an int.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A name that fills all 20 bytes has no terminating zero, hence the explicit length limit.
std::string record_name(const uint8_t* p) {
  size_t n = 0;
  while (n < 20 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Process-wide list of banks whose last reference went on the audio thread: pushed there,
// emptied whole on the GUI thread (push and take-all only, so no ABA).
std::atomic<SoundfontBank*> g_retired{nullptr};

// Frees the banks still waiting on the list when the program ends. It is declared after g_retired,
// so it is destroyed first and the list head is still there to read.
struct RetiredAtExit {
  ~RetiredAtExit() { SoundfontBank::collectRetired(); }
} g_retiredAtExit;

}  // namespace

// Both margins exist from the start, so sampleData() points inside a real block even before a
// load.
SoundfontBank::SoundfontBank() { samples_.assign(2 * kSampleMargin, 0); }

// Private in the class, so a bank cannot be a local variable or be deleted by outside code; it
// goes through release() or collectRetired().
SoundfontBank::~SoundfontBank() = default;

// fetch_sub returns the count before the drop, so 1 means this was the last reference. The acquire
// and release order makes what other holders did to the bank visible before it is deleted.
void SoundfontBank::release() {
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// Frees no memory: the last reference pushes the bank onto the retired list. The bank's own link
// field is used, so the push needs no allocation either.
void SoundfontBank::releaseDeferred() {
  if (refCount_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  SoundfontBank* head = g_retired.load(std::memory_order_relaxed);
  do {
    // Set again on each attempt, because a failed exchange reloads head with the list's current
    // first bank.
    nextRetired_ = head;
  } while (!g_retired.compare_exchange_weak(head, this, std::memory_order_release,
                                            std::memory_order_relaxed));
}

// Taking the whole list in one exchange leaves later pushes to start a new one. The acquire pairs
// with the release in the push, so each nextRetired_ read here is the value the audio thread
// wrote.
void SoundfontBank::collectRetired() {
  SoundfontBank* bank = g_retired.exchange(nullptr, std::memory_order_acquire);
  while (bank) {
    // Read before the delete, since the link lives inside the bank.
    SoundfontBank* next = bank->nextRetired_;
    delete bank;
    bank = next;
  }
}

// Little-endian read without a bounds check: offset + 1 must lie inside the block, which validate
// establishes for the record walks.
uint16_t SoundfontBank::u16(const std::vector<uint8_t>& block, size_t offset) const {
  return static_cast<uint16_t>(block[offset] | block[offset + 1] << 8);
}

// The last record only marks where the final preset's zones end, so 3 records mean 2 presets. The
// test for zero keeps an empty bank from answering -1.
int32_t SoundfontBank::presetCount() const {
  return counts_[kPhdr] > 0 ? static_cast<int32_t>(counts_[kPhdr]) - 1 : 0;
}

int32_t SoundfontBank::sampleHeaderCount() const {
  return counts_[kShdr] > 0 ? static_cast<int32_t>(counts_[kShdr]) - 1 : 0;
}

// A preset record stores only its first zone; the end is the same field of the next record, 38
// bytes on. Fields of 5 and 8 give zones 5, 6 and 7. The preset must be below presetCount(), or
// the second read passes the terminal record.
SoundfontBank::Range SoundfontBank::presetZones(int32_t preset) const {
  const size_t at = static_cast<size_t>(preset) * 38 + 24;
  return {u16(blocks_[kPhdr], at), u16(blocks_[kPhdr], at + 38)};
}

// Same scheme for a 4-byte zone record: its first two bytes are the first generator, and the next
// record supplies the end. Equal values mean a zone without generators.
SoundfontBank::Range SoundfontBank::presetGens(uint32_t zone) const {
  return {u16(blocks_[kPbag], zone * 4), u16(blocks_[kPbag], zone * 4 + 4)};
}

SoundfontBank::Range SoundfontBank::instrumentZones(uint32_t instrument) const {
  const size_t at = static_cast<size_t>(instrument) * 22 + 20;
  return {u16(blocks_[kInst], at), u16(blocks_[kInst], at + 22)};
}

SoundfontBank::Range SoundfontBank::instrumentGens(uint32_t zone) const {
  return {u16(blocks_[kIbag], zone * 4), u16(blocks_[kIbag], zone * 4 + 4)};
}

uint16_t SoundfontBank::genOper(const std::vector<uint8_t>& gens, uint32_t index) const {
  return u16(gens, static_cast<size_t>(index) * 4);
}

// Signed, as most generator values need. Callers that use the amount as an index or a range cast
// it back to uint16_t, otherwise instrument 40000 would turn negative.
int16_t SoundfontBank::genAmount(const std::vector<uint8_t>& gens, uint32_t index) const {
  return static_cast<int16_t>(u16(gens, static_cast<size_t>(index) * 4 + 2));
}

uint16_t SoundfontBank::sampleType(uint32_t index) const {
  return u16(blocks_[kShdr], static_cast<size_t>(index) * 46 + 44);
}

bool SoundfontBank::presetNumbers(int32_t preset, int32_t& bank, int32_t& program) const {
  if (!loaded_ || preset < 0 || preset >= presetCount()) return false;
  const size_t at = static_cast<size_t>(preset) * 38;
  program = u16(blocks_[kPhdr], at + 20);
  bank = u16(blocks_[kPhdr], at + 22);
  return true;
}

// Scans in file order, so when two presets share the same numbers the later one is not reached.
int32_t SoundfontBank::findPreset(int32_t bank, int32_t program) const {
  if (!loaded_) return -1;
  for (int32_t i = 0; i < presetCount(); ++i) {
    const size_t at = static_cast<size_t>(i) * 38;
    if (u16(blocks_[kPhdr], at + 22) == bank && u16(blocks_[kPhdr], at + 20) == program) return i;
  }
  return -1;
}

std::string SoundfontBank::getPresetName(int32_t bank, int32_t program) const {
  const int32_t preset = findPreset(bank, program);
  if (preset < 0) return {};
  return record_name(blocks_[kPhdr].data() + static_cast<size_t>(preset) * 38);
}

// Each hit overwrites the one before, so a preset that names several instruments is judged by the
// last one.
int32_t SoundfontBank::statusInstrument(int32_t preset) const {
  int32_t instrument = -1;
  const Range zones = presetZones(preset);
  for (uint32_t z = zones.first; z < zones.end; ++z) {
    const Range gens = presetGens(z);
    for (uint32_t g = gens.first; g < gens.end; ++g) {
      if (genOper(blocks_[kPgen], g) == Jzone::kInstrument)
        instrument = static_cast<uint16_t>(genAmount(blocks_[kPgen], g));
    }
  }
  return instrument;
}

int32_t SoundfontBank::presetStatus(int32_t bank, int32_t program) const {
  const int32_t preset = findPreset(bank, program);
  if (preset < 0) return 1;
  const int32_t instrument = statusInstrument(preset);
  if (instrument < 0) return 1;
  bool romSample = false;
  const Range zones = instrumentZones(static_cast<uint32_t>(instrument));
  for (uint32_t z = zones.first; z < zones.end; ++z) {
    const Range gens = instrumentGens(z);
    for (uint32_t g = gens.first; g < gens.end; ++g) {
      if (genOper(blocks_[kIgen], g) != Jzone::kSampleId) continue;
      if (!(sampleType(static_cast<uint16_t>(genAmount(blocks_[kIgen], g))) &
            SoundfontSample::kRom))
        return 0;
      // A ROM sample is only noted and the search goes on, because one RAM sample further along
      // still makes the preset playable.
      romSample = true;
    }
  }
  return romSample ? 2 : 1;
}

bool SoundfontBank::instrumentHasRamSample(uint32_t instrument) const {
  const Range zones = instrumentZones(instrument);
  for (uint32_t z = zones.first; z < zones.end; ++z) {
    const Range gens = instrumentGens(z);
    for (uint32_t g = gens.first; g < gens.end; ++g) {
      if (genOper(blocks_[kIgen], g) == Jzone::kSampleId &&
          !(sampleType(static_cast<uint16_t>(genAmount(blocks_[kIgen], g))) &
            SoundfontSample::kRom))
        return true;
    }
  }
  return false;
}

// A bank that is not loaded gives false, but a bank number that no preset uses gives true, as
// nothing in the loop contradicts it.
bool SoundfontBank::bankLacksRamSamples(int32_t bank) const {
  if (!loaded_ || counts_[kPhdr] == 0) return false;
  for (int32_t p = 0; p < presetCount(); ++p) {
    if (u16(blocks_[kPhdr], static_cast<size_t>(p) * 38 + 22) != bank) continue;
    const Range zones = presetZones(p);
    for (uint32_t z = zones.first; z < zones.end; ++z) {
      const Range gens = presetGens(z);
      for (uint32_t g = gens.first; g < gens.end; ++g) {
        if (genOper(blocks_[kPgen], g) == Jzone::kInstrument &&
            instrumentHasRamSample(static_cast<uint16_t>(genAmount(blocks_[kPgen], g))))
          return false;
      }
    }
  }
  return true;
}

bool SoundfontBank::getSampleHeader(int32_t index, SoundfontSample& out) const {
  if (!loaded_ || index < 0 || index >= sampleHeaderCount()) return false;
  decodeSample(static_cast<uint32_t>(index), out);
  return true;
}

// Does not check the index; callers pass one that is already known to name a record.
void SoundfontBank::decodeSample(uint32_t index, SoundfontSample& out) const {
  const uint8_t* p = blocks_[kShdr].data() + static_cast<size_t>(index) * 46;
  out = SoundfontSample{};
  // Fills 20 of the 21 bytes; the reset above left the last one zero, so the name is terminated
  // even at full length.
  std::memcpy(out.name, p, 20);
  out.start = le32(p + 20);
  out.end = le32(p + 24);
  out.loopStart = le32(p + 28);
  out.loopEnd = le32(p + 32);
  out.sampleRate = le32(p + 36);
  out.rootKey = p[40];
  // A signed byte: 0xFB is -5 cents.
  out.pitchCorrection = static_cast<int8_t>(p[41]);
  out.link = static_cast<uint16_t>(p[42] | p[43] << 8);
  out.type = static_cast<uint16_t>(p[44] | p[45] << 8);
}

// ---- channel states ----

namespace {
bool valid_channel(int32_t channel) { return channel >= 0 && channel < SoundfontBank::kChannels; }
}  // namespace

uint8_t SoundfontBank::channelProgram(int32_t channel) const {
  return valid_channel(channel) ? channels_[channel].program.load(std::memory_order_relaxed)
                                : kNone;
}

uint8_t SoundfontBank::channelBank(int32_t channel) const {
  return valid_channel(channel) ? channels_[channel].bank.load(std::memory_order_relaxed) : kNone;
}

bool SoundfontBank::channelEnabled(int32_t channel) const {
  return valid_channel(channel) && channels_[channel].enabled.load(std::memory_order_relaxed);
}

void SoundfontBank::setChannelEnabled(int32_t channel, bool enabled) {
  if (valid_channel(channel))
    channels_[channel].enabled.store(enabled ? 1 : 0, std::memory_order_relaxed);
}

// The number is cut to a byte before the comparison, so -1 is the same as 255, the empty value. An
// unchanged program returns early and leaves the channel's zones as they are.
void SoundfontBank::setChannelProgram(int32_t channel, int32_t program) {
  if (!valid_channel(channel)) return;
  const auto stored = static_cast<uint8_t>(program);
  if (channels_[channel].program.load(std::memory_order_relaxed) == stored) return;
  channels_[channel].program.store(stored, std::memory_order_relaxed);
  selectPreset(channel, stored, channels_[channel].bank.load(std::memory_order_relaxed));
}

void SoundfontBank::setChannelBank(int32_t channel, int32_t bank) {
  if (!valid_channel(channel)) return;
  const auto stored = static_cast<uint8_t>(bank);
  if (channels_[channel].bank.load(std::memory_order_relaxed) == stored) return;
  channels_[channel].bank.store(stored, std::memory_order_relaxed);
  const uint8_t program = channels_[channel].program.load(std::memory_order_relaxed);
  // While no program is set, the bank is only stored; setChannelProgram picks it up later. Setting
  // the bank first and the program second therefore selects once, with both values right.
  if (program < 128) selectPreset(channel, program, stored);
}

// ---- zones ----

void SoundfontBank::buildInstrumentZones(int32_t channel, uint32_t instrument) {
  // Values that later zones inherit: the standard's defaults first, then replaced by each zone
  // that does not end in a sample. If such a zone sets generator 38 to -2000, the zones after it
  // start from -2000 unless they set their own, while zones before it are unaffected.
  Jzone defaults;
  defaults.setDefaults();
  const Range zones = instrumentZones(instrument);
  for (uint32_t z = zones.first; z < zones.end; ++z) {
    Jzone zone = defaults;
    const Range gens = instrumentGens(z);
    for (uint32_t g = gens.first; g < gens.end; ++g)
      zone.setGen(genOper(blocks_[kIgen], g), genAmount(blocks_[kIgen], g));
    // Only the last generator decides whether the zone is playable. validate counts zones by the
    // same test, and the two must agree or the reserved room would not match what is built here.
    if (gens.end > gens.first && genOper(blocks_[kIgen], gens.end - 1) == Jzone::kSampleId) {
      // The list is shared by all channels, so each zone carries its channel as a tag.
      zone.values[0] = static_cast<int16_t>(channel);
      // Room was reserved at load for the largest preset on every channel.
      if (zones_.size() < zones_.capacity()) zones_.push_back(zone);
    } else {
      defaults = zone;  // a global zone (or any zone without a sample) passes its values on
    }
  }
}

bool SoundfontBank::selectPreset(int32_t channel, int32_t program, int32_t bank) {
  if (!valid_channel(channel)) return false;
  // Runs before the lookup, so a missing preset leaves the channel without zones instead of with
  // the old ones. It also frees this channel's share of the reserved room before new zones are
  // added. Remaining zones move down, so pointers from findZone do not outlast a selection.
  std::erase_if(zones_, [channel](const Jzone& z) { return z.channel() == channel; });
  const int32_t preset = findPreset(bank, program);
  if (preset < 0) return false;
  // New zones are appended behind those of the other channels; the final narrowing starts here to
  // leave theirs alone.
  const size_t presetStart = zones_.size();
  // Ranges of zones that name no instrument (global zones): they narrow every zone of the preset.
  int32_t keyLo = 0, keyHi = 255, velLo = 0, velHi = 255;
  const Range zones = presetZones(preset);
  for (uint32_t z = zones.first; z < zones.end; ++z) {
    const Range gens = presetGens(z);
    bool namesInstrument = false;
    for (uint32_t g = gens.first; g < gens.end; ++g)
      namesInstrument |= genOper(blocks_[kPgen], g) == Jzone::kInstrument;
    if (!namesInstrument) {
      for (uint32_t g = gens.first; g < gens.end; ++g) {
        const uint16_t oper = genOper(blocks_[kPgen], g);
        const auto amount = static_cast<uint16_t>(genAmount(blocks_[kPgen], g));
        if (oper == Jzone::kKeyRange) {
          // Limits are unpacked from one word: 0x3C24 gives low 36 and high 60. Several global
          // ranges combine to their overlap.
          keyLo = std::max(keyLo, amount & 0xFF);
          keyHi = std::min(keyHi, amount >> 8);
        } else if (oper == Jzone::kVelRange) {
          velLo = std::max(velLo, amount & 0xFF);
          velHi = std::min(velHi, amount >> 8);
        }
      }
      continue;
    }
    // Backwards: the instrument generator (last in a well-formed zone) builds its zones first,
    // then the zone's own ranges narrow exactly those. A range after the instrument narrows
    // nothing.
    size_t mark = zones_.size();
    // The decrement sits in the test so that the unsigned index can reach gens.first, and a zone
    // without generators ends at once without wrapping.
    for (uint32_t g = gens.end; g-- > gens.first;) {
      const uint16_t oper = genOper(blocks_[kPgen], g);
      const auto amount = static_cast<uint16_t>(genAmount(blocks_[kPgen], g));
      if (oper == Jzone::kInstrument) {
        // Moves the mark to the zones this instrument is about to add. For key range, velocity
        // range, instrument, the loop meets the instrument first, and both ranges then narrow the
        // zones from the mark to the end of the list.
        mark = zones_.size();
        buildInstrumentZones(channel, amount);
      } else if (oper == Jzone::kKeyRange || oper == Jzone::kVelRange) {
        for (size_t k = mark; k < zones_.size(); ++k)
          zones_[k].narrow(oper, amount & 0xFF, amount >> 8);
      }
    }
  }
  // Done after all zones are built, so a global zone's ranges apply wherever it stands in the
  // preset. The starting limits 0 and 255 change nothing when there was no global range.
  for (size_t k = presetStart; k < zones_.size(); ++k) {
    zones_[k].narrow(Jzone::kKeyRange, keyLo, keyHi);
    zones_[k].narrow(Jzone::kVelRange, velLo, velHi);
  }
  return true;
}

const Jzone* SoundfontBank::findZone(int32_t channel, int32_t key, int32_t velocity) const {
  // Walks backwards, so where zones overlap the one built last wins. The returned pointer refers
  // into zones_.
  for (size_t i = zones_.size(); i-- > 0;) {
    const Jzone& z = zones_[i];
    if (z.channel() == channel && z.low(Jzone::kKeyRange) <= key &&
        key <= z.high(Jzone::kKeyRange) && z.low(Jzone::kVelRange) <= velocity &&
        velocity <= z.high(Jzone::kVelRange))
      return &z;
  }
  return nullptr;
}

const Jzone* SoundfontBank::findZoneOfSide(int32_t channel, int32_t key, int32_t velocity,
                                           uint16_t side, const Jzone* except) const {
  for (size_t i = zones_.size(); i-- > 0;) {
    const Jzone& z = zones_[i];
    if (&z == except || z.channel() != channel || z.low(Jzone::kKeyRange) > key ||
        key > z.high(Jzone::kKeyRange) || z.low(Jzone::kVelRange) > velocity ||
        velocity > z.high(Jzone::kVelRange))
      continue;
    // The index needs no check: a zone enters the list only with a sample as its last generator,
    // and validate has compared every sample index with the header table.
    const uint16_t type = sampleType(static_cast<uint16_t>(z.gen(Jzone::kSampleId)));
    // side is a bit mask: a left sample has bit 4 set and matches kLeft whether or not other bits
    // are set too.
    if ((type & side) && !(type & SoundfontSample::kRom)) return &z;
  }
  return nullptr;
}

// ---- loading ----

uint32_t SoundfontBank::zonesBuiltBy(int32_t preset,
                                     const std::vector<uint32_t>& sampleZones) const {
  // Adds up the zones that selectPreset would build. An instrument named twice counts twice,
  // because it is built twice.
  uint64_t total = 0;
  const Range zones = presetZones(preset);
  for (uint32_t z = zones.first; z < zones.end; ++z) {
    const Range gens = presetGens(z);
    for (uint32_t g = gens.first; g < gens.end; ++g) {
      if (genOper(blocks_[kPgen], g) == Jzone::kInstrument)
        total += sampleZones[static_cast<uint16_t>(genAmount(blocks_[kPgen], g))];
    }
    if (total > kMaxPresetZones) break;
  }
  // One above the limit is enough to tell the caller that there are too many: a total of 50000
  // comes back as 8193.
  return static_cast<uint32_t>(std::min<uint64_t>(total, kMaxPresetZones + 1));
}

// The order of the checks matters. Whole, non-empty tables come first, then the links between
// them, then the indexes held in generators and sample headers, and last the zone count, which
// walks the records and relies on everything before it.
std::string SoundfontBank::validate() {
  for (int b = 0; b < kBlockCount; ++b) {
    const std::string chunk = std::string("'") + kChunkName[b] + "'";
    if (counts_[b] == kAbsent) return "the file has no " + chunk + " chunk in a 'pdta' list";
    if (blocks_[b].size() % kRecordSize[b] != 0)
      return "the " + chunk + " chunk's size is not a whole number of records";
    // The other tables need at least their terminal record, since count - 1 is used below and
    // would wrap for zero. The modulator tables are not walked here and may be empty.
    if (counts_[b] == 0 && b != kPmod && b != kImod) return "the " + chunk + " chunk is empty";
  }
  auto index_error = [](const char* what, uint32_t record, uint32_t value, const char* limit) {
    return std::string(what) + " " + std::to_string(record) + " points at " + limit + " " +
           std::to_string(value) + ", out of order or past the end";
  };
  // Each record's first index into the next table: never decreasing, within the table (the last
  // one may name the next table's terminal record).
  struct Link {
    Block records, targets;
    uint32_t stride, at;
    const char *what, *limit;
  };
  const Link links[] = {
      {kPhdr, kPbag, 38, 24, "preset", "preset zone"},
      {kPbag, kPgen, 4, 0, "preset zone", "generator"},
      {kInst, kIbag, 22, 20, "instrument", "instrument zone"},
      {kIbag, kIgen, 4, 0, "instrument zone", "generator"},
  };
  // With 6 preset zone records a preset may point at 5 at most, because the walk reads the record
  // after each zone. With 20 generators a zone may point at 20, because that value serves only as
  // an end and is not read.
  for (const Link& l : links) {
    // Zones end where the next zone's generators start: the targets' terminal record counts.
    const uint32_t limit =
        l.targets == kPgen || l.targets == kIgen ? counts_[l.targets] : counts_[l.targets] - 1;
    uint32_t previous = 0;
    for (uint32_t r = 0; r < counts_[l.records]; ++r) {
      const uint32_t value = u16(blocks_[l.records], static_cast<size_t>(r) * l.stride + l.at);
      // Values that never decrease make every first-to-end range zero or more long, and the limit
      // then bounds the whole walk.
      if (value < previous || value > limit) return index_error(l.what, r, value, l.limit);
      previous = value;
    }
  }
  // Goes through every generator, including those no zone reaches. The terminal instrument is
  // refused as well, since instrumentZones would read a record past it.
  for (uint32_t g = 0; g < counts_[kPgen]; ++g) {
    if (genOper(blocks_[kPgen], g) == Jzone::kInstrument &&
        static_cast<uint16_t>(genAmount(blocks_[kPgen], g)) >= counts_[kInst] - 1)
      return "preset generator " + std::to_string(g) + " names a missing instrument";
  }
  for (uint32_t g = 0; g < counts_[kIgen]; ++g) {
    if (genOper(blocks_[kIgen], g) == Jzone::kSampleId &&
        static_cast<uint16_t>(genAmount(blocks_[kIgen], g)) >= counts_[kShdr] - 1)
      return "instrument generator " + std::to_string(g) + " names a missing sample";
  }
  for (int32_t i = 0; i < sampleHeaderCount(); ++i) {
    SoundfontSample s;
    decodeSample(static_cast<uint32_t>(i), s);
    const std::string sample = "sample " + std::to_string(i) + " ('" + s.name + "')";
    if (s.type & SoundfontSample::kCompressed) return sample + " is compressed";
    // Positions of a ROM sample do not index the loaded words, so they are not compared with them.
    // Compression is tested before this and is refused for ROM samples too.
    if (s.inRom()) continue;
    // The end may equal the sample count; reads slightly past it fall into the zero margin.
    if (s.start > s.end || s.end > sampleCount_)
      return sample + " starts or ends outside the sample data";
    if (s.loopStart > s.loopEnd || s.loopEnd > sampleCount_)
      return sample + " has its loop outside the sample data";
    if (!s.isMono()) {
      // Must come before the next line, which reads the linked header.
      if (s.link >= sampleHeaderCount()) return sample + " is linked to a missing sample";
      if (sampleType(s.link) & SoundfontSample::kRom) return sample + " is linked to a ROM sample";
    }
  }
  // Room for the largest preset on every channel, so that selections never allocate.
  std::vector<uint32_t> sampleZones(counts_[kInst], 0);
  // Written as i + 1 < count to leave out the terminal instrument, whose zone range has no
  // following record.
  for (uint32_t i = 0; i + 1 < counts_[kInst]; ++i) {
    const Range zones = instrumentZones(i);
    for (uint32_t z = zones.first; z < zones.end; ++z) {
      const Range gens = instrumentGens(z);
      if (gens.end > gens.first && genOper(blocks_[kIgen], gens.end - 1) == Jzone::kSampleId)
        ++sampleZones[i];
    }
  }
  uint32_t largest = 0;
  for (int32_t p = 0; p < presetCount(); ++p) {
    const uint32_t n = zonesBuiltBy(p, sampleZones);
    if (n > kMaxPresetZones)
      return "preset " + std::to_string(p) + " has more than " + std::to_string(kMaxPresetZones) +
             " zones";
    largest = std::max(largest, n);
  }
  // A largest preset of 40 zones reserves 640 entries. At the limit of 8192 it is 131072 entries
  // of 122 bytes, about 16 MB.
  zones_.reserve(static_cast<size_t>(largest) * kChannels);
  return {};
}

int load_soundfont(SoundfontBank& bank, ByteFile& file) {
  using B = SoundfontBank;
  bank.loaded_ = false;
  bank.loadError_.clear();
  // Brings the bank back to its empty state and returns 1, so each refusal is a single return
  // statement.
  auto fail = [&bank](std::string why) {
    for (auto& block : bank.blocks_) block.clear();
    for (auto& count : bank.counts_) count = 0;
    bank.samples_.assign(2 * B::kSampleMargin, 0);
    bank.sampleCount_ = 0;
    bank.zones_.clear();
    bank.loadError_ = std::move(why);
    return 1;
  };
  try {
    CRiffFile riff;
    uint32_t form = 0;
    if (riff.openFile(file, form) != 0) return fail(riff.error());
    if (form != riff_id("sfbk")) return fail("not a SoundFont 2 file");
    std::vector<uint8_t> sampleBytes;
    uint32_t sampleWords = kAbsent;
    for (auto& count : bank.counts_) count = kAbsent;
    riff.addMatch(riff_match("Sample Data", "sdta", "smpl", &sampleBytes, &sampleWords, 2));
    const char* descriptions[] = {
        "Preset Headers",        "Preset Bag Headers",    "Preset Layer Modulators",
        "Preset Layers",         "Instruments",           "Inst Splits",
        "Inst Split Modulators", "Inst Split Split Gens", "Sample Headers"};
    for (int b = 0; b < B::kBlockCount; ++b) {
      char id[5] = {};
      std::memcpy(id, kChunkName[b], 4);
      riff.addMatch(riff_match(descriptions[b], "pdta", id, &bank.blocks_[b], &bank.counts_[b],
                               kRecordSize[b]));
    }
    if (riff.readChunks() != 0) return fail(riff.error());
    if (sampleWords == kAbsent) return fail("the file has no sample data ('smpl' chunk)");
    // Set before validate, which compares sample positions with it.
    bank.sampleCount_ = sampleWords;
    // Word 0 of the file lands at index 8, with 8 zero words in front and 8 behind.
    bank.samples_.assign(static_cast<size_t>(sampleWords) + 2 * B::kSampleMargin, 0);
    for (uint32_t i = 0; i < sampleWords; ++i) {
      bank.samples_[B::kSampleMargin + i] =
          static_cast<int16_t>(sampleBytes[2 * i] | sampleBytes[2 * i + 1] << 8);
    }
    std::string why = bank.validate();
    if (!why.empty()) return fail(std::move(why));
  } catch (const std::bad_alloc&) {
    // The sizes come from the file, so a failed allocation is reported as a refusal like the
    // others.
    return fail("out of memory");
  }
  // Set last, so the queries that test it answer only for a bank that passed every check.
  bank.loaded_ = true;
  return 0;
}

// ---- mailbox ----

SoundfontBankMailbox::~SoundfontBankMailbox() {
  const uintptr_t left = slot_.exchange(kEmpty);
  // 0 and 1 are the slot's two special values, and a bank's alignment keeps its address from being
  // 1; anything above 1 is a pointer that still carries a reference.
  if (left > kNoBank) reinterpret_cast<SoundfontBank*>(left)->release();
}

void SoundfontBankMailbox::post(SoundfontBank* bank) {
  // No bank is a message of its own, different from an empty slot: it tells the holder to let go
  // of the bank it has.
  const uintptr_t value = bank ? reinterpret_cast<uintptr_t>(bank) : kNoBank;
  // A single exchange decides who gets the earlier delivery: either take() already emptied the
  // slot, or this call gets the pointer and drops its reference.
  const uintptr_t replaced = slot_.exchange(value, std::memory_order_acq_rel);
  if (replaced > kNoBank) reinterpret_cast<SoundfontBank*>(replaced)->release();
}

// With nothing waiting, bank is left as it was. Otherwise it is overwritten without a release, so
// the caller must keep its old pointer elsewhere to drop that reference.
bool SoundfontBankMailbox::take(SoundfontBank*& bank) {
  const uintptr_t value = slot_.exchange(kEmpty, std::memory_order_acq_rel);
  if (value == kEmpty) return false;
  bank = value == kNoBank ? nullptr : reinterpret_cast<SoundfontBank*>(value);
  return true;
}
