/*
 * Works out where the plug-in's own files live and turns file names found in documents into paths.
 * The data folder comes from the environment and the library's name. document_file_path converts a
 * document's name, lexically_normal_path resolves its dot parts as text, and output_file_path
 * joins the two and accepts a name only if path_is_inside finds it in a permitted folder.
 */
#include "core/plugin_folders.h"

#include <cstdlib>
#include <vector>

#include "platform/files.h"
#include "platform/kernel.h"

namespace {

// The file name of the library at `path` without its extension.
std::string library_stem(std::string path) {
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  // Only the last extension goes, and a leading dot stays part of the name: "/lib/a.b.so" gives
  // "a.b", while ".so" stays ".so".
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot > 0) path.erase(dot);
  return path.empty() ? std::string("tonweaver") : path;
}

}  // namespace

std::string plugin_data_folder() { return plugin_data_folder_of(kernel::own_library_path()); }

std::string plugin_data_folder_of(const std::string& libraryPath) {
  std::string base;
  // A relative XDG_DATA_HOME is ignored. Each branch leaves base non-empty, which base.back()
  // below needs.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  if (base.back() != '/') base += '/';
  return base + library_stem(libraryPath) + "/";
}

int64_t plugin_library_time() {
  const std::string path = kernel::own_library_path();
  if (path.empty()) return 0;
  return files::modification_time_ns(path).value_or(0);
}

std::string document_file_path(CStringView name, CStringView defaultExtension,
                               const std::string& folder, bool* absoluteOut) {
  CString n(name);
  const size_t lastSep = n.find_last_of(u"\\/");
  const size_t dot = n.find_last_of(u'.');
  // A dot counts only after the last separator, so "v1.2/kick" still gets the default extension.
  const bool hasExtension =
      dot != CString::npos && (lastSep == CString::npos || dot > lastSep) && dot + 1 < n.size();
  if (!hasExtension && !defaultExtension.empty()) {
    n += u'.';
    n += defaultExtension;
  }
  for (char16_t& c : n)
    if (c == u'\\') c = u'/';
  bool absolute = false;
  // With the extension "wav", "C:\snd\kick" is "C:/snd/kick.wav" by now and becomes
  // "/snd/kick.wav"; "C:kick" becomes "kick.wav" and gets its "/" further down.
  if (const size_t colon = n.find(u':'); colon != CString::npos) {
    n.erase(0, colon + 1);
    absolute = true;
  }
  if (!n.empty() && n.front() == u'/') absolute = true;
  if (absoluteOut) *absoluteOut = absolute;
  std::string path = text::to_utf8(n);
  if (absolute) {
    if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
    return path;
  }
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return folder + path;
}

std::string lexically_normal_path(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    const std::string part = path.substr(i, j - i);
    if (part == "..") {
      // An absolute path drops a ".." that has nothing left to remove, so "/a/../../b" gives "/b";
      // a relative one keeps it, so "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? std::string(".") : out;
}

bool path_is_inside(const std::string& path, const std::string& folder) {
  if (folder.empty() || folder.front() != '/' || path.empty() || path.front() != '/') return false;
  const std::string p = lexically_normal_path(path);
  std::string f = lexically_normal_path(folder);
  // The closing "/" stops "/data/foobar" from counting as inside "/data/foo"; the size test below
  // excludes the folder itself.
  if (f.back() != '/') f += '/';
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0;
}

bool output_file_path(CStringView name, CStringView defaultExtension, const std::string& dataFolder,
                      const std::string& outputFolder, std::string& path) {
  path = lexically_normal_path(document_file_path(name, defaultExtension, dataFolder));
  return path_is_inside(path, dataFolder) ||
         (!outputFolder.empty() && path_is_inside(path, outputFolder));
}
