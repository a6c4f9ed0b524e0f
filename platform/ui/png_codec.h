#pragma once
// PNG images in the skin pixel layouts, through libpng: decoding from memory or from a file, and
// encoding (for our tools and tests). Layouts:
// - colour: width × height 32-bit words, rows from the top, blue in bits 0-7, green 8-15, red
//   16-23 and the transparency T in bits 24-31 (0 opaque, 255 clear);
// - grey: width × height bytes, rows from the top.
// Decoding reads with 16-bit channels stripped to 8, small bit depths unpacked and palettes and
// transparency chunks expanded; channels come in blue, green, red order and alpha inverted
// (T = 255 - alpha). Images wider or higher than kMaxImageSide are refused. Hostile or damaged
// data gives an error and no pixels, never a read past the data. Only the chunks that make the
// picture are read (others, text among them, are skipped unread), and libpng's own memory is
// held to a few megabytes whatever the file declares: a decode never needs more than that
// beside its pixels.
// Any thread; each call uses its own libpng structures.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ui {

// The largest width and height of an image from outside.
inline constexpr int32_t kMaxImageSide = 8192;

struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> colour;  // the colour layout (empty for grey output)
  std::vector<uint8_t> grey;     // the grey layout (empty for colour output)
};

enum class PngStatus {
  ok,        // decoded; the output holds the image
  bad_data,  // not PNG, truncated, corrupt or too large: the output is left as it was
  no_memory  // the pixel buffer could not be allocated: the output is left as it was
};

PngStatus png_decode_memory(std::span<const uint8_t> data, bool grey, DecodedImage& out,
                            std::string* error = nullptr);
// The most memory libpng held at once during the calling thread's last decode (its structures,
// row buffers, inflate state and chunk data; the decoded pixels are not counted).
size_t png_decoder_peak_bytes();

// A file that cannot be opened gives bad_data with a reason.
PngStatus png_decode_file(const std::string& path, bool grey, DecodedImage& out,
                          std::string* error = nullptr);

// One decoded row into an output layout. `colourType` is the row's PNG colour type after the
// read transforms (0 grey, 2 RGB as blue-green-red, 4 grey with inverted alpha, 6 RGB with
// inverted alpha as blue-green-red-T). Colour output: grey g gives g × 0x010101, RGB gives T 0,
// grey with alpha gives g × 0x010101 with T; grey output: grey as it is, of RGB the blue byte, of
// RGB with alpha the green byte.
void png_copy_row(const uint8_t* row, int32_t width, int colourType, uint32_t* colourOut,
                  uint8_t* greyOut);

// 8-bit RGBA with alpha = 255 - T (colour), or 8-bit grey, into `out`. False with a reason
// when the size is not 1 to kMaxImageSide or the pixel count does not match.
bool png_encode(int32_t width, int32_t height, std::span<const uint32_t> colour,
                std::vector<uint8_t>& out, std::string* error = nullptr);
bool png_encode_grey(int32_t width, int32_t height, std::span<const uint8_t> grey,
                     std::vector<uint8_t>& out, std::string* error = nullptr);
// The colour encoding written to a file (atomically).
bool png_encode_file(const std::string& path, int32_t width, int32_t height,
                     std::span<const uint32_t> colour, std::string* error = nullptr);

}  // namespace ui
