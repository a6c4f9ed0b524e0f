#include "platform/ui/png_codec.h"

#include "platform/ui/png_functions.h"

#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/files.h"

namespace ui {

namespace {

// libpng's own memory while it reads (its structures, row buffers, zlib's state, chunk data) is
// counted against this budget. What a file declares can make libpng ask for gigabytes (a text
// chunk of 2 GB); our images need a few hundred kilobytes of it at most (two rows of the widest
// image, the inflate window). The decoded pixels are ours and not counted.
constexpr size_t kLibraryMemoryBudget = size_t(4) << 20;
// No chunk's data may make libpng allocate more than this (the image data is read in pieces).
constexpr size_t kChunkMemoryLimit = size_t(1) << 20;

// Deflate expands its input at most 1032-fold, so a file this many times smaller than its
// image's rows cannot hold them.
constexpr size_t kMaxInflateRatio = 1032;

// The size of each block sits in front of it, a whole alignment unit, so blocks stay aligned.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

thread_local size_t t_lastDecodePeak = 0;

// What the libpng callbacks share with the caller; reached through libpng's pointers, so it
// stays valid across the error jump.
struct Io {
  std::span<const uint8_t> data;
  size_t pos = 0;
  std::vector<uint8_t>* output = nullptr;
  std::string message;
  DecodedImage image;
  std::vector<uint8_t> rows;
  bool outOfMemory = false;
  size_t held = 0;  // bytes libpng holds now
  size_t peak = 0;
};

// A refused block makes libpng fail with "Out of memory", which ends the decode as bad data.
png_voidp budget_malloc(png_structp png, png_alloc_size_t size) {
  auto* io = static_cast<Io*>(png_get_mem_ptr(png));
  if (!io || size > kLibraryMemoryBudget - io->held) return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(kBlockHeader + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  io->held += size;
  if (io->held > io->peak) io->peak = io->held;
  return block + kBlockHeader;
}

void budget_free(png_structp png, png_voidp pointer) {
  if (!pointer) return;
  auto* block = static_cast<uint8_t*>(pointer) - kBlockHeader;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  if (auto* io = static_cast<Io*>(png_get_mem_ptr(png))) io->held -= size;
  std::free(block);
}

// Records the decode's peak for png_decoder_peak_bytes however the decode ends.
struct PeakRecord {
  const Io& io;
  ~PeakRecord() { t_lastDecodePeak = io.peak; }
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* io = static_cast<Io*>(png_get_error_ptr(png));
  if (io) io->message = message ? message : "PNG error";
  png_longjmp(png, 1);
  __builtin_unreachable();  // png_longjmp does not return (the call through its address loses that)
}

// libpng's warnings are not the user's business.
void on_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, size_t length) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  if (length > io->data.size() - io->pos) png_error(png, "the PNG data is cut short");
  std::memcpy(out, io->data.data() + io->pos, length);
  io->pos += length;
}

void write_to_vector(png_structp png, png_bytep data, size_t length) {
  auto* io = static_cast<Io*>(png_get_io_ptr(png));
  bool full = false;
  try {
    io->output->insert(io->output->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    full = true;
  }
  // The error jump leaves no exception handler half finished.
  if (full) png_error(png, "out of memory");
}

void flush_noop(png_structp) {}

int bytes_per_pixel(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 0;
  }
}

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace

void png_copy_row(const uint8_t* row, int32_t width, int colourType, uint32_t* colourOut,
                  uint8_t* greyOut) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t word = 0;
    uint8_t grey = 0;
    switch (colourType) {
      case PNG_COLOR_TYPE_GRAY:
        grey = row[x];
        word = grey * 0x010101u;
        break;
      case PNG_COLOR_TYPE_RGB: {
        const uint8_t* p = row + size_t(x) * 3;
        grey = p[0];
        word = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        break;
      }
      case PNG_COLOR_TYPE_GRAY_ALPHA: {
        const uint8_t* p = row + size_t(x) * 2;
        grey = p[0];
        word = p[0] * 0x010101u | (uint32_t(p[1]) << 24);
        break;
      }
      case PNG_COLOR_TYPE_RGB_ALPHA: {
        const uint8_t* p = row + size_t(x) * 4;
        grey = p[1];
        word = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
        break;
      }
      default: break;
    }
    if (colourOut) colourOut[x] = word;
    if (greyOut) greyOut[x] = grey;
  }
}

PngStatus png_decode_memory(std::span<const uint8_t> data, bool grey, DecodedImage& out,
                            std::string* error) {
  auto io = std::make_unique<Io>();
  io->data = data;
  const PeakRecord record{*io};
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, io.get(), &on_error,
                                             &on_warning, io.get(), &budget_malloc, &budget_free);
  if (!png) {
    set_error(error, "libpng cannot start");
    return PngStatus::bad_data;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    set_error(error, "libpng cannot start");
    return PngStatus::bad_data;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    set_error(error, io->message);
    return PngStatus::bad_data;
  }
  png_set_read_fn(png, io.get(), &read_from_memory);
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(png, kChunkMemoryLimit);
  png_set_chunk_cache_max(png, 128);
  // Only the chunks that make the picture are read (header, palette, transparency, data, end);
  // every other chunk, text among them, is skipped over unread: the skins need none of them,
  // and libpng would otherwise allocate whatever length a text chunk declares.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  // A header declaring a large image over a few bytes of data is refused before anything is
  // allocated for its rows (an interlaced image is read whole before its rows are copied).
  if (png_get_rowbytes(png, info) * size_t(png_get_image_height(png, info)) >
      kMaxInflateRatio * data.size())
    png_error(png, "the PNG data is too short for its image size");
  png_set_strip_16(png);
  png_set_packing(png);
  png_set_expand(png);
  png_set_bgr(png);
  png_set_invert_alpha(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int32_t width = int32_t(png_get_image_width(png, info));
  const int32_t height = int32_t(png_get_image_height(png, info));
  const int colourType = png_get_color_type(png, info);
  const int bpp = bytes_per_pixel(colourType);
  const size_t rowBytes = png_get_rowbytes(png, info);
  if (bpp == 0 || png_get_bit_depth(png, info) != 8 || width < 1 || height < 1 ||
      width > kMaxImageSide || height > kMaxImageSide || rowBytes != size_t(width) * bpp)
    png_error(png, "unexpected PNG layout after the read transforms");

  const size_t w = size_t(width);
  DecodedImage& image = io->image;
  image.width = width;
  image.height = height;
  try {
    if (passes > 1) {
      // Interlaced: every pass touches every row, so the whole image is read first.
      io->rows.resize(rowBytes * size_t(height));
      for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < height; ++y)
          png_read_row(png, io->rows.data() + rowBytes * size_t(y), nullptr);
      if (grey) {
        image.grey.resize(w * size_t(height));
      } else {
        image.colour.resize(w * size_t(height));
      }
      for (int32_t y = 0; y < height; ++y)
        png_copy_row(io->rows.data() + rowBytes * size_t(y), width, colourType,
                     grey ? nullptr : image.colour.data() + w * size_t(y),
                     grey ? image.grey.data() + w * size_t(y) : nullptr);
    } else {
      // Row by row: the output grows only as far as the data really goes.
      io->rows.resize(rowBytes);
      for (int32_t y = 0; y < height; ++y) {
        png_read_row(png, io->rows.data(), nullptr);
        if (grey) {
          image.grey.resize(w * size_t(y + 1));
        } else {
          image.colour.resize(w * size_t(y + 1));
        }
        png_copy_row(io->rows.data(), width, colourType,
                     grey ? nullptr : image.colour.data() + w * size_t(y),
                     grey ? image.grey.data() + w * size_t(y) : nullptr);
      }
    }
  } catch (const std::bad_alloc&) {
    io->outOfMemory = true;
  }
  if (io->outOfMemory) {
    png_destroy_read_struct(&png, &info, nullptr);
    set_error(error, "out of memory for the image");
    return PngStatus::no_memory;
  }
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  out = std::move(image);
  return PngStatus::ok;
}

size_t png_decoder_peak_bytes() { return t_lastDecodePeak; }

PngStatus png_decode_file(const std::string& path, bool grey, DecodedImage& out,
                          std::string* error) {
  std::vector<uint8_t> bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::exception& e) {
    set_error(error, e.what());
    return PngStatus::bad_data;
  }
  return png_decode_memory(bytes, grey, out, error);
}

namespace {

bool encode(int32_t width, int32_t height, const uint8_t* pixels, bool grey,
            std::vector<uint8_t>& out, std::string* error) {
  auto io = std::make_unique<Io>();
  std::vector<uint8_t> bytes;
  io->output = &bytes;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, io.get(), &on_error, &on_warning);
  if (!png) {
    set_error(error, "libpng cannot start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    set_error(error, "libpng cannot start");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    set_error(error, io->message);
    return false;
  }
  png_set_write_fn(png, io.get(), &write_to_vector, &flush_noop);
  png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8,
               grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  if (!grey) {
    png_set_bgr(png);
    png_set_invert_alpha(png);
  }
  const size_t rowBytes = size_t(width) * (grey ? 1 : 4);
  for (int32_t y = 0; y < height; ++y) png_write_row(png, pixels + rowBytes * size_t(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  out = std::move(bytes);
  return true;
}

bool check_size(int32_t width, int32_t height, size_t count, std::string* error) {
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
    set_error(error, "image size out of range");
    return false;
  }
  if (count != size_t(width) * size_t(height)) {
    set_error(error, "pixel count is not width × height");
    return false;
  }
  return true;
}

}  // namespace

bool png_encode(int32_t width, int32_t height, std::span<const uint32_t> colour,
                std::vector<uint8_t>& out, std::string* error) {
  if (!check_size(width, height, colour.size(), error)) return false;
  // The words as little-endian bytes: blue, green, red, T.
  std::vector<uint8_t> bytes(colour.size() * 4);
  for (size_t i = 0; i < colour.size(); ++i) {
    const uint32_t w = colour[i];
    bytes[i * 4] = uint8_t(w);
    bytes[i * 4 + 1] = uint8_t(w >> 8);
    bytes[i * 4 + 2] = uint8_t(w >> 16);
    bytes[i * 4 + 3] = uint8_t(w >> 24);
  }
  return encode(width, height, bytes.data(), false, out, error);
}

bool png_encode_grey(int32_t width, int32_t height, std::span<const uint8_t> grey,
                     std::vector<uint8_t>& out, std::string* error) {
  if (!check_size(width, height, grey.size(), error)) return false;
  return encode(width, height, grey.data(), true, out, error);
}

bool png_encode_file(const std::string& path, int32_t width, int32_t height,
                     std::span<const uint32_t> colour, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!png_encode(width, height, colour, bytes, error)) return false;
  try {
    files::write_file_atomic(path, bytes);
  } catch (const std::exception& e) {
    set_error(error, e.what());
    return false;
  }
  return true;
}

}  // namespace ui
