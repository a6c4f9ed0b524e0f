#pragma once
// A skin as a set of files (images, their side-car files and the style file "global.txt") packed
// into one block: how the plug-in carries its default skin as a resource of its library
// (resource "SKIN" 1, stamped by tools/twskin) and writes it into the data folder's
// "skins/default/" at start. Also makes a skin object straight from such files (the demo
// project carries the default skin in its document).
//
// Block: "TWSKIN" 1 0, uint32 file count, then per file a uint16 name length, the name (ASCII
// letters, digits, '_', '-', '.', not starting with '.', at most 64), a uint32 byte count and
// the bytes; all little-endian. The reader checks every count against the data. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

class SkinInfo;
class SkinList;

inline constexpr std::string_view kSkinResourceType = "SKIN";
inline constexpr uint32_t kDefaultSkinResourceId = 1;

struct SkinFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// One file of a skin block, pointing into the block (valid while the block is).
struct SkinFileView {
  std::string_view name;
  std::span<const uint8_t> bytes;
};

bool valid_skin_file_name(std::string_view name);
// False (nothing packed) when a name is not valid.
bool pack_skin_files(const std::vector<SkinFile>& files, std::vector<uint8_t>& out,
                     std::string* error = nullptr);
// False with a reason, `out` unchanged, for a damaged block. list_skin_files copies nothing.
bool list_skin_files(std::span<const uint8_t> block, std::vector<SkinFileView>& out,
                     std::string* error = nullptr);
bool unpack_skin_files(std::span<const uint8_t> block, std::vector<SkinFile>& out,
                       std::string* error = nullptr);

// Writes each file into `folder` (UTF-8, ending in "/"; made when missing) unless a file there
// is at least as new as `referenceTime`. Answers how many files are there afterwards.
size_t install_skin_files(std::span<const SkinFileView> files, const std::string& folder,
                          int64_t referenceTime);
size_t install_skin_files(const std::vector<SkinFile>& files, const std::string& folder,
                          int64_t referenceTime);

// Exactly `count` bytes at `offset` of a skin block into `destination`; false on a read error.
using SkinBlockRead = std::function<bool(uint64_t offset, void* destination, size_t count)>;
// install_skin_files for a block of `size` bytes read through `read` (a block too large to be
// worth a copy of its own: it is walked through a small window, and a file's bytes are read
// only when it is written). A damaged block installs nothing (0, with the reason).
size_t install_skin_block(uint64_t size, const SkinBlockRead& read, const std::string& folder,
                          int64_t referenceTime, std::string* error = nullptr);

// A skin named `name` from the files: the style file's categories, and every ".png" image with
// its side-car file's geometry (colour images). Reads nothing from disk.
std::unique_ptr<SkinInfo> skin_from_files(SkinList* list, CStringView name,
                                          const std::vector<SkinFile>& files);
