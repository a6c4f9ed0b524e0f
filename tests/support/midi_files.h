#pragma once
// Standard MIDI Files for tests, made byte by byte (any header, chunk order and damage), and
// midicsv, an independent reader of real ones: its rows, or nothing so that a test can skip with
// a clear message. The real files come from the openttd-openmsx package (scripts/deps.sh).

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/wave_files.h"

namespace tw_test {

inline constexpr const char* kOpenMsxFolder = "/usr/share/games/openttd/baseset/openmsx/";

inline void put_be(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A variable-length number.
inline Bytes smf_number(uint32_t v) {
  Bytes b{static_cast<uint8_t>(v & 0x7F)};
  while (v >>= 7) b.insert(b.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
  return b;
}

// A track's events: each a delta and its bytes as stored (running status is the caller's).
struct SmfTrack {
  Bytes bytes;
  SmfTrack& add(uint32_t delta, const Bytes& event) {
    const Bytes d = smf_number(delta);
    bytes.insert(bytes.end(), d.begin(), d.end());
    bytes.insert(bytes.end(), event.begin(), event.end());
    return *this;
  }
  SmfTrack& tempo(uint32_t delta, uint32_t microseconds) {
    return add(delta,
               {0xFF, 0x51, 0x03, static_cast<uint8_t>(microseconds >> 16),
                static_cast<uint8_t>(microseconds >> 8), static_cast<uint8_t>(microseconds)});
  }
  SmfTrack& end(uint32_t delta = 0) { return add(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes smf_chunk(const char* id, const Bytes& data) {
  Bytes b(id, id + 4);
  put_be(b, data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A header chunk announcing `trackCount` tracks, then a track chunk of each track.
inline Bytes smf_file(uint16_t division, const std::vector<SmfTrack>& tracks, int trackCount = -1,
                      uint16_t format = 1) {
  Bytes header;
  put_be(header, format, 2);
  put_be(header, trackCount < 0 ? tracks.size() : static_cast<size_t>(trackCount), 2);
  put_be(header, division, 2);
  Bytes file = smf_chunk("MThd", header);
  for (const SmfTrack& t : tracks) {
    const Bytes c = smf_chunk("MTrk", t.bytes);
    file.insert(file.end(), c.begin(), c.end());
  }
  return file;
}

// One row of midicsv's output: track (1 for the first track chunk), tick, type and the fields
// after it (texts keep their quotes).
struct CsvRow {
  int32_t track = 0;
  uint64_t tick = 0;
  std::string type;
  std::vector<int64_t> numbers;  // the numeric fields (text rows have none)
};

// midicsv's rows for a file; `ok` false when it fails or is missing.
inline std::vector<CsvRow> midicsv_rows(const std::string& path, bool& ok) {
  std::vector<CsvRow> rows;
  const Bytes out = run_command("midicsv '" + path + "' 2>&1", ok);
  if (!ok) return rows;
  std::istringstream in(std::string(out.begin(), out.end()));
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream ls(line);
    for (std::string field; std::getline(ls, field, ',');) {
      const size_t a = field.find_first_not_of(' ');
      f.push_back(a == std::string::npos ? "" : field.substr(a));
    }
    if (f.size() < 3) continue;
    CsvRow r;
    r.track = std::stoi(f[0]);
    r.tick = std::stoull(f[1]);
    r.type = f[2];
    for (size_t i = 3; i < f.size(); ++i) {
      if (f[i].empty() || f[i][0] == '"') break;
      r.numbers.push_back(std::stoll(f[i]));
    }
    rows.push_back(r);
  }
  return rows;
}

// The MIDI bytes a channel or system exclusive row stands for (empty for other rows).
inline Bytes csv_row_bytes(const CsvRow& r) {
  const auto& n = r.numbers;
  auto ch = [&](int kind) { return static_cast<uint8_t>(kind | n[0]); };
  auto b = [](int64_t v) { return static_cast<uint8_t>(v); };
  if (r.type == "Note_on_c") return {ch(0x90), b(n[1]), b(n[2])};
  if (r.type == "Note_off_c") return {ch(0x80), b(n[1]), b(n[2])};
  if (r.type == "Poly_aftertouch_c") return {ch(0xA0), b(n[1]), b(n[2])};
  if (r.type == "Control_c") return {ch(0xB0), b(n[1]), b(n[2])};
  if (r.type == "Program_c") return {ch(0xC0), b(n[1])};
  if (r.type == "Channel_aftertouch_c") return {ch(0xD0), b(n[1])};
  if (r.type == "Pitch_bend_c") return {ch(0xE0), b(n[1] & 0x7F), b(n[1] >> 7)};
  if (r.type == "System_exclusive" || r.type == "System_exclusive_packet") {
    Bytes s{0xF0};
    for (size_t i = 1; i < n.size(); ++i) s.push_back(b(n[i]));
    return s;
  }
  return {};
}

}  // namespace tw_test
