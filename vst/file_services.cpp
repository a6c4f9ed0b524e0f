/*
 * Turns names from documents and settings into file-system paths, and supplies files the plug-in
 * carries with it. The resolve functions hand the data folder, or the one the caller gives, to
 * document_file_path and output_file_path. open_embedded_copy builds on the same resolution, so a
 * name is looked up by the file name it would have on disk. install_default_skin works once per
 * process and keeps its count for later callers.
 */
#include "vst/file_services.h"

#include "core/conversion.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include "core/plugin_folders.h"
#include "core/user_settings.h"
#include "gui/skin_bundle.h"
#include "platform/kernel.h"
#include "platform/resources.h"

std::string module_folder() {
  std::string path = kernel::own_library_path();
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  // Keeps the slash, so that a file name can be appended directly.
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
  const std::string& folder = user_settings().output_folder;
  if (folder.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    // Only the "~" is dropped: with HOME "/home/u", "~/out" becomes "/home/u/out". A missing or
    // relative HOME yields no folder.
    return home && home[0] == '/' ? home + folder.substr(1) : std::string();
  }
  return !folder.empty() && folder.front() == '/' ? folder : std::string();
}

bool resolve_output_path(CStringView name, CStringView defaultExtension, std::string& path) {
  return output_file_path(name, defaultExtension, plugin_data_folder(), user_output_folder(), path);
}

size_t install_default_skin() {
  static std::once_flag once;
  static size_t installed = 0;
  // Threads that arrive during the first run wait for it and then read the finished count.
  // Returning without the resource counts as done too: the count stays 0 and no later call tries
  // again.
  std::call_once(once, [] {
    // Read through the library file, not copied: once the skin is in place each start only
    // walks the block's file names and compares file times.
    resources::SectionReader block;
    if (resources::open_resource(kernel::own_library_path(), kSkinResourceType,
                                 kDefaultSkinResourceId, block) != resources::Status::ok)
      return;
    installed = install_skin_block(
        block.size(),
        [&block](uint64_t at, void* destination, size_t n) {
          return block.read(at, destination, n);
        },
        plugin_data_folder() + "skins/default/", plugin_library_time());
  });
  return installed;
}

std::unique_ptr<ByteFile> open_embedded_copy(const EmbeddedFileList& files, CStringView name,
                                             CStringView defaultExtension) {
  const std::string path = resolve_file_path(name, defaultExtension);
  // The folder plays no part in the match: "sub\Piano" with the default "sf2" looks for
  // "Piano.sf2" and accepts "PIANO.SF2".
  const size_t slash = path.find_last_of('/');
  const CString fileName =
      text::from_utf8(slash == std::string::npos ? path : path.substr(slash + 1));
  auto same_ignoring_case = [](CStringView a, CStringView b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char16_t x = a[i], y = b[i];
      if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
      if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
      if (x != y) return false;
    }
    return true;
  };
  for (const auto& f : files) {
    if (same_ignoring_case(f->GetFileName(), fileName))
      return std::make_unique<MemoryFile>(f->GetBytes().data(), f->GetBytes().size());
  }
  return nullptr;
}

bool is_media_file(CStringView fileName) {
  // The comparison is exact, so it counts on file_extension answering in lower case without the
  // dot.
  const CString extension = file_extension(fileName);
  return extension == u"mid" || extension == u"wav" || extension == u"sf2";
}
