#pragma once
// WAV files for the host program: 16-bit integer or 32-bit float writing; 8/16/24/32-bit
// integer and 32/64-bit float reading (plain and extensible formats). Damaged files give a
// clear error; nothing is allocated beyond what the file holds.

#include <cstdint>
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

bool decode_wav(const std::vector<uint8_t>& bytes, Audio& audio, std::string& error);
bool read_wav(const std::string& path, Audio& audio, std::string& error);

// The whole file, for the readers (files above 2 GiB are refused).
bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace twhost
