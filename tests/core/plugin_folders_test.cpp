// Where modules may write: names from documents resolved in the data folder, and confined to it
// or to the user's output folder.
#include <gtest/gtest.h>

#include "core/plugin_folders.h"

namespace {

TEST(OutputFilePath, NamesLeadingOutsideTheAllowedFoldersAreRefused) {
  const std::string data = "/home/u/.local/share/synth/";
  // Without a trailing slash on purpose of the takesX case: that name shares the prefix but is
  // another folder, so the comparison has to end at a separator.
  const std::string output = "/home/u/takes";
  struct Case {
    CString name;
    std::string outputFolder;
    bool allowed;
    std::string path;
  };
  // The extension is added before the check, so naming the data folder itself gives a file beside
  // it, which is refused. Climbing past the root stops there, and a drive prefix is dropped. An
  // absolute name in the output folder passes only when that folder is given.
  const Case cases[] = {
      {u"take", "", true, data + "take.wav"},
      {u"sub\\take.wav", "", true, data + "sub/take.wav"},
      {u"a/../b/./take", "", true, data + "b/take.wav"},
      {u"..\\take", "", false, "/home/u/.local/share/take.wav"},
      {u"../synth/take", "", true, data + "take.wav"},  // back in by another road
      {u"../../../../../../../etc/passwd", "", false, "/etc/passwd.wav"},
      {u"/etc/take.wav", "", false, "/etc/take.wav"},
      {u"C:\\take.wav", "", false, "/take.wav"},
      {u"/home/u/.local/share/synth/abs.wav", "", true, data + "abs.wav"},
      {u"/home/u/.local/share/synth", "", false, "/home/u/.local/share/synth.wav"},
      {u"/home/u/takes/one.wav", "", false, "/home/u/takes/one.wav"},
      {u"/home/u/takes/one.wav", output, true, "/home/u/takes/one.wav"},
      {u"/home/u/takes/../other/one.wav", output, false, "/home/u/other/one.wav"},
      {u"/home/u/takesX/one.wav", output, false, "/home/u/takesX/one.wav"},
      {u"", "", true, data + ".wav"},
  };
  for (const Case& c : cases) {
    std::string path;
    // The resolved path is filled in for refused names too, so callers must go by the return
    // value.
    EXPECT_EQ(output_file_path(c.name, u"wav", data, c.outputFolder, path), c.allowed)
        << text::to_utf8(c.name);
    EXPECT_EQ(path, c.path) << text::to_utf8(c.name);
  }
}

TEST(OutputFilePath, LexicallyNormalPaths) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/../../x", "/x"},
      {"a/../../x", "../x"},
      {"", "."},
      {"/", "/"},
  };
  // A relative path keeps the ".." it cannot cancel, while an absolute one drops it at the root.
  for (const auto& [in, out] : cases) EXPECT_EQ(lexically_normal_path(in), out) << in;
}

}  // namespace
