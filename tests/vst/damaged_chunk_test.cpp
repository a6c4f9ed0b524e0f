// Damaged chunks loaded into the built demo plug-in through its exported entry, as a host loads
// them: whatever a chunk holds, what the host reads afterwards (getParameter, the display) is
// what the instance keeps (its program and bank chunks, read here from their bytes apart from
// the plug-in; the program after switching away and back; a fresh instance given its program
// chunk), the message counts the parameters left out, and the answer says whether the plug-in
// took anything.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/chunk_decoder.h"
#include "tests/support/scoped_env.h"
#include "tests/vst/vst_test_host.h"
#include "tools/twhost/wav_file.h"

using namespace vsttest;

namespace {

const std::string kPlugin = TW_PLUGIN;
const std::string kFixture = TW_SOURCE_DIR "/tests/golden/vst/damaged-program-chunk.bin";

std::vector<uint8_t> chunk_of(Effect& e, bool program) {
  void* data = nullptr;
  const intptr_t n = e.dispatch(vst::effGetChunk, program ? 1 : 0, 0, &data);
  if (n <= 0 || !data) return {};
  return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + n);
}

std::string message_of(int32_t failed, int32_t listed) {
  return failed == 0 ? std::string()
                     : "message: Some parameters could not be loaded. (" + std::to_string(failed) +
                           " of " + std::to_string(listed) + ")\n";
}

class DamagedChunk : public ::testing::Test {
 protected:
  void SetUp() override {
    library = std::make_unique<LoadedLibrary>(kPlugin);
    ASSERT_TRUE(library->entry());
    // Each host parameter's block: the one whose value moves when the parameter goes from 0 to
    // 1, and the values it then holds.
    Effect e = make();
    for (int32_t i = 0; i < e->numParams; ++i) {
      tw_test::DecodedChunk low, high;
      e->setParameter(e.get(), i, 0.0f);
      ASSERT_TRUE(tw_test::decode_chunk(chunk_of(e, true), low, nullptr));
      e->setParameter(e.get(), i, 1.0f);
      ASSERT_TRUE(tw_test::decode_chunk(chunk_of(e, true), high, nullptr));
      int32_t moved = 0;
      for (size_t b = 0; b < low.blocks.size(); ++b) {
        if (low.blocks[b].values == high.blocks[b].values) continue;
        ++moved;
        handles.push_back(low.blocks[b].handle);
        at0.push_back(low.blocks[b].firstFloat());
        at1.push_back(high.blocks[b].firstFloat());
      }
      ASSERT_EQ(moved, 1) << "parameter " << i;
    }
  }
  Effect make() { return Effect(library->entry()(&TestHost::callback)); }
  static std::vector<float> values(Effect& e) {
    std::vector<float> v;
    for (int32_t i = 0; i < e->numParams; ++i) v.push_back(e->getParameter(e.get(), i));
    return v;
  }
  // Loads the chunk; answers the plug-in's answer, and what it said in `said`.
  intptr_t load(Effect& e, std::vector<uint8_t> bytes, bool program, std::string& said) {
    StderrCapture capture(dir.file("said.txt"));
    const intptr_t answer = e.dispatch(vst::effSetChunk, program ? 1 : 0,
                                       static_cast<intptr_t>(bytes.size()), bytes.data());
    said = capture.text();
    return answer;
  }

  // Every view of the instance's state agrees with what the host reads.
  void expectViewsAgree(Effect& e, const std::string& when, bool freshInstance) {
    SCOPED_TRACE(when);
    const auto program = static_cast<int32_t>(e.dispatch(vst::effGetProgram));
    const std::vector<uint8_t> own = chunk_of(e, true);
    tw_test::DecodedChunk single, bank;
    ASSERT_TRUE(tw_test::decode_chunk(own, single, nullptr));
    ASSERT_TRUE(tw_test::decode_chunk(chunk_of(e, false), bank, nullptr));
    const std::vector<float> got = values(e);
    for (size_t i = 0; i < handles.size(); ++i) {
      const tw_test::DecodedBlock* p = single.block(handles[i]);
      const tw_test::DecodedBlock* b = bank.block(handles[i]);
      ASSERT_TRUE(p && b && !p->values.empty() && b->values.size() > static_cast<size_t>(program));
      const float stored = p->firstFloat();
      EXPECT_EQ(p->values[0], b->values[static_cast<size_t>(program)]) << "parameter " << i;
      const double normalized = (static_cast<double>(stored) - at0[i]) / (at1[i] - at0[i]);
      EXPECT_NEAR(got[i], normalized, 1e-6) << "parameter " << i << " holds " << stored;
      const std::string text = e.text(vst::effGetParamDisplay, static_cast<int32_t>(i));
      EXPECT_NEAR(std::strtod(text.c_str(), nullptr), stored, 0.0051 * std::fabs(at1[i] - at0[i]))
          << "parameter " << i << " shows " << text;
    }
    // The program the instance keeps: after switching away and back, and in a fresh instance
    // given its program chunk.
    e.dispatch(vst::effSetProgram, 0, (program + 1) % e->numPrograms);
    e.dispatch(vst::effSetProgram, 0, program);
    EXPECT_EQ(values(e), got) << "after switching programs away and back";
    if (!freshInstance) return;
    Effect fresh = make();
    fresh.dispatch(vst::effSetProgram, 0, program);
    std::string said;
    load(fresh, own, true, said);
    EXPECT_EQ(said, "");
    EXPECT_EQ(values(fresh), got) << "in a fresh instance given the program chunk";
  }

  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
  TestHost host;
  std::unique_ptr<LoadedLibrary> library;
  std::vector<int32_t> handles;
  std::vector<float> at0, at1;
};

}  // namespace

// A user's program chunk of the demo, saved from program 4, whose first block holds Cutoff as
// -8.0 and a SysEx template longer than the chunk: no block can be read whole, so every value
// stays as it was, and so the instance keeps it.
TEST_F(DamagedChunk, TheUsersDamagedProgramChunkLeavesEveryValueAsItWas) {
  std::vector<uint8_t> fixture;
  std::string error;
  ASSERT_TRUE(twhost::read_file(kFixture, fixture, error)) << error;
  Effect e = make();
  e.dispatch(vst::effSetProgram, 0, 4);
  const std::vector<float> before = values(e);
  std::string said;
  const intptr_t answer = load(e, fixture, true, said);
  EXPECT_EQ(said, message_of(5, 5));
  EXPECT_EQ(answer, 1) << "the program's name was taken";
  EXPECT_EQ(values(e), before);
  expectViewsAgree(e, "the user's damaged program chunk", true);
}

// A good program or bank chunk cut short anywhere, or with a block's SysEx template longer than
// what follows: the blocks read whole are taken, the others left out and counted; a chunk cut
// before its first name is taken is refused whole (answer 0, nothing changes), and one cut
// before its parameter list is read says nothing.
TEST_F(DamagedChunk, WhatIsNotReadWholeIsLeftOutAndCounted) {
  Effect source = make();
  source.dispatch(vst::effSetProgram, 0, 2);
  const int32_t n = source->numParams;
  for (int32_t i = 0; i < n; ++i) source->setParameter(source.get(), i, 0.1f + 0.15f * i);
  const std::vector<float> chunkValues = values(source);
  struct Damage {
    bool program;
    std::vector<uint8_t> bytes;
    int32_t whole;  // blocks read whole
    bool listed;    // the parameter list was read (a message counts what was left out)
    bool named;     // a name was taken
    std::string what;
  };
  std::vector<Damage> cases;
  for (bool program : {true, false}) {
    const std::vector<uint8_t> good = chunk_of(source, program);
    tw_test::DecodedChunk decoded;
    ASSERT_TRUE(tw_test::decode_chunk(good, decoded, nullptr));
    ASSERT_EQ(decoded.end, good.size()) << "the demo's chunk has no module section";
    const size_t listEnd = 8 + 4 * decoded.blocks.size();
    const size_t firstName = listEnd + 4;
    ASSERT_EQ(good[firstName], 0xFF);
    // A name is taken once it is read whole, and the names that follow have a byte each.
    const size_t firstNameEnd =
        std::max(firstName + 4 + 2 * size_t{good[firstName + 3]}, firstName + decoded.names.size());
    auto add = [&](std::vector<uint8_t> bytes, size_t readable, std::string what) {
      int32_t whole = 0;
      for (const tw_test::DecodedBlock& b : decoded.blocks) whole += b.end <= readable;
      cases.push_back({program, std::move(bytes), whole, readable >= listEnd,
                       readable >= firstNameEnd,
                       (program ? "a program chunk " : "a bank ") + what});
    };
    // Every cut of a program chunk; of a bank, those around its list, first name and blocks.
    for (size_t cut = 1; cut < good.size(); ++cut) {
      bool near = program || cut <= firstNameEnd + 2;
      for (const tw_test::DecodedBlock& b : decoded.blocks)
        near = near || (cut + 2 >= b.at && cut <= b.at + 9);
      if (near)
        add(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
            cut, "cut at " + std::to_string(cut));
    }
    // A SysEx template of 247 characters: more than follow in a program chunk, or after a
    // bank's last block.
    for (size_t k = program ? 0 : decoded.blocks.size() - 1; k < decoded.blocks.size(); ++k) {
      ASSERT_TRUE(decoded.blocks[k].sysex.empty());
      std::vector<uint8_t> bytes = good;
      bytes[decoded.blocks[k].sysexAt + 3] = 0xF7;
      add(bytes, decoded.blocks[k].sysexAt,
          "with block " + std::to_string(k) + "'s SysEx too long");
    }
  }
  Effect e = make();
  e.dispatch(vst::effSetProgram, 0, 2);
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    for (int32_t i = 0; i < n; ++i) e->setParameter(e.get(), i, 0.9f - 0.1f * i);
    const std::vector<float> before = values(e);
    std::string said;
    const intptr_t answer = load(e, d.bytes, d.program, said);
    EXPECT_EQ(said, message_of(d.listed ? n - d.whole : 0, n));
    EXPECT_EQ(answer, d.named ? 1 : 0);
    // The parameters whose block was read whole took it; the others kept their value.
    int32_t taken = 0;
    const std::vector<float> now = values(e);
    for (int32_t i = 0; i < n; ++i) {
      const float v = now[static_cast<size_t>(i)];
      if (std::fabs(v - chunkValues[static_cast<size_t>(i)]) < 1e-6f) {
        ++taken;
      } else {
        EXPECT_EQ(v, before[static_cast<size_t>(i)]) << "parameter " << i;
      }
    }
    EXPECT_EQ(taken, d.whole);
    expectViewsAgree(e, d.what, d.program && d.whole == 1);
  }
}
