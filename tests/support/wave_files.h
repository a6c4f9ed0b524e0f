#pragma once
// WAV files for tests, made byte by byte (any format tag, chunk order, loop and damage), and
// the outside programs that read and write real ones (sox, python3): run with their output
// captured, or found missing so that a test can skip with a clear message.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace tw_test {

using Bytes = std::vector<uint8_t>;

inline void put_le(Bytes& b, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A RIFF chunk with its pad byte.
inline Bytes riff_chunk(const char* id, const Bytes& data) {
  Bytes b(id, id + 4);
  put_le(b, data.size(), 4);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

struct WaveFormat {
  uint16_t tag = 1;  // 1 PCM, 3 float
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  Bytes data;
  bool loop = false;  // a "smpl" chunk with one loop record, in frames
  uint32_t loopStart = 0, loopEnd = 0;
  Bytes extraBefore;  // chunks between "fmt " and "data"
  const char* form = "WAVE";
};

// "fmt " (16 bytes), the extra chunks, "data", then "smpl" when asked for.
inline Bytes wave_file(const WaveFormat& s) {
  Bytes fmt;
  put_le(fmt, s.tag, 2);
  put_le(fmt, s.channels, 2);
  put_le(fmt, s.rate, 4);
  put_le(fmt, uint64_t{s.rate} * s.channels * s.bits / 8, 4);
  put_le(fmt, s.channels * s.bits / 8, 2);
  put_le(fmt, s.bits, 2);
  Bytes body(s.form, s.form + 4);
  for (const Bytes& c : {riff_chunk("fmt ", fmt), s.extraBefore, riff_chunk("data", s.data)})
    body.insert(body.end(), c.begin(), c.end());
  if (s.loop) {
    Bytes smpl(36, 0);
    smpl[28] = 1;        // one loop
    put_le(smpl, 0, 4);  // cue point id
    put_le(smpl, 0, 4);  // type: forward
    put_le(smpl, s.loopStart, 4);
    put_le(smpl, s.loopEnd, 4);
    put_le(smpl, 0, 4);  // fraction
    put_le(smpl, 0, 4);  // play count
    const Bytes c = riff_chunk("smpl", smpl);
    body.insert(body.end(), c.begin(), c.end());
  }
  return riff_chunk("RIFF", body);
}

inline Bytes pcm16_bytes(const std::vector<int16_t>& v) {
  Bytes b;
  for (int16_t x : v) put_le(b, static_cast<uint16_t>(x), 2);
  return b;
}
inline Bytes float_bytes(const std::vector<float>& v) {
  Bytes b(v.size() * 4);
  std::memcpy(b.data(), v.data(), b.size());
  return b;
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}
inline Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline uint32_t le32_at(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t le16_at(const Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Whether a program is on the PATH.
inline bool have_program(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command; its standard output, or nothing with `ok` false when it fails.
inline Bytes run_command(const std::string& command, bool& ok) {
  Bytes out;
  ok = false;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
    out.insert(out.end(), buffer, buffer + n);
  ok = ::pclose(p) == 0;
  return out;
}

}  // namespace tw_test
