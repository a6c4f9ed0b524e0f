#pragma once
// Reading and playing Standard MIDI Files for "MIDI Player". The header and the chunk list are
// checked once, at load; then the sequence plays by steps: each step sends what is due at the
// current tick (the clock first, then the events of track 0 in file order, then track 1, ...)
// and answers how many samples later the next step comes. The part of a sample left over is
// carried from step to step in double precision, so step times do not drift over long files.
//
// Every track chunk of the file plays at once from tick 0 (formats 0, 1 and 2 alike); the division
// is always ticks per quarter note; the clock runs every division / 24 ticks (at least every
// tick). A damaged file is refused at load (kNotStandardMessage): shorter than its header, a chunk
// running past the end, fewer track chunks than the header announces, more than kMaxTracks
// tracks, a division of 0. A damaged event (a number or an event running past its track's end, a
// tick beyond reach) ends its track; a data byte without a running status is skipped; a set-tempo
// of 0 is ignored.
//
// A set-tempo event sets the tempo its microseconds per quarter note give exactly (within the 10 to
// 300 bpm the tempo is kept to).
//
// No engine: the file worker loads a sequence (load_midi_file) and hands it to the player, which
// gives it a sink for what it sends; tests, benchmarks and the fuzz target drive it directly. Once
// loaded it is used on the thread that plays it (the audio thread): it allocates nothing, and
// nothing throws.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Where a sequence's output goes.
class MidiFileSink {
 public:
  virtual ~MidiFileSink() = default;
  // A short message: the status in the low byte, data 1 in the next, data 2 in the third.
  virtual void shortMessage(uint32_t word) = 0;
  // A system exclusive message: 0xF0 followed by `count` bytes (`bytes` points into the file).
  virtual void systemExclusive(const uint8_t* bytes, uint32_t count) = 0;
  // At load: a chunk between the header and the last track that is not a track (once each).
  virtual void unknownChunk() {}
};

enum class MidiFileLoad { ok, notStandard };

class ByteFile;

inline constexpr char16_t kNotStandardMessage[] = u"This is NOT a Standard MIDI File";
inline constexpr char16_t kUnknownChunkMessage[] =
    u"We've hit (and skipped over) an UNKNOWN CHUNK\n";

class MidiFileSequence {
 public:
  static constexpr int32_t kMaxTracks = 50;
  static constexpr uint32_t kNoTick = 0x7FFFFFFF;
  static constexpr uint8_t kClock = 0xF8;
  static constexpr uint8_t kStart = 0xFA;
  static constexpr uint8_t kStop = 0xFC;
  // A step never lies further ahead than this many samples (a tempo of 10 bpm with a division
  // of 1 would give days between steps).
  static constexpr uint32_t kMaxStepSamples = 0x40000000;

  struct Track {
    uint32_t position = 0;  // index in the file of the next event (or its first data byte)
    uint32_t start = 0;     // the first byte after the chunk's header
    uint32_t end = 0;       // start plus the chunk's length
    uint32_t nextTick = 0;  // absolute tick of the next event
    uint8_t kind = 0;       // running status: high four bits (0 when none)
    uint8_t channel = 0;    // running status: low four bits
    bool ended() const { return position >= end; }
  };

  struct Step {
    uint32_t samples = 0;  // samples from this step to the next
    bool ended = false;    // every track had ended: Stop was sent
  };

  // Takes the bytes of a file and checks them; unknownChunk() for each chunk skipped. On ok the
  // sequence stands at its beginning; otherwise it has no tracks (a step finds every track ended).
  MidiFileLoad load(std::vector<uint8_t> bytes, MidiFileSink& sink);
  const std::vector<uint8_t>& bytes() const { return data_; }

  // Every track back to its first event; ticks and the carried fraction to 0.
  void rewind();

  // The step at the current tick. `loop`: when every track has ended the sequence starts again
  // at once (the first events follow at the same sample time); otherwise Stop is sent and steps
  // go on at each clock tick, each sending the clock and Stop again. A sequence that ends at
  // tick 0 (nothing to play, or no time between its first and last events) stops even in loop
  // mode: looping it would repeat at one sample time for ever. `ignoreTempoEvents`: the file's
  // set-tempo events change nothing.
  Step step(MidiFileSink& sink, bool loop, bool ignoreTempoEvents);

  // Beats per minute, limited to 10 to 300 (not a number gives 10).
  void setTempo(double bpm);
  void setSampleRate(double rate);
  double tempo() const { return bpm_; }
  double samplesPerTick() const { return samplesPerTick_; }

  int32_t trackCount() const { return trackCount_; }
  int32_t division() const { return division_; }
  int32_t ticksPerClock() const { return ticksPerClock_; }
  uint32_t currentTick() const { return currentTick_; }
  const Track& track(int32_t i) const { return tracks_[static_cast<size_t>(i)]; }

  // A variable-length number at `position` (at most four 7-bit groups, most significant first),
  // read no further than `end`; false when it runs past `end` or is longer than four bytes.
  static bool read_number(const uint8_t* data, uint32_t end, uint32_t& position, uint32_t& value);

 private:
  void refuse();
  void updateSamplesPerTick();
  // One event of a track: sends it (or takes its tempo) and passes over it; a damaged event
  // ends the track.
  void readEvent(Track& t, MidiFileSink& sink, bool ignoreTempoEvents);
  void channelMessage(Track& t, MidiFileSink& sink);

  std::vector<uint8_t> data_;
  std::array<Track, kMaxTracks> tracks_{};
  int32_t trackCount_ = 0;
  int32_t division_ = 0;
  int32_t ticksPerClock_ = 4;
  double sampleRate_ = 44100.0;
  double bpm_ = 120.0;
  double samplesPerTick_ = 0.0;
  double fraction_ = 0.0;
  uint32_t currentTick_ = 0;
  uint32_t nextEventTick_ = 0;
  uint32_t nextClockTick_ = 0;
};

// The file worker's loader: reads the whole of `file` (at most 2 GiB) into `sequence` and checks
// it; `unknownChunks` counts the chunks skipped. File worker or building thread.
MidiFileLoad load_midi_file(ByteFile& file, MidiFileSequence& sequence, int32_t& unknownChunks);
