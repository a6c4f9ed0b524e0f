// The plug-in library as a host loads and unloads it: once its last instance is closed, dlclose
// takes it out of the process (a running host can then load a rebuilt plug-in from the same
// file), and loading it again in the same process works: instances, their editor, their sound.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/x_server.h"
#include "tests/tools/tool_runner.h"
#include "tests/vst/vst_test_host.h"
#include "tools/twdemo/demo_project.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

using namespace vsttest;

namespace {

using Buffers = std::vector<std::vector<float>>;

// Whether a file is mapped into this process.
bool mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.size() >= path.size() &&
        line.compare(line.size() - path.size(), path.size(), path) == 0)
      return true;
  return false;
}

class PluginUnload : public ::testing::Test {
 protected:
  // A3 played for half a second at 48 kHz: its pitch and level.
  static void expectPlaysA3(Effect& e) {
    e.resume(48000.0f, 256);
    Buffers in, out(2, std::vector<float>(256));
    e.run(in, out, 256);
    EventBlock on;
    on.addMidi(0, 0x90, 57, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, on.events());
    std::vector<float> left;
    for (int block = 0; block < 100; ++block) {
      e.run(in, out, 256);
      left.insert(left.end(), out[0].begin(), out[0].end());
    }
    e.suspend();
    EXPECT_NEAR(tooltest::fundamental(left, 9600, 12000, 48000), 220.0, 0.3);
    EXPECT_GT(tooltest::rms(left, 9600, 12000), 0.01);
  }

  // Loads the library, makes two instances, plays one and shows the other's editor (on the
  // program's Xvfb, when there is one), closes both and unloads the library; answers the
  // effect name the first instance gave.
  std::string useOnce(const std::string& path) {
    std::string name;
    LoadedLibrary library(path);
    EXPECT_NE(library.entry(), nullptr);
    if (!library.entry()) return name;
    Effect a(library.entry()(&TestHost::callback));
    Effect b(library.entry()(&TestHost::callback));
    EXPECT_TRUE(a && b);
    if (!a || !b) return name;
    a.dispatch(vst::effOpen);
    b.dispatch(vst::effOpen);
    name = a.text(vst::effGetEffectName);
    expectPlaysA3(a);
    if (tw_test::private_x_server()) {
      x11test::HostSide screen({40, 30, 520, 330});
      void* parent = reinterpret_cast<void*>(static_cast<uintptr_t>(screen.parent()));
      EXPECT_EQ(b.dispatch(vst::effEditOpen, 0, 0, parent), 1);
      for (int i = 0; i < 5; ++i) {
        XSync(screen.dpy(), False);
        b.dispatch(vst::effEditIdle);
      }
      b.dispatch(vst::effEditClose);
    }
    a.close();
    b.close();
    return name;
  }

  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
  TestHost host;
};

}  // namespace

TEST_F(PluginUnload, TheLastCloseLetsDlcloseUnloadItAndARebuiltLibraryLoads) {
  if (!tw_test::private_x_server())
    std::fprintf(stderr, "no editor in this run: %s\n", tw_test::x_server_problem().c_str());
  const std::string path = dir.file("synth.so");
  stamp_project(TW_BARE_PLUGIN, path, demo::demo_project_bytes());
  EXPECT_EQ(useOnce(path), "Tonweaver Demo");
  EXPECT_FALSE(mapped(path)) << "still mapped after the last close and dlclose";

  // Rebuilt in place, as a developer's build does while the host runs: the new one loads, and
  // everything process-wide is set up afresh (registries, skins, fonts, the editor's display).
  demo::DemoOptions other;
  other.name = u"Rebuilt Demo";
  other.uniqueId = u"TwRb";
  stamp_project(TW_BARE_PLUGIN, path, demo::demo_project_bytes(other));
  EXPECT_EQ(useOnce(path), "Rebuilt Demo");
  EXPECT_FALSE(mapped(path));
}
