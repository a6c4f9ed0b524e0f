/*
 * Encodes float audio as WAV bytes or streams it to disk, and decodes WAV bytes back to floats.
 * Both writing routes share wav_header and put_samples, so encode_wav and WavWriter give the same
 * layout. A WavWriter takes open, then write for each block, then finish; its header carries the
 * final sizes from the start, so the frame count must be known at open and is compared again at
 * the end. Reading goes from read_file to decode_wav, which walks the chunks, validates the format
 * and then converts. The bool functions report failure as false with a text in error.
 */
#include "tools/twhost/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace twhost {

namespace {

// Checked in read_file before the buffer is sized, so an oversized file is refused without
// allocating for it.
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

// Both readers assemble bytes one by one, so neither alignment nor host byte order matters. The
// caller must have checked that the bytes exist.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

namespace {

// The header, put_samples and the size checks all take the width from here; a new format must give
// the same width to each of them.
uint16_t sample_bytes(WavFormat format) { return format == WavFormat::float32 ? 4 : 2; }

// The header of a file of `frames` frames: RIFF, the format chunk, a fact chunk for float
// samples, and the data chunk's head.
std::vector<uint8_t> wav_header(uint16_t channels, uint32_t rate, WavFormat format,
                                uint64_t frames) {
  const uint16_t bytes_per_sample = sample_bytes(format);
  const uint64_t data_bytes = frames * channels * bytes_per_sample;
  std::vector<uint8_t> v;
  put_tag(v, "RIFF");
  put32(v, 0);  // filled below
  put_tag(v, "WAVE");
  put_tag(v, "fmt ");
  // The float form is two bytes longer because it ends with an extension size field, written as 0
  // below. Tag 3 is IEEE float, tag 1 integer PCM.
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
  // RIFF counts everything after its own 8-byte head, a pad byte included, while the data chunk's
  // size leaves the pad out. Two stereo 16-bit frames: a 44-byte header and 8 data bytes give 44 -
  // 8 + 8 = 44.
  const uint64_t riff = v.size() - 8 + data_bytes + (data_bytes & 1);
  for (int i = 0; i < 4; ++i) v[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  return v;
}

// Appends `frames` frames of the channels, interleaved, little-endian. 16-bit samples are
// rounded and clipped. The room is made once and filled through a pointer (a long render passes
// through here block by block).
void put_samples(std::vector<uint8_t>& v, const float* const* channels, size_t count, size_t frames,
                 WavFormat format) {
  const size_t at = v.size();
  v.resize(at + frames * count * sample_bytes(format));
  // Taken after the resize, which may move the storage.
  uint8_t* out = v.data() + at;
  if (format == WavFormat::float32) {
    for (size_t i = 0; i < frames; ++i) {
      for (size_t c = 0; c < count; ++c) {
        uint32_t bits;
        // Copies the float's bit pattern, so values beyond 1.0 and NaN are stored unchanged in
        // this format.
        std::memcpy(&bits, &channels[c][i], 4);
        out[0] = static_cast<uint8_t>(bits);
        out[1] = static_cast<uint8_t>(bits >> 8);
        out[2] = static_cast<uint8_t>(bits >> 16);
        out[3] = static_cast<uint8_t>(bits >> 24);
        out += 4;
      }
    }
    return;
  }
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < count; ++c) {
      const float x = channels[c][i];
      // clamp would hand a NaN through, and lround has no defined result for one, so NaN becomes
      // silence first.
      const float clipped = std::isnan(x) ? 0.0f : std::clamp(x, -1.0f, 1.0f);
      // Scaling by 32767 keeps both ends in range: 1.0 gives 32767, -1.0 gives -32767, and 0.5
      // gives 16383.5, rounded away from zero to 16384. decode_wav divides by 32768, so full scale
      // reads back as about 0.99997.
      const long s = std::lround(static_cast<double>(clipped) * 32767.0);
      const auto u = static_cast<uint16_t>(static_cast<int16_t>(s));
      out[0] = static_cast<uint8_t>(u);
      out[1] = static_cast<uint8_t>(u >> 8);
      out += 2;
    }
  }
}

}  // namespace

std::vector<uint8_t> encode_wav(const Audio& audio, WavFormat format) {
  // The frame count is that of the first channel; put_samples reads that many from each one, so
  // the channels must be equally long.
  const size_t frames = audio.frames();
  const uint16_t channels = static_cast<uint16_t>(audio.channels.size());
  std::vector<uint8_t> v =
      wav_header(channels, static_cast<uint32_t>(std::lround(audio.sample_rate)), format, frames);
  const size_t data_bytes = frames * channels * sample_bytes(format);
  v.reserve(v.size() + data_bytes + 1);
  std::vector<const float*> pointers;
  for (const auto& c : audio.channels) pointers.push_back(c.data());
  put_samples(v, pointers.data(), pointers.size(), frames, format);
  if (data_bytes & 1) v.push_back(0);
  return v;
}

bool write_wav(const std::string& path, const Audio& audio, WavFormat format, std::string& error) {
  std::vector<const float*> pointers;
  for (const auto& c : audio.channels) pointers.push_back(c.data());
  WavWriter writer;
  // The chain stops at the first failure, and the writer's destructor then removes a file left
  // unfinished.
  return writer.open(path, static_cast<int>(audio.channels.size()), audio.sample_rate, format,
                     audio.frames(), error) &&
         writer.write(pointers.data(), audio.frames(), error) && writer.finish(error);
}

WavWriter::~WavWriter() {
  // m_file is set only between a successful fopen and the fclose in finish, so a finished file is
  // kept and a failed open removes nothing.
  if (m_file) {
    std::fclose(m_file);
    std::remove(m_path.c_str());
  }
}

bool WavWriter::open(const std::string& path, int channels, double rate, WavFormat format,
                     uint64_t frames, std::string& error) {
  // The arguments are checked before fopen, because opening with "wb" empties a file already at
  // that path.
  if (channels < 1 || channels > 65535) {
    error = "no audio channels to write";
    return false;
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(rate >= 1 && rate <= 4294967295.0)) {
    error = path + ": the sample rate does not fit a WAV file";
    return false;
  }
  const uint64_t data_bytes = frames * static_cast<uint64_t>(channels) * sample_bytes(format);
  // The frame limit also guards the product above: 2^40 frames of 65535 channels at 4 bytes stay
  // below 2^58, so a wrapped product cannot pass. The byte limit leaves 255 bytes below 2^32 for
  // the header (58 bytes at most) and the pad, so the RIFF size fits its 32 bits.
  if (frames > (uint64_t(1) << 40) || data_bytes > 0xFFFFFF00u) {
    error = path + ": too long for a WAV file (more than 4 GiB of samples)";
    return false;
  }
  m_file = std::fopen(path.c_str(), "wb");
  if (!m_file) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  // Blocks of a few kilobytes go out in writes of 256 KiB.
  std::setvbuf(m_file, nullptr, _IOFBF, size_t(1) << 18);
  m_path = path;
  m_channels = channels;
  m_format = format;
  m_expected = frames;
  m_written = 0;
  const std::vector<uint8_t> header = wav_header(
      static_cast<uint16_t>(channels), static_cast<uint32_t>(std::lround(rate)), format, frames);
  return put(header.data(), header.size(), error);
}

bool WavWriter::write(const float* const* channels, size_t frames, std::string& error) {
  if (!m_file) {
    error = "the WAV file is not open";
    return false;
  }
  // m_written never exceeds m_expected, so the subtraction cannot wrap, whereas adding frames to
  // m_written could. With 1000 announced and 900 written, a block of 101 is refused.
  if (frames > m_expected - m_written) {
    error = m_path + ": more frames than announced";
    return false;
  }
  // clear keeps the capacity, so later blocks of the same size need no new allocation.
  m_buffer.clear();
  put_samples(m_buffer, channels, static_cast<size_t>(m_channels), frames, m_format);
  m_written += frames;
  return put(m_buffer.data(), m_buffer.size(), error);
}

bool WavWriter::finish(std::string& error) {
  if (!m_file) {
    error = "the WAV file is not open";
    return false;
  }
  // Returning here leaves m_file open, so the destructor still removes the incomplete file.
  if (m_written != m_expected) {
    error = m_path + ": fewer frames than announced";
    return false;
  }
  const uint64_t data_bytes =
      m_written * static_cast<uint64_t>(m_channels) * sample_bytes(m_format);
  const uint8_t pad = 0;
  if ((data_bytes & 1) && !put(&pad, 1, error)) return false;
  // Buffered bytes may reach the disk only now, so a full disk can first show here. The stream is
  // gone even when fclose fails: m_file must be cleared, and the file removed here because the
  // destructor will no longer do it.
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!closed) {
    error = m_path + ": cannot write: " + std::strerror(errno);
    std::remove(m_path.c_str());
    return false;
  }
  return true;
}

bool WavWriter::put(const uint8_t* bytes, size_t size, std::string& error) {
  if (size && std::fwrite(bytes, 1, size, m_file) != size) {
    error = m_path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

bool decode_wav(const std::vector<uint8_t>& bytes, Audio& audio, std::string& error) {
  auto fail = [&](const char* text) {
    error = text;
    return false;
  };
  // audio is left untouched until every check has passed.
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
    // The loop condition guarantees the 8-byte chunk head, so this cannot wrap.
    const size_t available = bytes.size() - at - 8;
    const bool is_data = std::memcmp(chunk, "data", 4) == 0;
    if (size > available) {
      // Writers that stream to a pipe leave the data size open.
      if (!is_data || (size != 0xFFFFFFFFu && size != 0)) return fail("truncated chunk");
    }
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // Offsets below count from the chunk's start, 8 bytes before its body. The size was checked
      // against the file above, so 16 body bytes cover the reads up to chunk + 23.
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
      // An open size takes the rest of the file.
      data_size = size > available || size == 0 ? available : size;
      // If the data chunk came before the format chunk, the walk goes on to find the format.
      if (have_format) break;
    }
    if (size > available) break;
    // Chunks start at even offsets: a 5-byte body advances by 8 + 5 + 1 = 14.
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
  // From here block_align is at least 1, so the division below is valid.
  if (block_align != channels * sample_bytes) return fail("inconsistent block alignment");

  // Counted from bytes that are present, with a partial last frame dropped: 10 bytes at a
  // block_align of 4 give 2 frames.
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
        // 8-bit WAV samples are unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 gives about
        // 0.992.
        x = (static_cast<int>(p[0]) - 128) / 128.0f;
      } else if (bits == 16) {
        x = static_cast<float>(static_cast<int16_t>(get16(p)) / 32768.0);
      } else if (bits == 24) {
        // The three bytes go into the top of the word so that their sign bit becomes bit 31, and
        // the shift by 8 brings the sign down. FF FF FF becomes 0xFFFFFF00, then -1.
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
    // decode_wav knows no file name, so the path is added here; read_file's messages already have
    // it.
    error = path + ": " + error;
    return false;
  }
  return true;
}

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  // Opened at the end so that tellg gives the size; the read then starts from the front again.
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
  // Closing flushes what is still buffered, so the stream is tested after it to catch late write
  // errors.
  if (out) out.close();
  if (!out) {
    error = path + ": cannot write: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace twhost
