#pragma once
// Resources of a shared library: named blobs (a type text and a numeric id) carried in the
// library's file as non-loaded ELF sections named ".tw_res.<type>.<id>". The dynamic loader
// ignores such sections, so a library stamped with resources loads as before; the library reads
// its own resources from its file (path from dladdr), and the packer writes them into a copy of
// a built library, so nothing needs recompiling.
//
// Readers check every offset and size against the file: truncated or hostile files give a
// clear error, never a crash, and nothing is allocated beyond what the file really holds.
// All functions may be called from any thread (they share no state).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace resources {

// The embedded project of the plug-in: resource "TW1", id 165, stored scrambled.
inline constexpr std::string_view kProjectType = "TW1";
inline constexpr uint32_t kProjectId = 165;
// The section that marks a library as the plug-in library a project may be packed into (the
// packer refuses any other library), and its bytes.
inline constexpr std::string_view kPluginMarkSection = ".tw_plugin";
inline constexpr std::string_view kPluginMarkText = "Tonweaver plug-in library";
// The one-byte constant of the project's scrambling transform.
inline constexpr uint8_t kProjectScrambleKey = 0xA7;

// The project's scrambling transform, in place, length-preserving: every byte is combined with
// a key stream that starts at kProjectScrambleKey. Its own inverse; both names are given so
// that callers say what they mean. `offset` is where `bytes` stand in the whole project, so a
// project may be undone piece by piece as it is read.
void scramble_project(std::span<uint8_t> bytes, uint64_t offset = 0);
void unscramble_project(std::span<uint8_t> bytes, uint64_t offset = 0);

enum class Status {
  ok,
  not_found,   // the file is a sound ELF file without that resource or section
  unreadable,  // the file cannot be opened or read
  bad_file,    // not a 64-bit little-endian ELF file, or its tables are damaged
};

// The section name of a resource: ".tw_res." type "." decimal id. A type is 1 to 32 printable
// ASCII characters other than '.', '/' and space.
bool valid_type(std::string_view type);
std::string section_name(std::string_view type, uint32_t id);

// One section of an ELF image, as listed by list_sections.
struct Section {
  std::string name;
  uint32_t type = 0;   // SHT_* (1 PROGBITS, 3 STRTAB, 8 NOBITS, ...)
  uint64_t flags = 0;  // SHF_* (2 ALLOC, ...)
  uint64_t offset = 0;
  uint64_t size = 0;  // bytes in the file (0 for NOBITS sections)
};

// ---- reading an image in memory ----

// Every section of the image in table order (index 0, the null section, included).
Status list_sections(std::span<const uint8_t> image, std::vector<Section>& out,
                     std::string* error = nullptr);
// The bytes of the first section with that name.
Status find_section(std::span<const uint8_t> image, std::string_view name,
                    std::vector<uint8_t>& data, std::string* error = nullptr);
Status find_resource(std::span<const uint8_t> image, std::string_view type, uint32_t id,
                     std::vector<uint8_t>& data, std::string* error = nullptr);

// ---- reading a file (only its tables and the one section are read) ----

Status read_section(const std::string& path, std::string_view name, std::vector<uint8_t>& data,
                    std::string* error = nullptr);
Status read_resource(const std::string& path, std::string_view type, uint32_t id,
                     std::vector<uint8_t>& data, std::string* error = nullptr);
// A resource of the library (or program) that contains this code (kernel::own_library_path).
Status read_own_resource(std::string_view type, uint32_t id, std::vector<uint8_t>& data,
                         std::string* error = nullptr);

// ---- reading a file's section piece by piece ----

// A section of a file, kept open and read a piece at a time (for a resource that is read once,
// front to back, and not worth a copy of its own). Move-only; closes the file when destroyed.
class SectionReader {
 public:
  SectionReader() = default;
  SectionReader(SectionReader&& other) noexcept;
  SectionReader& operator=(SectionReader&& other) noexcept;
  SectionReader(const SectionReader&) = delete;
  SectionReader& operator=(const SectionReader&) = delete;
  ~SectionReader();

  uint64_t size() const { return size_; }
  // Exactly `n` bytes at `offset` of the section; false outside it or on a read error.
  bool read(uint64_t offset, void* dst, size_t n) const;

 private:
  friend Status open_section(const std::string& path, std::string_view name, SectionReader& out,
                             std::string* error);
  int fd_ = -1;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
};

// The section read_section / read_resource would read, opened instead; `out` is closed unless
// the answer is ok. The same checks and errors.
Status open_section(const std::string& path, std::string_view name, SectionReader& out,
                    std::string* error = nullptr);
Status open_resource(const std::string& path, std::string_view type, uint32_t id,
                     SectionReader& out, std::string* error = nullptr);

// ---- writing ----

// A copy of the ELF image `image` that carries `data` as the resource (type, id), added or, when
// the image has it already, replaced. Earlier resources are kept. The loaded part of the image
// (segments and every section other than resources and the section-name table) is left byte for
// byte in place; the resources, a new section-name table and a new section header table follow
// it, so stamping again does not grow the file. False with a clear error when the image is not
// a sound 64-bit little-endian ELF file with a section table, or the type is not valid.
bool set_resource(std::span<const uint8_t> image, std::string_view type, uint32_t id,
                  std::span<const uint8_t> data, std::vector<uint8_t>& out,
                  std::string* error = nullptr);

// set_resource from the file `in_path` into the file `out_path` (which may be the same path).
// The output is written under a temporary name beside it and renamed into place, with the
// permission bits of the input; on failure nothing is left behind and an existing output file is
// unchanged.
bool stamp_resource(const std::string& in_path, const std::string& out_path, std::string_view type,
                    uint32_t id, std::span<const uint8_t> data, std::string* error = nullptr);

}  // namespace resources
