#pragma once
// A folder of a test's own under the system's temporary folder ($TMPDIR, else /tmp), made with a
// unique name and removed with everything in it when the object goes. Tests write their files
// here and nowhere else: ctest runs many test processes at once, and two of them writing one
// fixed name read each other's half-written files.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tw_test {

class TempFolder {
 public:
  // `prefix` names the folder's owner, for a person looking into the temporary folder.
  explicit TempFolder(const std::string& prefix = "tw_test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      throw std::runtime_error("cannot make a temporary folder like " + pattern);
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace tw_test
