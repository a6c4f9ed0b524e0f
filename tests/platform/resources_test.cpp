/*
 * Checks the scrambling of project bytes and the resources stored in ELF files as sections named
 * after a type and a number. The main tests stamp random bytes into copies of a real shared
 * library, then read them back from outside through the resources functions and from inside
 * through Probe, which loads the copy. Sections that are not resources are compared before and
 * after stamping. The last test damages a sound image one field at a time and expects a matching
 * error from the reader and, but for one repairable case, a refusal from the writer.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using resources::Status;

namespace {

// Gives an empty vector when the file cannot be opened, so a caller that needs the content has to
// check the size.
std::vector<uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A failed ASSERT leaves only this helper, not the test that called it; the macro also requires
// the function to return void.
void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// The same seed gives the same bytes in every run, since the output of mt19937 is fixed by the
// standard. Different seeds keep the resources in one test apart.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// Copies through memcpy because the offset need not be aligned. The value is in the byte order of
// the host, which has to be little-endian to match the images used here. There is no bounds check:
// eight bytes must exist from the offset on.
uint64_t get64(const std::vector<uint8_t>& v, size_t at) {
  uint64_t x = 0;
  std::memcpy(&x, &v[at], 8);
  return x;
}
// These three overwrite bytes in place and never grow the vector, so the whole field must already
// lie inside it.
void put16(std::vector<uint8_t>& v, size_t at, uint16_t x) { std::memcpy(&v[at], &x, 2); }
void put32(std::vector<uint8_t>& v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }
void put64(std::vector<uint8_t>& v, size_t at, uint64_t x) { std::memcpy(&v[at], &x, 8); }

using TempDir = tw_test::TempFolder;

// The probe library loaded from one path; reads resources of its own file from inside.
class Probe {
 public:
  // If the library does not load, the function pointers stay null and loaded() is false. Tests
  // assert loaded() first, because read() and own_path() call through the pointers unchecked.
  explicit Probe(const fs::path& path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) return;
    read_ = reinterpret_cast<ReadFn>(::dlsym(handle_, "tw_probe_read_resource"));
    own_path_ = reinterpret_cast<PathFn>(::dlsym(handle_, "tw_probe_own_path"));
  }
  // Resources must be read while the object lives: the function pointers lead into the library
  // that is released here.
  ~Probe() {
    if (handle_) ::dlclose(handle_);
  }
  bool loaded() const { return handle_ && read_ && own_path_; }

  Status read(const char* type, uint32_t id, std::vector<uint8_t>& data, std::string& error) const {
    size_t size = 0;
    char text[512];
    // One MiB is ample for the resources in these tests, the largest being 50000 bytes; the vector
    // is cut to the real size after the call.
    data.resize(1 << 20);
    const int s = read_(type, id, data.data(), data.size(), &size, text, sizeof text);
    // The reported size may exceed the buffer, so the smaller of the two is taken; resize would
    // otherwise add zeros that were never read.
    data.resize(std::min(size, data.size()));
    error = text;
    return static_cast<Status>(s);
  }
  std::string own_path() const {
    char buffer[4096];
    own_path_(buffer, sizeof buffer);
    return buffer;
  }

 private:
  using ReadFn = int (*)(const char*, uint32_t, uint8_t*, size_t, size_t*, char*, size_t);
  using PathFn = size_t (*)(char*, size_t);
  void* handle_ = nullptr;
  ReadFn read_ = nullptr;
  PathFn own_path_ = nullptr;
};

// The probe library's sections other than resources and the name table, by name, with their bytes.
std::map<std::string, std::vector<uint8_t>> kept_sections(const std::vector<uint8_t>& image) {
  std::vector<resources::Section> sections;
  EXPECT_EQ(resources::list_sections(image, sections), Status::ok);
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& s : sections) {
    // The unnamed entry has no content to compare, the name table changes as resource names are
    // added, and the resources are what stamping is meant to change. rfind with position 0 is a
    // prefix test.
    if (s.name.empty() || s.name == ".shstrtab" || s.name.rfind(".tw_res.", 0) == 0) continue;
    // Only the bytes are kept, not the offset, so a section that moved within the file still
    // compares equal.
    out[s.name] = std::vector<uint8_t>(image.begin() + static_cast<ptrdiff_t>(s.offset),
                                       image.begin() + static_cast<ptrdiff_t>(s.offset + s.size));
  }
  return out;
}

}  // namespace

TEST(ProjectScrambling, RoundTripsAndHidesRuns) {
  std::vector<uint8_t> plain(1000, 0);
  // The second half holds varied bytes, such as 172 at index 500 (3500 mod 256), so the round trip
  // covers more than zeros.
  for (size_t i = 500; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> bytes = plain;
  resources::scramble_project(bytes);
  ASSERT_EQ(bytes.size(), plain.size());
  // The first plain byte is 0, so what comes out is the first key byte itself.
  EXPECT_EQ(bytes[0], resources::kProjectScrambleKey);  // the key stream starts with the constant
  // A run of equal bytes does not come out as a run.
  EXPECT_GT(std::set<uint8_t>(bytes.begin(), bytes.begin() + 256).size(), 200u);
  resources::unscramble_project(bytes);
  EXPECT_EQ(bytes, plain);
  std::vector<uint8_t> empty;
  resources::scramble_project(empty);  // nothing to do, nothing to touch
  // The stored form: zeros become the key stream k' = 13 k + 7 (mod 256) from the constant,
  // over several periods and a partial one.
  std::vector<uint8_t> zeros(256 * 3 + 17, 0);
  resources::scramble_project(zeros);
  uint8_t key = resources::kProjectScrambleKey;
  // The key steps along with the index and wraps at 256: from 0 it would go to 7, 98 and then 1,
  // as 13 * 98 + 7 is 1281.
  for (size_t i = 0; i < zeros.size(); ++i, key = static_cast<uint8_t>(key * 13 + 7))
    ASSERT_EQ(zeros[i], key) << "byte " << i;
  // Undone piece by piece, at any offset and length, as a project is read.
  std::vector<uint8_t> pieces = zeros;
  // Piece lengths run 1, 4, 13, 3, 10 and so on, so the pieces start at 0, 1, 5, 18 and 21. The +
  // 1 keeps a length from becoming 0, which would stall the loop.
  for (size_t at = 0, n = 1; at < pieces.size(); at += n, n = n * 3 % 37 + 1) {
    n = std::min(n, pieces.size() - at);
    // The offset of the piece is passed along so that the key stream is picked up at that position
    // and not restarted.
    resources::unscramble_project(std::span(pieces.data() + at, n), at);
  }
  EXPECT_EQ(pieces, std::vector<uint8_t>(zeros.size(), 0));
}

TEST(ResourceNames, SectionNamesAndTypes) {
  EXPECT_EQ(resources::section_name("TW1", 165), ".tw_res.TW1.165");
  // Pins the two constants to the stored name; changing either would make resources in existing
  // files unfindable.
  EXPECT_EQ(resources::section_name(resources::kProjectType, resources::kProjectId),
            ".tw_res.TW1.165");
  for (const char* good : {"TW1", "PNG", "a", "RT_RCDATA", "x-y_z"})
    EXPECT_TRUE(resources::valid_type(good)) << good;
  // Refused are the empty type, the dot that separates the parts of a section name, a slash, a
  // blank, a control character, bytes outside ASCII and a type of 33 characters.
  for (const char* bad :
       {"", "a.b", "a/b", "a b", "\x7f", "\xc3\xa9", "123456789012345678901234567890123"})
    EXPECT_FALSE(resources::valid_type(bad)) << bad;
  std::vector<uint8_t> out, data;
  std::string error;
  // The image is empty too, yet the error is about the type, so the type is checked before the
  // image.
  EXPECT_FALSE(resources::set_resource({}, "a.b", 1, {}, out, &error));
  EXPECT_EQ(error, "invalid resource type");
}

// Stamps resources into copies of a real shared library, loads the copies and reads the
// resources back from inside the library and from outside.
TEST(Resources, StampedLibraryLoadsAndReadsItsOwnResources) {
  TempDir dir;
  const fs::path original = TW_RESOURCE_PROBE;
  const std::vector<uint8_t> original_image = read_file(original);
  // Stops here if the probe library could not be read; the comparisons below would mean nothing
  // with an empty image.
  ASSERT_GT(original_image.size(), 1000u);

  const fs::path stamped = dir.path() / "stamped.so";
  const std::vector<uint8_t> project = random_bytes(50000, 1);
  std::string error;
  ASSERT_TRUE(resources::stamp_resource(original, stamped, "TW1", 165, project, &error)) << error;

  {
    Probe probe(stamped);
    ASSERT_TRUE(probe.loaded()) << ::dlerror();
    // The copy must report its own path and not that of the original, since it finds its resources
    // through the file it was loaded from.
    EXPECT_EQ(probe.own_path(), stamped.string());
    std::vector<uint8_t> data;
    EXPECT_EQ(probe.read("TW1", 165, data, error), Status::ok) << error;
    EXPECT_EQ(data, project);
    EXPECT_EQ(probe.read("TW1", 166, data, error), Status::not_found);
    EXPECT_NE(error.find(stamped.string()), std::string::npos) << error;
    EXPECT_NE(error.find(".tw_res.TW1.166"), std::string::npos) << error;
  }
  {
    // The original gives not_found, so stamping wrote to the copy alone.
    Probe unstamped(original);
    ASSERT_TRUE(unstamped.loaded());
    std::vector<uint8_t> data;
    EXPECT_EQ(unstamped.read("TW1", 165, data, error), Status::not_found);
  }
  std::vector<uint8_t> data;
  ASSERT_EQ(resources::read_resource(stamped, "TW1", 165, data, &error), Status::ok) << error;
  EXPECT_EQ(data, project);

  // Everything the loader and the tools use is left as it was.
  const std::vector<uint8_t> stamped_image = read_file(stamped);
  EXPECT_EQ(kept_sections(stamped_image), kept_sections(original_image));
  EXPECT_EQ(fs::status(stamped).permissions(), fs::status(original).permissions());

  // Replacing the resource and adding a second one; stamping the same again does not grow.
  const std::vector<uint8_t> smaller = random_bytes(1000, 2);
  const std::vector<uint8_t> image_data = random_bytes(3000, 3);
  const fs::path twice = dir.path() / "twice.so";
  ASSERT_TRUE(resources::stamp_resource(stamped, twice, "TW1", 165, smaller, &error)) << error;
  // Input and output are the same file here, so the source must be read before it is replaced.
  ASSERT_TRUE(resources::stamp_resource(twice, twice, "PNG", 7, image_data, &error)) << error;
  const uintmax_t size = fs::file_size(twice);
  ASSERT_TRUE(resources::stamp_resource(twice, twice, "PNG", 7, image_data, &error)) << error;
  EXPECT_EQ(fs::file_size(twice), size);
  // The limit allows 5024 bytes above the original: 1000 and 3000 of data and 1024 for names,
  // headers and padding. The 50000 bytes of the replaced project would break it if they were still
  // in the file.
  EXPECT_LT(size, original_image.size() + smaller.size() + image_data.size() + 1024);
  {
    Probe probe(twice);
    ASSERT_TRUE(probe.loaded()) << ::dlerror();
    EXPECT_EQ(probe.read("TW1", 165, data, error), Status::ok) << error;
    EXPECT_EQ(data, smaller);
    EXPECT_EQ(probe.read("PNG", 7, data, error), Status::ok) << error;
    EXPECT_EQ(data, image_data);
  }
  EXPECT_EQ(kept_sections(read_file(twice)), kept_sections(original_image));

  // An empty resource is a resource.
  ASSERT_TRUE(resources::stamp_resource(twice, twice, "TW1", 165, {}, &error)) << error;
  // Empty data comes with the status ok, which tells an empty resource from one that is not there.
  EXPECT_EQ(resources::read_resource(twice, "TW1", 165, data, &error), Status::ok) << error;
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(resources::read_resource(twice, "PNG", 7, data, &error), Status::ok) << error;
  EXPECT_EQ(data, image_data);

  // No temporary file is left behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  // Just stamped.so and twice.so.
  EXPECT_EQ(files, 2u);
}

// A resource read a piece at a time from the file answers what reading it whole answers.
TEST(Resources, SectionReaderReadsInPlace) {
  TempDir dir;
  const fs::path stamped = dir.path() / "stamped.so";
  const std::vector<uint8_t> project = random_bytes(30000, 4);
  std::string error, whole;
  ASSERT_TRUE(resources::stamp_resource(TW_RESOURCE_PROBE, stamped, "TW1", 165, project, &error));
  resources::SectionReader reader;
  ASSERT_EQ(resources::open_resource(stamped, "TW1", 165, reader, &error), Status::ok) << error;
  ASSERT_EQ(reader.size(), project.size());
  std::vector<uint8_t> piece(5000);
  // Start, middle and the very end: the last piece begins at 25000 and stops exactly at byte
  // 30000.
  for (size_t at : {size_t(0), size_t(12345), project.size() - piece.size()}) {
    ASSERT_TRUE(reader.read(at, piece.data(), piece.size())) << at;
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), project.begin() + at)) << at;
  }
  // From 29990 eleven bytes would end one past the section, so the whole read is refused and not
  // shortened.
  EXPECT_FALSE(reader.read(project.size() - 10, piece.data(), 11));
  // Offset plus length wraps round to 1 in 64 bits, so a plain comparison of the sum with the size
  // would let this through.
  EXPECT_FALSE(reader.read(uint64_t(-1), piece.data(), 2));

  // Every failure as read_resource reports it, and the reader is left closed.
  std::vector<uint8_t> data;
  // An absent number, an invalid type, a missing file and a folder in place of a file. The reader
  // is still open from above in the first round, so a failed open must also close it.
  for (const auto& [path, type, id] : {std::tuple{stamped, "TW1", 166u},
                                       {stamped, "a.b", 1u},
                                       {dir.path() / "none.so", "TW1", 165u},
                                       {dir.path(), "TW1", 165u}}) {
    const Status status = resources::read_resource(path, type, id, data, &whole);
    EXPECT_EQ(resources::open_resource(path, type, id, reader, &error), status) << whole;
    EXPECT_NE(status, Status::ok);
    EXPECT_EQ(error, whole);
    EXPECT_EQ(reader.size(), 0u);
    // A closed reader refuses even a read of no bytes.
    EXPECT_FALSE(reader.read(0, piece.data(), 0));
  }
}

TEST(Resources, FilesThatCannotBeRead) {
  TempDir dir;
  std::vector<uint8_t> data;
  std::string error;
  EXPECT_EQ(resources::read_resource(dir.path() / "missing.so", "TW1", 165, data, &error),
            Status::unreadable);
  EXPECT_NE(error.find("missing.so: cannot open"), std::string::npos) << error;
  EXPECT_EQ(resources::read_resource(dir.path(), "TW1", 165, data, &error), Status::unreadable);
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

  // The test program itself is an ELF file without resources.
  EXPECT_EQ(resources::read_own_resource("TW1", 165, data, &error), Status::not_found);
  EXPECT_NE(error.find("has no section .tw_res.TW1.165"), std::string::npos) << error;

  // A failed stamp leaves an existing output untouched and no temporary file.
  const fs::path out = dir.path() / "out.so";
  write_file(out, {1, 2, 3});
  write_file(dir.path() / "text.txt", {'h', 'i'});
  EXPECT_FALSE(resources::stamp_resource(dir.path() / "text.txt", out, "TW1", 165, {}, &error));
  EXPECT_NE(error.find("text.txt: not an ELF file"), std::string::npos) << error;
  EXPECT_EQ(read_file(out), (std::vector<uint8_t>{1, 2, 3}));
  // The parent folder does not exist, so the failure comes when the output is created, not when
  // the input is read.
  EXPECT_FALSE(resources::stamp_resource(TW_RESOURCE_PROBE, dir.path() / "no" / "such" / "dir.so",
                                         "TW1", 165, {}, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
  // out.so and text.txt, both written by the test itself.
  EXPECT_EQ(files, 2u);
}

// Damaged and hostile images: each gives a clear error from the reader and the writer.
TEST(Resources, DamagedImagesGiveClearErrors) {
  std::vector<uint8_t> good;
  std::string error;
  ASSERT_TRUE(resources::set_resource(read_file(TW_RESOURCE_PROBE), "TW1", 165,
                                      random_bytes(100, 4), good, &error))
      << error;
  std::vector<resources::Section> sections;
  ASSERT_EQ(resources::list_sections(good, sections), Status::ok);
  // Offset of the section header table, taken from the ELF header at 0x28. The damage below is
  // placed relative to it.
  const uint64_t shoff = get64(good, 0x28);
  size_t res = 0, names = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].name == ".tw_res.TW1.165") res = i;
    if (sections[i].name == ".shstrtab") names = i;
  }
  // Entry 0 of an ELF section table is the reserved null entry, so 0 can stand for not found here.
  ASSERT_NE(res, 0u);
  ASSERT_NE(names, 0u);
  // Each 64-bit section header takes 64 bytes. Within it the cases below change the name at 0, the
  // type at 4, the file offset at 24 and the size at 32.
  const size_t res_header = shoff + res * 64;

  struct Case {
    const char* what;
    // Changes a fresh copy of the sound image, so the cases do not affect one another.
    std::function<void(std::vector<uint8_t>&)> damage;
    Status status;
    const char* message;
    bool writable = false;  // the writer repairs it
  };
  // Each case breaks one thing, and its message must name that thing. Offsets below 0x40 lie in
  // the ELF header. Values close to the 64-bit limit make offset plus size wrap, which a check on
  // the sum alone would miss. A table offset of 0 means there is no section table: the reader
  // answers not_found, but the writer still refuses.
  const Case cases[] = {
      {"empty", [](auto& v) { v.clear(); }, Status::bad_file, "not an ELF file"},
      {"three bytes", [](auto& v) { v.resize(3); }, Status::bad_file, "not an ELF file"},
      {"text",
       [](auto& v) {
         // Five bytes are enough to hold the four-byte ELF mark, so here the content is refused
         // and not the length.
         v.assign({'A', 'B', 'C', 'D', 'E'});
       },
       Status::bad_file, "not an ELF file"},
      {"header cut", [](auto& v) { v.resize(40); }, Status::bad_file, "truncated ELF header"},
      {"32-bit", [](auto& v) { v[4] = 1; }, Status::bad_file, "not a 64-bit ELF file"},
      {"big-endian", [](auto& v) { v[5] = 2; }, Status::bad_file, "not a little-endian ELF file"},
      {"table cut", [=](auto& v) { v.resize(shoff + 100); }, Status::bad_file,
       "section header table lies outside the file"},
      {"table beyond", [](auto& v) { put64(v, 0x28, v.size() + 10); }, Status::bad_file,
       "section header table lies outside the file"},
      {"table offset wraps", [](auto& v) { put64(v, 0x28, ~uint64_t(0) - 8); }, Status::bad_file,
       "section header table lies outside the file"},
      {"huge count", [](auto& v) { put16(v, 0x3c, 0xfeff); }, Status::bad_file,
       "section header table lies outside the file"},
      {"small entries", [](auto& v) { put16(v, 0x3a, 40); }, Status::bad_file,
       "section header size 40 is too small"},
      {"name table index", [](auto& v) { put16(v, 0x3e, 0xfe00); }, Status::bad_file,
       "section-name table index 65024 is out of range"},
      {"name table beyond", [=](auto& v) { put64(v, shoff + names * 64 + 24, v.size()); },
       Status::bad_file, "the section-name table lies outside the file"},
      {"name outside", [=](auto& v) { put32(v, res_header, 0x7fffffff); }, Status::bad_file,
       "has a name outside the section-name table"},
      {"data beyond", [=](auto& v) { put64(v, res_header + 24, v.size() - 10); }, Status::bad_file,
       "section .tw_res.TW1.165 lies outside the file"},
      {"data wraps", [=](auto& v) { put64(v, res_header + 32, ~uint64_t(0)); }, Status::bad_file,
       "section .tw_res.TW1.165 lies outside the file"},
      {"no data", [=](auto& v) { put32(v, res_header + 4, 8); }, Status::bad_file,
       "section .tw_res.TW1.165 holds no data", true},
      {"no section table", [](auto& v) { put64(v, 0x28, 0); }, Status::not_found,
       "has no section table"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    c.damage(image);
    std::vector<uint8_t> data;
    error.clear();
    EXPECT_EQ(resources::find_resource(image, "TW1", 165, data, &error), c.status) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    std::vector<uint8_t> out;
    // Cleared again, so that an empty error after a refused write shows up as a failure.
    error.clear();
    EXPECT_EQ(resources::set_resource(image, "TW1", 165, std::vector<uint8_t>{1, 2}, out, &error),
              c.writable)
        << c.what;
    if (c.writable) {
      // The writer has replaced the section that held no data, and its output must read back as a
      // normal resource.
      EXPECT_EQ(resources::find_resource(out, "TW1", 165, data, &error), Status::ok)
          << c.what << error;
      EXPECT_EQ(data, (std::vector<uint8_t>{1, 2})) << c.what;
    } else {
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }

  // Every truncation of a sound image is handled.
  for (size_t n = 0; n < good.size(); n += 97) {
    const std::span<const uint8_t> image = std::span<const uint8_t>(good).first(n);
    std::vector<uint8_t> data, out;
    const Status s = resources::find_resource(image, "TW1", 165, data, &error);
    EXPECT_NE(s, Status::ok) << n;
    // The result is not checked: the writer only has to return for any of these lengths without
    // reading past the end.
    resources::set_resource(image, "TW1", 165, {}, out, &error);
  }
}
