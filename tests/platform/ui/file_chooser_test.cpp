// The file chooser on the headless back end, over real folders: filter texts and patterns, the
// listing (folders first, the filter applied, hidden files left out), moving between folders,
// opening a file by a double click, a long folder's end after an ellipsis, typing a name at the
// list and Enter, saving with the default extension and the question before a file is replaced,
// choosing a folder, Cancel, and the chooser without an owner.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/ui/dc.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/file_chooser.h"
#include "platform/ui/headless.h"
#include "platform/ui/list_box.h"
#include "platform/ui/push_button.h"
#include "platform/user_message.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/temp_folder.h"

using namespace ui;

namespace {

// A filter text with its inner terminators: every unit of the literal but its own terminator.
template <size_t N>
CString filter_text(const char16_t (&literal)[N]) {
  return CString(literal, N - 1);
}

const CString kBankFilter = filter_text(u"VST Bank Files (*.fxb)\0*.fxb\0All Files (*.*)\0*.*\0\0");
const CString kProgramFilter =
    filter_text(u"VST Program Files (*.fxp)\0*.fxp\0All Files (*.*)\0*.*\0\0");

void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

class FileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    std::filesystem::create_directories(folder.path() / "Banks" / "Old");
    std::filesystem::create_directories(folder.path() / "attic");
    for (const char* f : {"b.fxb", "A.FXB", "notes.txt", ".hidden.fxb", "Banks/pad.fxb"})
      touch(folder.path() / f);
  }
  FileChooser* open(FileChooser::Mode mode, CString name = {}) {
    FileChooser::Options o;
    o.mode = mode;
    o.folder = folder.path().string();
    o.fileName = std::move(name);
    o.filter = kBankFilter;
    o.defaultExtension = u"fxb";
    return open(o);
  }
  FileChooser* open(const FileChooser::Options& o) {
    auto* c = new FileChooser(bench.window(), o, [this](bool chosen, const std::string& path) {
      results.push_back({chosen, path});
    });
    c->start(nullptr);
    return c;
  }
  // Typing as a keyboard gives it: a letter's key down, its character and key up; a character
  // without a virtual key comes alone, as the back ends send it.
  void typeKeys(CStringView text) {
    for (char16_t c : text) {
      const char16_t key = c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
      if (key >= u'A' && key <= u'Z')
        screen.key(key, c);
      else
        screen.type(CString(1, c));
    }
  }
  std::vector<CString> names(FileChooser* c) {
    std::vector<CString> out;
    for (const auto& e : c->entries()) out.push_back(e.folder ? e.name + u"/" : e.name);
    return out;
  }

  tw_test::TempFolder folder{"tw_chooser"};
  PanelTestBench bench{{100, 100, 700, 600}};
  HeadlessDisplay& screen = bench.screen();
  std::vector<std::pair<bool, std::string>> results;
};

TEST(FileFilterText, PairsAndPatterns) {
  const CString bmp = filter_text(u"Images (*.bmp,*.png)\0*.bmp;*.png\0All Files (*.*)\0*.*\0\0");
  const std::vector<FileFilter> f = parse_file_filter(bmp);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].description, u"Images (*.bmp,*.png)");
  EXPECT_EQ(f[0].patterns, (std::vector<CString>{u"*.bmp", u"*.png"}));
  EXPECT_EQ(f[1].patterns, std::vector<CString>{u"*.*"});
  EXPECT_TRUE(parse_file_filter(CString(u"\0\0", 2)).empty());
  EXPECT_EQ(parse_file_filter(CString(u"Broken\0", 7)).size(), 0u) << "a description alone";

  const struct {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  } cases[] = {
      {u"*.fxb", u"pad.fxb", true}, {u"*.fxb", u"PAD.FXB", true}, {u"*.fxb", u"pad.fxp", false},
      {u"*.fxb", u"fxb", false},    {u"*.*", u"README", true},    {u"a?c*", u"abcdef", true},
      {u"a?c*", u"ac", false},      {u"*x*y", u"axbxy", true},    {u"*.png", u"a.png.bak", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(file_pattern_matches(c.pattern, c.name), c.match)
        << text::to_utf8(c.pattern) << " " << text::to_utf8(c.name);
}

TEST_F(FileChooserTest, ListsFoldersFirstThenTheFilteredFilesAndOpensByDoubleClick) {
  FileChooser* c = open(FileChooser::Mode::Open);
  EXPECT_EQ(names(c), (std::vector<CString>{u"attic/", u"Banks/", u"A.FXB", u"b.fxb"}));
  EXPECT_EQ(c->itemText(FileChooser::kFolderLabel), text::from_utf8(folder.path().string()));
  // The temporary folder's name changes from run to run: the picture shows a fixed one.
  c->setItemText(FileChooser::kFolderLabel, u"/home/user/banks");
  EXPECT_TRUE(bench.matchesGolden(bench.render(c->rect()), "platform/file_chooser"));

  // All files: the text file too.
  DropDownList* types = c->dropDown(FileChooser::kFilter);
  types->setFocus();
  screen.key(VK_DOWN);
  EXPECT_EQ(names(c).size(), 5u);

  // Into "Banks" by a double click, up again by the button, then a file by a double click.
  ListBox* list = c->listBox(FileChooser::kList);
  screen.doubleClick(*list, list->itemCentre(1));
  EXPECT_EQ(c->folder(), (folder.path() / "Banks").string());
  EXPECT_EQ(names(c), (std::vector<CString>{u"Old/", u"pad.fxb"}));
  screen.click(*c->item(FileChooser::kUp), {5, 5});
  EXPECT_EQ(c->folder(), folder.path().string());
  screen.advance(1000);
  screen.doubleClick(*list, list->itemCentre(3));  // "b.fxb" (the text file is last)
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].first);
  EXPECT_EQ(results[0].second, (folder.path() / "b.fxb").string());
  EXPECT_TRUE(Dialog::openDialogs(screen.display()).empty());
}

// A folder too long for "Look in:" shows its end after an ellipsis, from a '/' on: the names
// nearest the files show whole, and nothing runs under the Up button.
TEST_F(FileChooserTest, ALongFolderShowsItsEndAfterAnEllipsis) {
  const std::filesystem::path deep =
      folder.path() / "Banks" / "a-folder-name-far-too-long-to-fit-beside-the-label" / "Pads";
  std::filesystem::create_directories(deep);
  FileChooser* c = open(FileChooser::Mode::Open);
  ASSERT_TRUE(c->openFolder(deep.string()));
  const CString path = text::from_utf8(deep.string());
  EXPECT_EQ(c->itemText(FileChooser::kFolderLabel), path) << "the label keeps the whole path";
  Window& label = *c->item(FileChooser::kFolderLabel);
  const Rect place = c->itemRect(FileChooser::kFolderLabel);
  EXPECT_LE(place.right, c->itemRect(FileChooser::kUp).left);
  const CString shown = fit_path_with_ellipsis(*c->font(), path, place.width());
  ASSERT_GT(shown.size(), 1u);
  EXPECT_EQ(shown.substr(0, 2), u"\u2026/");
  EXPECT_EQ(path.substr(path.size() - (shown.size() - 1)), shown.substr(1));
  EXPECT_NE(shown.find(u"/Pads"), CString::npos);
  // What the label draws is that text.
  const PixelBuffer drawn = screen.renderWindow(label);
  c->setItemText(FileChooser::kFolderLabel, shown);
  const PixelBuffer expected = screen.renderWindow(label);
  ASSERT_EQ(drawn.width(), expected.width());
  ASSERT_EQ(drawn.height(), expected.height());
  for (int32_t y = 0; y < drawn.height(); ++y)
    for (int32_t x = 0; x < drawn.width(); ++x)
      ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
  c->clickButton(IDCANCEL);
}

TEST_F(FileChooserTest, TypedNamesOpenFoldersAndAMissingFileIsRefused) {
  user_message::Capture messages;
  FileChooser* c = open(FileChooser::Mode::Open);
  c->typeInto(FileChooser::kName, u"Banks");
  screen.key(VK_RETURN, u'\r');
  EXPECT_EQ(c->folder(), (folder.path() / "Banks").string());
  c->typeInto(FileChooser::kName, u"missing.fxb");
  screen.key(VK_RETURN, u'\r');
  EXPECT_TRUE(results.empty());
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_NE(messages.texts()[0].find(u"File not found"), CString::npos);
  screen.key(VK_ESCAPE, u'\x1b');
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].first);
}

// What the user types is the name, wherever the focus was: typed at the list (where the chooser
// opens without a name) it goes to the name field, and Enter chooses the file of that name or
// enters the folder of that name, though the typed letters begin other entries. An entry selected
// in the list with the arrows or a click and Enter there opens that entry, whatever the name
// field reads.
TEST_F(FileChooserTest, TypedNamesAreTheNameAndEnterInTheListOpensTheSelectedEntry) {
  const std::filesystem::path programs = folder.path() / "Programs";
  for (const char* f : {"presets", "skins"}) std::filesystem::create_directories(programs / f);
  for (const char* f : {"myinst.fxp", "init.fxp"}) touch(programs / f);
  struct Case {
    const char* what;
    FileChooser::Mode mode;
    const char16_t* clickFirst;  // an entry clicked first, or null
    int32_t downs;               // then Down pressed this often
    const char16_t* typed;       // then this typed
    const char16_t* clickLast;   // then an entry clicked, or null; then Enter
    const char* chosen;          // what is chosen (in "Programs"), or null: nothing
    const char* folderAfter;     // the folder shown afterwards when nothing was chosen
  };
  const Case cases[] = {
      {"a file's name typed", FileChooser::Mode::Open, nullptr, 0, u"myinst.fxp", nullptr,
       "myinst.fxp", nullptr},
      {"a folder's name typed", FileChooser::Mode::Open, nullptr, 0, u"skins", nullptr, nullptr,
       "skins"},
      {"a name typed after a folder's click", FileChooser::Mode::Open, u"skins/", 0, u"myinst.fxp",
       nullptr, "myinst.fxp", nullptr},
      {"a name typed after a file's click replaces its name", FileChooser::Mode::Open, u"init.fxp",
       0, u"myinst.fxp", nullptr, "myinst.fxp", nullptr},
      {"a folder selected by the arrows", FileChooser::Mode::Open, nullptr, 2, u"", nullptr,
       nullptr, "skins"},
      {"a file selected by the arrows", FileChooser::Mode::Open, nullptr, 4, u"", nullptr,
       "myinst.fxp", nullptr},
      {"a file clicked", FileChooser::Mode::Open, u"init.fxp", 0, u"", nullptr, "init.fxp",
       nullptr},
      {"a folder clicked after a name was typed", FileChooser::Mode::Open, nullptr, 0,
       u"myinst.fxp", u"skins/", nullptr, "skins"},
      {"a folder's name typed when choosing a folder", FileChooser::Mode::Folder, nullptr, 0,
       u"skins", nullptr, "skins", nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    results.clear();
    FileChooser::Options o;
    o.mode = k.mode;
    o.folder = programs.string();
    o.filter = kProgramFilter;
    o.defaultExtension = u"fxp";
    FileChooser* c = open(o);
    ListBox* list = c->listBox(FileChooser::kList);
    EXPECT_EQ(screen.display().focus(), list) << "without a name the list has the focus";
    if (k.mode == FileChooser::Mode::Open) {
      EXPECT_EQ(names(c),
                (std::vector<CString>{u"presets/", u"skins/", u"init.fxp", u"myinst.fxp"}));
    }
    auto click = [&](CStringView entry) {
      const std::vector<CString> shown = names(c);
      const auto at = std::find(shown.begin(), shown.end(), CString(entry));
      ASSERT_NE(at, shown.end());
      screen.advance(1000);  // no double click
      screen.click(*list, list->itemCentre(int32_t(at - shown.begin())));
    };
    if (k.clickFirst) click(k.clickFirst);
    for (int32_t i = 0; i < k.downs; ++i) screen.key(VK_DOWN);
    typeKeys(k.typed);
    if (*k.typed) {
      EXPECT_EQ(c->itemText(FileChooser::kName), k.typed);
    }
    if (k.clickLast) click(k.clickLast);
    screen.key(VK_RETURN, u'\r');
    using Results = std::vector<std::pair<bool, std::string>>;
    if (k.chosen) {
      EXPECT_EQ(results, (Results{{true, (programs / k.chosen).string()}}));
      EXPECT_TRUE(Dialog::openDialogs(screen.display()).empty());
    } else {
      EXPECT_TRUE(results.empty());
      if (Dialog::openDialogs(screen.display()) == std::vector<Dialog*>{c}) {
        EXPECT_EQ(c->folder(), (programs / k.folderAfter).string());
      } else {
        ADD_FAILURE() << "the chooser closed";
      }
    }
    Dialog::cancelAll(screen.display());
  }
}

TEST_F(FileChooserTest, SavingAddsTheExtensionAndAsksBeforeReplacing) {
  FileChooser* c = open(FileChooser::Mode::Save, u"new bank");
  EXPECT_EQ(screen.display().focus(), c->item(FileChooser::kName));
  screen.key(VK_RETURN, u'\r');
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].second, (folder.path() / "new bank.fxb").string());

  // An existing file: No keeps the chooser open, Yes chooses it.
  c = open(FileChooser::Mode::Save, u"b");
  screen.key(VK_RETURN, u'\r');
  std::vector<Dialog*> open = Dialog::openDialogs(screen.display());
  ASSERT_EQ(open.size(), 2u);
  Dialog* question = open.back();
  EXPECT_NE(question->itemText(-1).find(u"b.fxb already exists"), CString::npos);
  EXPECT_FALSE(c->isEnabled()) << "the question takes the chooser's input";
  question->clickButton(IDNO);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(Dialog::openDialogs(screen.display()).size(), 1u);
  screen.key(VK_RETURN, u'\r');
  Dialog::openDialogs(screen.display()).back()->clickButton(IDYES);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].second, (folder.path() / "b.fxb").string());
  EXPECT_TRUE(Dialog::openDialogs(screen.display()).empty());
  EXPECT_TRUE(bench.window().isEnabled());
}

TEST_F(FileChooserTest, FolderModeListsOnlyFoldersAndChoosesOne) {
  FileChooser* c = open(FileChooser::Mode::Folder);
  EXPECT_EQ(names(c), (std::vector<CString>{u"attic/", u"Banks/"}));
  EXPECT_EQ(c->dropDown(FileChooser::kFilter), nullptr);
  ListBox* list = c->listBox(FileChooser::kList);
  screen.doubleClick(*list, list->itemCentre(1));
  screen.click(*c->item(IDOK), {5, 5});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].second, (folder.path() / "Banks").string());
}

TEST_F(FileChooserTest, WithoutAnOwnerTheAnswerIsNoChoiceAndTheUserHearsWhy) {
  user_message::Capture messages;
  FileChooser::Run(nullptr, FileChooser::Options{}, [this](bool chosen, const std::string& p) {
    results.push_back({chosen, p});
  });
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].first);
  EXPECT_EQ(messages.texts().size(), 1u);
}

}  // namespace
