#include "gui/skin_bundle.h"

#include <algorithm>

#include "core/embedded_file.h"
#include "gui/skin.h"
#include "platform/files.h"

namespace {

constexpr uint8_t kMagic[8] = {'T', 'W', 'S', 'K', 'I', 'N', 1, 0};
constexpr size_t kMaxNameLength = 64;

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

bool fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

std::string_view as_text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool valid_skin_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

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

bool unpack_skin_files(std::span<const uint8_t> block, std::vector<SkinFile>& out,
                       std::string* error) {
  size_t pos = 0;
  auto take = [&](size_t n) -> const uint8_t* {
    if (n > block.size() - pos) return nullptr;
    const uint8_t* p = block.data() + pos;
    pos += n;
    return p;
  };
  const uint8_t* magic = take(sizeof kMagic);
  if (!magic || !std::equal(std::begin(kMagic), std::end(kMagic), magic))
    return fail(error, "not a skin block");
  const uint8_t* c = take(4);
  if (!c) return fail(error, "skin block cut short");
  const uint32_t count = c[0] | (c[1] << 8) | (c[2] << 16) | (uint32_t(c[3]) << 24);
  std::vector<SkinFile> files;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* l = take(2);
    if (!l) return fail(error, "skin block cut short");
    const size_t nameLength = l[0] | (l[1] << 8);
    const uint8_t* name = take(nameLength);
    if (!name) return fail(error, "skin block cut short");
    SkinFile f;
    f.name.assign(reinterpret_cast<const char*>(name), nameLength);
    if (!valid_skin_file_name(f.name)) return fail(error, "bad skin file name in the block");
    const uint8_t* s = take(4);
    if (!s) return fail(error, "skin block cut short");
    const uint32_t size = s[0] | (s[1] << 8) | (s[2] << 16) | (uint32_t(s[3]) << 24);
    const uint8_t* bytes = take(size);
    if (!bytes) return fail(error, "skin block cut short");
    f.bytes.assign(bytes, bytes + size);
    files.push_back(std::move(f));
  }
  if (pos != block.size()) return fail(error, "bytes after the skin block's files");
  out = std::move(files);
  return true;
}

size_t install_skin_files(const std::vector<SkinFile>& files, const std::string& folder,
                          int64_t referenceTime) {
  try {
    files::create_folders(folder);
  } catch (const std::exception&) {
    return 0;
  }
  size_t written = 0;
  for (const SkinFile& f : files) {
    // Written the way embedded libraries are: only when older than the library, atomically.
    const imbedded_file file(text::from_utf8(f.name), f.bytes);
    if (!file.Extract(folder, referenceTime).empty()) ++written;
  }
  return written;
}

std::unique_ptr<SkinInfo> skin_from_files(SkinList* list, CStringView name,
                                          const std::vector<SkinFile>& files) {
  std::string_view style;
  for (const SkinFile& f : files)
    if (f.name == "global.txt") style = as_text(f.bytes);
  auto skin = std::make_unique<SkinInfo>(list, CString(name), style);
  for (const SkinFile& f : files) {
    const size_t dot = f.name.rfind('.');
    if (dot == std::string::npos || f.name.substr(dot) != ".png") continue;
    const std::string stem = f.name.substr(0, dot);
    AnimBitmapRef image(new CAnimBitmap(text::from_utf8(stem), IMAGE_COLOUR));
    int32_t keyX = -1, keyY = -1;
    bool frameSizeGiven = false;
    for (const SkinFile& side : files)
      if (side.name == stem + ".txt")
        frameSizeGiven = image->ParseSettings(as_text(side.bytes), keyX, keyY);
    if (image->LoadPng(f.bytes)) continue;
    image->FinishFrames(frameSizeGiven);
    skin->AddImage(std::move(image));
  }
  return skin;
}
