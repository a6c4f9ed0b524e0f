#include "vst/file_services.h"

#include "core/plugin_folders.h"
#include "platform/kernel.h"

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
  std::string path = document_file_path(name, defaultExtension, folder, &absolute);
  return absolute ? std::string() : path;
}

std::string resolve_file_path(CStringView name, CStringView defaultExtension) {
  return document_file_path(name, defaultExtension, plugin_data_folder());
}

std::string user_output_folder() {
  // The user settings file has no output folder yet: files are written in the data folder only.
  return {};
}

bool resolve_output_path(CStringView name, CStringView defaultExtension, std::string& path) {
  return output_file_path(name, defaultExtension, plugin_data_folder(), user_output_folder(), path);
}
