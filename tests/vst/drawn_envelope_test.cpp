// A drawn "Multistage Env" in the plug-in as a host drives it: the drawn shape is kept per
// program, travels in the host's bank and program chunks into a fresh instance, and plays there
// (levels measured in the audio); a module stored without the text pin loads and keeps its
// drawings the same way.

#include <string>
#include <vector>

#include "core/plug.h"
#include "gui_modules/ctl_env_edit.h"
#include "tests/vst/shell_fixture.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 441;  // 10 ms

// Host MIDI into "Midi to CV", its gate into the envelope, the envelope's voices combined to the
// host's output 0; two programs. `olderPins`: the envelope stored without its text pin.
std::function<void(ProjectBuilder&)> envelope_patch(bool olderPins) {
  return [olderPins](ProjectBuilder& b) {
    b.header().programCount = 2;
    ContainerBuilder& c = b.container(u"Env");
    CUG* keys = c.module(u"Midi to CV");
    CUG* env = c.module(u"Multistage Env");
    c.input(keys, u"MIDI In");
    c.connect(keys, u"Gate", env, u"Gate");
    CUG* voices = c.module(u"Voice Combiner");
    c.connect(env, u"Signal Out", voices, u"In");
    c.output(voices, u"Out");
    c.module(u"TW Patch Automator");
    c.programs(0, {{0, u"One"}, {1, u"Two"}});
    if (olderPins) env->RemovePlug(env->GetPlugByName(u"Shape"));
  };
}

// The level 0.1 s after a note-on (the default shape's peak) and 0.6 s after (its sustain).
struct Levels {
  float peak;
  float sustain;
};

Levels play(Effect& e) {
  e.resume(kRate, kBlock);
  std::vector<std::vector<float>> in;
  std::vector<std::vector<float>> out(1, std::vector<float>(kBlock, 0.0f));
  EventBlock note;
  note.addMidi(0, 0x90, 60, 100);
  e.dispatch(vst::effProcessEvents, 0, 0, note.events());
  std::vector<float> played;
  for (int i = 0; i < 70; ++i) {
    e.run(in, out, kBlock);
    played.insert(played.end(), out[0].begin(), out[0].end());
  }
  // Released and left to end (the release takes at most 1 s) before the instance stops.
  EventBlock off;
  off.addMidi(0, 0x80, 60, 0);
  e.dispatch(vst::effProcessEvents, 0, 0, off.events());
  for (int i = 0; i < 120; ++i) e.run(in, out, kBlock);
  EXPECT_EQ(out[0].back(), 0.0f);
  e.suspend();
  return {played[static_cast<size_t>(0.1f * kRate)], played[static_cast<size_t>(0.6f * kRate)]};
}

std::vector<uint8_t> chunk(Effect& e, int32_t singleProgram) {
  void* data = nullptr;
  const intptr_t size = e.dispatch(vst::effGetChunk, singleProgram, 0, &data);
  if (size <= 0) return {};
  return {static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size};
}

void set_chunk(Effect& e, int32_t singleProgram, std::vector<uint8_t> bytes) {
  e.dispatch(vst::effSetChunk, singleProgram, static_cast<intptr_t>(bytes.size()), bytes.data());
}

class DrawnEnvelope : public ShellTest, public testing::WithParamInterface<bool> {
 protected:
  static Ctl_Env_Edit* editor(Effect& e) {
    CContainer* root = shell(e).root();
    for (CUG* m = root->GetFirstModule(); m; m = root->GetNextModule(m))
      if (auto* env = dynamic_cast<Ctl_Env_Edit*>(m)) return env;
    return nullptr;
  }
};

TEST_P(DrawnEnvelope, ShapesPerProgramTravelInChunksAndPlayInAFreshInstance) {
  Effect a = make(envelope_patch(GetParam()));
  ASSERT_TRUE(a);
  Ctl_Env_Edit* env = editor(a);
  ASSERT_NE(env, nullptr);
  ASSERT_NE(env->GetPlugByName(u"Shape"), nullptr) << "an older pin list gets the text pin";
  // The default shape: 1.0 at 0.1 s, sustain 0.8.
  const Levels drawnDefault = play(a);
  EXPECT_NEAR(drawnDefault.peak, 1.0f, 1e-3f);
  EXPECT_NEAR(drawnDefault.sustain, 0.8f, 1e-4f);

  // Program 0: the sustain point (0.4 s, 0.8; pixel 13, 7 of 100 by 50 for 3 s, where the
  // levels 1 and -1 lie 3 pixels inside the edges: 22 pixels a unit) dragged 11 pixels down:
  // level 0.3.
  env->onLButtonDown(nullptr, 0, 13, 7);
  ASSERT_EQ(env->SelectedIndex(), 1);
  env->onMouseMove(nullptr, 0, 13, 18);
  env->onLButtonUp(nullptr, 0, 13, 18);
  EXPECT_NEAR(play(a).sustain, 0.3f, 1e-4f) << "the drawing plays at once";
  // Program 1 keeps its own shape (the default), then gets a text of its own.
  a.dispatch(vst::effSetProgram, 0, 1);
  EXPECT_EQ(env->Text(), Ctl_Env_Edit::kDefaultText);
  env->SetText(u"(0.1,0.9)S(0.2,0.3)(0.5,0.0)");
  a.dispatch(vst::effSetProgram, 0, 0);
  EXPECT_NE(env->Text().find(u"S(0.390000,0.300000)"), CString::npos);

  const std::vector<uint8_t> bank = chunk(a, 0);
  a.dispatch(vst::effSetProgram, 0, 1);
  const std::vector<uint8_t> program = chunk(a, 1);
  ASSERT_FALSE(bank.empty());
  ASSERT_FALSE(program.empty());
  a.close();

  // A fresh instance of the same plug-in, given the bank: each program plays its drawing.
  Effect b = make(envelope_patch(GetParam()));
  ASSERT_TRUE(b);
  set_chunk(b, 0, bank);
  b.dispatch(vst::effSetProgram, 0, 0);
  const Levels zero = play(b);
  EXPECT_NEAR(zero.peak, 1.0f, 1e-3f);
  EXPECT_NEAR(zero.sustain, 0.3f, 1e-4f);
  b.dispatch(vst::effSetProgram, 0, 1);
  const Levels one = play(b);
  EXPECT_NEAR(one.peak, 0.9f, 1e-3f);
  EXPECT_NEAR(one.sustain, 0.3f, 1e-4f);
  b.close();

  // Another, given program 1's chunk alone in its program 0.
  Effect c = make(envelope_patch(GetParam()));
  ASSERT_TRUE(c);
  set_chunk(c, 1, program);
  EXPECT_NEAR(play(c).sustain, 0.3f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(PinLists, DrawnEnvelope, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "StoredWithoutTheTextPin"
                                                         : "CurrentPins");
                         });

}  // namespace
