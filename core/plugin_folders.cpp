#include "core/plugin_folders.h"

#include <cstdlib>

#include "platform/files.h"
#include "platform/kernel.h"

namespace {

std::string library_stem() {
  std::string path = kernel::own_library_path();
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) path.erase(0, slash + 1);
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && dot > 0) path.erase(dot);
  return path.empty() ? std::string("tonweaver") : path;
}

}  // namespace

std::string plugin_data_folder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    base = std::string(home) + "/.local/share";
  } else {
    base = "/tmp";
  }
  if (base.back() != '/') base += '/';
  return base + library_stem() + "/";
}

int64_t plugin_library_time() {
  const std::string path = kernel::own_library_path();
  if (path.empty()) return 0;
  return files::modification_time_ns(path).value_or(0);
}
