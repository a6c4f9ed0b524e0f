// The RIFF reader on disk files and memory files alike: opening, matching chunks by the list that
// holds them, counts, positions and data, and damaged files refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modules/midi_files/riff_file.h"
#include "tests/support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// RIFF sizes are stored lowest byte first: 0x01020304 becomes 04 03 02 01.
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Reads exactly four characters, so shorter codes need their trailing space, as in "fmt ". The
// terminating zero is not copied.
Bytes code(const char* c) { return Bytes(c, c + 4); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A chunk with its pad byte; `size` overrides the size field.
Bytes chunk(const char* id, const Bytes& data, int64_t size = -1) {
  // Layout: four-character id, 32-bit size, data, and a zero byte after data of odd length. The
  // size field counts the data alone, neither the 8 header bytes nor the pad byte. A false size
  // changes only the field, which is how the damaged cases are made.
  Bytes b = code(id);
  put32(b, size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(size));
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}
// The list type is the first four bytes of the data and so counts towards the size; the chunks
// inside begin 12 bytes after the start of the LIST.
Bytes list(const char* type, const Bytes& body) { return chunk("LIST", cat({code(type), body})); }
Bytes riff(const char* form, const Bytes& body, int64_t size = -1) {
  return chunk("RIFF", cat({code(form), body}),
               size < 0 ? static_cast<int64_t>(body.size() + 4) : size);
}
// Values wrap from 255 to 0, since each is cut to one byte.
Bytes seq(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// One chunk to ask for and what must come back. The offset is the position in the file of the
// chunk's data, not of its header. When found is false, the output variables must stay untouched.
struct Want {
  const char* list;
  const char* id;
  uint32_t elementSize;
  bool found;
  uint32_t count = 0;
  Bytes data = {};
  int64_t offset = 0;
};

// Both results are 0 for success and 1 for failure. A case with a failing open never gets as far
// as reading, so its wants stay empty.
struct Case {
  const char* what;
  Bytes file;
  std::vector<Want> wants;
  int openResult = 0;
  int readResult = 0;
};

// `n` LISTs of type "nest" inside each other around a chunk "core".
Bytes nested(int n) {
  Bytes body = chunk("core", {1, 2});
  // Wraps from the inside out; each turn puts 12 bytes in front of the core chunk.
  for (int i = 0; i < n; ++i) body = list("nest", body);
  return body;
}

std::vector<Case> cases() {
  const Bytes once = chunk("dat1", {1, 2, 3, 4});
  const Bytes twice = chunk("dat1", {9, 8, 7, 6, 5, 4});
  std::vector<Case> c;
  c.push_back({"a first chunk that is not RIFF", chunk("LIST", cat({code("WAVE")})), {}, 1});
  c.push_back({"too short for a header", code("RIFF"), {}, 1});
  // The count is rounded down, 7 / 2 = 3, but the data keeps its seven bytes. Offset 20 is the
  // 12-byte RIFF header plus the 8-byte chunk header.
  c.push_back({"a size that is not a multiple of the element size",
               riff("WAVE", chunk("abcd", seq(7, 1))),
               {{"WAVE", "abcd", 2, true, 3, seq(7, 1), 20}}});
  // The first chunk ends at 12 + 12 = 24, the padded one-byte chunk at 34, and the data of the
  // second "dat1" starts at 42. Its longer data replaces the first result together with count and
  // offset.
  c.push_back({"a chunk wanted twice gives its last occurrence",
               riff("WAVE", cat({once, chunk("othr", {0}), twice})),
               {{"WAVE", "dat1", 1, true, 6, {9, 8, 7, 6, 5, 4}, 42}}});
  c.push_back({"level 0 matches by the form type",
               riff("WAVE", chunk("fmt ", seq(16, 0))),
               {{"WAVE", "fmt ", 2, true, 8, seq(16, 0), 20}, {"sfbk", "fmt ", 1, false}}});
  // Both chunks are called "test", so only the list type tells them apart. The outer one has its
  // data at 24 + 8 = 32 and ends, padded, at 34; the inner list header takes 12 bytes and its
  // chunk header 8, giving 54.
  c.push_back(
      {"nested LISTs match by the innermost type",
       riff("sfbk", list("outr", cat({chunk("test", {5}), list("innr", chunk("test", {7, 7}))}))),
       {{"innr", "test", 1, true, 2, {7, 7}, 54}, {"outr", "test", 1, true, 1, {5}, 32}}});
  c.push_back({"a chunk in a list nobody asked for is skipped",
               riff("WAVE", cat({list("INFO", chunk("data", {1})), chunk("data", {2, 2})})),
               {{"WAVE", "data", 1, true, 2, {2, 2}, 42}}});
  c.push_back({"an odd-sized chunk before a wanted one",
               riff("WAVE", cat({chunk("odd ", {1, 2, 3}), chunk("want", {4, 5})})),
               {{"WAVE", "want", 1, true, 2, {4, 5}, 32}}});
  c.push_back({"a RIFF size beyond the file ends at the file's end",
               riff("WAVE", chunk("data", {1, 2}), 1000),
               {{"WAVE", "data", 1, true, 2, {1, 2}, 20}}});
  // The three stray bytes make the RIFF size odd, 17, so a pad byte follows and four bytes remain,
  // still less than the 8 of a chunk header.
  c.push_back({"a scrap shorter than a chunk header at the end is ignored",
               cat({riff("WAVE", cat({chunk("data", {1, 2}), Bytes{1, 2, 3}})), Bytes{}}),
               {{"WAVE", "data", 1, true, 2, {1, 2}, 20}}});
  c.push_back({"29 nested LISTs are read",
               riff("sfbk", nested(29)),
               {{"nest", "core", 1, true, 2, {1, 2}, 12 + 29 * 12 + 8}}});
  // Damaged files: the walk fails; what was found before the damage stays found.
  c.push_back({"30 nested LISTs are refused",
               riff("sfbk", nested(30)),
               {{"nest", "core", 1, false}},
               0,
               1});
  c.push_back({"a chunk running past the file",
               riff("WAVE", cat({chunk("fmt ", {1, 2}), chunk("data", {1, 2}, 5000)})),
               {{"WAVE", "fmt ", 1, true, 2, {1, 2}, 20}, {"WAVE", "data", 1, false}},
               0,
               1});
  // The inner chunk claims 8 bytes where its list has 4. The walk stops there, so the sound "data"
  // chunk behind the list is not found either.
  c.push_back({"a chunk running past its LIST",
               riff("WAVE", cat({list("adtl", chunk("labl", seq(4, 0), 8)), chunk("data", {1})})),
               {{"adtl", "labl", 1, false}, {"WAVE", "data", 1, false}},
               0,
               1});
  c.push_back({"a LIST without its type", riff("WAVE", chunk("LIST", {1, 2})), {}, 0, 1});
  return c;
}

class RiffFile : public ::testing::TestWithParam<bool> {  // true: disk file
 protected:
  // Opens the bytes as the parameter says.
  int open(CRiffFile& riff, const Bytes& bytes, uint32_t& form) {
    if (GetParam()) {
      // A number for each file keeps the cases of one test from sharing a path.
      const std::string number = std::to_string(++files_);
      const std::string path = dir_.file("f" + number + ".riff");
      // The stream is a temporary, destroyed at the end of this statement, so the bytes are
      // flushed and the file closed before the reader opens it.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      return riff.open(path, form);
    }
    // Kept in the fixture because the reader goes on using the file in readChunks(), after this
    // function has returned.
    mem_ = std::make_unique<MemoryFile>(bytes.data(), bytes.size());
    return riff.openFile(*mem_, form);
  }

  const tw_test::TempFolder dir_{"tw_riff"};
  int files_ = 0;
  std::unique_ptr<MemoryFile> mem_;
};

TEST_P(RiffFile, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    CRiffFile reader;
    // A value no file has, so a failed open must be seen to set it to 0.
    uint32_t form = 77;
    ASSERT_EQ(open(reader, c.file, form), c.openResult) << reader.error();
    if (c.openResult != 0) {
      EXPECT_EQ(form, 0u);
      EXPECT_FALSE(reader.error().empty());
      continue;
    }
    // The three lists get their full size before any address into them is handed out; growing them
    // later would leave the reader with dangling pointers. The odd starting values show whether
    // the reader wrote to an entry.
    std::vector<Bytes> data(c.wants.size(), Bytes{0xEE});
    std::vector<uint32_t> counts(c.wants.size(), 0xDEAD);
    std::vector<int64_t> offsets(c.wants.size(), -1);
    for (size_t i = 0; i < c.wants.size(); ++i) {
      const Want& w = c.wants[i];
      // One byte more than the code and zeroed, so the four copied characters are terminated.
      char list[5] = {}, id[5] = {};
      std::memcpy(list, w.list, 4);
      std::memcpy(id, w.id, 4);
      // Matches are registered after the open and before readChunks(), which fills their targets
      // during its single walk.
      reader.addMatch(
          riff_match("wanted", list, id, &data[i], &counts[i], w.elementSize, &offsets[i]));
    }
    EXPECT_EQ(reader.readChunks(), c.readResult) << reader.error();
    // An error text must be there exactly when the walk failed.
    EXPECT_EQ(reader.error().empty(), c.readResult == 0) << reader.error();
    for (size_t i = 0; i < c.wants.size(); ++i) {
      const Want& w = c.wants[i];
      SCOPED_TRACE(std::string(w.list) + "/" + w.id);
      if (!w.found) {
        EXPECT_EQ(counts[i], 0xDEADu);
        EXPECT_EQ(offsets[i], -1);
        continue;
      }
      EXPECT_EQ(counts[i], w.count);
      EXPECT_EQ(data[i], w.data);
      EXPECT_EQ(offsets[i], w.offset);
    }
  }
}

TEST_P(RiffFile, FormTypeInFileOrder) {
  const Bytes file = riff("sfbk", {});
  CRiffFile reader;
  uint32_t form = 0;
  ASSERT_EQ(open(reader, file, form), 0);
  EXPECT_EQ(form, riff_id("sfbk"));
  EXPECT_EQ(form, 0x6B626673u);  // 's' in the lowest byte
  // No matches registered and no chunks in the body: still a successful walk.
  EXPECT_EQ(reader.readChunks(), 0);
}

INSTANTIATE_TEST_SUITE_P(DiskAndMemory, RiffFile, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Disk" : "Memory"; });

TEST(RiffFileOpen, AMissingFileFailsToOpen) {
  CRiffFile reader;
  uint32_t form = 5;
  // The same result as for a file that is not RIFF: 1, with the form set to 0. The error has to
  // name the path.
  EXPECT_EQ(reader.open("/nonexistent/tw/none.wav", form), 1);
  EXPECT_EQ(form, 0u);
  EXPECT_NE(reader.error().find("/nonexistent/tw/none.wav"), std::string::npos) << reader.error();
}

}  // namespace
