#pragma once
// WAV files for the host program: 16-bit integer or 32-bit float writing; 8/16/24/32-bit
// integer and 32/64-bit float reading (plain and extensible formats). Damaged files give a
// clear error; nothing is allocated beyond what the file holds.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace twhost {

struct Audio {
  double sample_rate = 44100;
  std::vector<std::vector<float>> channels;  // equal lengths
  size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

enum class WavFormat { float32, pcm16 };

// The WAV bytes of `audio`. 16-bit samples are rounded and clipped to the integer range.
std::vector<uint8_t> encode_wav(const Audio& audio, WavFormat format);
bool write_wav(const std::string& path, const Audio& audio, WavFormat format, std::string& error);

// A WAV file written block by block, so that a long render never sits in memory whole. The
// length is given up front (a file holds at most 4 GiB of samples); a writer destroyed before
// finish() removes its file.
class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool open(const std::string& path, int channels, double rate, WavFormat format, uint64_t frames,
            std::string& error);
  // `channels[c]` holds `frames` samples of channel c.
  bool write(const float* const* channels, size_t frames, std::string& error);
  // Checks that every announced frame came and closes the file.
  bool finish(std::string& error);

 private:
  bool put(const uint8_t* bytes, size_t size, std::string& error);

  std::FILE* m_file = nullptr;
  std::string m_path;
  int m_channels = 0;
  WavFormat m_format = WavFormat::float32;
  uint64_t m_expected = 0;
  uint64_t m_written = 0;
  std::vector<uint8_t> m_buffer;
};

bool decode_wav(const std::vector<uint8_t>& bytes, Audio& audio, std::string& error);
bool read_wav(const std::string& path, Audio& audio, std::string& error);

// The whole file, for the readers (files above 2 GiB are refused).
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace twhost
