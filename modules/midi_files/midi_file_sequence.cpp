/*
 * Loading keeps the file's bytes in data_ and only indexes them: each track is a pair of offsets,
 * and its events are decoded from those bytes while playing. step() works in absolute ticks: it
 * has readEvent() move each due track's position on, then turns the distance to the next due tick
 * into samples. Tempo, division and sample rate meet in samplesPerTick_, which has to be
 * recomputed when one of them changes. A refused load still leaves a state that can be stepped,
 * with no tracks.
 */
#include "modules/midi_files/midi_file_sequence.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "platform/byte_file.h"

namespace {

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | uint32_t{p[1]}; }

}  // namespace

// Each byte adds seven bits, and a clear top bit marks the last one: 0x81 0x48 gives 1 << 7 | 0x48
// = 200. On false, `position` has already moved past the bytes read, so callers set it to the
// track's end instead of reading on.
bool MidiFileSequence::read_number(const uint8_t* data, uint32_t end, uint32_t& position,
                                   uint32_t& value) {
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (position >= end) return false;
    const uint8_t b = data[position++];
    value = value << 7 | (b & 0x7Fu);
    if (!(b & 0x80)) return true;
  }
  return false;
}

// The track count is cleared first, so rewind() touches no track and resets just the ticks and the
// fraction. The clock interval stays above 0 so that steps still move on.
void MidiFileSequence::refuse() {
  trackCount_ = 0;
  division_ = 0;
  ticksPerClock_ = 4;
  rewind();
}

MidiFileLoad MidiFileSequence::load(std::vector<uint8_t> bytes, MidiFileSink& sink) {
  data_ = std::move(bytes);
  refuse();
  const uint64_t size = data_.size();
  const uint8_t* d = data_.data();
  // The 14 bytes are the chunk's 8-byte header and the three 16-bit fields after it; testing the
  // size first keeps the reads up to d + 13 inside the data.
  if (size < 14 || std::memcmp(d, "MThd", 4) != 0) return MidiFileLoad::notStandard;
  const uint32_t tracks = be16(d + 10);
  const uint32_t division = be16(d + 12);
  if (division == 0 || tracks > kMaxTracks) return MidiFileLoad::notStandard;
  // The chunk walk: each chunk's header must lie within the file, and its data too.
  uint64_t chunk = 0;
  uint64_t length = be32(d + 4);
  uint32_t found = 0;
  while (found < tracks) {
    // The stored header length is used rather than a fixed 6, so a longer header is stepped over
    // too. The sums are 64-bit, so a 32-bit length from the file cannot wrap them past the checks.
    chunk += 8 + length;
    if (chunk + 8 > size) return MidiFileLoad::notStandard;
    length = be32(d + chunk + 4);
    if (chunk + 8 + length > size) return MidiFileLoad::notStandard;
    if (std::memcmp(d + chunk, "MTrk", 4) == 0) {
      Track& t = tracks_[found++];
      t.start = static_cast<uint32_t>(chunk + 8);
      t.end = static_cast<uint32_t>(chunk + 8 + length);
    } else {
      sink.unknownChunk();
    }
  }
  // Set only once the whole walk has succeeded: an early return above leaves the count at 0,
  // whatever tracks_ already holds.
  trackCount_ = static_cast<int32_t>(tracks);
  division_ = static_cast<int32_t>(division);
  // Below 24 ticks per quarter note the clock runs every tick (the integer quotient, 0, would
  // never move the clock on).
  ticksPerClock_ = division >= 24 ? static_cast<int32_t>(division / 24) : 1;
  updateSamplesPerTick();
  rewind();
  return MidiFileLoad::ok;
}

// Reads each track's first delta, so `position` then stands on an event and nextTick holds its
// tick. nextEventTick_ starts at 0 even when the first event is later, which makes the first step
// scan the tracks and find the real tick.
void MidiFileSequence::rewind() {
  for (int32_t i = 0; i < trackCount_; ++i) {
    Track& t = tracks_[static_cast<size_t>(i)];
    t.kind = 0;
    t.channel = 0;
    t.position = t.start;
    uint32_t delta = 0;
    if (read_number(data_.data(), t.end, t.position, delta)) {
      t.nextTick = delta;
    } else {
      t.position = t.end;
    }
  }
  fraction_ = 0.0;
  currentTick_ = 0;
  nextEventTick_ = 0;
  nextClockTick_ = 0;
}

void MidiFileSequence::setTempo(double bpm) {
  if (!(bpm > 10.0)) bpm = 10.0;  // not a number too
  if (bpm >= 300.0) bpm = 300.0;
  bpm_ = bpm;
  updateSamplesPerTick();
}

void MidiFileSequence::setSampleRate(double rate) {
  sampleRate_ = rate;
  updateSamplesPerTick();
}

// With 480 ticks per quarter note at 120 bpm there are 960 ticks a second, so 44100 / 960 =
// 45.9375 samples per tick. Without a division the result is 0 rather than a division by zero.
void MidiFileSequence::updateSamplesPerTick() {
  samplesPerTick_ = division_ > 0 ? sampleRate_ / (division_ * bpm_ / 60.0) : 0.0;
}

// Expects `position` on the first data byte and the status in kind and channel. Program change and
// channel pressure carry one data byte, the others two. The bytes 0x90 0x3C 0x64 become the word
// 0x643C90.
void MidiFileSequence::channelMessage(Track& t, MidiFileSink& sink) {
  const uint32_t dataBytes = t.kind == 0xC0 || t.kind == 0xD0 ? 1 : 2;
  if (t.end - t.position < dataBytes) {
    t.position = t.end;
    return;
  }
  const uint8_t* p = data_.data() + t.position;
  uint32_t word = uint32_t{t.kind} | t.channel | uint32_t{p[0]} << 8;
  if (dataBytes == 2) word |= uint32_t{p[1]} << 16;
  sink.shortMessage(word);
  t.position += dataBytes;
}

// The caller must have checked that the track has not ended, as the first byte is read unchecked.
// A byte below 0x80 reuses the running status and is not passed over here, because
// channelMessage() reads it as data 1.
void MidiFileSequence::readEvent(Track& t, MidiFileSink& sink, bool ignoreTempoEvents) {
  const uint8_t* d = data_.data();
  const uint8_t first = d[t.position];
  if (first < 0x80) {
    if (t.kind == 0) {
      ++t.position;  // a data byte with no status to run on: not valid in a file, skipped
      return;
    }
    channelMessage(t, sink);
    return;
  }
  ++t.position;
  if (first == 0xF0 || first == 0xF7) {
    // Sent as 0xF0 and the stored bytes, whichever status the file used.
    uint32_t length = 0;
    if (!read_number(d, t.end, t.position, length) || length > t.end - t.position) {
      t.position = t.end;
      return;
    }
    sink.systemExclusive(d + t.position, length);
    t.position += length;
    // System exclusive and meta events cancel the running status, so a data byte straight after
    // one is skipped, not sent under an old status.
    t.kind = 0;
    return;
  }
  if (first == 0xFF) {
    uint32_t length = 0;
    if (t.position >= t.end) return;  // the type is missing: the track has ended
    const uint8_t type = d[t.position++];
    if (!read_number(d, t.end, t.position, length) || length > t.end - t.position) {
      t.position = t.end;
      return;
    }
    // The bytes 0x07 0xA1 0x20 are 500000 microseconds, which gives 120 bpm. The new tempo already
    // applies to the wait this step answers, since step() computes it after the events.
    if (type == 0x51 && !ignoreTempoEvents && length >= 3) {
      const uint32_t microseconds =
          uint32_t{d[t.position]} << 16 | uint32_t{d[t.position + 1]} << 8 | d[t.position + 2];
      if (microseconds != 0) setTempo(60000000.0 / microseconds);
    }
    // Passing over by the stored length also covers the meta types not handled here. End of Track
    // is one of them: a track ends when its position reaches the end of its chunk.
    t.position += length;
    t.kind = 0;
    return;
  }
  t.kind = first & 0xF0;
  t.channel = first & 0x0F;
  channelMessage(t, sink);
}

MidiFileSequence::Step MidiFileSequence::step(MidiFileSink& sink, bool loop,
                                              bool ignoreTempoEvents) {
  Step result;
  if (nextClockTick_ == currentTick_) {
    sink.shortMessage(kClock);
    nextClockTick_ += static_cast<uint32_t>(ticksPerClock_);
  }
  if (nextEventTick_ == currentTick_) {
    nextEventTick_ = kNoTick;
    for (int32_t i = 0; i < trackCount_; ++i) {
      Track& t = tracks_[static_cast<size_t>(i)];
      // Events with a delta of 0 are due at the same tick, so the loop drains them before the next
      // track gets its turn.
      while (!t.ended() && t.nextTick <= currentTick_) {
        readEvent(t, sink, ignoreTempoEvents);
        if (t.ended()) break;
        uint32_t delta = 0;
        // Keeps nextTick below kNoTick, so the sum cannot overflow or be mistaken for "no event
        // left".
        if (!read_number(data_.data(), t.end, t.position, delta) || delta >= kNoTick - t.nextTick) {
          t.position = t.end;  // a damaged delta, or a tick the sequence cannot reach
          break;
        }
        t.nextTick += delta;
      }
      if (!t.ended() && t.nextTick < nextEventTick_) nextEventTick_ = t.nextTick;
    }
    if (nextEventTick_ == kNoTick) {
      if (loop && currentTick_ != 0) {
        // All ticks are 0 again after this, so the step answers 0 samples and the caller's next
        // step plays the beginning.
        rewind();
      } else {
        sink.shortMessage(kStop);
        result.ended = true;
      }
    }
  }
  const uint32_t next = nextClockTick_ < nextEventTick_ ? nextClockTick_ : nextEventTick_;
  // Storing the clock's tick here too makes the next step scan the tracks even if only the clock
  // is due. With a clock every 20 ticks and an event at 50, the steps fall on 0, 20, 40, 50 and
  // 60. After the last event this is also what sends Stop again.
  nextEventTick_ = next;
  // At 45.9375 samples per tick, 20 ticks give 918.75: 918 are answered and 0.75 is carried, so
  // the next 20 ticks give 919.5 and answer 919.
  const double t = static_cast<double>(next - currentTick_) * samplesPerTick_ + fraction_;
  // The whole samples are taken from the single-precision value of t; what is left (which may
  // be a little below 0 when t rounded up) is carried to the next step.
  const double whole = std::floor(static_cast<double>(static_cast<float>(t)));
  if (!(whole >= 0.0)) {  // below 0, or not a number
    result.samples = 0;
    fraction_ = 0.0;
  } else if (whole >= kMaxStepSamples) {
    result.samples = kMaxStepSamples;
    fraction_ = 0.0;
  } else {
    result.samples = static_cast<uint32_t>(whole);
    fraction_ = t - whole;
  }
  currentTick_ = next;
  return result;
}

// A file that is too long, cannot be read or does not fit in memory leaves `bytes` empty, which
// load() refuses as notStandard.
MidiFileLoad load_midi_file(ByteFile& file, MidiFileSequence& sequence, int32_t& unknownChunks) {
  struct CountingSink : MidiFileSink {
    int32_t unknown = 0;
    void shortMessage(uint32_t) override {}
    void systemExclusive(const uint8_t*, uint32_t) override {}
    void unknownChunk() override { ++unknown; }
  } sink;
  std::vector<uint8_t> bytes;
  try {
    const uint64_t length = file.GetLength();
    if (length <= 0x7FFFFFFF) {  // beyond that a track position cannot address it
      bytes.resize(static_cast<size_t>(length));
      file.Seek(0, ByteFile::begin);
      // Cut to the count really read, so a short read is checked as a shorter file and not as one
      // padded with zeros.
      bytes.resize(file.Read(bytes.data(), bytes.size()));
    }
  } catch (const std::bad_alloc&) {
    bytes.clear();
  } catch (const CFileException&) {
    bytes.clear();
  }
  const MidiFileLoad result = sequence.load(std::move(bytes), sink);
  unknownChunks = sink.unknown;
  return result;
}
