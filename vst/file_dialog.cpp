/*
 * Turns a document's file name into a starting folder and file name for the chooser, and the file
 * picked there back into a document name. browse_for_file joins the steps: start_of places the
 * chooser, filter_text gives the patterns, and result_of runs in the callback once a file is
 * chosen. Document names use backslashes and file-system paths use slashes, so backslashed and
 * native convert between the two.
 */
#include "vst/file_dialog.h"

#include <algorithm>

#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "platform/ui/file_chooser.h"

namespace file_dialog {

namespace {

CString backslashed(CStringView name) {
  CString out(name);
  std::replace(out.begin(), out.end(), u'/', u'\\');
  return out;
}

bool is_bmp(CStringView extension) {
  // Setting bit 0x20 folds ASCII case, so "BMP" and "bmp" both match.
  return extension.size() == 3 && (extension[0] | 0x20) == u'b' && (extension[1] | 0x20) == u'm' &&
         (extension[2] | 0x20) == u'p';
}

// A document folder as a file-system path: "\" becomes "/", a drive means nothing.
std::string native(CStringView folder) {
  CString f(folder);
  // Everything up to the first colon goes: "C:\music\a" becomes "/music/a".
  if (size_t colon = f.find(u':'); colon != CString::npos) f = f.substr(colon + 1);
  std::replace(f.begin(), f.end(), u'\\', u'/');
  return text::to_utf8(f);
}

}  // namespace

CString filter_text(CStringView description, CStringView extension) {
  // A counted string of one zero character: a zero inside a plain literal would end the text there
  // when it is appended.
  const CString nul(1, u'\0');
  const CString all = u"All Files (*.*)" + nul + u"*.*" + nul + nul;
  if (extension.empty()) return all;
  const CString ext(extension);
  if (is_bmp(extension))
    return CString(description) + u" (*." + ext + u",*.png)" + nul + u"*." + ext + u";*.png" + nul +
           all;
  return CString(description) + u" (*." + ext + u")" + nul + u"*." + ext + nul + all;
}

Start start_of(CStringView name, CStringView extension, CStringView lastFolder,
               const std::string& dataFolder) {
  Start s;
  const CString path = backslashed(name);
  const size_t cut = path.rfind(u'\\');
  const CString folder = cut == CString::npos ? CString() : path.substr(0, cut);
  s.fileName = cut == CString::npos ? path : path.substr(cut + 1);
  if (s.fileName.size() > 499) s.fileName.resize(499);
  if (path.empty()) {
    s.folder = lastFolder.empty() ? dataFolder : native(lastFolder);
  } else if (folder.find(u':') != CString::npos || (!folder.empty() && folder[0] == u'\\') ||
             (cut == 0)) {
    // A cut at 0 leaves an empty folder although the name is absolute: "\a.mid" must start in "/",
    // not in the data folder.
    s.folder = cut == 0 ? std::string("/") : native(folder);
  } else {
    CString below = folder;
    // Images sit below the default skin: "blue\a.bmp" starts in the data folder plus
    // "skins/default/blue".
    if (is_bmp(extension))
      below = below.empty() ? CString(u"skins\\default") : u"skins\\default\\" + below;
    s.folder = dataFolder + native(below);
  }
  return s;
}

CString result_of(const std::string& chosen, CStringView extension, const std::string& dataFolder) {
  std::string rest = chosen;
  // Exact comparison: two folders whose names differ only in case are two folders here.
  if (!dataFolder.empty() && chosen.compare(0, dataFolder.size(), dataFolder) == 0) {
    rest = chosen.substr(dataFolder.size());
    if (is_bmp(extension)) {
      const size_t slash = rest.rfind('/');
      if (slash != std::string::npos) rest = rest.substr(slash + 1);
    }
    // A leading backslash would make start_of take the name for an absolute one.
    CString out = backslashed(text::from_utf8(rest));
    while (!out.empty() && out[0] == u'\\') out.erase(0, 1);
    return out;
  }
  return text::from_utf8(rest);
}

void browse_for_file(ui::Window* owner, bool open, CStringView extension, CStringView name,
                     Answer answer) {
  ModuleRegistry& registry = ModuleRegistry::instance();
  const FileTypeEntry type = registry.get_file_type(extension);
  const std::string dataFolder = plugin_data_folder();
  const CString given = backslashed(name);
  const Start start = start_of(given, extension, type.folder, dataFolder);
  ui::FileChooser::Options o;
  o.mode = open ? ui::FileChooser::Mode::Open : ui::FileChooser::Mode::Save;
  o.folder = start.folder;
  o.fileName = start.fileName;
  o.filter = filter_text(type.description, extension);
  o.defaultExtension = CString(extension);
  const CString ext(extension);
  // The answer can come after this call has returned, so the callback holds copies, not the
  // caller's string views.
  ui::FileChooser::Run(
      owner, o, [given, ext, dataFolder, answer](bool chosen, const std::string& path) {
        if (!chosen) {
          if (answer) answer(false, given);
          return;
        }
        const size_t slash = path.rfind('/');
        // Stored only for a chosen file, so cancelling keeps the last folder.
        ModuleRegistry::instance().set_file_type_folder(
            ext,
            text::from_utf8(slash == std::string::npos ? std::string() : path.substr(0, slash)));
        if (answer) answer(true, result_of(path, ext, dataFolder));
      });
}

}  // namespace file_dialog
