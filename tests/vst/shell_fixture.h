#pragma once
// In-process plug-in instances: the shell linked into the test program, each instance built
// through the entry's factory from a project stamped into a copy of a small carrier library.

#include <cstdlib>
#include <functional>

#include "tests/support/project_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/vst/vst_test_host.h"
#include "vst/app_vst.h"
#include "vst/tw_vst.h"

namespace vsttest {

// One data folder for the whole test program, as a host process has one (the skin list, for one,
// keeps the folder it was first made with); removed at exit.
inline std::string data_home() {
  static const TempDir home("tw_vst_data");
  return home.path().string();
}

class ShellTest : public ::testing::Test {
 protected:
  void TearDown() override { CTonweaverAppVST::SetProjectLibraryForTesting({}); }

  // A library carrying the project, as the next instances' project source.
  std::string useProject(const std::vector<uint8_t>& project) {
    const std::string path = dir.file("project" + std::to_string(++projects_) + ".so");
    stamp_project(TW_PROJECT_CARRIER, path, project);
    CTonweaverAppVST::SetProjectLibraryForTesting(path);
    return path;
  }
  Effect make(const std::vector<uint8_t>& project) {
    useProject(project);
    return Effect(tw_vst_create(&TestHost::callback));
  }
  Effect make(const std::function<void(tw_test::ProjectBuilder&)>& build,
              int32_t version = 115800) {
    tw_test::ProjectBuilder b(version);
    build(b);
    return make(b.bytes());
  }
  static TwVst& shell(Effect& e) { return *TwVst::fromEffect(e.get()); }

  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", data_home()};
  TestHost host;

 private:
  int projects_ = 0;
};

}  // namespace vsttest
