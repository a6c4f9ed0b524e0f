#pragma once
// The file chooser: a dialog of the window layer that lists a folder (its sub-folders first,
// then the files the chosen filter lets through), moves between folders, and answers a file to
// open, a file to save (a name field, the default extension added, a question before an
// existing file is replaced) or a folder. Like every dialog it never waits: the completion
// hears whether a path was chosen and the path (a file-system path).
//
// What the user types is the name: characters typed while the list has the focus go to the name
// field, which takes the focus with its text replaced. Enter acts on the name field's text (a
// file of that name is chosen, a folder of that name entered), or, in the list, on the entry
// the user selected there with the arrows or a click.
//
// Filters come as the classic filter text: pairs of a description and patterns ("*.fxb",
// "*.bmp;*.png", "*.*"), each part ended by a zero character, the list by one more. Patterns
// match file names without regard to case.
//
// Same thread rule as the display.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui/dialog.h"

namespace ui {

struct FileFilter {
  CString description;
  std::vector<CString> patterns;
};

// The pairs of a filter text (parts separated by zero characters); empty pairs end it.
std::vector<FileFilter> parse_file_filter(CStringView text);
// Whether a file name matches a pattern of "*" and "?" (case ignored).
bool file_pattern_matches(CStringView pattern, CStringView name);

class FileChooser : public Dialog {
 public:
  enum class Mode { Open, Save, Folder };
  struct Options {
    Mode mode = Mode::Open;
    CString title;             // empty: "Open", "Save As" or "Choose a Folder"
    std::string folder;        // the folder shown first (a missing one: its nearest parent)
    CString fileName;          // the name field's first text
    CString filter;            // the filter text
    CString defaultExtension;  // added to a saved name without one
  };
  // chosen: a path was chosen; path: the file or folder (absolute, no trailing "/" but for the
  // root).
  using Done = std::function<void(bool chosen, const std::string& path)>;

  enum Ids {
    kFolderLabel = 100,
    kList = 101,
    kName = 102,
    kFilter = 103,
    kUp = 104,
  };

  FileChooser(Window& owner, const Options& options, Done done);

  // Opens a chooser over the owner; without one the completion hears "not chosen" at once and
  // the user is told why.
  static void Run(Window* owner, const Options& options, Done done);

  struct Entry {
    CString name;
    bool folder = false;
  };
  const std::string& folder() const { return folder_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // Shows another folder (false when it cannot be read; the chooser stays where it was).
  bool openFolder(const std::string& path);
  // What the user does by typing a name and pressing the OK button: a folder is entered, a
  // file chosen (asking first before one is replaced).
  void accept(CStringView name);

 protected:
  void onInitDialog() override;
  bool onCommand(int32_t id, int32_t code) override;
  void onOK() override;
  void onCancel() override;
  bool onItemChar(int32_t id, const Message& m) override;

 private:
  void fillList();
  void activate(int32_t index);
  void finish(const std::string& path);
  void askReplace(const std::string& path);

  Options options_;
  Done done_;
  std::string folder_;
  std::vector<FileFilter> filters_;
  int32_t filterIndex_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace ui
