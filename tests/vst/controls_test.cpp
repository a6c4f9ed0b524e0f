// Panel control modules as host parameters, through the plug-in object as a host drives it: a
// "Slider" whose patch parameter the host sees under its stored name, whose value the host sets
// from another thread (it reaches "Signal Out" at the next block), and whose programs and
// chunks keep their values.

#include <thread>

#include "tests/vst/shell_fixture.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

// A "Slider" on the host's output 0, appearance "Button" (a move takes 4 samples), its
// parameter "Level" at 2 V in program 0 and 6 V in program 1.
void slider_patch(ProjectBuilder& b) {
  b.header().programCount = 2;
  ContainerBuilder& c = b.container(u"Knob");
  CUG* slider = c.module(u"Slider", u"Level");
  c.set(slider, u"Appearance", u"4");
  c.output(slider, u"Signal Out");
  c.module(u"TW Patch Automator");
  c.programs(0, {{0, u"Low"}, {1, u"High"}});
  c.parameter(slider, 0, u"Level", {2.0f, 6.0f});
}

class SliderTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    e = make(slider_patch);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->numParams, 1);
  }
  // One block of n frames; answers output 0.
  std::vector<float> block(int32_t n = 64) {
    std::vector<std::vector<float>> in;
    std::vector<std::vector<float>> out(1, std::vector<float>(static_cast<size_t>(n), -1.0f));
    e.run(in, out, n);
    return out[0];
  }
  float get() { return e->getParameter(e.get(), 0); }
  Effect e;
};

TEST_F(SliderTest, TheHostSeesTheStoredNameAndValue) {
  EXPECT_EQ(e.text(vst::effGetParamName, 0), "Level");
  EXPECT_FLOAT_EQ(get(), 0.2f);  // 2 V of 0..10
  e.dispatch(vst::effSetProgram, 0, 1);
  EXPECT_FLOAT_EQ(get(), 0.6f);
  EXPECT_EQ(e.text(vst::effGetProgramName), "High");
}

TEST_F(SliderTest, ASetParameterFromAnotherThreadReachesSignalOutAtTheNextBlock) {
  e.resume(44100.0f, 64);
  EXPECT_EQ(block().front(), 0.2f) << "the value at sample time 0 is there at once";
  std::thread([&] { e->setParameter(e.get(), 0, 0.5f); }).join();
  EXPECT_FLOAT_EQ(get(), 0.5f);
  const std::vector<float> next = block();
  // A button moves over 4 samples, from the start of the block.
  EXPECT_NEAR(next[0], 0.2f + 0.3f / 4.0f, 1e-6f);
  EXPECT_LT(next[2], 0.5f);
  EXPECT_EQ(next[3], 0.5f);
  EXPECT_EQ(next.back(), 0.5f);
  // A program change on the GUI thread moves it too, once the audio side reads its queue
  // (about every 10 ms of audio).
  e.dispatch(vst::effSetProgram, 0, 1);
  for (int i = 0; i < 20; ++i) block();
  EXPECT_EQ(block().back(), 0.6f);
}

TEST_F(SliderTest, ChunksKeepEachProgramsValue) {
  e->setParameter(e.get(), 0, 0.9f);  // program 0
  void* data = nullptr;
  const intptr_t size = e.dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  e->setParameter(e.get(), 0, 0.1f);
  e.dispatch(vst::effSetProgram, 0, 1);
  e->setParameter(e.get(), 0, 0.1f);
  e.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(bank.size()),
             const_cast<uint8_t*>(bank.data()));
  e.dispatch(vst::effSetProgram, 0, 0);
  EXPECT_FLOAT_EQ(get(), 0.9f);
  e.dispatch(vst::effSetProgram, 0, 1);
  EXPECT_FLOAT_EQ(get(), 0.6f);
  e.resume(44100.0f, 64);
  for (int i = 0; i < 20; ++i) block();
  EXPECT_EQ(block().back(), 0.6f);
}

}  // namespace
