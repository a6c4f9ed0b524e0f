/*
 * Lists a folder in a dialog and turns typing, clicks and key presses into one path for a
 * completion callback. A double click goes through activate and the OK button through onOK; a
 * folder then leads to openFolder, a name to accept, which resolves it against folder_ and ends in
 * finish, a warning or a replace question. openFolder sets folder_ and calls fillList, which
 * rebuilds entries_ and the list rows together, so a row number is also an index into entries_.
 * Whichever of finish and onCancel runs first uses up done_.
 */
#include "platform/ui/file_chooser.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/list_box.h"
#include "platform/user_message.h"

namespace ui {

namespace fs = std::filesystem;

namespace {

// Folds ASCII letters only: 'A' (65) becomes 'a' (97), while an accented capital stays as it is
// and so differs from its small form.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// The folder itself when it exists, else its nearest existing parent, else the root.
std::string existing_folder(std::string path) {
  std::error_code ec;
  // Climbs one level per pass: "/a/gone/x" becomes "/a/gone", then "/a" if that exists. A relative
  // name runs out of parents, becomes empty and gives the root.
  while (!path.empty()) {
    if (fs::is_directory(path, ec)) break;
    const fs::path parent = fs::path(path).parent_path();
    // The parent of "/" is "/" itself, so without this check an unreadable root would loop
    // forever.
    if (parent.string() == path) break;
    path = parent.string();
  }
  if (path.empty()) return std::string(1, '/');
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string join(const std::string& folder, const std::string& name) {
  // The root already ends in a slash: "/" and "a" give "/a", not "//a".
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::string parent_of(const std::string& folder) {
  if (folder == "/") return folder;
  std::string p = fs::path(folder).parent_path().string();
  return p.empty() ? "/" : p;
}

// A question with Yes and No buttons.
class Question : public Dialog {
 public:
  // Static because the constructor calls it to build the argument of its base class, before the
  // object itself exists.
  static DialogTemplate Template(CStringView caption, CStringView text) {
    using K = DialogItem::Kind;
    DialogTemplate t;
    t.caption = CString(caption);
    t.width = 220;
    t.height = 62;
    t.items = {
        {K::Static, -1, CString(text), 10, 8, 200, 24},
        {K::DefPushButton, IDYES, u"Yes", 106, 40, 50, 14},
        {K::PushButton, IDNO, u"No", 162, 40, 50, 14},
    };
    return t;
  }
  Question(Window& owner, CStringView caption, CStringView text)
      : Dialog(owner, Template(caption, text)) {}

 protected:
  bool onCommand(int32_t id, int32_t code) override {
    if (code == BN_CLICKED && (id == IDYES || id == IDNO)) {
      end(id);
      return true;
    }
    return false;
  }
  // Cancelling counts as No, so an existing file is replaced only after an explicit Yes.
  void onCancel() override { end(IDNO); }
};

DialogTemplate chooser_template(const FileChooser::Options& o) {
  using K = DialogItem::Kind;
  DialogTemplate t;
  t.caption = !o.title.empty()                    ? o.title
              : o.mode == FileChooser::Mode::Open ? CString(u"Open")
              : o.mode == FileChooser::Mode::Save ? CString(u"Save As")
                                                  : CString(u"Choose a Folder");
  t.width = 280;
  t.height = 190;
  const bool folders = o.mode == FileChooser::Mode::Folder;
  t.items = {
      {K::Static, -1, u"Look in:", 7, 9, 36, 8},
      {K::Static, FileChooser::kFolderLabel, u"", 44, 9, 180, 8, DialogItem::kPathEllipsis},
      {K::PushButton, FileChooser::kUp, u"Up", 228, 6, 45, 14},
      {K::ListBox, FileChooser::kList, u"", 7, 24, 266, 110},
      {K::Static, -1, folders ? u"Folder:" : u"File name:", 7, 142, 44, 8},
      {K::Edit, FileChooser::kName, u"", 54, 140, 164, 13},
      {K::Static, -1, u"Files of type:", 7, 160, 46, 8},
      {K::DropDown, FileChooser::kFilter, u"", 54, 158, 164, 13},
      {K::DefPushButton, IDOK,
       o.mode == FileChooser::Mode::Save   ? u"Save"
       : o.mode == FileChooser::Mode::Open ? u"Open"
                                           : u"OK",
       223, 139, 50, 14},
      {K::PushButton, IDCANCEL, u"Cancel", 223, 157, 50, 14},
  };
  // Counted from 0, items 6 and 7 are the "Files of type:" label and its drop-down; the end index
  // 8 is exclusive. An item inserted before them shifts these numbers.
  if (folders) {
    // No file types in folder mode.
    t.items.erase(t.items.begin() + 6, t.items.begin() + 8);
  }
  return t;
}

}  // namespace

// "Images", zero, "*.bmp;*.png", zero, zero gives one filter with two patterns. A description with
// no patterns after it is dropped and ends the parsing.
std::vector<FileFilter> parse_file_filter(CStringView text) {
  std::vector<FileFilter> out;
  size_t pos = 0;
  auto part = [&](CString& into) {
    if (pos >= text.size()) return false;
    // The last part may lack its zero: find then returns npos, and min cuts it to the end of the
    // text.
    const size_t end = std::min(text.find(u'\0', pos), text.size());
    into = CString(text.substr(pos, end - pos));
    pos = end + 1;
    return true;
  };
  while (true) {
    CString description, patterns;
    if (!part(description) || description.empty()) break;
    if (!part(patterns) || patterns.empty()) break;
    FileFilter f;
    f.description = description;
    size_t start = 0;
    while (start <= patterns.size()) {
      size_t end = patterns.find(u';', start);
      if (end == CString::npos) end = patterns.size();
      // Skips empty pieces, as in "*.bmp;;*.png" or after a trailing semicolon.
      if (end > start) f.patterns.push_back(patterns.substr(start, end - start));
      start = end + 1;
    }
    out.push_back(std::move(f));
  }
  return out;
}

bool file_pattern_matches(CStringView pattern, CStringView name) {
  // "*.*" matches every name, as the classic filters mean it.
  if (pattern == u"*.*" || pattern == u"*") return true;
  // star is the place of the last "*" met and mark the name position from which it stops
  // absorbing. On a mismatch the star takes one more character and matching resumes behind it:
  // "*.bmp" on "a.b.bmp" first tries the dot at 1, fails at the second dot, then succeeds from the
  // dot at 3.
  size_t p = 0, n = 0, star = CString::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || fold(pattern[p]) == fold(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != CString::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // Pattern left over means the name was too short: "a?" does not match "a".
  return p == pattern.size();
}

FileChooser::FileChooser(Window& owner, const Options& options, Done done)
    : Dialog(owner, chooser_template(options)),
      options_(options),
      done_(std::move(done)),
      filters_(parse_file_filter(options.filter)) {}

void FileChooser::Run(Window* owner, const Options& options, Done done) {
  if (!owner) {
    user_message::show(user_message::Type::info,
                       u"Choosing a file needs the plug-in's editor: open the editor and try "
                       u"again.");
    if (done) done(false, {});
    return;
  }
  (new FileChooser(*owner, options, std::move(done)))->start(nullptr);
}

void FileChooser::onInitDialog() {
  edit(kName)->setLimit(255);
  edit(kName)->setText(options_.fileName);
  // Folder mode has no drop-down, so the pointer is null there.
  if (DropDownList* f = dropDown(kFilter)) {
    for (size_t i = 0; i < filters_.size(); ++i) f->addItem(filters_[i].description, int32_t(i));
    // Row 0 agrees with the initial filterIndex_ of 0, so the fillList below applies the filter
    // that is displayed.
    f->setCurSel(filters_.empty() ? -1 : 0);
  }
  folder_ = existing_folder(options_.folder);
  fillList();
  if (options_.mode == Mode::Save || !options_.fileName.empty()) {
    edit(kName)->setFocus();
    edit(kName)->selectAll();
  } else {
    listBox(kList)->setFocus();
  }
}

bool FileChooser::openFolder(const std::string& path) {
  std::error_code ec;
  // Opening the directory first tests that it can be read, before folder_ or the list changes.
  fs::directory_iterator probe(path, ec);
  if (ec) return false;
  folder_ = existing_folder(path);
  fillList();
  return true;
}

void FileChooser::fillList() {
  entries_.clear();
  std::vector<Entry> folders, files;
  std::error_code ec;
  // Null when no filter applies, as with an empty filter text; every file not hidden by its
  // leading dot is then shown.
  const std::vector<CString>* patterns =
      filterIndex_ >= 0 && filterIndex_ < int32_t(filters_.size())
          ? &filters_[size_t(filterIndex_)].patterns
          : nullptr;
  // The error_code overloads report failure without throwing; an error midway ends the loop and
  // keeps the entries read so far.
  for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Kept apart from ec, so one entry whose type cannot be read, such as a dangling link, does
    // not end the listing.
    std::error_code typeError;
    const bool folder = it->is_directory(typeError);
    const CString wide = text::from_utf8(name);
    if (folder) {
      folders.push_back({wide, true});
      continue;
    }
    if (options_.mode == Mode::Folder) continue;
    bool shown = !patterns || patterns->empty();
    if (patterns)
      for (const CString& p : *patterns)
        if (file_pattern_matches(p, wide)) shown = true;
    if (shown) files.push_back({wide, false});
  }
  // Orders by folded characters, and a name that is the start of another comes first: "ab" before
  // "ABC".
  auto byName = [](const Entry& a, const Entry& b) {
    const size_t n = std::min(a.name.size(), b.name.size());
    for (size_t i = 0; i < n; ++i)
      if (fold(a.name[i]) != fold(b.name[i])) return fold(a.name[i]) < fold(b.name[i]);
    return a.name.size() < b.name.size();
  };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  entries_ = std::move(folders);
  entries_.insert(entries_.end(), files.begin(), files.end());
  ListBox* list = listBox(kList);
  list->clear();
  // The slash is for display only; the name in entries_ stays without it, as activate joins that
  // name to folder_.
  for (const Entry& e : entries_) list->addItem(e.folder ? e.name + u"/" : e.name);
  setItemText(kFolderLabel, text::from_utf8(folder_));
}

void FileChooser::activate(int32_t index) {
  if (index < 0 || index >= int32_t(entries_.size())) return;
  // A copy, because openFolder refills entries_ and would leave a reference dangling.
  const Entry e = entries_[size_t(index)];
  if (e.folder) {
    openFolder(join(folder_, text::to_utf8(e.name)));
    return;
  }
  accept(e.name);
}

void FileChooser::accept(CStringView typed) {
  CString name(typed);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  // An empty name in folder mode answers the folder on show; in the other modes it does nothing.
  if (name.empty()) {
    if (options_.mode == Mode::Folder) finish(folder_);
    return;
  }
  std::string path = text::to_utf8(name);
  // With HOME set to "/home/u", "~/x" becomes "/home/u/x". Without HOME the tilde stays and the
  // text is taken as a name in folder_.
  if (path[0] == '~') {
    const char* home = std::getenv("HOME");
    if (home) path = std::string(home) + path.substr(1);
  }
  if (path[0] != '/') path = join(folder_, path);
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    // In folder mode a typed folder is the answer only while no list row is selected; otherwise it
    // is entered like in the other modes.
    if (options_.mode == Mode::Folder && !typed.empty() && listBox(kList)->curSel() < 0) {
      finish(existing_folder(path));
      return;
    }
    // The name is cleared only after the move succeeds, so a folder that cannot be read leaves the
    // text to correct.
    if (openFolder(path)) setItemText(kName, u"");
    return;
  }
  switch (options_.mode) {
    case Mode::Folder:
      user_message::show(user_message::Type::warning, u"There is no folder " + name + u".");
      return;
    case Mode::Open:
      if (!fs::is_regular_file(path, ec)) {
        user_message::show(user_message::Type::warning,
                           name + u"\nFile not found. Check the file name and try again.");
        return;
      }
      finish(path);
      return;
    case Mode::Save: {
      const fs::path p(path);
      // "song" with the default "fxb" becomes "song.fxb", while "song.v2" keeps its name. This
      // comes before the existence check, which must see the final name.
      if (!p.has_extension() && !options_.defaultExtension.empty()) {
        path.push_back('.');
        path += text::to_utf8(options_.defaultExtension);
      }
      if (!fs::is_directory(fs::path(path).parent_path(), ec)) {
        user_message::show(user_message::Type::warning,
                           u"The folder of " + name + u" does not exist.");
        return;
      }
      if (fs::exists(path, ec)) {
        askReplace(path);
        return;
      }
      finish(path);
      return;
    }
  }
}

void FileChooser::askReplace(const std::string& path) {
  const CString name = text::from_utf8(fs::path(path).filename().string());
  auto* q = new Question(*this, u"Confirm Save As",
                         name + u" already exists.\nDo you want to replace it?");
  const uint32_t self = id();
  Display* d = &display();
  // The answer arrives after this function has returned, when the chooser may be gone. The lambda
  // therefore holds its own copies of the path, the id and the display pointer, and looks the
  // window up before ended() touches a member.
  q->start([this, self, d, path](int32_t answer) {
    if (d->findWindow(self) != this || ended()) return;
    if (answer == IDYES) finish(path);
  });
}

void FileChooser::finish(const std::string& path) {
  // A moved-from std::function has an unspecified state, so done_ is also set to null; a later
  // finish or onCancel then finds nothing to call. The local copy is called after the dialog has
  // ended.
  Done done = std::move(done_);
  done_ = nullptr;
  end(IDOK);
  if (done) done(true, path);
}

void FileChooser::onOK() {
  ListBox* list = listBox(kList);
  const int32_t sel = list->curSel();
  const CString typed = itemText(kName);
  // Enter on a folder of the list opens it.
  if (list->hasFocus() && sel >= 0 && entries_[size_t(sel)].folder) {
    activate(sel);
    return;
  }
  // With no typed name, a selected file stands in for it; otherwise the typed text decides, even
  // when empty.
  if (typed.empty() && sel >= 0 && !entries_[size_t(sel)].folder) {
    accept(entries_[size_t(sel)].name);
    return;
  }
  accept(typed);
}

void FileChooser::onCancel() {
  Done done = std::move(done_);
  done_ = nullptr;
  end(IDCANCEL);
  if (done) done(false, {});
}

bool FileChooser::onItemChar(int32_t id, const Message& m) {
  // Typing at the list is typing a name: the name field takes the focus and the character, the
  // first one replacing its text (as Tab selects it), instead of the list selecting an entry.
  if (id != kList || m.code < 0x20 || m.code == 0x7F) return false;
  EditBox* name = edit(kName);
  name->setFocus();
  name->selectAll();
  return name->onMessage(m);
}

bool FileChooser::onCommand(int32_t id, int32_t code) {
  switch (id) {
    case kList: {
      const int32_t sel = listBox(kList)->curSel();
      if (code == LBN_DBLCLK) {
        activate(sel);
        return true;
      }
      if (code == LBN_SELCHANGE && sel >= 0 && sel < int32_t(entries_.size())) {
        const Entry& e = entries_[size_t(sel)];
        // In Open and Save, selecting a folder leaves the name field alone, so a name already
        // typed survives browsing. In folder mode the selection clears it.
        if (!e.folder || options_.mode == Mode::Folder) setItemText(kName, e.folder ? u"" : e.name);
      }
      return true;
    }
    case kUp:
      if (code == BN_CLICKED) openFolder(parent_of(folder_));
      return true;
    case kFilter:
      if (code == LBN_SELCHANGE) {
        // Must be set before fillList, which picks its patterns by this index.
        filterIndex_ = dropDown(kFilter)->curSel();
        fillList();
      }
      return true;
    default: return false;
  }
}

}  // namespace ui
