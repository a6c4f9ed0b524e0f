#include "tools/twhost/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>

namespace twhost {

namespace {

constexpr uint64_t kMaxFileBytes = uint64_t(2) << 30;

void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
void put_tag(std::vector<uint8_t>& v, const char* tag) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

std::vector<uint8_t> encode_wav(const Audio& audio, WavFormat format) {
  const uint16_t channels = static_cast<uint16_t>(audio.channels.size());
  const uint16_t bytes_per_sample = format == WavFormat::float32 ? 4 : 2;
  const size_t frames = audio.frames();
  const uint64_t data_bytes = uint64_t(frames) * channels * bytes_per_sample;
  const uint32_t rate = static_cast<uint32_t>(std::lround(audio.sample_rate));

  std::vector<uint8_t> v;
  v.reserve(static_cast<size_t>(data_bytes) + 64);
  put_tag(v, "RIFF");
  put32(v, 0);  // filled below
  put_tag(v, "WAVE");
  put_tag(v, "fmt ");
  put32(v, format == WavFormat::float32 ? 18 : 16);
  put16(v, format == WavFormat::float32 ? 3 : 1);
  put16(v, channels);
  put32(v, rate);
  put32(v, rate * channels * bytes_per_sample);
  put16(v, static_cast<uint16_t>(channels * bytes_per_sample));
  put16(v, static_cast<uint16_t>(bytes_per_sample * 8));
  if (format == WavFormat::float32) {
    put16(v, 0);  // no extension
    put_tag(v, "fact");
    put32(v, 4);
    put32(v, static_cast<uint32_t>(frames));
  }
  put_tag(v, "data");
  put32(v, static_cast<uint32_t>(data_bytes));
  for (size_t i = 0; i < frames; ++i) {
    for (const auto& channel : audio.channels) {
      const float x = channel[i];
      if (format == WavFormat::float32) {
        uint32_t bits;
        std::memcpy(&bits, &x, 4);
        put32(v, bits);
      } else {
        const double clipped = std::isnan(x) ? 0.0 : std::clamp(static_cast<double>(x), -1.0, 1.0);
        const long s = std::lround(clipped * 32767.0);
        put16(v, static_cast<uint16_t>(static_cast<int16_t>(s)));
      }
    }
  }
  if (data_bytes & 1) v.push_back(0);
  const uint32_t riff = static_cast<uint32_t>(v.size() - 8);
  for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return v;
}

bool write_wav(const std::string& path, const Audio& audio, WavFormat format, std::string& error) {
  if (audio.channels.empty()) {
    error = "no audio channels to write";
    return false;
  }
  const uint64_t bytes =
      uint64_t(audio.frames()) * audio.channels.size() * (format == WavFormat::float32 ? 4 : 2);
  if (bytes > 0xFFFFFF00u) {
    error = path + ": too long for a WAV file";
    return false;
  }
  return write_file(path, encode_wav(audio, format), error);
}

bool decode_wav(const std::vector<uint8_t>& bytes, Audio& audio, std::string& error) {
  auto fail = [&](const char* text) {
    error = text;
    return false;
  };
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
      std::memcmp(&bytes[8], "WAVE", 4) != 0)
    return fail("not a WAV file");
  uint16_t tag = 0, channels = 0, bits = 0, block_align = 0;
  uint32_t rate = 0;
  bool have_format = false;
  const uint8_t* data = nullptr;
  size_t data_size = 0;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint8_t* chunk = &bytes[at];
    const uint32_t size = get32(chunk + 4);
    const size_t available = bytes.size() - at - 8;
    const bool is_data = std::memcmp(chunk, "data", 4) == 0;
    if (size > available) {
      // Writers that stream to a pipe leave the data size open.
      if (!is_data || (size != 0xFFFFFFFFu && size != 0)) return fail("truncated chunk");
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16) return fail("format chunk is too short");
      tag = get16(chunk + 8);
      channels = get16(chunk + 10);
      rate = get32(chunk + 12);
      block_align = get16(chunk + 20);
      bits = get16(chunk + 22);
      if (tag == 0xFFFE) {
        if (size < 40) return fail("extensible format chunk is too short");
        tag = get16(chunk + 8 + 24);  // the sub-format's first two bytes
      }
      have_format = true;
    } else if (is_data) {
      data = chunk + 8;
      data_size = size > available || size == 0 ? available : size;
      if (have_format) break;
    }
    if (size > available) break;
    at += 8 + size + (size & 1);
  }
  if (!have_format) return fail("no format chunk");
  if (!data) return fail("no data chunk");
  if (tag != 1 && tag != 3) return fail("unsupported sample format (only integer PCM and float)");
  if (channels == 0 || channels > 64) return fail("unsupported channel count");
  if (rate == 0 || rate > 1536000) return fail("unsupported sample rate");
  const bool valid_bits =
      tag == 1 ? (bits == 8 || bits == 16 || bits == 24 || bits == 32) : (bits == 32 || bits == 64);
  if (!valid_bits) return fail("unsupported sample size");
  const size_t sample_bytes = bits / 8;
  if (block_align != channels * sample_bytes) return fail("inconsistent block alignment");

  const size_t frames = data_size / block_align;
  audio.sample_rate = rate;
  audio.channels.assign(channels, std::vector<float>(frames));
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      const uint8_t* p = data + i * block_align + c * sample_bytes;
      float x = 0;
      if (tag == 3) {
        if (bits == 32) {
          const uint32_t u = get32(p);
          std::memcpy(&x, &u, 4);
        } else {
          const uint64_t u = get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32);
          double d;
          std::memcpy(&d, &u, 8);
          x = static_cast<float>(d);
        }
      } else if (bits == 8) {
        x = (static_cast<int>(p[0]) - 128) / 128.0f;
      } else if (bits == 16) {
        x = static_cast<float>(static_cast<int16_t>(get16(p)) / 32768.0);
      } else if (bits == 24) {
        const int32_t s = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) |
                                               (static_cast<uint32_t>(p[2]) << 24)) >>
                          8;
        x = static_cast<float>(s / 8388608.0);
      } else {
        x = static_cast<float>(static_cast<int32_t>(get32(p)) / 2147483648.0);
      }
      audio.channels[c][i] = x;
    }
  }
  return true;
}

bool read_wav(const std::string& path, Audio& audio, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  if (!decode_wav(bytes, audio, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
    error = path + ": cannot read (not a file, or larger than 2 GiB)";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (!in) {
    error = path + ": read error";
    return false;
  }
  return true;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out)
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (!out) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace twhost
