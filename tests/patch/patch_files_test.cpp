// Program (fxp) and bank (fxb) files of the host-facing container: the byte layout, reading back,
// foreign and damaged files, and saving that never leaves a broken file behind.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

// The host-facing container keeps programs of its own (it holds a patch automator).
std::vector<uint8_t> project() {
  // The type of the Gain module has to be registered before the builder refers to it. Each app
  // made from these bytes is independent, so two apps in a test share nothing but the file that
  // passes between them.
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(g, u"Output");
  synth.module(u"TW Patch Automator", u"Programs");
  return b.bytes();
}

// Gives each test a folder of its own, with helpers that read and write raw bytes there, so a test
// can inspect or damage a file between saving and loading.
class PatchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests apart that run at the same time in several
    // processes.
    dir_ = std::filesystem::temp_directory_path() /
           ("tw_patch_files_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  // Also runs after a failed assertion, so no files stay behind.
  void TearDown() override { std::filesystem::remove_all(dir_); }
  CString path(const char* name) const { return text::from_utf8((dir_ / name).string()); }
  std::vector<uint8_t> read(const char* name) const {
    return files::read_file((dir_ / name).string());
  }
  void write(const char* name, const std::vector<uint8_t>& bytes) const {
    files::write_file_atomic((dir_ / name).string(), bytes);
  }

  std::filesystem::path dir_;
};

// Header numbers are stored with the highest byte first: the bytes 41 42 43 44 read as 0x41424344.
// There is no range check, so the caller must know that at + 3 lies inside the file.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) |
         b[at + 3];
}

// The inverse of be32, overwriting four bytes in place with shifts of 24, 16, 8 and 0. The size of
// the file does not change, so one header field can be damaged alone.
void put_be32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Parameter 0 of the Gain module. The manager of the app owns it, so the pointer is good only
// while that app lives.
PatchParameter_base* gain(TestAudioApp& app) {
  return app.patchManager().FindParameter(app.module(u"Gain"), 0);
}

// Reads voice 0 of the given program. A field shorter than a float gives 0, which none of the
// tests expects as a value.
float value_of(PatchParameter_base* p, int32_t program) {
  const std::vector<uint8_t> v = p->getField(FT_VALUE, 0, program);
  float f = 0.0f;
  if (v.size() >= 4) std::memcpy(&f, v.data(), 4);
  return f;
}

void set_value(PatchParameter_base* p, int32_t program, float v) {
  p->setField(FT_VALUE, &v, 4, 0, program);
}

// A program file is a header of 60 bytes followed by the same chunk that GetChunk gives. Numbers
// in the header are big-endian, the name starts at offset 28 and the size of the chunk stands at
// 56.
TEST_F(PatchFiles, ProgramFileLayoutAndRoundTrip) {
  TestAudioApp from(project());
  from.setUniqueIdText(u"ABCD");
  from.patchManager().SetProgram(2);
  from.patchManager().SetProgramName(u"A name longer than nineteen", 2);
  set_value(gain(from), 2, 1.5f);
  ASSERT_TRUE(from.root().SaveFxFile(true, path("one.fxp")));

  const std::vector<uint8_t> f = read("one.fxp");
  const uint8_t* chunk = nullptr;
  const int32_t chunkSize = from.root().GetChunk(&chunk, true);
  // Checked as an assertion, because the reads below index the file without looking at its size.
  ASSERT_EQ(f.size(), 60u + static_cast<size_t>(chunkSize));
  EXPECT_EQ(be32(f, 0), 0x43636E4Bu);  // "CcnK"
  EXPECT_EQ(be32(f, 4), 0u);
  EXPECT_EQ(be32(f, 8), 0x46504368u);  // "FPCh"
  EXPECT_EQ(be32(f, 12), 1u);
  EXPECT_EQ(be32(f, 16), 0x41424344u);  // "ABCD"
  EXPECT_EQ(be32(f, 20), 0u);
  EXPECT_EQ(be32(f, 24), 1u);
  // The header has room for 19 characters of the name, so it ends after "than" and a blank. The
  // chunk carries the name in full, which is why the loaded name below is complete.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + 28)), "A name longer than ");
  EXPECT_EQ(be32(f, 56), static_cast<uint32_t>(chunkSize));
  EXPECT_TRUE(std::equal(chunk, chunk + chunkSize, f.begin() + 60));

  TestAudioApp to(project());
  to.setUniqueIdText(u"ABCD");
  // Saved from program 2 but loaded while program 7 is selected: a program file goes into the
  // current program, not into the one it came from.
  to.patchManager().SetProgram(7);
  ASSERT_TRUE(to.root().LoadFxFile(true, path("one.fxp")));
  EXPECT_FLOAT_EQ(value_of(gain(to), 7), 1.5f);
  EXPECT_EQ(to.patchManager().GetProgramName(7), u"A name longer than nineteen")
      << "the chunk's name";
}

// A bank differs from a program file in its type mark, in the 128 at offset 24 and in the 128 zero
// bytes from 28 to 155 where the name would be. The size of the chunk therefore stands at 156 and
// the chunk starts at 160.
TEST_F(PatchFiles, BankFileLayoutAndRoundTrip) {
  TestAudioApp from(project());
  // Program 100 is not the selected one, so its value can only arrive if the bank holds all
  // programs and puts each back in its own place.
  set_value(gain(from), 100, 2.5f);
  from.patchManager().SetProgramName(u"Hundred", 100);
  ASSERT_TRUE(from.root().SaveFxFile(false, path("all.fxb")));
  const std::vector<uint8_t> f = read("all.fxb");
  EXPECT_EQ(be32(f, 8), 0x46424368u);   // "FBCh"
  // No id text was set on this app, so the header gets the family id.
  EXPECT_EQ(be32(f, 16), 0x54577672u);  // the project's "TWvr"
  EXPECT_EQ(be32(f, 24), 128u);
  // Asserts so that the first wrong byte ends the test instead of reporting up to 128 failures.
  for (size_t i = 28; i < 156; ++i) ASSERT_EQ(f[i], 0) << "offset " << i;
  EXPECT_EQ(be32(f, 156), f.size() - 160);

  TestAudioApp to(project());
  ASSERT_TRUE(to.root().LoadFxFile(false, path("all.fxb")));
  EXPECT_FLOAT_EQ(value_of(gain(to), 100), 2.5f);
  EXPECT_EQ(to.patchManager().GetProgramName(100), u"Hundred");
}

// A file is accepted if its id equals that of the project, if it is four blanks, or if the project
// has the family id. Otherwise loading fails with one message that names the id of the file.
TEST_F(PatchFiles, ForeignIdsAndTheFamilyRule) {
  TestAudioApp from(project());
  from.setUniqueIdText(u"XYZW");
  set_value(gain(from), 0, 3.0f);
  ASSERT_TRUE(from.root().SaveFxFile(true, path("x.fxp")));

  TestAudioApp to(project());
  to.setUniqueIdText(u"ABCD");
  user_message::Capture capture;
  EXPECT_FALSE(to.root().LoadFxFile(true, path("x.fxp")));
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0], u"This file not compatible - XYZW");
  // 5 is the value the parameter had from the start; the refused file held 3.
  EXPECT_FLOAT_EQ(value_of(gain(to), 0), 5.0f);

  // Four blanks load anywhere; so does anything into the family id.
  std::vector<uint8_t> f = read("x.fxp");
  // Offset 16 is the id, and 0x20 is the blank.
  put_be32(f, 16, 0x20202020u);
  put_be32(f, 4, 0xDEADBEEFu);  // any byte size is accepted
  write("blank.fxp", f);
  EXPECT_TRUE(to.root().LoadFxFile(true, path("blank.fxp")));
  EXPECT_FLOAT_EQ(value_of(gain(to), 0), 3.0f);
  to.setUniqueIdText(u"TWvr");
  // Moves the value away from the 3 that the previous load left, so that the next check proves a
  // load of its own.
  set_value(gain(to), 0, 1.0f);
  EXPECT_TRUE(to.root().LoadFxFile(true, path("x.fxp")));
  EXPECT_FLOAT_EQ(value_of(gain(to), 0), 3.0f);
}

// The same app is used for all the bad files, so a change that any of them made would show in the
// value checked after each.
TEST_F(PatchFiles, DamagedFilesAreRefusedAndChangeNothing) {
  TestAudioApp from(project());
  set_value(gain(from), 0, 3.0f);
  ASSERT_TRUE(from.root().SaveFxFile(true, path("p.fxp")));
  const std::vector<uint8_t> good = read("p.fxp");

  TestAudioApp to(project());
  std::vector<std::vector<uint8_t>> bad;
  // Forty bytes end inside the header of 60, so not even the size of the chunk can be read.
  bad.emplace_back(good.begin(), good.begin() + 40);  // shorter than the header
  bad.emplace_back(good.begin(), good.end() - 1);     // shorter than its chunk
  bad.push_back(good);
  put_be32(bad.back(), 0, 0x58585858u);  // not "CcnK"
  bad.push_back(good);
  put_be32(bad.back(), 8, 0x46424368u);  // a bank where a program is read
  bad.push_back(good);
  put_be32(bad.back(), 56, 0x7FFFFFFFu);  // a chunk size beyond the file
  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    write("bad.fxp", bad[i]);
    // Made anew in each round, so the count of one message holds for each file by itself.
    user_message::Capture capture;
    EXPECT_FALSE(to.root().LoadFxFile(true, path("bad.fxp")));
    ASSERT_EQ(capture.texts().size(), 1u);
    // Finding the text at position 0 tests how the message begins. The rest depends on the id in
    // the file, which is not checked here.
    EXPECT_EQ(capture.texts()[0].rfind(u"This file not compatible - ", 0), 0u);
    EXPECT_FLOAT_EQ(value_of(gain(to), 0), 5.0f);
  }
  user_message::Capture capture;
  // A file that cannot be opened is told apart from one that is not compatible, by a message
  // giving the system's reason.
  EXPECT_FALSE(to.root().LoadFxFile(true, path("missing/none.fxp")));
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0], u"Couldn't open file: No such file or directory");
}

// A save that cannot succeed must fail before it touches the target, so that an existing file
// keeps its contents.
TEST_F(PatchFiles, SavingWithoutAChunkOrWithoutAFolderLeavesNoBrokenFile) {
  write("keep.fxp", {'k', 'e', 'e', 'p'});
  CUG_with_patches noChunks;  // a module that gives no chunk
  {
    user_message::Capture capture;
    EXPECT_FALSE(noChunks.SaveFxFile(true, path("keep.fxp")));
    ASSERT_EQ(capture.texts().size(), 1u);
    EXPECT_EQ(capture.texts()[0], u"Save Disabled by plugin");
  }
  // The four bytes written at the start are still there: the missing chunk was noticed before the
  // file was opened for writing.
  EXPECT_EQ(read("keep.fxp"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new.fxb"));

  TestAudioApp app(project());
  user_message::Capture capture;
  // The folder does not exist, so opening fails although this app does have a chunk to save.
  EXPECT_FALSE(app.root().SaveFxFile(false, path("missing/x.fxb")));
  ASSERT_EQ(capture.texts().size(), 1u);
  EXPECT_EQ(capture.texts()[0].rfind(u"Couldn't open file: ", 0), 0u);
  // Without a path and without a file dialog, nothing happens and nothing is said.
  capture.clear();
  EXPECT_FALSE(app.root().SaveFxFile(true, {}));
  EXPECT_FALSE(app.root().LoadPatchFile(true, {}));
  EXPECT_TRUE(capture.texts().empty());
}

// Overrides the selection to record it, so the mapping from command to program is tested without
// an app or a manager.
TEST_F(PatchFiles, ProgramPopUpCommandsSelectPrograms) {
  struct Programs : CUG_with_patches {
    void SetCurrentProgram(int32_t program) override { selected = program; }
    int32_t selected = -1;
  } module;
  // Commands 34928 to 35055 stand for programs 0 to 127, and 1 means the command was handled. The
  // next id, 35056, must return 0 and leave the selection alone.
  EXPECT_EQ(module.OnCommand(0, 34928 + 127), 1);
  EXPECT_EQ(module.selected, 127);
  EXPECT_EQ(module.OnCommand(0, 34928 + 128), 0);
  EXPECT_EQ(module.selected, 127);
}

}  // namespace
