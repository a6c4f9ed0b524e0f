/*
 * Gives the hosting tests a private data folder, the module library's shared report, and module
 * descriptions made from XML. The first use of the folder fills it; the report loads the library
 * from there, so asking for the report also sets the folder up. Both are kept in function statics
 * for the rest of the run.
 */
#include "tests/hosting/sdk3_fixture.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "core/plugin_folders.h"
#include "hosting/xml_document.h"
#include "tests/support/temp_folder.h"

namespace sdk3test {

namespace fs = std::filesystem;

const std::string& data_folder() {
  static std::unique_ptr<tw_test::TempFolder> home;
  static std::string folder;
  if (!home) {
    home = std::make_unique<tw_test::TempFolder>("tw_sdk3");
    ::setenv("XDG_DATA_HOME", home->path().c_str(), 1);
    // Must follow the setenv, since the path has to lie under the temporary folder.
    folder = plugin_data_folder();
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(TW_SDK3_MODULES_DIR))
      if (entry.path().extension() == ".twm")
        fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
  }
  return folder;
}

Report& report() {
  static Report* found = [] {
    // Joined without a separator, so the folder string must end in one.
    const std::string path = data_folder() + "tw_sdk3_test.twm";
    // The handle is never closed, because the cached report pointer comes from this library.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto get =
        library ? reinterpret_cast<Sdk3TestReportFunction>(::dlsym(library, kSdk3TestReportExport))
                : nullptr;
    return get ? get() : nullptr;
  }();
  if (!found) {
    ADD_FAILURE() << "the test module library did not load: " << ::dlerror();
    static Report empty{};
    return empty;
  }
  return *found;
}

void reset_report() { std::memset(static_cast<void*>(&report()), 0, sizeof(Report)); }

std::unique_ptr<Module_Info3> describe(CStringView libraryFileName, CStringView xml) {
  XmlDocument document;
  if (document.load(xml) == XmlDocument::npos || !document.root()) {
    ADD_FAILURE() << "no element: " << text::to_utf8(document.options.errorText);
    return std::make_unique<Module_Info3>();
  }
  return Module_Info3::describeFromXml(libraryFileName, *document.root());
}

CString echo_like_xml(CStringView id, CStringView graphicsApi) {
  CString xml(kEchoXml);
  // Matched with its value, because the pins have id attributes too.
  const CString from = u"id=\"TW SDK3 Echo\"";
  xml.replace(xml.find(from), from.size(), u"id=\"" + CString(id) + u"\"");
  const CString api = u"graphicsApi=\"composited\"";
  xml.replace(xml.find(api), api.size(), u"graphicsApi=\"" + CString(graphicsApi) + u"\"");
  return xml;
}

}  // namespace sdk3test
