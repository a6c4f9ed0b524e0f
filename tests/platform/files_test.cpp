/*
 * Checks the file layer against a real folder on disk: atomic whole-file writes, a file that
 * replaces another only on commit, folder creation, modification times, and an archive stored
 * through a disk file. The fixture gives each test its own folder object, and two tests count that
 * folder's entries to show that no temporary file stays behind. Failures are expected as
 * exceptions, some of them checked for the path they carry. The in-memory file is tested last,
 * without the fixture.
 */
#include "platform/files.h"
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class Files : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder.file(name); }
  // Must stay above dir, which is initialised from it: members are built in the order they are
  // declared.
  const tw_test::TempFolder folder{"tw_files"};
  const std::string dir = folder.path().string();
};

using Bytes = std::vector<uint8_t>;

TEST_F(Files, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  const std::string p = path("data.bin");
  files::write_file_atomic(p, Bytes{1, 2, 3});
  ASSERT_EQ(::chmod(p.c_str(), 0600), 0);
  // The mode set just before has to survive the replacement, so the new file must take over the
  // permissions of the old one.
  files::write_file_atomic(p, Bytes{9, 8});
  EXPECT_EQ(files::read_file(p), (Bytes{9, 8}));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  files::write_file_atomic(p, Bytes{});
  EXPECT_TRUE(files::read_file(p).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(Files, AtomicWriteReplacesASymlinkInsteadOfFollowingIt) {
  const std::string target = path("target"), link = path("link");
  files::write_file_atomic(target, Bytes{1});
  fs::create_symlink(target, link);
  files::write_file_atomic(link, Bytes{2});
  // Writing to the link's name puts a regular file there; the link is gone and its target keeps
  // the old byte.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(files::read_file(target), (Bytes{1}));
  EXPECT_EQ(files::read_file(link), (Bytes{2}));
}

TEST_F(Files, ReplacingFileTakesItsPlaceOnlyWhenCommitted) {
  const std::string p = path("take.wav");
  files::write_file_atomic(p, Bytes{1, 2, 3});
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  {
    files::ReplacingFile f(p);
    f.Write("abcd", 4);
    // Going back to offset 1 overwrites the b alone, so abcd becomes aXcd and the length stays 4.
    f.Seek(1, ByteFile::begin);
    f.Write("X", 1);
    EXPECT_EQ(f.GetLength(), 4u);
    EXPECT_EQ(files::read_file(p), (Bytes{1, 2, 3}));  // the old file until the commit
    EXPECT_EQ(files::read_file(f.TemporaryPath()), (Bytes{'a', 'X', 'c', 'd'}));
    f.Commit();
  }
  EXPECT_EQ(files::read_file(p), (Bytes{'a', 'X', 'c', 'd'}));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  {
    files::ReplacingFile dropped(p);
    dropped.Write("zz", 2);
  }  // not committed: removed
  {
    files::ReplacingFile discarded(p);
    discarded.Discard();
    EXPECT_THROW(discarded.Write("z", 1), CFileException);
  }
  EXPECT_EQ(files::read_file(p), (Bytes{'a', 'X', 'c', 'd'}));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  EXPECT_THROW(files::ReplacingFile(path("no/such/folder/x.wav")), CFileException);
}

TEST_F(Files, ErrorsNameThePath) {
  const std::string missing = path("missing.bin");
  try {
    files::read_file(missing);
    FAIL();
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e.m_fileName, text::from_utf8(missing));
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
  }
  const std::string inMissingFolder = path("no/such/folder/x.bin");
  EXPECT_THROW(files::write_file_atomic(inMissingFolder, Bytes{1}), CFileException);
  // A regular file stands where a parent folder is needed, so the folder below it cannot be
  // created.
  files::write_file_atomic(path("plain"), Bytes{1});
  EXPECT_THROW(files::create_folders(path("plain/sub")), CFileException);
}

TEST_F(Files, FoldersExistenceAndTimes) {
  const std::string deep = path("a/b/c");
  files::create_folders(deep);
  files::create_folders(deep);  // already there
  EXPECT_TRUE(files::folder_exists(deep));
  EXPECT_FALSE(files::file_exists(deep));
  const std::string f = deep + "/f";
  EXPECT_FALSE(files::modification_time_ns(f));
  files::write_file_atomic(f, Bytes{1});
  EXPECT_TRUE(files::file_exists(f));
  // The first entry is the access time and the second the modification time, so 2000 s and
  // 123456789 ns must come back as 2000123456789.
  const timespec times[2] = {{1000, 5}, {2000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  EXPECT_EQ(files::modification_time_ns(f), int64_t(2000) * 1000000000 + 123456789);
}

TEST_F(Files, ArchiveOnDiskReportsThePath) {
  const std::string p = path("doc.arc");
  {
    DiskFile file(p, DiskFile::modeCreate);
    CArchive ar(file, CArchive::store);
    ar << int32_t(42) << u"name";
    file.Close();
  }
  // Four bytes of integer, four of string prefix and four two-byte characters make 16.
  EXPECT_EQ(fs::file_size(p), 4u + 3 + 1 + 8);
  // Ten bytes keep the integer, the prefix and one of the four characters, so the integer still
  // loads and the string runs into the end.
  ASSERT_EQ(::truncate(p.c_str(), 10), 0);
  DiskFile file(p, DiskFile::modeRead);
  CArchive ar(file, CArchive::load);
  EXPECT_EQ(ar.Read<int32_t>(), 42);
  try {
    ar.ReadString();
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
  }
}

TEST(MemFile, ReadOnlyViewSeekAndGrowth) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  MemoryFile view(bytes, sizeof bytes);
  EXPECT_THROW(view.Write(bytes, 1), CFileException);
  EXPECT_EQ(view.Seek(-1, ByteFile::end), 3u);
  uint8_t b[4] = {};
  // Only one byte is left after offset 3, so a request for four gives a short read, and the next
  // one gives 0.
  EXPECT_EQ(view.Read(b, 4), 1u);
  EXPECT_EQ(b[0], 4);
  EXPECT_EQ(view.Read(b, 4), 0u);
  EXPECT_THROW(view.Seek(-5, ByteFile::end), CFileException);

  MemoryFile grow;
  // Seeking past the end is allowed here; the write at offset 3 fills the gap with zeros.
  grow.Seek(3, ByteFile::begin);
  grow.Write(bytes, 2);
  EXPECT_EQ(grow.Detach(), (std::vector<uint8_t>{0, 0, 0, 1, 2}));
  EXPECT_EQ(grow.GetLength(), 0u);
}

}  // namespace
