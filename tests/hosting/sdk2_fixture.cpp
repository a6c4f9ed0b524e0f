/*
 * Both registered() and report_of() get their paths from library_path(), so the libraries are
 * copied before the first scan or load. The copy and the scan each run once per process, held in
 * function-local statics.
 */
#include "tests/hosting/sdk2_fixture.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/module_registry.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk3_fixture.h"

namespace sdk2test {

namespace fs = std::filesystem;

std::string library_path(const char* name) {
  static const bool copied = [] {
    for (const auto& entry : fs::directory_iterator(TW_SDK2_MODULES_DIR))
      if (entry.path().extension() == ".twm")
        fs::copy_file(entry.path(), fs::path(sdk3test::data_folder()) / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
    return true;
  }();
  (void)copied;
  // Plain concatenation: data_folder() has to end with a path separator.
  return sdk3test::data_folder() + name + ".twm";
}

const std::vector<std::string>& registered() {
  static const std::vector<std::string> messages = [] {
    // Must exist before the first scan, since it collects the messages returned below.
    user_message::Capture capture;
    ModuleRegistry& registry = ModuleRegistry::instance();
    // Order matters: an id found in two libraries stays with the first one scanned, so
    // tw_sdk1_test comes before tw_sdk2_duplicate.
    for (const char* name : {"tw_sdk1_test", "tw_sdk2_test", "tw_sdk2_both_exports",
                             "tw_sdk2_no_entry", "tw_sdk2_wrong_magic", "tw_sdk2_no_properties",
                             "tw_sdk2_duplicate", "tw_sdk2_throwing", "tw_sdk2_bad_calls"}) {
      const std::string path = library_path(name);
      registry.scan_module_file(u"Tests", text::from_utf8(std::string(name) + ".twm"),
                                text::from_utf8(path));
    }
    std::vector<std::string> out;
    for (const CString& t : capture.texts()) out.push_back(text::to_utf8(t));
    return out;
  }();
  return messages;
}

Report& report_of(const char* name) {
  const std::string path = library_path(name);
  // RTLD_NOLOAD gives a handle only if the library is already loaded. No handle is closed, so the
  // returned report stays mapped.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!library) library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  auto get = library
                 ? reinterpret_cast<Sdk2TestReportFunction>(::dlsym(library, kSdk2TestReportExport))
                 : nullptr;
  if (!get) {
    ADD_FAILURE() << "no report in " << path;
    static Report empty{};
    return empty;
  }
  return *get();
}

}  // namespace sdk2test
