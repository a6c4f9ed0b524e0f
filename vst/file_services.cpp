#include "vst/file_services.h"

#include <mutex>
#include <vector>

#include "core/plugin_folders.h"
#include "gui/skin_bundle.h"
#include "platform/kernel.h"
#include "platform/resources.h"

namespace {

// The name with the default extension, "\" turned into "/"; `absolute` tells whether it names
// an absolute path (a leading "/" or a drive).
std::string normalise(CStringView name, CStringView extension, bool& absolute) {
  CString n(name);
  const size_t lastSep = n.find_last_of(u"\\/");
  const size_t dot = n.find_last_of(u'.');
  const bool hasExtension =
      dot != CString::npos && (lastSep == CString::npos || dot > lastSep) && dot + 1 < n.size();
  if (!hasExtension && !extension.empty()) {
    n += u'.';
    n += extension;
  }
  for (char16_t& c : n)
    if (c == u'\\') c = u'/';
  absolute = false;
  if (const size_t colon = n.find(u':'); colon != CString::npos) {
    n.erase(0, colon + 1);
    absolute = true;
  }
  if (!n.empty() && n.front() == u'/') absolute = true;
  std::string path = text::to_utf8(n);
  if (absolute && (path.empty() || path.front() != '/')) path.insert(path.begin(), '/');
  return path;
}

}  // namespace

std::string module_folder() {
  std::string path = kernel::own_library_path();
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  path.erase(slash + 1);
  return path;
}

std::string resolve_file_path_in(CStringView name, CStringView defaultExtension,
                                 const std::string& folder) {
  bool absolute = false;
  std::string path = normalise(name, defaultExtension, absolute);
  if (absolute) return {};
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  return folder + path;
}

std::string resolve_file_path(CStringView name, CStringView defaultExtension) {
  bool absolute = false;
  std::string path = normalise(name, defaultExtension, absolute);
  if (absolute) return path;
  return plugin_data_folder() + path;
}

size_t install_default_skin() {
  static std::once_flag once;
  static size_t installed = 0;
  std::call_once(once, [] {
    std::vector<uint8_t> block;
    if (resources::read_own_resource(kSkinResourceType, kDefaultSkinResourceId, block) !=
        resources::Status::ok)
      return;
    std::vector<SkinFile> files;
    if (!unpack_skin_files(block, files)) return;
    installed =
        install_skin_files(files, plugin_data_folder() + "skins/default/", plugin_library_time());
  });
  return installed;
}
