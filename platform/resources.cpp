/*
 * Reads and writes named sections of 64-bit little-endian ELF files and keeps resources in
 * sections whose names carry a type and an id. Reading goes one way throughout: a Source supplies
 * bytes, parse() checks and fills an Elf, and locate_section() finds a header whose data lies
 * inside the file. Inner functions hand errors up as a Failure, which report() turns into a Status
 * and a text. Writing builds a complete new image in set_resource(); stamp_resource() wraps that
 * with file input and a temporary file renamed into place. Project bytes can also be scrambled
 * with a repeating key stream.
 */
#include "platform/resources.h"

#include "platform/kernel.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace resources {

namespace {

// ELF64 values used here.
constexpr uint32_t kShtNull = 0;
constexpr uint32_t kShtProgbits = 1;
constexpr uint32_t kShtNobits = 8;
// Section counts and indices from this value up do not go into the 16-bit header fields; section 0
// carries them instead, the count in `size` and the name-table index in `link`.
constexpr uint64_t kShnLoreserve = 0xff00;
constexpr uint16_t kShnXindex = 0xffff;
constexpr uint16_t kPnXnum = 0xffff;
constexpr size_t kEhdrBytes = 64;
constexpr size_t kShdrBytes = 64;
constexpr size_t kPhdrBytes = 56;
constexpr std::string_view kPrefix = ".tw_res.";
// Files larger than this are refused by the writer (it holds the whole image in memory).
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 32;

// The get and put helpers work byte by byte, so they need no alignment and give the same result on
// any host byte order: the bytes 34 12 (hex) read as 0x1234.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t get64(const uint8_t* p) { return get32(p) | (static_cast<uint64_t>(get32(p + 4)) << 32); }
void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// offset + size <= limit, without overflow.
bool fits(uint64_t offset, uint64_t size, uint64_t limit) {
  // The order of the tests matters: the subtraction cannot wrap once offset <= limit holds. With
  // offset 8 and size 2^64 - 4, a plain sum would wrap to 4 and pass; here the size is compared
  // with limit - 8 and refused.
  return offset <= limit && size <= limit - offset;
}

// Where the bytes of an ELF file come from: a memory image or an open file.
class Source {
 public:
  virtual ~Source() = default;
  virtual uint64_t size() const = 0;
  // Reads exactly n bytes at offset (the caller has checked the range); false on I/O error.
  virtual bool read(uint64_t offset, void* dst, size_t n) const = 0;
};

// Views the caller's image without owning it, so the image must outlive this object.
class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const uint8_t> image) : m_image(image) {}
  uint64_t size() const override { return m_image.size(); }
  bool read(uint64_t offset, void* dst, size_t n) const override {
    if (!fits(offset, n, m_image.size())) return false;
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(dst, m_image.data() + offset, n);
    return true;
  }

 private:
  std::span<const uint8_t> m_image;
};

// Borrows the descriptor: whoever opened it closes it, and not before the last read. pread takes
// its own offset, so reads do not depend on or move the file position.
class FileSource final : public Source {
 public:
  FileSource(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  uint64_t size() const override { return m_size; }
  bool read(uint64_t offset, void* dst, size_t n) const override {
    if (!fits(offset, n, m_size)) return false;
    auto* out = static_cast<uint8_t*>(dst);
    while (n > 0) {
      const ssize_t got = ::pread(m_fd, out, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the file ended before the size taken at opening, for instance because it was
      // shortened since. That counts as an error, as the caller is promised all n bytes; a merely
      // short read goes round the loop again.
      if (got <= 0) return false;
      out += got;
      offset += static_cast<uint64_t>(got);
      n -= static_cast<size_t>(got);
    }
    return true;
  }

 private:
  int m_fd;
  uint64_t m_size;
};

// One entry of the section header table. decode() and encode() use the same byte positions within
// the 64 bytes and must be changed together, since set_resource() writes back the entries that
// parse() read.
struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t flags = 0;
  uint64_t addr = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
  uint32_t info = 0;
  uint64_t addralign = 0;
  uint64_t entsize = 0;

  static SectionHeader decode(const uint8_t* p) {
    SectionHeader h;
    h.name = get32(p);
    h.type = get32(p + 4);
    h.flags = get64(p + 8);
    h.addr = get64(p + 16);
    h.offset = get64(p + 24);
    h.size = get64(p + 32);
    h.link = get32(p + 40);
    h.info = get32(p + 44);
    h.addralign = get64(p + 48);
    h.entsize = get64(p + 56);
    return h;
  }
  void encode(uint8_t* p) const {
    put32(p, name);
    put32(p + 4, type);
    put64(p + 8, flags);
    put64(p + 16, addr);
    put64(p + 24, offset);
    put64(p + 32, size);
    put32(p + 40, link);
    put32(p + 44, info);
    put64(p + 48, addralign);
    put64(p + 56, entsize);
  }
  // Bytes the section occupies in the file.
  uint64_t file_size() const { return type == kShtNobits || type == kShtNull ? 0 : size; }
};

// The parsed tables of an ELF64 little-endian file.
struct Elf {
  uint8_t ehdr[kEhdrBytes] = {};
  uint64_t file_size = 0;
  uint64_t phoff = 0;
  uint16_t phentsize = 0;
  uint64_t phnum = 0;  // extended count resolved
  bool extended_shnum = false;
  bool extended_shstrndx = false;
  std::vector<SectionHeader> sections;  // empty when the file has no section table
  uint64_t shstrndx = 0;                // 0: no section-name table
  std::vector<uint8_t> names;           // the section-name table's bytes
  std::vector<std::string> section_names;
};

// The outcome of an inner step; a default-made one means success. The text leaves out the file's
// path, which report() puts in front when there is one.
struct Failure {
  Status status = Status::ok;
  std::string text;
};

Failure bad(std::string text) { return {Status::bad_file, std::move(text)}; }

// Fills `elf` in stages, checking each range before reading it. Success does not promise sections:
// a file without a section table leaves `sections` empty, and one without a name table leaves
// `section_names` empty, so callers test for both. When names are present, there is one for each
// section, at the same index.
Failure parse(const Source& src, Elf& elf) {
  const uint64_t size = src.size();
  elf.file_size = size;
  uint8_t magic[4] = {};
  // The magic is read on its own first, so that a short file of another kind is reported as no ELF
  // file and only a real ELF start as a truncated header.
  if (size >= 4 && !src.read(0, magic, 4)) return {Status::unreadable, "read error"};
  if (size < 4 || std::memcmp(magic,
                              "\x7f"
                              "ELF",
                              4) != 0)
    return bad("not an ELF file");
  if (size < kEhdrBytes) return bad("truncated ELF header");
  if (!src.read(0, elf.ehdr, kEhdrBytes)) return {Status::unreadable, "read error"};
  const uint8_t* e = elf.ehdr;
  if (e[4] != 2) return bad("not a 64-bit ELF file");
  if (e[5] != 1) return bad("not a little-endian ELF file");
  if (e[6] != 1) return bad("unknown ELF version");

  elf.phoff = get64(e + 0x20);
  const uint64_t shoff = get64(e + 0x28);
  elf.phentsize = get16(e + 0x36);
  elf.phnum = get16(e + 0x38);
  const uint16_t shentsize = get16(e + 0x3a);
  const uint16_t shnum = get16(e + 0x3c);
  const uint16_t shstrndx = get16(e + 0x3e);

  if (shoff == 0) return {};  // no section table
  // Entries may be larger than the 64 bytes known here: the table is walked in steps of shentsize
  // and the rest of each entry is ignored. Refusing smaller sizes also keeps the division below
  // from dividing by zero.
  if (shentsize < kShdrBytes)
    return bad(text::format("section header size %u is too small", shentsize));
  if (!fits(shoff, shentsize, size)) return bad("section header table lies outside the file");
  uint8_t first[kShdrBytes];
  if (!src.read(shoff, first, kShdrBytes)) return {Status::unreadable, "read error"};
  const SectionHeader zero = SectionHeader::decode(first);

  uint64_t count = shnum;
  if (shnum == 0) {  // more sections than the header can count: the count is in section 0
    elf.extended_shnum = true;
    count = zero.size;
    if (count == 0) return bad("damaged section count");
  }
  // Checked by division, since count * shentsize could overflow with a damaged count. With 640
  // bytes from shoff to the end of the file and entries of 64, at most 10 are accepted. This also
  // bounds the allocations that follow by the file's size.
  if (count > (size - shoff) / shentsize) return bad("section header table lies outside the file");
  if (elf.phnum == kPnXnum) elf.phnum = zero.info;

  elf.sections.reserve(static_cast<size_t>(count));
  {
    std::vector<uint8_t> table(static_cast<size_t>(count) * shentsize);
    if (!src.read(shoff, table.data(), table.size())) return {Status::unreadable, "read error"};
    for (uint64_t i = 0; i < count; ++i)
      elf.sections.push_back(SectionHeader::decode(&table[i * shentsize]));
  }

  elf.shstrndx = shstrndx;
  if (shstrndx == kShnXindex) {
    elf.extended_shstrndx = true;
    elf.shstrndx = zero.link;
  }
  if (elf.shstrndx == 0) return {};  // no section names
  if (elf.shstrndx >= count)
    return bad(text::format("section-name table index %llu is out of range",
                            static_cast<unsigned long long>(elf.shstrndx)));
  // The index may be used only after the range check above. The reference stays valid because
  // `sections` does not grow again during parsing.
  const SectionHeader& names = elf.sections[elf.shstrndx];
  if (names.type == kShtNobits || names.type == kShtNull)
    return bad("the section-name table holds no data");
  if (!fits(names.offset, names.size, size))
    return bad("the section-name table lies outside the file");
  elf.names.resize(static_cast<size_t>(names.size));
  if (!src.read(names.offset, elf.names.data(), elf.names.size()))
    return {Status::unreadable, "read error"};

  elf.section_names.reserve(elf.sections.size());
  for (size_t i = 0; i < elf.sections.size(); ++i) {
    const uint32_t at = elf.sections[i].name;
    // The offset is clamped because an iterator past the end must not even be formed; the test
    // after the search then rejects the offset. A name whose closing zero byte is missing is
    // rejected too.
    const auto begin = elf.names.begin() + std::min<size_t>(at, elf.names.size());
    const auto end = std::find(begin, elf.names.end(), uint8_t(0));
    if (at >= elf.names.size() || end == elf.names.end())
      return bad(text::format("section %zu has a name outside the section-name table", i));
    elf.section_names.emplace_back(begin, end);
  }
  return {};
}

bool is_resource_name(std::string_view name) { return name.substr(0, kPrefix.size()) == kPrefix; }

// Index of the first section with that name, or -1. Section 0 is no section (its fields hold the
// counts that do not fit the ELF header), and a resource is never the section-name table.
long find_index(const Elf& elf, std::string_view name) {
  const bool resource = is_resource_name(name);
  for (size_t i = 1; i < elf.section_names.size(); ++i)
    if (!(resource && i == elf.shstrndx) && elf.section_names[i] == name)
      return static_cast<long>(i);
  return -1;
}

// The header of the named section, checked to hold data that lies inside the file.
Failure locate_section(const Elf& elf, std::string_view name, const SectionHeader*& found) {
  if (elf.sections.empty()) return {Status::not_found, "has no section table"};
  if (elf.section_names.empty()) return {Status::not_found, "has no section names"};
  const long index = find_index(elf, name);
  if (index < 0)
    return {Status::not_found,
            text::format("has no section %.*s", static_cast<int>(name.size()), name.data())};
  const SectionHeader& h = elf.sections[static_cast<size_t>(index)];
  if (h.type == kShtNobits || h.type == kShtNull)
    return bad(
        text::format("section %.*s holds no data", static_cast<int>(name.size()), name.data()));
  if (!fits(h.offset, h.size, elf.file_size))
    return bad(text::format("section %.*s lies outside the file", static_cast<int>(name.size()),
                            name.data()));
  // Points into elf.sections, so it is valid only while `elf` lives and its sections are
  // unchanged.
  found = &h;
  return {};
}

Failure read_section_data(const Source& src, const Elf& elf, std::string_view name,
                          std::vector<uint8_t>& data) {
  // On a failed lookup `data` keeps its old contents; after a read error it has the section's size
  // but no dependable bytes.
  const SectionHeader* found = nullptr;
  if (Failure f = locate_section(elf, name, found); f.status != Status::ok) return f;
  const SectionHeader& h = *found;
  data.resize(static_cast<size_t>(h.size));
  if (!src.read(h.offset, data.data(), data.size())) return {Status::unreadable, "read error"};
  return {};
}

// Passes the status through and writes `error` only on failure. Functions that work on a memory
// image give an empty `where` and so get the bare text.
Status report(const Failure& f, const std::string& where, std::string* error) {
  if (f.status != Status::ok && error) *error = where.empty() ? f.text : where + ": " + f.text;
  return f.status;
}

std::string system_error(const std::string& path, const char* what) {
  return path + ": " + what + ": " + std::strerror(errno);
}

// An open file descriptor, closed on scope exit.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

Status open_file(const std::string& path, Fd& file, uint64_t& size, std::string* error) {
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file.fd < 0) {
    if (error) *error = system_error(path, "cannot open");
    return Status::unreadable;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    if (error) *error = system_error(path, "cannot read");
    return Status::unreadable;
  }
  // Only for a regular file is st_size the number of bytes that can be read, and the range checks
  // rest on that size.
  if (!S_ISREG(st.st_mode)) {
    if (error) *error = path + ": not a regular file";
    return Status::unreadable;
  }
  size = static_cast<uint64_t>(st.st_size);
  return Status::ok;
}

Status read_file_section(const std::string& path, std::string_view name, std::vector<uint8_t>& data,
                         std::string* error) {
  Fd file;
  uint64_t size = 0;
  if (Status s = open_file(path, file, size, error); s != Status::ok) return s;
  FileSource src(file.fd, size);
  Elf elf;
  Failure f = parse(src, elf);
  if (f.status == Status::ok) f = read_section_data(src, elf, name, data);
  return report(f, path, error);
}

void align_to(std::vector<uint8_t>& out, size_t alignment) {
  while (out.size() % alignment) out.push_back(0);
}

}  // namespace

void scramble_project(std::span<uint8_t> bytes, uint64_t offset) {
  // A key stream from a full-period linear congruence modulo 256, so equal runs of plain bytes
  // do not show as runs in the resource. Its period is 256: one period is computed while
  // compiling and applied a word at a time (opening a plug-in unscrambles its whole project).
  // The table repeats the period's first word so that a word may start anywhere in the period.
  static constexpr std::array<uint8_t, 256 + 8> kKeys = [] {
    std::array<uint8_t, 256 + 8> keys{};
    // Each key byte is the one before it times 13 plus 7, modulo 256: after 1 come 20 and then 11
    // (267 - 256). An odd increment and a multiplier one above a multiple of 4 make the sequence
    // pass through all 256 values before it repeats.
    uint8_t key = kProjectScrambleKey;
    for (size_t i = 0; i < 256; ++i) {
      keys[i] = key;
      key = static_cast<uint8_t>(key * 13 + 7);
    }
    // A word that starts at entry 255 reads entries 255 to 262; the repeated bytes let it run on
    // past the end of the period without a wrap inside the word.
    for (size_t i = 0; i < 8; ++i) keys[256 + i] = keys[i];
    return keys;
  }();
  // Eight bytes at a time, then the bytes of a last, partial word.
  uint8_t* data = bytes.data();
  const size_t size = bytes.size();
  // Where in the period the first byte falls, so that a piece can be handled apart from the rest
  // as long as its offset in the whole is given: a piece at offset 300 starts with key byte 44.
  const size_t phase = static_cast<size_t>(offset % 256);
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word = 0, key = 0;
    // memcpy allows data and key to start at any address. The XOR acts on each byte by itself, so
    // the host's byte order does not change the result.
    std::memcpy(&word, data + at, 8);
    std::memcpy(&key, kKeys.data() + (phase + at) % 256, 8);
    word ^= key;
    std::memcpy(data + at, &word, 8);
  }
  for (; at < size; ++at) data[at] ^= kKeys[(phase + at) % 256];
}
void unscramble_project(std::span<uint8_t> bytes, uint64_t offset) {
  // XOR with the same key stream undoes itself, provided the offset is the one used for
  // scrambling.
  scramble_project(bytes, offset);
}

// Accepts 1 to 32 printable ASCII characters without blanks. A dot is refused because it separates
// type and id in the section name, so two different pairs cannot give the same name.
bool valid_type(std::string_view type) {
  if (type.empty() || type.size() > 32) return false;
  return std::all_of(type.begin(), type.end(),
                     [](char c) { return c > ' ' && c < 0x7f && c != '.' && c != '/'; });
}

// Type "icon" with id 3 gives ".tw_res.icon.3". Readers and the writer both build the name here,
// so a change of the form would hide resources already stored in files.
std::string section_name(std::string_view type, uint32_t id) {
  return std::string(kPrefix) + std::string(type) + "." + std::to_string(id);
}

Status list_sections(std::span<const uint8_t> image, std::vector<Section>& out,
                     std::string* error) {
  MemorySource src(image);
  Elf elf;
  if (Failure f = parse(src, elf); f.status != Status::ok) return report(f, {}, error);
  // Cleared only after a successful parse, so a file that cannot be parsed leaves the old list. A
  // section found outside the file later on leaves the entries listed before it.
  out.clear();
  for (size_t i = 0; i < elf.sections.size(); ++i) {
    const SectionHeader& h = elf.sections[i];
    // The size field of section 0 may hold the section count, so it is not taken for a byte size.
    // Sections without file data are listed with 0 bytes as well, and their offsets are not
    // checked.
    const uint64_t bytes = i == 0 ? 0 : h.file_size();
    if (bytes && !fits(h.offset, bytes, elf.file_size))
      return report(bad(text::format("section %zu lies outside the file", i)), {}, error);
    out.push_back({i < elf.section_names.size() ? elf.section_names[i] : std::string(), h.type,
                   h.flags, h.offset, bytes});
  }
  return Status::ok;
}

Status find_section(std::span<const uint8_t> image, std::string_view name,
                    std::vector<uint8_t>& data, std::string* error) {
  MemorySource src(image);
  Elf elf;
  Failure f = parse(src, elf);
  if (f.status == Status::ok) f = read_section_data(src, elf, name, data);
  return report(f, {}, error);
}

Status find_resource(std::span<const uint8_t> image, std::string_view type, uint32_t id,
                     std::vector<uint8_t>& data, std::string* error) {
  if (!valid_type(type)) {
    if (error) *error = "invalid resource type";
    return Status::not_found;
  }
  return find_section(image, section_name(type, id), data, error);
}

Status read_section(const std::string& path, std::string_view name, std::vector<uint8_t>& data,
                    std::string* error) {
  return read_file_section(path, name, data, error);
}

Status read_resource(const std::string& path, std::string_view type, uint32_t id,
                     std::vector<uint8_t>& data, std::string* error) {
  if (!valid_type(type)) {
    if (error) *error = "invalid resource type";
    return Status::not_found;
  }
  return read_file_section(path, section_name(type, id), data, error);
}

Status read_own_resource(std::string_view type, uint32_t id, std::vector<uint8_t>& data,
                         std::string* error) {
  const std::string path = kernel::own_library_path();
  if (path.empty()) {
    if (error) *error = "the library's own path is unknown";
    return Status::unreadable;
  }
  return read_resource(path, type, id, data, error);
}

Status open_section(const std::string& path, std::string_view name, SectionReader& out,
                    std::string* error) {
  // Resetting first closes whatever the reader had open and leaves it empty on every failure
  // below.
  out = SectionReader();
  Fd file;
  uint64_t size = 0;
  if (Status s = open_file(path, file, size, error); s != Status::ok) return s;
  FileSource src(file.fd, size);
  Elf elf;
  Failure f = parse(src, elf);
  const SectionHeader* h = nullptr;
  if (f.status == Status::ok) f = locate_section(elf, name, h);
  if (f.status != Status::ok) return report(f, path, error);
  // Ownership of the descriptor moves to the reader; the -1 left behind keeps `file` from closing
  // it at the end of this function. The parsed tables are dropped, as offset and size are all that
  // later reads need.
  out.fd_ = std::exchange(file.fd, -1);
  out.offset_ = h->offset;
  out.size_ = h->size;
  return Status::ok;
}

// The source is left with -1 and an empty range, so the descriptor is closed by one owner only and
// reads through the moved-from reader fail.
SectionReader::SectionReader(SectionReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      offset_(std::exchange(other.offset_, 0)),
      size_(std::exchange(other.size_, 0)) {}

SectionReader& SectionReader::operator=(SectionReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    offset_ = std::exchange(other.offset_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SectionReader::~SectionReader() {
  if (fd_ >= 0) ::close(fd_);
}

// Offsets count from the section's start, and the check against size_ keeps a read out of
// neighbouring data. In a section of 100 bytes at 4096, reading 10 bytes at 90 takes file bytes
// 4186 to 4195, while reading 20 there is refused. A closed or moved-from reader returns false.
bool SectionReader::read(uint64_t offset, void* dst, size_t n) const {
  if (fd_ < 0 || !fits(offset, n, size_)) return false;
  return FileSource(fd_, offset_ + size_).read(offset_ + offset, dst, n);
}

Status open_resource(const std::string& path, std::string_view type, uint32_t id,
                     SectionReader& out, std::string* error) {
  if (!valid_type(type)) {
    out = SectionReader();
    if (error) *error = "invalid resource type";
    return Status::not_found;
  }
  return open_section(path, section_name(type, id), out, error);
}

// Builds in `out` a copy of the image in which the named resource holds `data`, replacing it or
// adding a section. Every failure returns before `out` is touched. Neither `image` nor `data` may
// view the storage of `out`, which is cleared and refilled while both are still being read.
bool set_resource(std::span<const uint8_t> image, std::string_view type, uint32_t id,
                  std::span<const uint8_t> data, std::vector<uint8_t>& out, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  if (!valid_type(type)) return fail("invalid resource type");
  MemorySource src(image);
  Elf elf;
  if (Failure f = parse(src, elf); f.status != Status::ok) return fail(f.text);
  if (elf.sections.empty()) return fail("has no section table");
  // With a name table present, parse() has filled section_names for every section, which the
  // indexing in the loop below relies on.
  if (elf.shstrndx == 0) return fail("has no section-name table");

  // What must stay in place: the header, the program headers, every segment and every section
  // but the resources and the section-name table (those are written anew after it).
  uint64_t keep_end = kEhdrBytes;
  if (elf.phnum) {
    // Guarantees that the 8-byte reads at 8 and 32 stay within an entry and that the division
    // below has a divisor other than zero.
    if (elf.phentsize < kPhdrBytes) return fail("program header size is too small");
    if (elf.phoff < kEhdrBytes) return fail("program header table overlaps the ELF header");
    // The division comes first so that the product in the second test cannot overflow.
    if (elf.phnum > (elf.file_size - std::min(elf.phoff, elf.file_size)) / elf.phentsize ||
        !fits(elf.phoff, elf.phnum * elf.phentsize, elf.file_size))
      return fail("program header table lies outside the file");
    keep_end = std::max(keep_end, elf.phoff + elf.phnum * elf.phentsize);
    for (uint64_t i = 0; i < elf.phnum; ++i) {
      const uint8_t* p = image.data() + elf.phoff + i * elf.phentsize;
      const uint64_t offset = get64(p + 8);
      const uint64_t filesz = get64(p + 32);
      if (!fits(offset, filesz, elf.file_size))
        return fail(
            text::format("segment %llu lies outside the file", static_cast<unsigned long long>(i)));
      // Bytes of a segment are mapped at fixed file offsets when the image is loaded, so none of
      // them may move.
      keep_end = std::max(keep_end, offset + filesz);
    }
  }
  const std::string name = section_name(type, id);
  long target = -1;
  for (size_t i = 1; i < elf.sections.size(); ++i) {
    const SectionHeader& h = elf.sections[i];
    if (h.file_size() && !fits(h.offset, h.size, elf.file_size))
      return fail(text::format("section %zu lies outside the file", i));
    const bool resource = i != elf.shstrndx && is_resource_name(elf.section_names[i]);
    // The first match wins, as in find_index(), so the section replaced here is the one a later
    // read finds. Further sections of that name are carried over like other resources.
    if (resource && target < 0 && elf.section_names[i] == name) target = static_cast<long>(i);
    // Raises the end of the fixed part. If the last segment ends at 5000 and an ordinary section
    // fills 5000 to 5040, keep_end is 5040; resources beyond it are cut off and appended again,
    // and the section header table is always written anew.
    if (!resource && i != elf.shstrndx && h.file_size())
      keep_end = std::max(keep_end, h.offset + h.file_size());
  }

  std::vector<SectionHeader> sections = elf.sections;
  std::vector<uint8_t> names = elf.names;
  if (target < 0) {
    if (names.size() + name.size() + 1 > UINT32_MAX) return fail("section-name table is too large");
    SectionHeader h;
    // The new name goes behind the existing table, so the name offsets of the other sections stay
    // right: with a table of 200 bytes it starts at 200 and ends with its own zero byte.
    h.name = static_cast<uint32_t>(names.size());
    h.type = kShtProgbits;
    h.addralign = 1;
    names.insert(names.end(), name.begin(), name.end());
    names.push_back(0);
    // Appended at the end, so existing sections keep their indices, and the links between sections
    // and the name-table index stay correct.
    target = static_cast<long>(sections.size());
    sections.push_back(h);
  }

  out.clear();
  out.reserve(static_cast<size_t>(keep_end) + data.size() + names.size() +
              sections.size() * kShdrBytes + 64);
  out.assign(image.begin(), image.begin() + static_cast<ptrdiff_t>(keep_end));
  // Appends the resources in index order and points their headers at the new places. Old bytes
  // come from `image`, since `out` no longer holds those beyond keep_end.
  for (size_t i = 1; i < sections.size(); ++i) {
    const bool is_target = static_cast<long>(i) == target;
    // A header added above has no entry in elf.section_names, hence the bounds test; it is
    // recognised as the target instead.
    const bool resource =
        i < elf.section_names.size() && i != elf.shstrndx && is_resource_name(elf.section_names[i]);
    if (!is_target && !resource) continue;
    SectionHeader& h = sections[i];
    // A resource without file data needs no copy and keeps its header as it was. The target is
    // written even when `data` is empty, so that its header gets the new size.
    if (!is_target && !h.file_size()) continue;
    // Pads with zeros to the next multiple of 16, so 5043 becomes 5056.
    align_to(out, 16);
    const uint64_t at = out.size();
    if (is_target) {
      out.insert(out.end(), data.begin(), data.end());
      // The old section of that name may have been of a type without file data, which readers
      // would refuse.
      h.type = kShtProgbits;
      h.size = data.size();
    } else {
      out.insert(out.end(), image.begin() + static_cast<ptrdiff_t>(h.offset),
                 image.begin() + static_cast<ptrdiff_t>(h.offset + h.size));
    }
    h.offset = at;
  }
  // The name table goes behind the resources because it may have grown and would not fit its old
  // place. Its header is changed in `sections`, before the headers are encoded.
  SectionHeader& name_table = sections[elf.shstrndx];
  name_table.offset = out.size();
  name_table.size = names.size();
  out.insert(out.end(), names.begin(), names.end());

  // Counts that do not fit the header's 16-bit fields go into section 0.
  const uint64_t count = sections.size();
  uint16_t shnum = static_cast<uint16_t>(count);
  // For 65280 sections (0xff00) the header field becomes 0 and section 0 holds 65280; with one
  // section fewer the field holds 65279 itself. A count left in section 0 by an input that used
  // this form is cleared when it is no longer needed.
  if (count >= kShnLoreserve) {
    shnum = 0;
    sections[0].size = count;
  } else if (elf.extended_shnum) {
    sections[0].size = 0;
  }
  uint16_t shstrndx = static_cast<uint16_t>(elf.shstrndx);
  // The same scheme for the name-table index, with 0xffff in the header as the sign to look in
  // section 0.
  if (elf.shstrndx >= kShnLoreserve) {
    shstrndx = kShnXindex;
    sections[0].link = static_cast<uint32_t>(elf.shstrndx);
  } else if (elf.extended_shstrndx) {
    sections[0].link = 0;
  }

  // The headers hold 64-bit fields, so the table starts at a multiple of 8.
  align_to(out, 8);
  const uint64_t shoff = out.size();
  out.resize(out.size() + sections.size() * kShdrBytes);
  for (size_t i = 0; i < sections.size(); ++i) sections[i].encode(&out[shoff + i * kShdrBytes]);

  // The copied ELF header still describes the old table and is corrected last, when the new place
  // is known. keep_end is at least 64, so these bytes exist. The entry size is set too, since the
  // input's entries may have been larger than the 64 bytes written here.
  put64(&out[0x28], shoff);
  put16(&out[0x3a], kShdrBytes);
  put16(&out[0x3c], shnum);
  put16(&out[0x3e], shstrndx);
  return true;
}

// Reads the whole input and closes it before the output is created, so both paths may name the
// same file.
bool stamp_resource(const std::string& in_path, const std::string& out_path, std::string_view type,
                    uint32_t id, std::span<const uint8_t> data, std::string* error) {
  auto fail = [&](std::string text) {
    if (error) *error = std::move(text);
    return false;
  };
  std::vector<uint8_t> image;
  // Used when the mode cannot be read; otherwise the output takes over the input's permission
  // bits.
  mode_t mode = 0755;
  {
    Fd file;
    uint64_t size = 0;
    if (open_file(in_path, file, size, error) != Status::ok) return false;
    if (size > kMaxImageBytes) return fail(in_path + ": too large");
    struct stat st {};
    if (::fstat(file.fd, &st) == 0) mode = st.st_mode & 07777;
    image.resize(static_cast<size_t>(size));
    if (!FileSource(file.fd, size).read(0, image.data(), image.size()))
      return fail(system_error(in_path, "cannot read"));
  }
  std::vector<uint8_t> out;
  std::string why;
  if (!set_resource(image, type, id, data, out, &why)) return fail(in_path + ": " + why);
  // `out` is a complete copy, so the input image is given back before the writing starts.
  image.clear();
  image.shrink_to_fit();

  // In the folder of the target, because rename works only within one file system. mkstemp
  // replaces the X characters in place, so `temp` then holds the real name.
  std::string temp = out_path + ".tmp-XXXXXX";
  Fd file;
  file.fd = ::mkstemp(temp.data());
  if (file.fd < 0) return fail(system_error(out_path, "cannot create"));
  // mkstemp creates the file readable and writable by its owner alone, so the wanted mode has to
  // be set explicitly.
  bool ok = ::fchmod(file.fd, mode) == 0;
  for (size_t done = 0; ok && done < out.size();) {
    const ssize_t n = ::write(file.fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      ok = false;
    else
      done += static_cast<size_t>(n);
  }
  // The data must be on disk before the rename, or a system crash could leave the final name on an
  // incomplete file.
  ok = ok && ::fsync(file.fd) == 0;
  const int close_result = ::close(file.fd);
  // Closed by hand to see the result of close, which can report a late write error; -1 keeps the
  // destructor from closing the number again.
  file.fd = -1;
  ok = ok && close_result == 0;
  if (ok && ::rename(temp.c_str(), out_path.c_str()) == 0) return true;
  // Built before unlink, which may change errno.
  const std::string text = system_error(out_path, "cannot write");
  ::unlink(temp.c_str());
  return fail(text);
}

}  // namespace resources
