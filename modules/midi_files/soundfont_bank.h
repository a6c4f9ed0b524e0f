#pragma once
// SoundfontBank: one loaded SoundFont 2 file, shared by reference count between a SoundFont
// document module (which loads it) and its audio-side modules and their voice clones. It answers
// which presets exist, their names and whether they are playable, and keeps per MIDI channel a
// bank, a program, an enabled flag and the zones (Jzone: sample regions with their generator
// values) of the preset selected on that channel.
//
// Threads:
// - Loading (load_soundfont) and the record queries (names, status, bank lists, sample headers,
//   sample data): the records never change after loading, so any thread may read them.
// - Channel states (program, bank, enabled): atomic bytes, read and written from any thread.
// - Selections and zones (setChannelProgram, setChannelBank, selectPreset, findZone, zones): one
//   thread at a time. The document's GUI thread while no audio graph exists; once the graph
//   exists, the audio thread only. The zone list never grows after loading: room for the largest
//   preset on every channel is reserved by load_soundfont, so selections do not allocate.
// - The reference count is atomic. release() deletes the bank at once; the audio thread uses
//   releaseDeferred(), which leaves a last reference's bank to collectRetired() on the GUI thread.
//
// Hostile files are refused at load with a reason (loadError()): every index between the
// records (preset zones, generators, instruments, instrument zones, sample headers) and every
// sample's start, end and loop is checked, so the queries and the zone building read inside the
// records, and sample positions of a sample header lie inside sampleData().

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/notification_codes.h"

class ByteFile;

// One playable zone: value 0 is the MIDI channel index (0 to 15), value n + 1 generator n of
// the SoundFont 2 standard (n = 0 to 59).
struct Jzone {
  static constexpr int kGenerators = 60;
  // Generator numbers used by the loader and the players.
  enum Gen : int32_t {
    kStartOffset = 0,
    kEndOffset = 1,
    kLoopStartOffset = 2,
    kLoopEndOffset = 3,
    kStartCoarseOffset = 4,
    kEndCoarseOffset = 12,
    kAttackVolEnv = 34,
    kDecayVolEnv = 36,
    kSustainVolEnv = 37,
    kReleaseVolEnv = 38,
    kInstrument = 41,
    kKeyRange = 43,
    kVelRange = 44,
    kLoopStartCoarseOffset = 45,
    kLoopEndCoarseOffset = 50,
    kCoarseTune = 51,
    kFineTune = 52,
    kSampleId = 53,
    kSampleModes = 54,
    kScaleTuning = 56,
    kOverridingRootKey = 58,
  };

  int16_t values[1 + kGenerators] = {};

  // The standard's defaults for all 60 generators (the channel is left as it is).
  void setDefaults();
  // Stores generators 0 to 59; higher numbers are ignored.
  void setGen(uint32_t generator, int16_t amount) {
    if (generator < kGenerators) values[generator + 1] = amount;
  }
  int16_t gen(int32_t generator) const { return values[generator + 1]; }
  int32_t channel() const { return values[0]; }
  // Range generators: low limit in the low byte, high limit in the high byte.
  int32_t low(int32_t rangeGenerator) const { return gen(rangeGenerator) & 0xFF; }
  int32_t high(int32_t rangeGenerator) const { return (gen(rangeGenerator) >> 8) & 0xFF; }
  // Narrows a range generator to its overlap with [lo, hi].
  void narrow(int32_t rangeGenerator, int32_t lo, int32_t hi);
};

// A sample header, decoded.
struct SoundfontSample {
  static constexpr uint16_t kMono = 1, kRight = 2, kLeft = 4, kLinked = 8, kCompressed = 0x10,
                            kRom = 0x8000;
  char name[21] = {};
  uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;  // indexes into sampleData()
  uint32_t sampleRate = 0;
  uint8_t rootKey = 0;
  int8_t pitchCorrection = 0;  // cents
  uint16_t link = 0;           // the other sample of a pair (checked at load)
  uint16_t type = 0;
  bool inRom() const { return (type & kRom) != 0; }
  bool isMono() const { return (type & kMono) != 0; }
  bool isLeft() const { return (type & kLeft) != 0; }
};

class SoundfontBank {
 public:
  static constexpr int kChannels = 16;
  static constexpr uint8_t kNone = 255;  // a program or bank byte that selects nothing
  // Zero samples kept before and after the sample data, so interpolation around any checked
  // position reads inside the block.
  static constexpr uint32_t kSampleMargin = 8;
  // A preset that builds more zones than this is refused at load (each channel reserves room
  // for the largest preset).
  static constexpr uint32_t kMaxPresetZones = 8192;

  // Empty, one reference held by the creator. Every channel: program 255, bank 255, enabled.
  SoundfontBank();
  SoundfontBank(const SoundfontBank&) = delete;
  SoundfontBank& operator=(const SoundfontBank&) = delete;

  // ---- references (any thread) ----
  void addRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
  // Drops a reference; the last one deletes the bank here.
  void release();
  // Audio thread: drops a reference; the last one leaves the bank to collectRetired().
  void releaseDeferred();
  // GUI thread: deletes the banks whose last reference went on the audio thread.
  static void collectRetired();
  int32_t refCount() const { return refCount_.load(); }

  // ---- records (any thread once loaded) ----
  bool isLoaded() const { return loaded_; }
  // Why load_soundfont refused the file; empty after a good load.
  const std::string& loadError() const { return loadError_; }
  // Presets, the terminal record excluded.
  int32_t presetCount() const;
  // The bank and program numbers of the preset at an index; false outside 0 to presetCount() - 1.
  bool presetNumbers(int32_t preset, int32_t& bank, int32_t& program) const;
  // The first preset of that bank and program, or -1.
  int32_t findPreset(int32_t bank, int32_t program) const;
  // Up to 20 characters; empty when there is no such preset.
  std::string getPresetName(int32_t bank, int32_t program) const;
  // 0 playable; 1 no such preset or no RAM sample; 2 only ROM samples.
  int32_t presetStatus(int32_t bank, int32_t program) const;
  // True when no preset of the bank names an instrument with a sample outside ROM.
  bool bankLacksRamSamples(int32_t bank) const;
  // Sample headers, the terminal record excluded.
  int32_t sampleHeaderCount() const;
  // The decoded header; false for an index out of range.
  bool getSampleHeader(int32_t index, SoundfontSample& out) const;
  // The 16-bit sample words, kSampleMargin zero words readable before and after.
  const int16_t* sampleData() const { return samples_.data() + kSampleMargin; }
  uint32_t sampleCount() const { return sampleCount_; }

  // ---- channel states (any thread) ----
  uint8_t channelProgram(int32_t channel) const;
  uint8_t channelBank(int32_t channel) const;
  bool channelEnabled(int32_t channel) const;
  void setChannelEnabled(int32_t channel, bool enabled);

  // ---- selections (GUI thread before the audio graph exists, then the audio thread) ----
  // A different program is stored and the preset selected with the stored bank.
  void setChannelProgram(int32_t channel, int32_t program);
  // A different bank is stored; the preset is selected again when a program is set.
  void setChannelBank(int32_t channel, int32_t bank);
  // Replaces the channel's zones with the preset's; false (and no zones) without the preset.
  bool selectPreset(int32_t channel, int32_t program, int32_t bank);
  // The last zone of the channel whose key and velocity ranges hold the key and velocity.
  const Jzone* findZone(int32_t channel, int32_t key, int32_t velocity) const;
  // The same among the zones other than `except` whose sample is in RAM and of the side `side`
  // (SoundfontSample::kLeft or kRight), or null.
  const Jzone* findZoneOfSide(int32_t channel, int32_t key, int32_t velocity, uint16_t side,
                              const Jzone* except) const;
  std::span<const Jzone> zones() const { return zones_; }
  size_t zoneCapacity() const { return zones_.capacity(); }

 private:
  friend int load_soundfont(SoundfontBank& bank, ByteFile& file);
  ~SoundfontBank();

  struct Range {
    uint32_t first, end;
  };
  uint16_t u16(const std::vector<uint8_t>& block, size_t offset) const;
  Range presetZones(int32_t preset) const;
  Range presetGens(uint32_t zone) const;
  Range instrumentZones(uint32_t instrument) const;
  Range instrumentGens(uint32_t zone) const;
  uint16_t genOper(const std::vector<uint8_t>& gens, uint32_t index) const;
  int16_t genAmount(const std::vector<uint8_t>& gens, uint32_t index) const;
  uint16_t sampleType(uint32_t index) const;
  void decodeSample(uint32_t index, SoundfontSample& out) const;
  // The instrument whose samples decide a preset's status (-1: none).
  int32_t statusInstrument(int32_t preset) const;
  bool instrumentHasRamSample(uint32_t instrument) const;
  void buildInstrumentZones(int32_t channel, uint32_t instrument);
  // Checks the records; empty when they are sound.
  std::string validate();
  uint32_t zonesBuiltBy(int32_t preset, const std::vector<uint32_t>& sampleZones) const;

  enum Block { kPhdr, kPbag, kPmod, kPgen, kInst, kIbag, kImod, kIgen, kShdr, kBlockCount };
  std::vector<uint8_t> blocks_[kBlockCount];
  uint32_t counts_[kBlockCount] = {};
  std::vector<int16_t> samples_;  // margin, data, margin
  uint32_t sampleCount_ = 0;
  bool loaded_ = false;
  std::string loadError_;

  struct ChannelState {
    std::atomic<uint8_t> program{kNone}, bank{kNone}, enabled{1};
  };
  ChannelState channels_[kChannels];
  std::atomic<int32_t> refCount_{1};
  std::vector<Jzone> zones_;
  SoundfontBank* nextRetired_ = nullptr;
};

// Holds one reference and releases it (GUI thread).
struct SoundfontBankReleaser {
  void operator()(SoundfontBank* bank) const {
    if (bank) bank->release();
  }
};
using SoundfontBankPtr = std::unique_ptr<SoundfontBank, SoundfontBankReleaser>;

// Fills an empty bank from a file (disk or memory, read from its current position). 0 on
// success; 1 when the file is not a readable, sound SoundFont 2 file (bank.loadError() says
// why; the bank then holds no records). Files with compressed samples are refused. GUI thread.
int load_soundfont(SoundfontBank& bank, ByteFile& file);

// Hands a bank from the GUI thread to one audio-side holder: the GUI thread posts a bank (or
// none) together with one reference for the holder; the audio thread takes it when the
// holder's notification arrives. A delivery not taken yet is replaced (and its reference
// dropped on the GUI thread), so the audio thread never reads a bank the GUI side may free.
class SoundfontBankMailbox {
 public:
  SoundfontBankMailbox() = default;
  SoundfontBankMailbox(const SoundfontBankMailbox&) = delete;
  SoundfontBankMailbox& operator=(const SoundfontBankMailbox&) = delete;
  // Whoever destroys the holder (no audio block runs then): drops a delivery not taken.
  ~SoundfontBankMailbox();
  // GUI thread. `bank` (null: no bank) carries one reference that passes to the mailbox.
  void post(SoundfontBank* bank);
  // Audio thread. True when a delivery was waiting: `bank` gets it (null: no bank) and the
  // caller owns its reference.
  bool take(SoundfontBank*& bank);

 private:
  static constexpr uintptr_t kEmpty = 0, kNoBank = 1;
  std::atomic<uintptr_t> slot_{kEmpty};
};

// What the SoundFont document modules offer their audio side, which finds it at open
// (ug_base::documentRole<SoundfontDocument>()).
class SoundfontDocument {
 public:
  struct ChannelState {
    uint8_t bank = 0;
    uint8_t program = 0;  // 255 (-1 as text): none
    bool enabled = true;
  };

  virtual ~SoundfontDocument() = default;
  // Any thread: the document's state of a channel and the channel shown on the panel.
  virtual ChannelState channelState(int32_t channel) const = 0;
  virtual int32_t currentChannel() const = 0;
  // The thread that builds and opens the audio graph (no block runs): the current bank with a
  // reference for the caller, or null.
  virtual SoundfontBank* acquireBankForOpen() = 0;
};

// The audio-side modules of the SoundFont document modules implement this: the document posts
// each holder (the module and each of its voice clones) its new bank before UN_BANK_CHANGED.
class SoundfontBankHolder {
 public:
  virtual ~SoundfontBankHolder() = default;
  virtual SoundfontBankMailbox& soundfontMailbox() = 0;
  // GUI thread: non-zero when the last note found only a ROM sample (shown by the panel).
  virtual int32_t soundfontStatus() const { return 0; }
};
