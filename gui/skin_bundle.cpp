/*
 * Packs named files into one block, reads such blocks back, installs their files into a folder and
 * builds a skin object from them. Reading goes through walk_skin_block, which checks the layout
 * and reports each file's name, offset and size; the callers differ in where the bytes come from
 * and what they keep. Results are collected locally and handed over only after the whole block has
 * passed, so a damaged block changes no output and writes no file.
 */
#include "gui/skin_bundle.h"

#include <algorithm>
#include <cstring>

#include "core/embedded_file.h"
#include "gui/skin.h"
#include "platform/files.h"

namespace {

constexpr uint8_t kMagic[8] = {'T', 'W', 'S', 'K', 'I', 'N', 1, 0};
// Also the size of the name buffer in walk_skin_block, so the reader's length test and the buffer
// move together.
constexpr size_t kMaxNameLength = 64;

// Low byte first: 0x1234 is stored as 34 12. Higher bits are dropped, so the value must fit in 16
// bits.
void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// Answers false so that callers can report and leave in one statement; error may be null.
bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// A view without a terminating zero; the bytes must outlive it.
std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// Slashes, backslashes and colons are not in the accepted set, and the leading dot rule also
// refuses "." and "..", so a name stays a plain entry of its folder.
bool valid_skin_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Builds into a local vector and assigns out last, so a failure leaves out as it was. One file
// "a.png" of 10 bytes makes 8 + 4 + 2 + 5 + 4 + 10 = 33 bytes.
bool pack_skin_files(const std::vector<SkinFile>& files, std::vector<uint8_t>& out,
                     std::string* error) {
  std::vector<uint8_t> v(std::begin(kMagic), std::end(kMagic));
  put32(v, uint32_t(files.size()));
  for (const SkinFile& f : files) {
    if (!valid_skin_file_name(f.name)) return fail(error, "not a skin file name: " + f.name);
    if (f.bytes.size() > 0xFFFFFFFFu) return fail(error, "skin file too large: " + f.name);
    put16(v, uint32_t(f.name.size()));
    v.insert(v.end(), f.name.begin(), f.name.end());
    put32(v, uint32_t(f.bytes.size()));
    v.insert(v.end(), f.bytes.begin(), f.bytes.end());
  }
  out = std::move(v);
  return true;
}

namespace {

// Walks a skin block of `size` bytes, read through `read(offset, destination, count)` (false on
// a read error), checking every count against the block: `found(name, offset, size)` for each
// file (the name is valid during the call). False with a reason for a damaged block; `found` may
// have been called for the files before the damage.
template <class Read, class Found>
bool walk_skin_block(uint64_t size, Read&& read, Found&& found, std::string* error) {
  uint64_t pos = 0;
  bool readError = false;
  auto take = [&](void* destination, uint64_t n) {
    // pos never passes size, so the subtraction cannot wrap, whereas pos + n could overflow for a
    // large n.
    if (n > size - pos) return false;
    // Sets readError and answers false in one go, so that cut_short can tell a failed read from a
    // block that ends early.
    if (!read(pos, destination, static_cast<size_t>(n))) return !(readError = true);
    pos += n;
    return true;
  };
  auto cut_short = [&] {
    return fail(error, readError ? "cannot read the skin block" : "skin block cut short");
  };
  uint8_t magic[sizeof kMagic];
  if (!take(magic, sizeof magic) || !std::equal(std::begin(kMagic), std::end(kMagic), magic))
    return readError ? cut_short() : fail(error, "not a skin block");
  uint8_t c[4];
  if (!take(c, 4)) return cut_short();
  // The top byte is widened first because shifting a value of 128 or more by 24 would not fit in
  // an int. A false count needs no test here: the loop fails when the data runs out.
  const uint32_t count = c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t(c[3]) << 24);
  char name[kMaxNameLength];
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t l[2];
    if (!take(l, 2)) return cut_short();
    const size_t nameLength = l[0] | (l[1] << 8);
    if (nameLength > size - pos) return cut_short();
    // Must come before the take below, which copies nameLength bytes into the fixed name buffer.
    if (nameLength > kMaxNameLength) return fail(error, "bad skin file name in the block");
    if (!take(name, nameLength)) return cut_short();
    const std::string_view fileName(name, nameLength);
    if (!valid_skin_file_name(fileName)) return fail(error, "bad skin file name in the block");
    uint8_t s[4];
    if (!take(s, 4)) return cut_short();
    const uint32_t bytes = s[0] | (s[1] << 8) | (s[2] << 16) | (uint32_t(s[3]) << 24);
    if (bytes > size - pos) return cut_short();
    // Passes only the position and size; the contents are skipped, not read. The name lies in a
    // buffer that the next round overwrites.
    found(fileName, pos, bytes);
    pos += bytes;
  }
  if (pos != size) return fail(error, "bytes after the skin block's files");
  return true;
}

// Reads a block of `size` bytes front to back through a small window, so that walking it costs
// a few reads.
class WindowedRead {
 public:
  WindowedRead(const SkinBlockRead& read, uint64_t size) : read_(read), size_(size) {}
  bool operator()(uint64_t offset, void* destination, size_t n) {
    if (offset < start_ || offset + n > start_ + fill_) {
      // A request larger than the window goes straight to the source and leaves the window as it
      // is.
      if (n > sizeof window_) return read_(offset, destination, n);
      // Near the end the window takes what is left: size 5000 and offset 4096 give 904 bytes.
      const size_t fill = static_cast<size_t>(std::min<uint64_t>(sizeof window_, size_ - offset));
      // Marks the window empty before it is overwritten, so a failed read cannot leave
      // half-replaced bytes that count as valid.
      fill_ = 0;
      if (fill < n || !read_(offset, window_, fill)) return false;
      start_ = offset;
      fill_ = fill;
    }
    std::memcpy(destination, window_ + (offset - start_), n);
    return true;
  }

 private:
  // A reference, so the caller's function must outlive this object.
  const SkinBlockRead& read_;
  const uint64_t size_;
  uint8_t window_[4096];
  uint64_t start_ = 0;
  size_t fill_ = 0;
};

}  // namespace

bool list_skin_files(std::span<const uint8_t> block, std::vector<SkinFileView>& out,
                     std::string* error) {
  std::vector<SkinFileView> files;
  const bool ok = walk_skin_block(
      block.size(),
      [&](uint64_t at, void* destination, size_t n) {
        std::memcpy(destination, block.data() + at, n);
        return true;
      },
      [&](std::string_view name, uint64_t at, uint32_t size) {
        // The name passed in lies in the walker's own buffer, so the view is made again from the
        // block, where the name sits just before the 4-byte size. For a first file "a.png", at is
        // 23 and the name starts at 23 - 4 - 5 = 14.
        const size_t nameAt = static_cast<size_t>(at) - 4 - name.size();
        files.push_back({{reinterpret_cast<const char*>(block.data()) + nameAt, name.size()},
                         block.subspan(static_cast<size_t>(at), size)});
      },
      error);
  if (ok) out = std::move(files);
  return ok;
}

// Copies names and contents, so the result can outlive the block.
bool unpack_skin_files(std::span<const uint8_t> block, std::vector<SkinFile>& out,
                       std::string* error) {
  std::vector<SkinFileView> views;
  if (!list_skin_files(block, views, error)) return false;
  std::vector<SkinFile> files;
  files.reserve(views.size());
  for (const SkinFileView& v : views)
    files.push_back({std::string(v.name), std::vector<uint8_t>(v.bytes.begin(), v.bytes.end())});
  out = std::move(files);
  return true;
}

size_t install_skin_files(std::span<const SkinFileView> files, const std::string& folder,
                          int64_t referenceTime) {
  try {
    files::create_folders(folder);
  } catch (const std::exception&) {
    return 0;
  }
  // Counts each file for which extract_file gives back a path; one failure does not stop the
  // others.
  size_t written = 0;
  for (const SkinFileView& f : files) {
    // Written the way embedded libraries are: only when older than the library, atomically.
    if (!extract_file(text::from_utf8(f.name), f.bytes, folder, referenceTime).empty()) ++written;
  }
  return written;
}

size_t install_skin_block(uint64_t size, const SkinBlockRead& read, const std::string& folder,
                          int64_t referenceTime, std::string* error) {
  // Owns its name, because the walker's view ends with each call.
  struct Entry {
    std::string name;
    uint64_t at;
    uint32_t size;
  };
  std::vector<Entry> entries;
  // Only the walk uses the window; file contents are later read directly through read.
  WindowedRead windowed(read, size);
  if (!walk_skin_block(
          size, windowed,
          [&](std::string_view name, uint64_t at, uint32_t n) {
            entries.push_back({std::string(name), at, n});
          },
          error))
    return 0;
  try {
    files::create_folders(folder);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return 0;
  }
  size_t installed = 0;
  // One buffer serves all files, resized to each entry's exact size.
  std::vector<uint8_t> bytes;
  for (const Entry& e : entries) {
    // The same rule as the in-memory form: only a file older than the library is written; the
    // bytes are read only then.
    bool stale = false;
    const std::string path = extract_path(text::from_utf8(e.name), folder, referenceTime, stale);
    if (path.empty()) continue;
    if (stale) {
      bytes.resize(e.size);
      // A file that cannot be read is left out of the count, and the loop goes on without setting
      // error.
      if (!read(e.at, bytes.data(), bytes.size())) continue;
      if (extract_file(text::from_utf8(e.name), bytes, folder, referenceTime).empty()) continue;
    }
    // Reached both for files just written and for those already new enough.
    ++installed;
  }
  return installed;
}

size_t install_skin_files(const std::vector<SkinFile>& files, const std::string& folder,
                          int64_t referenceTime) {
  std::vector<SkinFileView> views;
  views.reserve(files.size());
  // Views borrow from files, which outlives the call, so no contents are copied.
  for (const SkinFile& f : files) views.push_back({f.name, f.bytes});
  return install_skin_files(views, folder, referenceTime);
}

std::unique_ptr<SkinInfo> skin_from_files(SkinList* list, CStringView name,
                                          const std::vector<SkinFile>& files) {
  std::string_view style;
  // Runs through all files, so the last "global.txt" wins; without one the style text is empty.
  for (const SkinFile& f : files)
    if (f.name == "global.txt") style = as_text(f.bytes);
  auto skin = std::make_unique<SkinInfo>(list, CString(name), style);
  for (const SkinFile& f : files) {
    const size_t dot = f.name.rfind('.');
    // Case matters here: "A.PNG" is passed over. The last dot decides, so "knob.on.png" pairs with
    // "knob.on.txt".
    if (dot == std::string::npos || f.name.substr(dot) != ".png") continue;
    const std::string stem = f.name.substr(0, dot);
    AnimBitmapRef image(new CAnimBitmap(text::from_utf8(stem), IMAGE_COLOUR));
    // ParseSettings takes these two, but LoadPng has no key position, so they are not used
    // afterwards.
    int32_t keyX = -1, keyY = -1;
    bool frameSizeGiven = false;
    for (const SkinFile& side : files)
      if (side.name == stem + ".txt")
        frameSizeGiven = image->ParseSettings(as_text(side.bytes), keyX, keyY);
    // True means the PNG did not decode: that image is left out and the rest of the skin is still
    // built.
    if (image->LoadPng(f.bytes)) continue;
    // Comes after LoadPng, when the pixels and their size are in place.
    image->FinishFrames(frameSizeGiven);
    skin->AddImage(std::move(image));
  }
  return skin;
}
