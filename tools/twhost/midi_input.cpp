/*
 * Turns a Standard MIDI File, or a short typed list of notes, into a MidiSequence: messages
 * stamped in seconds and sorted by time, plus the time at which the last one ends. For a file,
 * each track is first read into shared lists of raw events and tempo changes still counted in
 * ticks; these are sorted across tracks, and one forward pass then converts ticks to seconds.
 * Typed notes are already in seconds, so they only need checking, splitting into on and off
 * messages, and sorting. Both routes report failure by returning false with a text in error.
 */
#include "tools/twhost/midi_input.h"

#include "platform/text.h"
#include "tools/twhost/wav_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace twhost {

namespace {

uint32_t be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct RawEvent {
  uint64_t tick;
  uint32_t track;
  // Counts events and tempo changes together within a track, so it preserves file order among
  // items on the same tick.
  uint32_t order;
  std::vector<uint8_t> bytes;  // empty: an end-of-track mark (counts for the length only)
};

struct TempoChange {
  uint64_t tick;
  uint32_t track;
  uint32_t order;
  uint32_t usec_per_quarter;
};

// Reads one track; events and tempo changes are appended.
class TrackReader {
 public:
  TrackReader(const uint8_t* data, size_t size, uint32_t track)
      : m_data(data), m_size(size), m_track(track) {}

  // Stops at the first end-of-track event and ignores bytes after it. On failure the lists keep
  // what was already appended, so the caller must discard them.
  bool read(std::vector<RawEvent>& events, std::vector<TempoChange>& tempos, std::string& error) {
    uint64_t tick = 0;
    uint8_t running = 0;
    uint32_t order = 0;
    while (m_pos < m_size) {
      uint32_t delta = 0;
      if (!vlq(delta)) return fail(error, "truncated delta time");
      tick += delta;
      // Keeps ticks far below 2^53, so converting them to double later is exact.
      if (tick > (uint64_t(1) << 40)) return fail(error, "too long");
      if (m_pos >= m_size) return fail(error, "truncated event");
      const uint8_t b = m_data[m_pos];
      if (b == 0xFF) {
        ++m_pos;
        // Meta and system-exclusive events cancel running status; the next channel message must
        // bring its own status byte.
        running = 0;
        if (m_pos >= m_size) return fail(error, "truncated meta event");
        const uint8_t type = m_data[m_pos++];
        uint32_t length = 0;
        // m_pos never passes m_size, so the subtraction cannot wrap, whereas m_pos + length might
        // on a 32-bit size_t.
        if (!vlq(length) || length > m_size - m_pos) return fail(error, "truncated meta event");
        const uint8_t* body = m_data + m_pos;
        m_pos += length;
        if (type == 0x2F) {  // end of track
          events.push_back({tick, m_track, order++, {}});
          return true;
        }
        if (type == 0x51 && length >= 3) {
          // The three bytes are big-endian microseconds per quarter note: 07 A1 20 gives 500000,
          // which is 120 beats per minute. Zero is dropped because the tempo is later used as a
          // divisor.
          const uint32_t usec = (static_cast<uint32_t>(body[0]) << 16) | (body[1] << 8) | body[2];
          if (usec > 0) tempos.push_back({tick, m_track, order++, usec});
        }
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        ++m_pos;
        running = 0;
        uint32_t length = 0;
        if (!vlq(length) || length > m_size - m_pos)
          return fail(error, "truncated system-exclusive event");
        std::vector<uint8_t> bytes;
        bytes.reserve(length + 1);
        if (b == 0xF0) bytes.push_back(0xF0);  // an F7 packet carries its bytes as they are
        bytes.insert(bytes.end(), m_data + m_pos, m_data + m_pos + length);
        m_pos += length;
        // An empty F7 packet must be skipped, since an event without bytes would be taken for an
        // end-of-track mark.
        if (!bytes.empty()) events.push_back({tick, m_track, order++, std::move(bytes)});
        continue;
      }
      // When b is a data byte, the previous channel status is reused and m_pos stays put, so the
      // loop below reads b as the first data byte.
      uint8_t status = running;
      if (b & 0x80) {
        if (b >= 0xF0) return fail(error, text::format("unexpected status byte 0x%02X", b));
        status = b;
        running = b;
        ++m_pos;
      } else if (!status) {
        return fail(error, "data byte without a status byte");
      }
      // Program change (Cn) and channel pressure (Dn) carry one data byte, the other channel
      // messages two.
      const size_t n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
      if (n > m_size - m_pos) return fail(error, "truncated channel message");
      std::vector<uint8_t> bytes{status};
      for (size_t i = 0; i < n; ++i) {
        const uint8_t d = m_data[m_pos++];
        if (d & 0x80) return fail(error, "status byte inside a channel message");
        bytes.push_back(d);
      }
      events.push_back({tick, m_track, order++, std::move(bytes)});
    }
    events.push_back({tick, m_track, order++, {}});  // a track without an end mark ends here
    return true;
  }

 private:
  // Reads a variable-length quantity, seven bits per byte with the high bit meaning more follow:
  // 81 48 gives 1 * 128 + 72 = 200. Four bytes hold at most 28 bits, so value cannot overflow.
  bool vlq(uint32_t& value) {
    value = 0;
    for (int i = 0; i < 4; ++i) {
      if (m_pos >= m_size) return false;
      const uint8_t b = m_data[m_pos++];
      value = (value << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;  // more than four bytes
  }
  bool fail(std::string& error, const std::string& what) {
    // The byte position counts from the start of the track's data, not of the file.
    error = text::format("track %u: %s at byte %zu", m_track + 1, what.c_str(), m_pos);
    return false;
  }

  const uint8_t* m_data;
  size_t m_size;
  uint32_t m_track;
  size_t m_pos = 0;
};

template <class T>
bool earlier(const T& a, const T& b) {
  if (a.tick != b.tick) return a.tick < b.tick;
  if (a.track != b.track) return a.track < b.track;
  return a.order < b.order;
}

}  // namespace

// Every failure returns before sequence is first written, so the caller's old contents survive an
// error.
bool decode_smf(const std::vector<uint8_t>& bytes, MidiSequence& sequence, std::string& error) {
  if (bytes.size() < 14 || std::memcmp(bytes.data(), "MThd", 4) != 0) {
    error = "not a Standard MIDI File";
    return false;
  }
  const uint32_t header_size = be32(&bytes[4]);
  if (header_size < 6 || header_size > bytes.size() - 8) {
    error = "damaged header";
    return false;
  }
  const uint16_t format = be16(&bytes[8]);
  const uint16_t tracks = be16(&bytes[10]);
  const uint16_t division = be16(&bytes[12]);
  if (format > 2) {
    error = text::format("unknown format %u", format);
    return false;
  }
  if (division == 0) {
    error = "division is 0";
    return false;
  }

  std::vector<RawEvent> events;
  std::vector<TempoChange> tempos;
  // Starts from the declared header size, so a header longer than six bytes is stepped over.
  size_t at = 8 + header_size;
  uint32_t read = 0;
  while (read < tracks && at + 8 <= bytes.size()) {
    const uint32_t size = be32(&bytes[at + 4]);
    if (size > bytes.size() - at - 8) {
      error = text::format("track %u is truncated", read + 1);
      return false;
    }
    // Chunks of other types are skipped and do not count towards the declared number of tracks.
    if (std::memcmp(&bytes[at], "MTrk", 4) == 0) {
      TrackReader reader(&bytes[at + 8], size, read);
      if (!reader.read(events, tempos, error)) return false;
      ++read;
    }
    at += 8 + size;
  }
  if (read < tracks) {
    error = text::format("the file holds %u of its %u tracks", read, tracks);
    return false;
  }

  std::stable_sort(events.begin(), events.end(), earlier<RawEvent>);
  std::stable_sort(tempos.begin(), tempos.end(), earlier<TempoChange>);

  // Ticks to seconds.
  double seconds_per_tick = 0;
  const bool timecode = division & 0x8000;
  if (timecode) {
    // The high byte holds the negated frame rate: division E728 means 25 frames of 40 ticks, so
    // one tick lasts 0.001 seconds.
    const int fps = -static_cast<int8_t>(division >> 8);
    const int per_frame = division & 0xFF;
    if (fps <= 0 || per_frame == 0) {
      error = "damaged time-code division";
      return false;
    }
    seconds_per_tick = 1.0 / ((fps == 29 ? 29.97 : fps) * per_frame);
  }
  const double ticks_per_quarter = division;
  uint32_t usec = 500000;
  sequence.tempo = 120;
  if (!tempos.empty() && tempos.front().tick == 0)
    sequence.tempo = 60e6 / tempos.front().usec_per_quarter;
  size_t next_tempo = 0;
  uint64_t segment_tick = 0;
  double segment_seconds = 0;
  // Keeps its place in the tempo list between calls, so ticks must never decrease; the sort above
  // ensures that. With 480 ticks per quarter and a change from 500000 to 250000 at tick 960, tick
  // 1440 gives 1.0 + 0.25 = 1.25 seconds.
  auto seconds_at = [&](uint64_t tick) {
    if (timecode) return static_cast<double>(tick) * seconds_per_tick;
    while (next_tempo < tempos.size() && tempos[next_tempo].tick <= tick) {
      segment_seconds += static_cast<double>(tempos[next_tempo].tick - segment_tick) * usec / 1e6 /
                         ticks_per_quarter;
      segment_tick = tempos[next_tempo].tick;
      usec = tempos[next_tempo].usec_per_quarter;
      ++next_tempo;
    }
    return segment_seconds +
           static_cast<double>(tick - segment_tick) * usec / 1e6 / ticks_per_quarter;
  };

  sequence.events.clear();
  sequence.end_seconds = 0;
  for (RawEvent& e : events) {
    const double s = seconds_at(e.tick);
    // End marks count here too, so silence after a track's last message extends the length.
    sequence.end_seconds = std::max(sequence.end_seconds, s);
    if (!e.bytes.empty()) sequence.events.push_back({s, std::move(e.bytes)});
  }
  return true;
}

bool read_smf(const std::string& path, MidiSequence& sequence, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  if (!decode_smf(bytes, sequence, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool parse_notes(std::string_view list, MidiSequence& sequence, std::string& error) {
  struct Note {
    TimedMidi midi;
    bool on;
    size_t order;
  };
  std::vector<Note> notes;
  size_t index = 0;
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    // A trailing comma leaves an empty list and is accepted; an empty item between commas fails
    // the field count.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    ++index;
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
      const size_t colon = item.find(':', start);
      std::string field(
          item.substr(start, colon == std::string_view::npos ? colon : colon - start));
      field.erase(0, field.find_first_not_of(' '));
      field.erase(field.find_last_not_of(' ') + 1);
      fields.push_back(field);
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
    auto bad = [&](const char* what) {
      error = text::format("note %zu (\"%.*s\"): %s", index, static_cast<int>(item.size()),
                           item.data(), what);
      return false;
    };
    if (fields.size() < 4 || fields.size() > 5)
      return bad("expected time:key:velocity:duration[:channel]");
    double value[5] = {0, 0, 0, 0, 1};
    for (size_t i = 0; i < fields.size(); ++i) {
      size_t used = 0;
      value[i] = text::parse_double(fields[i], &used);
      // Non-finite values must go here: a NaN time would pass the check for negatives and break
      // the ordering the sort relies on.
      if (fields[i].empty() || used != fields[i].size() || !std::isfinite(value[i]))
        return bad("not a number");
    }
    const double time = value[0], key = value[1], velocity = value[2], duration = value[3],
                 channel = value[4];
    if (time < 0) return bad("time must not be negative");
    if (key != std::floor(key) || key < 0 || key > 127) return bad("key must be 0 to 127");
    // Velocity 0 is refused because MIDI treats a note-on with velocity 0 as a note-off.
    if (velocity != std::floor(velocity) || velocity < 1 || velocity > 127)
      return bad("velocity must be 1 to 127");
    if (!(duration > 0)) return bad("duration must be positive");
    if (channel != std::floor(channel) || channel < 1 || channel > 16)
      return bad("channel must be 1 to 16");
    const uint8_t ch = static_cast<uint8_t>(channel - 1);
    const uint8_t k = static_cast<uint8_t>(key);
    notes.push_back({{time, {static_cast<uint8_t>(0x90 | ch), k, static_cast<uint8_t>(velocity)}},
                     true,
                     notes.size()});
    notes.push_back(
        {{time + duration, {static_cast<uint8_t>(0x80 | ch), k, 64}}, false, notes.size()});
  }
  if (notes.empty()) {
    error = "no notes";
    return false;
  }
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    if (a.midi.seconds != b.midi.seconds) return a.midi.seconds < b.midi.seconds;
    // At equal times note-offs go first, so in 0:60:100:1,1:60:100:1 the first note's end does not
    // cut off the second.
    if (a.on != b.on) return !a.on;
    return a.order < b.order;
  });
  sequence = MidiSequence{};
  for (Note& n : notes) {
    sequence.end_seconds = std::max(sequence.end_seconds, n.midi.seconds);
    sequence.events.push_back(std::move(n.midi));
  }
  return true;
}

}  // namespace twhost
