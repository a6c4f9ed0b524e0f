// Embedded files: read from project files, media kept in memory and never written, libraries
// extracted into the data folder once and again when the plug-in library is newer, and names
// that cannot leave the data folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/embedded_file.h"
#include "core/module_registry.h"
#include "platform/files.h"
#include "tests/support/objmodel_writer.h"
#include "tests/support/project_builder.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

struct TempFolder {
  tw_test::TempFolder folder{"tw_embedded"};
  const fs::path root = folder.path();
  std::string data() const { return (root / "data").string() + "/"; }
};

int64_t time_of(const std::string& path) { return files::modification_time_ns(path).value_or(-1); }

EmbeddedFileList files_of(std::initializer_list<std::pair<const char16_t*, std::string>> list) {
  EmbeddedFileList files;
  for (const auto& [name, content] : list)
    files.push_back(std::make_unique<imbedded_file>(name, bytes_of(content)));
  return files;
}

TEST(EmbeddedFiles, ProjectFilesCarryThemAndSizesAreChecked) {
  tw_test::ProjectBuilder b;
  b.container(u"Synth");
  b.embed(u"C:\\songs\\tune.mid", bytes_of("MThd"));
  b.embed(u"empty.wav", {});
  tw_test::TestDocument doc;
  tw_test::LoadedProject loaded = tw_test::load_project(b.bytes(), doc);
  ASSERT_EQ(loaded.embedded.size(), 2u);
  EXPECT_EQ(loaded.embedded[0]->GetName(), u"C:\\songs\\tune.mid");
  EXPECT_EQ(loaded.embedded[0]->GetFileName(), u"tune.mid");
  EXPECT_EQ(loaded.embedded[0]->GetBytes(), bytes_of("MThd"));
  EXPECT_EQ(loaded.embedded[1]->GetSize(), 0);

  // A size beyond the bytes left, or a negative one, refuses the document before allocating.
  for (int32_t size : {int32_t{1000}, int32_t{-1}, int32_t{0x7FFFFFFF}}) {
    const auto bytes = objfix::build([&](CArchive& ar) {
      ar.WriteNewObjectTag("imbedded_file", 1);
      ar << CStringView(u"x.dll") << size << int32_t{0};
    });
    objfix::LoadSession s(bytes, kNewestDocumentVersion);
    EXPECT_NE(objfix::archive_error([&] { s.read<imbedded_file>(); }), -1) << size;
  }
}

TEST(EmbeddedFiles, MediaStayInMemoryAndLibrariesAreExtractedWhenOlder) {
  TempFolder tmp;
  ModuleRegistry& registry = ModuleRegistry::instance();
  ASSERT_FALSE(registry.is_loaded());
  const size_t listed = registry.path_list().size();

  EmbeddedFiles store;
  store.Take(files_of({{u"song.mid", "MThd"},
                       {u"loop.WAV", "RIFF"},
                       {u"bank.sf2", "RIFF"},
                       {u"folder\\Effect.dll", "library"},
                       {u"Synth.twm", "module"}}),
             registry, tmp.data(), /*libraryTime=*/1000);
  // Media stay, libraries are gone from the list and are on disk.
  ASSERT_EQ(store.Files().size(), 3u);
  ASSERT_NE(store.Find(u"loop.WAV"), nullptr);
  EXPECT_EQ(store.Find(u"loop.WAV")->GetBytes(), bytes_of("RIFF"));
  EXPECT_EQ(store.Find(u"Effect.dll"), nullptr);
  for (const char* media : {"song.mid", "loop.WAV", "bank.sf2"})
    EXPECT_FALSE(fs::exists(tmp.data() + media)) << media;
  EXPECT_EQ(files::read_file(tmp.data() + "Effect.dll"), bytes_of("library"));
  EXPECT_EQ(files::read_file(tmp.data() + "Synth.twm"), bytes_of("module"));
  // The "dll" was handed to the registry's module-file scan (it lists libraries).
  ASSERT_EQ(registry.path_list().size(), listed + 1);
  EXPECT_EQ(registry.path_list().back(), u"\\Effect.dll");

  // A holder that has files drops a second list.
  store.Take(files_of({{u"other.mid", "x"}}), registry, tmp.data(), 1000);
  EXPECT_EQ(store.Find(u"other.mid"), nullptr);

  // Extract writes only when the reference time is later than the file on disk.
  imbedded_file lib(u"Effect.dll", bytes_of("new content"));
  const std::string path = tmp.data() + "Effect.dll";
  const int64_t written = time_of(path);
  EXPECT_EQ(lib.Extract(tmp.data(), written), path);  // equal times: left alone
  EXPECT_EQ(files::read_file(path), bytes_of("library"));
  EXPECT_EQ(lib.Extract(tmp.data(), written + 1), path);  // the library is newer: written again
  EXPECT_EQ(files::read_file(path), bytes_of("new content"));

  // An empty file is written as an empty file.
  imbedded_file empty(u"empty.dll", {});
  EXPECT_EQ(empty.Extract(tmp.data(), written + 1), tmp.data() + "empty.dll");
  EXPECT_EQ(fs::file_size(tmp.data() + "empty.dll"), 0u);
}

TEST(EmbeddedFiles, NamesCannotLeaveTheDataFolder) {
  TempFolder tmp;
  fs::create_directories(tmp.data());
  const struct {
    const char16_t* name;
    const char* expected;  // file name inside the folder, or "" when refused
  } cases[] = {
      {u"..\\..\\evil.dll", "evil.dll"},
      {u"../../evil2.dll", "evil2.dll"},
      {u"/etc/evil3.dll", "evil3.dll"},
      {u"C:\\Windows\\evil4.dll", "evil4.dll"},
      {u"..", ""},
      {u"folder\\..", ""},
      {u"folder/.", ""},
      {u"", ""},
      {u"trailing\\", ""},
  };
  for (const auto& c : cases) {
    imbedded_file f(c.name, bytes_of("x"));
    const std::string path = f.Extract(tmp.data(), 1);
    if (c.expected[0] == 0) {
      EXPECT_EQ(path, "") << text::to_utf8(c.name);
    } else {
      EXPECT_EQ(path, tmp.data() + c.expected) << text::to_utf8(c.name);
    }
  }
  // Nothing was written outside the data folder.
  size_t outside = 0;
  for (const auto& e : fs::recursive_directory_iterator(tmp.root))
    if (e.is_regular_file() && e.path().parent_path() != fs::path(tmp.data()).parent_path())
      ++outside;
  EXPECT_EQ(outside, 0u);

  // A symbolic link in the data folder is replaced, never followed.
  const std::string target = (tmp.root / "target.txt").string();
  files::write_file_atomic(target, bytes_of("keep"));
  fs::create_symlink(target, tmp.data() + "link.dll");
  imbedded_file linked(u"link.dll", bytes_of("module"));
  EXPECT_EQ(linked.Extract(tmp.data(), 1), tmp.data() + "link.dll");
  EXPECT_EQ(files::read_file(target), bytes_of("keep"));
  EXPECT_FALSE(fs::is_symlink(tmp.data() + "link.dll"));
  EXPECT_EQ(files::read_file(tmp.data() + "link.dll"), bytes_of("module"));
}

}  // namespace
