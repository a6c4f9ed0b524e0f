// The plug-in library loaded the way a host loads it: dlopen, the exported entry, the host
// callback. Each test loads its own copy of the library (a fresh process-wide state).

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/project_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/vst/vst_test_host.h"
#include "tools/twdemo/demo_project.h"

using namespace vsttest;

namespace {

const std::string kBare = TW_BARE_PLUGIN;

class PluginEntry : public ::testing::Test {
 protected:
  std::vector<uint8_t> demo() { return demo::demo_project_bytes(); }
  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
  TestHost host;
};

}  // namespace

TEST_F(PluginEntry, BothEntryPointsBuildAnInstance) {
  const std::string path = dir.file("synth.so");
  stamp_project(kBare, path, demo());
  LoadedLibrary library(path);
  ASSERT_TRUE(library.entry());
  for (const char* name : {"VSTPluginMain", "main"}) {
    auto entry = reinterpret_cast<vst::PluginEntryProc>(library.symbol(name));
    ASSERT_TRUE(entry) << name;
    Effect effect(entry(&TestHost::callback));
    ASSERT_TRUE(effect) << name;
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
    EXPECT_EQ(effect.dispatch(vst::effGetVstVersion), 2300);
  }
  // Nothing but the version question came before the host had the effect.
  const auto calls = host.callsCopy();
  for (const auto& c : calls)
    if (c.opcode != vst::audioMasterVersion) {
      EXPECT_NE(c.effect, nullptr);
    }
}

TEST_F(PluginEntry, HostAnsweringVersionZeroGetsNothing) {
  const std::string path = dir.file("synth.so");
  stamp_project(kBare, path, demo());
  LoadedLibrary library(path);
  host.version = 0;
  EXPECT_EQ(library.entry()(&TestHost::callback), nullptr);
  const auto calls = host.callsCopy();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, vst::audioMasterVersion);
  EXPECT_EQ(calls[0].effect, nullptr);
}

TEST_F(PluginEntry, LibraryWithoutProjectSaysSoAndLeavesTheLockFree) {
  const std::string path = dir.file("Pad Synth.so");
  std::filesystem::copy_file(kBare, path);
  LoadedLibrary library(path);
  std::string said;
  {
    StderrCapture capture(dir.file("stderr.txt"));
    EXPECT_EQ(library.entry()(&TestHost::callback), nullptr);
    said = capture.text();
  }
  EXPECT_EQ(said, "warning: Pad Synth: Can't find plugin resource data. (" +
                      dir.file("Pad Synth.dat") + ")\n");
  EXPECT_EQ(host.callsCopy().size(), 1u);  // the version question only

  // The same library, now carrying a project (the loaded image reads its file again): the
  // construction lock was left free, so the next instance builds at once.
  stamp_project(kBare, path, demo());
  Effect effect(library.entry()(&TestHost::callback));
  ASSERT_TRUE(effect);
  EXPECT_EQ(effect->uniqueID, 0x5457646d);  // "TWdm"
}

TEST_F(PluginEntry, NewerProjectIsRefused) {
  std::vector<uint8_t> project = demo();
  const int32_t newer = 115801;
  std::memcpy(project.data(), &newer, 4);
  const std::string path = dir.file("newer.so");
  stamp_project(kBare, path, project);
  LoadedLibrary library(path);
  StderrCapture capture(dir.file("stderr.txt"));
  EXPECT_EQ(library.entry()(&TestHost::callback), nullptr);
  EXPECT_EQ(capture.text(),
            "info: Load Cancelled.  File created by a newer version of Tonweaver (V1158.01). See "
            "Tonweaver web "
            "site for latest version.\n");
}

// Bytes that do not begin with a version number are not taken for a newer project.
TEST_F(PluginEntry, BytesThatAreNoProjectAreRefusedAsSuch) {
  std::vector<uint8_t> noise(2000);
  uint32_t seed = 7;
  for (uint8_t& b : noise) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  const std::string path = dir.file("noise.so");
  stamp_project(kBare, path, noise);
  LoadedLibrary library(path);
  StderrCapture capture(dir.file("stderr.txt"));
  EXPECT_EQ(library.entry()(&TestHost::callback), nullptr);
  EXPECT_EQ(capture.text(),
            "error: noise: The embedded project cannot be read (not a Tonweaver project: it does "
            "not begin with a version number).\n");
}

TEST_F(PluginEntry, DamagedProjectIsRefusedWithAMessage) {
  std::vector<uint8_t> project = demo();
  project.resize(project.size() / 2);
  const std::string path = dir.file("cut.so");
  stamp_project(kBare, path, project);
  LoadedLibrary library(path);
  StderrCapture capture(dir.file("stderr.txt"));
  EXPECT_EQ(library.entry()(&TestHost::callback), nullptr);
  EXPECT_NE(capture.text().find("error: cut: The embedded project cannot be read ("),
            std::string::npos);
}

TEST_F(PluginEntry, InstancesBuiltFromTwoThreadsBothWork) {
  const std::string path = dir.file("synth.so");
  stamp_project(kBare, path, demo());
  LoadedLibrary library(path);
  vst::AEffect* made[2] = {nullptr, nullptr};
  std::atomic<int> ready{0};
  auto build = [&](int i) {
    ready.fetch_add(1);
    while (ready.load() < 2) std::this_thread::yield();
    made[i] = library.entry()(&TestHost::callback);
  };
  std::thread a(build, 0), b(build, 1);
  a.join();
  b.join();
  Effect first(made[0]), second(made[1]);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(first.text(vst::effGetEffectName), "Tonweaver Demo");
  EXPECT_EQ(second.text(vst::effGetEffectName), "Tonweaver Demo");
}

// Instances leave their panels' images in the library file until they are drawn; the skins are
// kept once for the process, so however many instances a host holds, one descriptor of the file
// stays open for them.
TEST_F(PluginEntry, InstancesShareOneDescriptorOfTheirLibraryFile) {
  const std::string path = dir.file("synth.so");
  stamp_project(kBare, path, demo());
  LoadedLibrary library(path);
  auto descriptorsOfLibrary = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path(), error) == path) ++n;
    }
    return n;
  };
  std::vector<Effect> effects;
  for (int i = 0; i < 3; ++i) {
    effects.emplace_back(library.entry()(&TestHost::callback));
    ASSERT_TRUE(effects.back());
  }
  EXPECT_EQ(descriptorsOfLibrary(), 1);
  effects.clear();
  effects.emplace_back(library.entry()(&TestHost::callback));
  ASSERT_TRUE(effects.back());
  EXPECT_EQ(descriptorsOfLibrary(), 1);
}

TEST_F(PluginEntry, EmbeddedLibrariesAreWrittenOnceAndMediaStayInMemory) {
  tw_test::ProjectBuilder b;
  auto& c = b.container(u"Fx");
  CUG* vca = c.module(u"VCA");
  c.input(vca, u"Signal");
  c.output(vca, u"Output");
  const std::vector<uint8_t> pack = {'p', 'a', 'c', 'k'};
  b.embed(u"Modules\\Pack.twm", pack);
  b.embed(u"loop.wav", {'R', 'I', 'F', 'F'});
  const std::string path = dir.file("packs.so");
  stamp_project(kBare, path, b.bytes());
  LoadedLibrary library(path);
  const std::filesystem::path written = dir.path() / "data" / "packs" / "Pack.twm";
  Effect first(library.entry()(&TestHost::callback));
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::filesystem::is_regular_file(written));
  EXPECT_EQ(std::filesystem::file_size(written), pack.size());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "packs" / "loop.wav"));
  // A second instance of the process does not write the library again.
  std::filesystem::remove(written);
  Effect second(library.entry()(&TestHost::callback));
  ASSERT_TRUE(second);
  EXPECT_FALSE(std::filesystem::exists(written));
}

namespace {

// The first frame at which a fresh instance of the library, resumed with host blocks of
// `block` frames, sounds on any output after a note-on at `noteFrame` (-1: silent throughout).
int32_t first_sounding_frame(LoadedLibrary& library, int32_t block, int32_t noteFrame) {
  Effect e(library.entry()(&TestHost::callback));
  if (!e) return -2;
  e.resume(44100.0f, block);
  std::vector<std::vector<float>> in, out(static_cast<size_t>(e->numOutputs));
  for (auto& c : out) c.assign(static_cast<size_t>(block), 1.0f);
  const int32_t end = noteFrame + 2048;
  for (int32_t start = 0; start < end; start += block) {
    EventBlock events;
    if (noteFrame >= start && noteFrame < start + block) {
      events.addMidi(noteFrame - start, 0x90, 57, 100);
      e.dispatch(vst::effProcessEvents, 0, 0, events.events());
    }
    e.run(in, out, block);
    for (int32_t i = 0; i < block; ++i)
      for (const auto& c : out)
        if (c[static_cast<size_t>(i)] != 0.0f) return start + i;
  }
  return -1;
}

}  // namespace

TEST_F(PluginEntry, NotesInTheFirstBlocksAfterResumeSoundAtTheirFrames) {
  const std::string path = dir.file("synth.so");
  stamp_project(kBare, path, demo());
  LoadedLibrary library(path);
  ASSERT_TRUE(library.entry());
  // Notes in the first host block and one later; with blocks of 64 frames the first sub-blocks
  // span several host blocks.
  const struct {
    int32_t block;
    std::vector<int32_t> frames;
  } cases[] = {{512, {0, 100, 383, 700}}, {64, {0, 37, 63, 100}}};
  for (const auto& c : cases) {
    // The patch's own delay from a note to its first sample, on a note long after resume.
    constexpr int32_t kLater = 4410;
    const int32_t reference = first_sounding_frame(library, c.block, kLater);
    const int32_t delay = reference - kLater;
    ASSERT_GE(delay, 0) << "block " << c.block;
    ASSERT_LT(delay, 64) << "block " << c.block;
    for (int32_t frame : c.frames) {
      EXPECT_EQ(first_sounding_frame(library, c.block, frame), frame + delay)
          << "block " << c.block << ", note at " << frame;
    }
  }
}
