// Values stored outside their parameter's range (a damaged chunk, file or project: a flipped bit,
// or one made by hand) by every road that reads stored state into a document: the host's
// chunk in each of its formats, program and bank files, and the project itself. Each is held to
// the range (0 to 10 here; a value that is no number reads as the minimum), and the running
// audio side hears the held value: no stored state makes the patch louder than its range allows.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/archive_values.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::TestAudioApp;
using tw_test::ug_param_gain;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Case {
  float stored;
  float held;
};
const Case kCases[] = {{100.0f, 10.0f}, {1e6f, 10.0f}, {1e30f, 10.0f}, {kInf, 10.0f},
                       {-5.0f, 0.0f},   {-kInf, 0.0f}, {kNaN, 0.0f},   {7.5f, 7.5f}};

// The host-facing container with its own programs and a gain module whose "Gain" (0 to 10,
// default 5) is stored per program; `values` are program 0's on.
std::vector<uint8_t> project(std::vector<float> values = {5.0f}) {
  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  synth.programs(0, {{0, u"First"}});
  CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(g, u"Output");
  synth.parameter(g, 0, u"Gain", std::move(values));
  return b.bytes();
}

PatchParameter_base* gain(TestAudioApp& app) {
  return app.patchManager().FindParameter(app.module(u"Gain"), 0);
}

float value_of(TestAudioApp& app, int32_t program) {
  const std::vector<uint8_t> v = gain(app)->getField(FT_VALUE, 0, program);
  float f = 0.0f;
  if (v.size() >= 4) std::memcpy(&f, v.data(), 4);
  return f;
}

// The value the running audio side holds once the queue to it has been serviced.
float heard(TestAudioApp& app) {
  app.run(2048);
  auto* module = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  return module && !module->gainLog.empty() ? module->gainLog.back().second : kNaN;
}

std::vector<uint8_t> chunk_of(const std::function<void(CArchive&)>& write) {
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    write(ar);
  }
  return file.Detach();
}

void names(CArchive& ar, std::initializer_list<CStringView> list) {
  ar << static_cast<int32_t>(list.size());
  for (CStringView n : list) archive_write_wstring(ar, n);
}

// Replaces every copy of `from`'s four bytes in `bytes` by `to`'s; answers how many it found.
int replace_float(std::vector<uint8_t>& bytes, float from, float to) {
  int found = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    if (std::memcmp(&bytes[i], &from, 4) != 0) continue;
    std::memcpy(&bytes[i], &to, 4);
    ++found;
  }
  return found;
}

TEST(StoredRanges, EveryChunkFormatHoldsItsValuesToTheRange) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.stored);
    TestAudioApp app(project());
    app.resume();
    PatchParameter_base* g = gain(app);
    const auto load = [&](const std::vector<uint8_t>& chunk, bool program) {
      user_message::Capture capture;
      app.root().SetChunk(chunk.data(), static_cast<int32_t>(chunk.size()), program);
      EXPECT_TRUE(capture.texts().empty()) << "a held value is no loss";
    };

    // The current format as a program chunk: the current program.
    load(chunk_of([&](CArchive& ar) {
           ar << int32_t{852174} << int32_t{1} << g->getHandle();
           names(ar, {u"P"});
           ar << int32_t{6} << int32_t{1} << c.stored << int32_t{-1};
           archive_write_wstring(ar, u"");
         }),
         true);
    EXPECT_EQ(value_of(app, 0), c.held);
    EXPECT_EQ(heard(app), c.held);
    EXPECT_LE(g->getNormalized(), 1.0f);

    // The older handle format as a bank of two programs.
    load(chunk_of([&](CArchive& ar) {
           ar << int32_t{852173} << int32_t{1} << g->getHandle();
           names(ar, {u"A", u"B"});
           ar << int32_t{6} << int32_t{2} << 1.0f << c.stored;
         }),
         false);
    EXPECT_EQ(value_of(app, 0), 1.0f);
    EXPECT_EQ(value_of(app, 1), c.held);

    // Typed blocks by legacy id, and a text by name.
    g->setLegacyId(11);
    load(chunk_of([&](CArchive& ar) {
           ar << int32_t{852172} << int32_t{0} << int32_t{1} << int32_t{11};
           names(ar, {u"A", u"B"});
           ar << int32_t{6} << int32_t{2} << c.stored << 2.0f;
         }),
         false);
    EXPECT_EQ(value_of(app, 0), c.held);
    EXPECT_EQ(value_of(app, 1), 2.0f);
    if (!std::isfinite(c.stored)) continue;  // texts of numbers only
    g->setLegacyTextValue(true);
    g->setName(u"Gain");
    load(chunk_of([&](CArchive& ar) {
           ar << int32_t{852218} << int32_t{1};
           archive_write_wstring(ar, u"Gain");
           names(ar, {u"A"});
           archive_write_wstring(ar, text::wformat("%g", static_cast<double>(c.stored)));
         }),
         false);
    EXPECT_EQ(value_of(app, 0), c.held);
  }
}

TEST(StoredRanges, ProgramAndBankFilesHoldTheirValuesToTheRange) {
  tw_test::TempFolder dir("tw_stored_ranges");
  const CString file = text::from_utf8(dir.file("state.fx"));
  for (bool program : {true, false}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << (program ? "fxp " : "fxb ") << c.stored);
      TestAudioApp from(project({1.25f}));
      ASSERT_TRUE(from.root().SaveFxFile(program, file));
      std::vector<uint8_t> bytes = files::read_file(dir.file("state.fx"));
      // The program's value, or every program's in a bank.
      ASSERT_EQ(replace_float(bytes, 1.25f, c.stored), program ? 1 : 128);
      files::write_file_atomic(dir.file("state.fx"), bytes);

      TestAudioApp to(project());
      to.resume();
      ASSERT_TRUE(to.root().LoadFxFile(program, file));
      EXPECT_EQ(value_of(to, 0), c.held);
      EXPECT_EQ(value_of(to, program ? 1 : 127), program ? 5.0f : c.held);
      EXPECT_EQ(heard(to), c.held);
    }
  }
}

TEST(StoredRanges, AProjectsStoredValuesAreHeldToTheRange) {
  std::vector<float> stored;
  for (const Case& c : kCases) stored.push_back(c.stored);
  TestAudioApp app(project(stored));
  for (size_t i = 0; i < std::size(kCases); ++i)
    EXPECT_EQ(value_of(app, static_cast<int32_t>(i)), kCases[i].held) << kCases[i].stored;
  app.resume();
  EXPECT_EQ(heard(app), 10.0f);
}

}  // namespace
