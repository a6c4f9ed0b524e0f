/*
 * Checks the binary form of blobs and wide strings by writing them to a memory archive and reading
 * them back. It also feeds in sizes that the data can't satisfy.
 */
#include "core/archive_values.h"

#include <gtest/gtest.h>

#include "platform/archive.h"

namespace {

std::vector<uint8_t> store(const std::function<void(CArchive&)>& write) {
  MemoryFile file;
  {
    // The archive must be gone before Detach(), because its destructor flushes what it still
    // buffers.
    CArchive ar(file, CArchive::store);
    write(ar);
  }
  return file.Detach();
}

}  // namespace

TEST(ArchiveValues, BlobsAndStringsRoundTrip) {
  const uint8_t bytes[3] = {1, 2, 3};
  const auto data = store([&](CArchive& ar) {
    archive_write_blob(ar, MpBlob(3, bytes));
    archive_write_blob(ar, MpBlob());
    archive_write_wstring(ar, u"Gain \u00B5");
  });
  // A blob is a 4-byte size and its bytes. The string has 4 bytes ahead of six two-byte units, 27
  // bytes in total.
  ASSERT_EQ(data.size(), 4u + 3u + 4u + 3u + 1u + 6u * 2u);
  MemoryFile file(data.data(), data.size());
  CArchive ar(file, CArchive::load);
  // b starts filled, so reading the empty blob has to clear it.
  MpBlob a, b(2, bytes);
  CString s;
  archive_read_blob(ar, a);
  archive_read_blob(ar, b);
  archive_read_wstring(ar, s);
  EXPECT_TRUE(a.equals(bytes, 3));
  EXPECT_EQ(b.getSize(), 0);
  EXPECT_EQ(s, u"Gain \u00B5");
}

TEST(ArchiveValues, HostileBlobSizesFailWithEndOfFile) {
  for (int32_t size : {-1, 4, 0x7FFFFFFF}) {
    const auto data = store([&](CArchive& ar) {
      ar << size;
      ar << uint8_t{9};
    });
    MemoryFile file(data.data(), data.size());
    CArchive ar(file, CArchive::load);
    MpBlob blob(1, "x");
    try {
      archive_read_blob(ar, blob);
      FAIL() << "size " << size << " was accepted";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    // A failed read leaves the target as it was.
    EXPECT_TRUE(blob.equals("x", 1));
  }
}
