// The plug-in library driven the way careless or hostile hosts drive it, through its exported
// entry: every dispatcher opcode with null pointers and out-of-range indices and values,
// unknown opcodes, calls in an unusual order, damaged chunks and event lists, odd buffers and
// frame counts, parameters at bad indices and with values outside 0..1. Nothing may crash or
// touch memory outside what the interface gives, the answers stay sensible, and the synth
// still plays a note at its pitch afterwards.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#include "tests/support/param_test_module.h"
#include "tests/support/scoped_env.h"
#include "tests/vst/shell_fixture.h"
#include "tools/twdemo/demo_project.h"

using namespace vsttest;

namespace {

const std::string kBare = TW_BARE_PLUGIN;
constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr intptr_t kMinPtr = std::numeric_limits<intptr_t>::min();
constexpr intptr_t kMaxPtr = std::numeric_limits<intptr_t>::max();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using Buffers = std::vector<std::vector<float>>;

Buffers buffers(int channels, int32_t n, float fill = 0.0f) {
  return Buffers(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), fill));
}

// A heap copy of exactly `bytes` bytes, so that a read past its end is reported.
std::unique_ptr<char[]> exact(const void* from, size_t bytes) {
  std::unique_ptr<char[]> copy(new char[bytes]);
  std::memcpy(copy.get(), from, bytes);
  return copy;
}

// Opcodes whose `value` is a pointer: only 0 is passed there with a wild value.
bool value_is_pointer(int32_t opcode) {
  return opcode == vst::effSetSpeakerArrangement || opcode == vst::effGetSpeakerArrangement;
}

// The demo synth from a copy of the bare library, built through the exported entry.
class HostileHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir.file("synth.so");
    stamp_project(kBare, path, demo::demo_project_bytes());
    library = std::make_unique<LoadedLibrary>(path);
    ASSERT_TRUE(library->entry());
    e = Effect(library->entry()(&TestHost::callback));
    ASSERT_TRUE(e);
    ASSERT_EQ(e->numOutputs, 2);
    ASSERT_EQ(e->numInputs, 0);
    programs = e->numPrograms;
    ASSERT_EQ(programs, 8);
  }

  // Resumes at 48 kHz (or goes on running at that rate), plays A3 (220 Hz) and checks its
  // pitch and level, releases it and suspends.
  void expectPlaysA3(const std::string& after, bool resume = true) {
    SCOPED_TRACE("after " + after);
    if (resume) e.resume(48000.0f, 256);
    Buffers in = buffers(0, 256), out = buffers(2, 256);
    e.run(in, out, 256);  // the block that carries the resume's all-notes-off
    EventBlock on;
    on.addMidi(0, 0x90, 57, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, on.events());
    std::vector<float> left;
    for (int block = 0; block < 100; ++block) {
      e.run(in, out, 256);
      left.insert(left.end(), out[0].begin(), out[0].end());
    }
    EventBlock off;
    off.addMidi(0, 0x80, 57, 0);
    e.dispatch(vst::effProcessEvents, 0, 0, off.events());
    e.run(in, out, 256);
    e.suspend();
    for (float x : left) ASSERT_TRUE(std::isfinite(x));
    EXPECT_NEAR(tooltest::fundamental(left, 9600, 12000, 48000), 220.0, 0.3);
    EXPECT_GT(tooltest::rms(left, 9600, 12000), 0.01);
    EXPECT_LT(tooltest::peak(left), 1.0f);
  }

  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
  TestHost host;
  std::unique_ptr<LoadedLibrary> library;
  Effect e;
  int32_t programs = 0;
};

}  // namespace

TEST_F(HostileHost, EveryOpcodeTakesNullPointersAndWildArguments) {
  // Every opcode the interface names, a few it does not, and effClose last (below).
  std::vector<int32_t> opcodes = {-1, kMin32, 80, 81, 1000, kMax32};
  for (int32_t op = 0; op <= vst::effGetNumMidiOutputChannels; ++op)
    if (op != vst::effClose) opcodes.push_back(op);
  const int32_t indices[] = {0, -1, 7, 8, kMin32, kMax32};
  const intptr_t values[] = {0, -1, 1, 0x100000000, kMinPtr, kMaxPtr};
  const float opts[] = {0.0f, kNaN, -kInf, 1e30f};
  Buffers in = buffers(0, 64), out = buffers(2, 64);
  for (int32_t op : opcodes) {
    // Blocks in between, running or not, as the opcodes before left it.
    e.run(in, out, 64);
    for (int32_t index : indices) {
      for (intptr_t value : values) {
        if (value != 0 && value_is_pointer(op)) continue;
        for (float opt : opts) {
          const intptr_t answer = e.dispatch(op, index, value, nullptr, opt);
          // What needs a pointer answers nothing without one; everything else keeps to the
          // interface's answers.
          switch (op) {
            case vst::effGetChunk:
            case vst::effSetChunk:
            case vst::effProcessEvents:
            case vst::effGetProgramNameIndexed:
            case vst::effGetInputProperties:
            case vst::effGetOutputProperties:
            case vst::effGetEffectName:
            case vst::effGetVendorString:
            case vst::effGetProductString:
            case vst::effCanDo:
            case vst::effEditGetRect:
            case vst::effEditOpen:
            case vst::effSetSpeakerArrangement:
            case vst::effGetSpeakerArrangement:
            case vst::effString2Parameter:
            case vst::effGetParameterProperties:
            case vst::effShellGetNextPlugin:
            case -1:
            case kMin32:
            case 80:
            case 81:
            case 1000:
            case kMax32:
              ASSERT_EQ(answer, 0) << "opcode " << op << " index " << index << " value " << value;
              break;
            case vst::effCopyProgram:
              ASSERT_EQ(answer, index >= 0 && index < programs ? 1 : 0);
              break;
            case vst::effCanBeAutomated:
              ASSERT_EQ(answer, index >= 0 && index < e->numParams ? 1 : 0) << "index " << index;
              break;
            case vst::effGetVstVersion: ASSERT_EQ(answer, 2300); break;
            case vst::effGetProgram: ASSERT_TRUE(answer >= 0 && answer < programs) << answer; break;
            case vst::effGetPlugCategory: ASSERT_EQ(answer, vst::kPlugCategSynth); break;
            default: break;
          }
        }
      }
    }
  }
  // Again with a zeroed buffer where the pointer goes (a record, a text, an empty list) and
  // values that are no pointer or size past it.
  std::vector<char> zeroed(4096);
  for (int32_t op : opcodes) {
    e.run(in, out, 64);
    for (int32_t index : indices) {
      for (intptr_t value : {intptr_t{0}, intptr_t{1}, intptr_t{-1}}) {
        if (value != 0 && value_is_pointer(op)) continue;
        std::fill(zeroed.begin(), zeroed.end(), 0);
        const intptr_t answer = e.dispatch(op, index, value, zeroed.data());
        if (op == vst::effGetVstVersion) {
          ASSERT_EQ(answer, 2300);
        }
        if (op == vst::effGetProgram) {
          ASSERT_TRUE(answer >= 0 && answer < programs) << answer;
        }
        if (op < 0 || op > vst::effGetNumMidiOutputChannels) {
          ASSERT_EQ(answer, 0) << op;
        }
      }
    }
  }
  e.run(in, out, 64);
  // The record the host reads is as it was.
  EXPECT_EQ(e->magic, vst::kEffectMagic);
  EXPECT_EQ(e->numPrograms, programs);
  EXPECT_EQ(e->numParams, 5);
  EXPECT_EQ(e->numOutputs, 2);
  expectPlaysA3("every opcode with wild arguments");
}

TEST_F(HostileHost, TextsStayWithinTheBuffersTheLayerGives) {
  struct Text {
    int32_t opcode;
    size_t bytes;  // what the layer writes at most, terminating zero included
    bool indexed;
  };
  const Text texts[] = {
      {vst::effGetParamName, 32, true},
      {vst::effGetParamDisplay, 32, true},
      {vst::effGetParamLabel, 32, true},
      {vst::effGetProgramName, vst::kVstMaxProgNameLen, false},
      {vst::effGetProgramNameIndexed, vst::kVstMaxProgNameLen, true},
      {vst::effGetEffectName, vst::kVstMaxEffectNameLen, false},
      {vst::effGetVendorString, vst::kVstMaxVendorStrLen, false},
      {vst::effGetProductString, vst::kVstMaxProductStrLen, false},
  };
  for (int32_t program : {0, 7}) {
    e.dispatch(vst::effSetProgram, 0, program);
    // A name far longer than the buffer.
    const std::string longName(300, 'n');
    e.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(longName.c_str()));
    for (const Text& t : texts) {
      for (int32_t index : {0, 1, 7, 8, -1, kMin32, kMax32}) {
        if (!t.indexed && index != 0) continue;
        SCOPED_TRACE(testing::Message() << "opcode " << t.opcode << " index " << index);
        size_t written = 0;
        const std::string text = e.text(t.opcode, index, 0, &written);
        EXPECT_LE(written, t.bytes);
        EXPECT_LT(text.size(), t.bytes);
      }
    }
    EXPECT_EQ(e.text(vst::effGetProgramName), std::string(vst::kVstMaxProgNameLen - 1, 'n'));
  }

  // Host texts without a terminating zero are read within their buffers.
  const std::string fill(vst::kVstMaxProgNameLen, 'p');
  std::unique_ptr<char[]> name = exact(fill.data(), fill.size());
  e.dispatch(vst::effSetProgramName, 0, 0, name.get());
  EXPECT_EQ(e.text(vst::effGetProgramName), std::string(vst::kVstMaxProgNameLen - 1, 'p'));
  // Bytes that are no UTF-8 come back as replacement characters, cut whole within the buffer.
  const std::string invalid(vst::kVstMaxProgNameLen, '\xFF');
  std::unique_ptr<char[]> bad = exact(invalid.data(), invalid.size());
  e.dispatch(vst::effSetProgramName, 0, 0, bad.get());
  size_t written = 0;
  std::string replaced;
  for (int i = 0; i < 7; ++i) replaced += "\xEF\xBF\xBD";
  EXPECT_EQ(e.text(vst::effGetProgramName, 0, 0, &written), replaced);
  EXPECT_LE(written, size_t{vst::kVstMaxProgNameLen});
  const std::string question(64, 'x');
  std::unique_ptr<char[]> canDo = exact(question.data(), question.size());
  EXPECT_EQ(e.dispatch(vst::effCanDo, 0, 0, canDo.get()), 0);
  EXPECT_EQ(e.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("")), 0);
  EXPECT_EQ(e.dispatch(vst::effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);

  // Pin records: cleared and filled within their fields, or refused.
  for (int32_t index : {0, 1, 2, -1, kMin32, kMax32}) {
    SCOPED_TRACE(index);
    struct {
      vst::VstPinProperties pin;
      unsigned char guard[64];
    } record;
    std::memset(&record, 0x5A, sizeof record);
    const intptr_t answer = e.dispatch(vst::effGetOutputProperties, index, 0, &record.pin);
    EXPECT_EQ(answer, index == 0 || index == 1 ? 1 : 0);
    for (unsigned char g : record.guard) ASSERT_EQ(g, 0x5A);
    EXPECT_LT(::strnlen(record.pin.label, sizeof record.pin.label), sizeof record.pin.label);
    EXPECT_LT(::strnlen(record.pin.shortLabel, sizeof record.pin.shortLabel),
              sizeof record.pin.shortLabel);
    EXPECT_EQ(e.dispatch(vst::effGetInputProperties, index, 0, &record.pin), 0);
  }

  // Speaker arrangements: one side missing changes nothing; the plug-in's own stay readable.
  vst::VstSpeakerArrangement* in = nullptr;
  vst::VstSpeakerArrangement* out = nullptr;
  ASSERT_EQ(e.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
  ASSERT_TRUE(in && out);
  EXPECT_EQ(out->numChannels, 2);
  vst::VstSpeakerArrangement host{};
  host.numChannels = 2;
  EXPECT_EQ(e.dispatch(vst::effSetSpeakerArrangement, 0, 0, &host), 0);
  EXPECT_EQ(
      e.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&host), nullptr), 0);
  for (int32_t channels : {-1, kMin32, kMax32, 1000}) {
    vst::VstSpeakerArrangement wild{};
    wild.numChannels = channels;
    EXPECT_EQ(
        e.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&wild), &wild), 0);
  }
  ASSERT_EQ(e.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&in), &out), 1);
  EXPECT_EQ(out->numChannels, 2);
  // Hosts hand the plug-in's own records back.
  EXPECT_EQ(e.dispatch(vst::effSetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(in), out), 1);
  EXPECT_EQ(out->numChannels, 2);

  // The editor rectangle is the panel's, whatever else comes with the call.
  vst::ERect* rect = reinterpret_cast<vst::ERect*>(0x1);
  EXPECT_EQ(e.dispatch(vst::effEditGetRect, kMin32, kMaxPtr, &rect, kNaN), 1);
  ASSERT_NE(rect, reinterpret_cast<vst::ERect*>(0x1));
  EXPECT_EQ(rect->left, 0);
  EXPECT_GT(rect->right, 0);
  expectPlaysA3("texts and records");
}

TEST_F(HostileHost, CallsInAnUnusualOrder) {
  Buffers in = buffers(0, 128), out = buffers(2, 128, 3.0f);
  // Audio before any resume: replacing writes silence, accumulating leaves the outputs.
  e.run(in, out, 128);
  for (const auto& c : out)
    for (float x : c) ASSERT_EQ(x, 0.0f);
  out = buffers(2, 128, 3.0f);
  e.run(in, out, 128, false);
  for (const auto& c : out)
    for (float x : c) ASSERT_EQ(x, 3.0f);
  // Events before any resume and blocks that carry no frames: the list is the host's only
  // until the next block returns, so a later block must not read it.
  {
    auto early = std::make_unique<EventBlock>();
    early->addMidi(0, 0x90, 60, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, early->events());
    e.run(in, out, 128);
  }
  e.resume(48000.0f, 128);
  for (int32_t frames : {0, -1, kMin32}) {
    auto list = std::make_unique<EventBlock>();
    list->addMidi(0, 0x90, 60, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, list->events());
    e->processReplacing(e.get(), nullptr, nullptr, frames);
    e->process(e.get(), nullptr, nullptr, frames);
    list.reset();
    e.run(in, out, 128);
  }
  // Suspend and resume twice in a row, rate and block size changed while running, effOpen
  // again.
  e.suspend();
  e.suspend();
  e.resume(48000.0f, 128);
  e.resume(48000.0f, 128);
  e.dispatch(vst::effOpen);
  e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  e.dispatch(vst::effSetBlockSize, 0, 16);
  e.run(in, out, 128);
  e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
  e.dispatch(vst::effSetBlockSize, 0, 256);
  e.run(in, out, 128);
  // Rates no audio hardware runs at are refused, the last good one stays; a block size past
  // what the engine sizes its buffers for still runs blocks of that size.
  e.suspend();
  for (float rate : {0.0f, 0.001f, 1e10f, 1e30f, -48000.0f, kNaN, kInf, -kInf})
    e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
  for (intptr_t size : {intptr_t{0}, intptr_t{-1}, kMinPtr, intptr_t{1000003}, kMaxPtr})
    e.dispatch(vst::effSetBlockSize, 0, size);
  e.dispatch(vst::effMainsChanged, 0, 1);
  Buffers large = buffers(2, 100003);
  e.run(in, large, 100003);
  for (const auto& c : large)
    for (float x : c) ASSERT_TRUE(std::isfinite(x));
  e.suspend();
  expectPlaysA3("calls out of order");

  // An instance closed while it runs, and one closed right after it was made.
  Effect running(library->entry()(&TestHost::callback));
  ASSERT_TRUE(running);
  running.resume(44100.0f, 64);
  Buffers two = buffers(2, 64);
  running.run(in, two, 64);
  running.close();
  Effect unused(library->entry()(&TestHost::callback));
  ASSERT_TRUE(unused);
  unused.close();
  expectPlaysA3("other instances closed");
}

TEST_F(HostileHost, HostCallsBackFromInsideItsCallbacks) {
  // Whatever the plug-in asks of the host (idle, MIDI, display updates), the host answers by
  // calling the plug-in again first: idle passes, names, chunks, programs, a resume. (A display
  // update comes only for a change the host did not make: host_touch_x11_test answers one.)
  std::vector<int32_t> seen;
  host.reenter = [&](vst::AEffect* fx, int32_t opcode) {
    seen.push_back(opcode);
    char text[256];
    void* chunk = nullptr;
    fx->dispatcher(fx, vst::effIdle, 0, 0, nullptr, 0.0f);
    fx->dispatcher(fx, vst::effEditIdle, 0, 0, nullptr, 0.0f);
    fx->dispatcher(fx, vst::effGetProgramName, 0, 0, text, 0.0f);
    fx->dispatcher(fx, vst::effGetProgram, 0, 0, nullptr, 0.0f);
    fx->dispatcher(fx, vst::effGetChunk, 0, 0, &chunk, 0.0f);
    fx->dispatcher(fx, vst::effCanDo, 0, 0, const_cast<char*>("receiveVstEvents"), 0.0f);
    if (opcode == vst::audioMasterUpdateDisplay)
      fx->dispatcher(fx, vst::effSetProgram, 0, 1, nullptr, 0.0f);
    if (opcode == vst::audioMasterNeedIdle)
      fx->dispatcher(fx, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  };
  e.dispatch(vst::effOpen);
  e.dispatch(vst::effSetProgram, 0, 2);
  e.resume(48000.0f, 256);
  void* data = nullptr;
  const intptr_t size = e.dispatch(vst::effGetChunk, 1, 0, &data);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> program(static_cast<uint8_t*>(data),
                                     static_cast<uint8_t*>(data) + size);
  e.dispatch(vst::effSetChunk, 1, size, const_cast<uint8_t*>(program.data()));
  e.suspend();
  for (int32_t asked : {vst::audioMasterNeedIdle, vst::audioMasterWantMidi})
    EXPECT_NE(std::find(seen.begin(), seen.end(), asked), seen.end()) << asked;
  // The programs and chunks were the host's own: no display update was asked for them.
  EXPECT_EQ(std::find(seen.begin(), seen.end(), vst::audioMasterUpdateDisplay), seen.end());
  host.reenter = nullptr;
  expectPlaysA3("calls back from inside callbacks");
}

TEST_F(HostileHost, AudioCallsWithOddBuffersAndFrameCounts) {
  e.resume(48000.0f, 64);
  Buffers out = buffers(2, 4096);
  float* both[2] = {out[0].data(), out[1].data()};
  float* firstOnly[2] = {out[0].data(), nullptr};
  float* none[2] = {nullptr, nullptr};
  float* noInputs[1] = {nullptr};
  for (bool replacing : {true, false}) {
    auto call = replacing ? e->processReplacing : e->process;
    for (int32_t frames : {0, -1, kMin32, 1, 63, 64, 65, 4096}) {
      SCOPED_TRACE(testing::Message()
                   << "frames " << frames << (replacing ? " replacing" : " adding"));
      call(e.get(), nullptr, nullptr, frames);
      call(e.get(), noInputs, none, frames);
      call(e.get(), nullptr, firstOnly, frames);
      call(e.get(), noInputs, both, frames);
    }
  }
  for (const auto& c : out)
    for (float x : c) ASSERT_TRUE(std::isfinite(x));
  e.suspend();
  expectPlaysA3("odd buffers and frame counts");
}

TEST_F(HostileHost, EventListsOfOddShapes) {
  e.resume(48000.0f, 64);
  Buffers in = buffers(0, 64), out = buffers(2, 64);
  // No list, and empty or negative counts.
  EXPECT_EQ(e.dispatch(vst::effProcessEvents, 0, 0, nullptr), 0);
  e.run(in, out, 64);
  for (int32_t count : {0, -1, kMin32}) {
    EventBlock block;
    block.addMidi(0, 0x90, 60, 100);
    vst::VstEvents* events = block.events();
    events->numEvents = count;
    e.dispatch(vst::effProcessEvents, 0, 0, events);
    e.run(in, out, 64);
  }
  // Events of every shape a host gets wrong: unknown types, sizes that do not match the type,
  // frames outside the block, null slots, system exclusive dumps without bytes or with wild
  // sizes, status bytes where data belongs.
  EventBlock block;
  block.addMidi(0, 0x90, 60, 100);          // 0: byteSize 0
  block.addMidi(kMin32, 0x3C, 0x40, 0);     // 1: byteSize -1, a data byte for status
  block.addMidi(kMax32, 0xF0, 0xF7, 0xFF);  // 2: byteSize past any record
  block.addMidi(64, 0xFF, 0xFF, 0xFF);      // 3: type 0
  block.addMidi(5, 0x90, 62, 100);          // 4: type 99
  block.addMidi(1000000, 0xB0, 1, 0);       // 5: far past the block
  block.addMidi(63, 0x80, 60, 0);           // 6
  block.addSysex(1, {0xF0, 0x7E, 0xF7});    // 7: size past the longest taken
  block.addSysex(2, {});                    // 8: a size with no bytes behind it
  block.addSysex(3, {0xF0});                // 9: negative size
  vst::VstEvents* events = block.events();
  vst::VstEvent** slots = vst::vst_event_slots(events);
  slots[0]->byteSize = 0;
  slots[1]->byteSize = -1;
  slots[2]->byteSize = kMax32;
  slots[3]->type = 0;
  slots[4]->type = 99;
  reinterpret_cast<vst::VstMidiSysexEvent*>(slots[7])->dumpBytes = kMax32;
  reinterpret_cast<vst::VstMidiSysexEvent*>(slots[8])->dumpBytes = 5;
  reinterpret_cast<vst::VstMidiSysexEvent*>(slots[9])->dumpBytes = kMin32;
  // With null slots around them.
  std::vector<unsigned char> bigger(vst::vst_events_bytes(12), 0);
  auto* withHoles = reinterpret_cast<vst::VstEvents*>(bigger.data());
  withHoles->numEvents = 12;
  for (int32_t i = 0; i < 10; ++i) vst::vst_event_slots(withHoles)[i + 1] = slots[i];
  e.dispatch(vst::effProcessEvents, 0, 0, withHoles);
  e.run(in, out, 64);
  for (const auto& c : out)
    for (float x : c) ASSERT_TRUE(std::isfinite(x));
  // The note source still listens within the same run, and after a resume.
  expectPlaysA3("event lists of odd shapes, same run", false);
  expectPlaysA3("event lists of odd shapes");
}

TEST_F(HostileHost, ChunksOfAnySize) {
  void* data = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(e.dispatch(vst::effGetChunk, 0, 0, nullptr), 0);
  for (int32_t kind : {0, 1, -1, kMax32}) {
    data = nullptr;
    EXPECT_GT(e.dispatch(vst::effGetChunk, kind, 0, &data), 0) << kind;
    EXPECT_NE(data, nullptr);
  }
  const intptr_t bankSize = e.dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(bankSize, 0);
  const std::vector<uint8_t> bank(static_cast<uint8_t*>(data),
                                  static_cast<uint8_t*>(data) + bankSize);
  char name[64] = {};
  ASSERT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 5, 0, name), 1);
  ASSERT_EQ(std::string(name), "Saw Keys");

  // Null, empty and negative sizes are refused.
  for (intptr_t size : {intptr_t{0}, intptr_t{-1}, kMinPtr, kMaxPtr}) {
    EXPECT_EQ(e.dispatch(vst::effSetChunk, 0, size, nullptr), 0);
  }
  uint8_t one = 0;
  for (intptr_t size : {intptr_t{0}, intptr_t{-1}, kMinPtr})
    EXPECT_EQ(e.dispatch(vst::effSetChunk, 0, size, &one), 0);
  // A size past the interface's 32 bits over a whole chunk: the chunk is taken (the answer says
  // so), and nothing is read past it.
  std::unique_ptr<char[]> whole = exact(bank.data(), bank.size());
  for (intptr_t size : {kMaxPtr, intptr_t{0x100000000} + static_cast<intptr_t>(bank.size())})
    EXPECT_EQ(e.dispatch(vst::effSetChunk, 0, size, whole.get()), 1);

  // Every cut of the bank and of a program, and bytes that are no chunk, in exact buffers,
  // while audio runs.
  e.resume(48000.0f, 64);
  Buffers in = buffers(0, 64), out = buffers(2, 64);
  for (int32_t kind : {0, 1}) {
    for (size_t cut = 1; cut < bank.size(); cut += (cut < 64 ? 1 : 37)) {
      std::unique_ptr<char[]> part = exact(bank.data(), cut);
      e.dispatch(vst::effSetChunk, kind, static_cast<intptr_t>(cut), part.get());
      e.run(in, out, 64);
    }
    std::vector<uint8_t> noise(bank.size());
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 + 13);
    std::unique_ptr<char[]> junk = exact(noise.data(), noise.size());
    e.dispatch(vst::effSetChunk, kind, static_cast<intptr_t>(noise.size()), junk.get());
    std::vector<uint8_t> ones(bank.size(), 0xFF);
    std::unique_ptr<char[]> high = exact(ones.data(), ones.size());
    e.dispatch(vst::effSetChunk, kind, static_cast<intptr_t>(ones.size()), high.get());
  }
  e.suspend();
  // The whole bank still loads and brings its names back.
  e.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(bank.size()), whole.get());
  ASSERT_EQ(e.dispatch(vst::effGetProgramNameIndexed, 5, 0, name), 1);
  EXPECT_EQ(std::string(name), "Saw Keys");
  expectPlaysA3("damaged chunks");
}

// A program chunk or a bank whose stored Volume (0 to 10) is wild, as a flipped bit makes it,
// is held to Volume's range: the host reads the top or the bottom of the range and its display,
// and a note plays finite and no louder than at the top of the range.
TEST_F(HostileHost, ChunkValuesOutsideTheirRangeAreHeldToIt) {
  int32_t volume = -1;
  for (int32_t i = 0; i < e->numParams; ++i)
    if (e.text(vst::effGetParamName, i) == "Volume") volume = i;
  ASSERT_GE(volume, 0);
  const float before = e->getParameter(e.get(), volume);
  // A note's peak on the left, from a fresh resume.
  const auto notePeak = [&] {
    e.resume(48000.0f, 256);
    Buffers in = buffers(0, 256), out = buffers(2, 256);
    e.run(in, out, 256);
    EventBlock on;
    on.addMidi(0, 0x90, 57, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, on.events());
    float peak = 0.0f;
    for (int block = 0; block < 60; ++block) {
      e.run(in, out, 256);
      for (float x : out[0]) peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : kInf;
    }
    EventBlock off;
    off.addMidi(0, 0x80, 57, 0);
    e.dispatch(vst::effProcessEvents, 0, 0, off.events());
    e.run(in, out, 256);
    e.suspend();
    return peak;
  };
  e->setParameter(e.get(), volume, 0.0f);
  const std::string bottom = e.text(vst::effGetParamDisplay, volume);
  e->setParameter(e.get(), volume, 1.0f);
  const std::string top = e.text(vst::effGetParamDisplay, volume);
  const float loudest = notePeak();
  ASSERT_GT(loudest, 0.01f);
  ASSERT_LT(loudest, 1.0f);
  // A value of Volume's own, found in the chunks and replaced there.
  e->setParameter(e.get(), volume, 0.123f);
  const float marker = 10.0f * 0.123f;
  struct Case {
    float stored;
    bool atTop;
  };
  std::vector<uint8_t> chunks[2];  // the bank, the program
  for (int32_t kind : {0, 1}) {
    void* data = nullptr;
    const intptr_t size = e.dispatch(vst::effGetChunk, kind, 0, &data);
    ASSERT_GT(size, 0);
    chunks[kind].assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  for (int32_t kind : {1, 0}) {
    const std::vector<uint8_t>& chunk = chunks[kind];
    for (const Case c : {Case{100.0f, true}, Case{1e6f, true}, Case{1e30f, true}, Case{kInf, true},
                         Case{-5.0f, false}, Case{-kInf, false}, Case{kNaN, false}}) {
      SCOPED_TRACE(testing::Message() << c.stored << (kind ? " in a program" : " in a bank"));
      std::vector<uint8_t> wild = chunk;
      int found = 0;
      for (size_t i = 0; i + 4 <= wild.size(); ++i) {
        if (std::memcmp(&wild[i], &marker, 4) != 0) continue;
        std::memcpy(&wild[i], &c.stored, 4);
        ++found;
      }
      ASSERT_EQ(found, 1);
      e.dispatch(vst::effSetChunk, kind, static_cast<intptr_t>(wild.size()), wild.data());
      EXPECT_EQ(e->getParameter(e.get(), volume), c.atTop ? 1.0f : 0.0f);
      EXPECT_EQ(e.text(vst::effGetParamDisplay, volume), c.atTop ? top : bottom);
      const float peak = notePeak();
      EXPECT_LT(peak, 1.5f * loudest);
    }
  }
  e->setParameter(e.get(), volume, before);
  expectPlaysA3("chunks with values outside their range");
}

TEST_F(HostileHost, ParametersAtBadIndicesAndWithWildValues) {
  // The demo synth shows five parameters: indices outside the list change and answer nothing.
  ASSERT_EQ(e->numParams, 5);
  for (int32_t index : {5, -1, kMin32, kMax32}) {
    for (float value : {0.5f, -1.0f, 2.0f, kNaN, kInf, -kInf})
      e->setParameter(e.get(), index, value);
    EXPECT_EQ(e->getParameter(e.get(), index), 0.0f);
    EXPECT_EQ(e.dispatch(vst::effCanBeAutomated, index), 0);
    EXPECT_EQ(e.text(vst::effGetParamName, index), "");
    std::thread([&] { e->setParameter(e.get(), index, kNaN); }).join();
  }
  // Its own parameters hold values to 0..1 and ignore values that are no number, from any
  // thread (off the GUI thread while audio is stopped the value is kept and answered at once);
  // then they are set back.
  for (int32_t index = 0; index < e->numParams; ++index) {
    const float before = e->getParameter(e.get(), index);
    for (float value : {kNaN, kInf, -kInf}) {
      e->setParameter(e.get(), index, value);
      std::thread([&] { e->setParameter(e.get(), index, value); }).join();
    }
    EXPECT_EQ(e->getParameter(e.get(), index), before) << index;
    e->setParameter(e.get(), index, 2.0f);
    EXPECT_EQ(e->getParameter(e.get(), index), 1.0f) << index;
    e->setParameter(e.get(), index, -1.0f);
    EXPECT_EQ(e->getParameter(e.get(), index), 0.0f) << index;
    e->setParameter(e.get(), index, before);
  }
  // Program numbers outside the bank change nothing, from any thread.
  e.dispatch(vst::effSetProgram, 0, 3);
  for (intptr_t program : {intptr_t{-1}, intptr_t{8}, kMinPtr, kMaxPtr, intptr_t{0x100000003}}) {
    e.dispatch(vst::effSetProgram, 0, program);
    std::thread([&] { e.dispatch(vst::effSetProgram, 0, program); }).join();
    EXPECT_EQ(e.dispatch(vst::effGetProgram), 3) << program;
  }
  EXPECT_EQ(e.dispatch(vst::effCopyProgram, -1), 0);
  EXPECT_EQ(e.dispatch(vst::effCopyProgram, 8), 0);
  e.dispatch(vst::effSetProgram, 0, 0);
  expectPlaysA3("parameters and programs at bad indices");
}

// A host that changes the program from a thread of its own, before the first resume, while
// audio runs and while it is suspended: the host reads its choice back at once, and the patch
// memory selects that program (its settings are the ones a GUI-thread choice gives) before the
// engine starts, or once the engine has run. The settings are the host parameters as the
// program chunk carries them; the chunk itself also holds the output meter's reading, which
// moves while audio plays.
TEST_F(HostileHost, ProgramChangesFromAnotherThreadAreKeptWhetherOrNotAudioRuns) {
  // The settings of the program chunk, read back by an instance of its own.
  Effect reader(library->entry()(&TestHost::callback));
  ASSERT_TRUE(reader);
  auto programChunk = [&reader](Effect& fx) {
    void* data = nullptr;
    const intptr_t size = fx.dispatch(vst::effGetChunk, 1, 0, &data);
    reader.dispatch(vst::effSetChunk, 1, size, data);
    std::vector<float> settings;
    for (int32_t i = 0; i < reader->numParams; ++i)
      settings.push_back(reader->getParameter(reader.get(), i));
    return settings;
  };
  // The programs as the GUI thread chooses them, in an instance of their own.
  Effect reference(library->entry()(&TestHost::callback));
  ASSERT_TRUE(reference);
  std::vector<float> expected[8];
  for (int32_t program : {0, 2, 5}) {
    reference.dispatch(vst::effSetProgram, 0, program);
    expected[program] = programChunk(reference);
  }
  ASSERT_NE(expected[5], expected[0]);

  // Before the first resume.
  std::thread([&] { e.dispatch(vst::effSetProgram, 0, 5); }).join();
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 5);
  EXPECT_EQ(e.text(vst::effGetProgramName), "Saw Keys");
  EXPECT_EQ(programChunk(e), expected[5]);
  expectPlaysA3("a program change from another thread before the first resume");
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 5);

  // While audio runs: through the audio side, which reports it back.
  e.resume(48000.0f, 256);
  Buffers in = buffers(0, 256), out = buffers(2, 256);
  e.run(in, out, 256);
  std::thread([&] { e.dispatch(vst::effSetProgram, 0, 2); }).join();
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 2);
  e.run(in, out, 256);
  e.dispatch(vst::effEditIdle);
  EXPECT_EQ(programChunk(e), expected[2]);
  e.suspend();

  // Suspended: kept, behind the changes still waiting for the engine, and selected when it runs
  // again.
  std::thread([&] { e.dispatch(vst::effSetProgram, 0, 0); }).join();
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 0);
  EXPECT_EQ(e.text(vst::effGetProgramName), "Saw Pad");
  expectPlaysA3("a program change from another thread while suspended");
  e.dispatch(vst::effEditIdle);
  EXPECT_EQ(e.dispatch(vst::effGetProgram), 0);
  EXPECT_EQ(programChunk(e), expected[0]);
}

// A host parameter given values outside 0..1 keeps a value inside it; the audio stays finite.
TEST_F(ShellTest, HostParameterValuesOutsideTheRangeAreHeldToIt) {
  Effect e = make([](tw_test::ProjectBuilder& b) {
    tw_test::ensure_param_test_module();
    tw_test::ContainerBuilder& c = b.container(u"Gain");
    CUG* gain = c.module(tw_test::kParamModuleId, u"Gain");
    c.input(gain, u"Input");
    c.output(gain, u"Output");
    c.module(u"TW Patch Automator");
  });
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numParams, 2);
  e.resume(44100.0f, 64);
  Buffers in = buffers(1, 64, 1.0f), out = buffers(1, 64);
  auto settle = [&] {
    for (int i = 0; i < 12; ++i) e.run(in, out, 64);
    return out[0].back();
  };
  struct Case {
    float value;
    float held;  // the value the parameter keeps; NaN: the previous one
  };
  const Case cases[] = {{0.8f, 0.8f}, {kNaN, kNaN},  {1.5f, 1.0f},  {0.3f, 0.3f},
                        {kInf, kNaN}, {-kInf, kNaN}, {-0.5f, 0.0f}, {0.6f, 0.6f}};
  float previous = e->getParameter(e.get(), 0);
  for (bool guiThread : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.value << (guiThread ? " GUI thread" : " other thread"));
      if (guiThread) {
        e->setParameter(e.get(), 0, c.value);
      } else {
        std::thread([&] { e->setParameter(e.get(), 0, c.value); }).join();
      }
      const float expected = std::isnan(c.held) ? previous : c.held;
      EXPECT_FLOAT_EQ(e->getParameter(e.get(), 0), expected);
      EXPECT_FLOAT_EQ(settle(), expected);
      EXPECT_EQ(e.text(vst::effGetParamDisplay, 0).find("nan"), std::string::npos);
      previous = expected;
    }
  }
  e.suspend();
}

namespace {

// The level patch: a "Slider" whose parameter "Level" (0 to 10 V; programs 0 to 3 hold 2, 4, 6
// and 8 V) the host sees, straight to the first output (the value / 10); an "Oscillator" at its
// default A4 to the second.
std::vector<uint8_t> level_project() {
  tw_test::ProjectBuilder b;
  b.header().programCount = 4;
  tw_test::ContainerBuilder& c = b.container(u"Levels");
  CUG* slider = c.module(u"Slider", u"Level");
  CUG* osc = c.module(u"Oscillator", u"Tone");
  c.output(slider, u"Signal Out");
  c.output(osc, u"Audio Out");
  c.module(u"TW Patch Automator");
  c.programs(0, {{0, u"Two"}, {1, u"Four"}, {2, u"Six"}, {3, u"Eight"}});
  c.parameter(slider, 0, u"Level", {2.0f, 4.0f, 6.0f, 8.0f});
  return b.bytes();
}

// Calls of a host through the exported entry, and the threads it makes them from.
enum class Caller {
  creatingThread,  // the thread that created the instance
  otherThread,     // another thread than the one that created it
  mainAfterWorker  // the host's main thread, for an instance a worker thread created
};
enum class AudioState { neverStarted, suspended, running };
enum class HostCall { setParameter, setProgram, setChunk, setSampleRate };

const char* name_of(Caller c) {
  switch (c) {
    case Caller::creatingThread: return "creating thread";
    case Caller::otherThread: return "other thread";
    case Caller::mainAfterWorker: return "main thread, made by a worker";
  }
  return "";
}
const char* name_of(AudioState s) {
  switch (s) {
    case AudioState::neverStarted: return "never started";
    case AudioState::suspended: return "suspended";
    case AudioState::running: return "running";
  }
  return "";
}
const char* name_of(HostCall c) {
  switch (c) {
    case HostCall::setParameter: return "setParameter";
    case HostCall::setProgram: return "effSetProgram";
    case HostCall::setChunk: return "effSetChunk";
    case HostCall::setSampleRate: return "effSetSampleRate";
  }
  return "";
}

// A plug-in library with the level patch, its instances made as a host makes them.
class LevelHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = dir.file("levels.so");
    stamp_project(kBare, path, level_project());
    library = std::make_unique<LoadedLibrary>(path);
    ASSERT_TRUE(library->entry());
  }
  // A new instance, made on this thread or on a worker thread that then ends.
  Effect make(bool onWorker) {
    Effect fx;
    if (onWorker) {
      std::thread([&] { fx = Effect(library->entry()(&TestHost::callback)); }).join();
    } else {
      fx = Effect(library->entry()(&TestHost::callback));
    }
    return fx;
  }
  // `blocks` blocks of 256 frames: the first output's and the second's samples.
  static void render(Effect& fx, int blocks, std::vector<float>& level, std::vector<float>& tone) {
    Buffers in = buffers(0, 256), out = buffers(2, 256);
    for (int b = 0; b < blocks; ++b) {
      fx.run(in, out, 256);
      level.insert(level.end(), out[0].begin(), out[0].end());
      tone.insert(tone.end(), out[1].begin(), out[1].end());
    }
  }

  TempDir dir;
  tw_test::ScopedEnv dataHome{"XDG_DATA_HOME", dir.file("data")};
  TestHost host;
  std::unique_ptr<LoadedLibrary> library;
};

}  // namespace

// Every call that sets what the plug-in plays, from each thread a host uses, before audio ever
// ran, while it is suspended and while it runs: the host reads back what it set at once, the
// blocks after the call play it (a value that audio starts with and a program from the first
// frame; a move while audio runs ramps from the first frame of the next block to the value), and
// the host is never told of its own change as automation.
TEST_F(LevelHost, WhatTheHostSetsIsReadBackAndPlayedFromTheNextBlock) {
  // A program chunk that holds 3 V.
  std::vector<uint8_t> chunk;
  {
    Effect source = make(false);
    ASSERT_TRUE(source);
    source->setParameter(source.get(), 0, 0.3f);
    void* data = nullptr;
    const intptr_t size = source.dispatch(vst::effGetChunk, 1, 0, &data);
    ASSERT_GT(size, 0);
    chunk.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  }
  const int32_t ramp = 44100 / 32;  // the slider's move at 44.1 kHz
  for (Caller caller : {Caller::creatingThread, Caller::otherThread, Caller::mainAfterWorker}) {
    for (AudioState state :
         {AudioState::neverStarted, AudioState::suspended, AudioState::running}) {
      for (HostCall call : {HostCall::setParameter, HostCall::setProgram, HostCall::setChunk,
                            HostCall::setSampleRate}) {
        SCOPED_TRACE(testing::Message() << name_of(call) << " from the " << name_of(caller)
                                        << ", audio " << name_of(state));
        Effect fx = make(caller == Caller::mainAfterWorker);
        ASSERT_TRUE(fx);
        ASSERT_EQ(fx->numParams, 1);
        std::vector<float> level, tone;
        if (state != AudioState::neverStarted) {
          fx.resume(44100.0f, 256);
          render(fx, 8, level, tone);
          ASSERT_FLOAT_EQ(level.back(), 0.2f);
        }
        if (state == AudioState::suspended) fx.suspend();
        host.clearCalls();
        // The call, and what the host reads back on the same thread right after it.
        float expected = 0.2f;
        float readBack = -1.0f;
        auto onCaller = [&](const std::function<void()>& f) {
          if (caller == Caller::otherThread) {
            std::thread(f).join();
          } else {
            f();
          }
        };
        onCaller([&] {
          switch (call) {
            case HostCall::setParameter:
              fx->setParameter(fx.get(), 0, 0.7f);
              readBack = fx->getParameter(fx.get(), 0);
              break;
            case HostCall::setProgram:
              fx.dispatch(vst::effSetProgram, 0, 2);
              readBack = static_cast<float>(fx.dispatch(vst::effGetProgram));
              break;
            case HostCall::setChunk:
              fx.dispatch(vst::effSetChunk, 1, static_cast<intptr_t>(chunk.size()), chunk.data());
              readBack = fx->getParameter(fx.get(), 0);
              break;
            case HostCall::setSampleRate:
              fx.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
              readBack = fx->getParameter(fx.get(), 0);
              break;
          }
        });
        switch (call) {
          case HostCall::setParameter: expected = 0.7f; break;
          case HostCall::setProgram: expected = 0.6f; break;
          case HostCall::setChunk: expected = 0.3f; break;
          case HostCall::setSampleRate: expected = 0.2f; break;
        }
        EXPECT_FLOAT_EQ(readBack, call == HostCall::setProgram ? 2.0f : expected);

        // Audio from the next block (the host resumes a stopped instance as it is, without
        // giving the rate again).
        if (state != AudioState::running) fx.dispatch(vst::effMainsChanged, 0, 1);
        level.clear();
        tone.clear();
        render(fx, 24, level, tone);
        const bool moves = state == AudioState::running &&
                           (call == HostCall::setParameter || call == HostCall::setChunk);
        if (moves) {
          EXPECT_GT(level[0], 0.2f) << "the move starts with the block";
          EXPECT_LT(level[0], expected);
        } else {
          EXPECT_FLOAT_EQ(level[0], expected) << "from the first frame";
        }
        size_t off = moves ? static_cast<size_t>(ramp) : 0;
        while (off < level.size() && level[off] == expected) ++off;
        EXPECT_EQ(off, level.size())
            << "frame " << off << " plays " << level[std::min(off, level.size() - 1)];
        const double rate = call == HostCall::setSampleRate ? 48000.0 : 44100.0;
        EXPECT_NEAR(tooltest::fundamental(tone, 2048, 4096, rate), 440.0, 0.5);

        // The host reads the value back from any thread once the audio side has reported.
        fx.dispatch(vst::effEditIdle);
        onCaller([&] { readBack = fx->getParameter(fx.get(), 0); });
        EXPECT_FLOAT_EQ(readBack, expected);
        EXPECT_FLOAT_EQ(fx->getParameter(fx.get(), 0), expected);
        EXPECT_EQ(fx.dispatch(vst::effGetProgram), call == HostCall::setProgram ? 2 : 0);
        EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
        fx.suspend();
      }
    }
  }
}

// A host that restores its state from a worker thread while audio is stopped, and one that
// automates from its own thread right up to a suspend: every value lands in the program it was
// set in, in the order of the calls, the state saved before audio starts again holds them, and
// the audio plays them. (While audio runs the ring carries one entry per parameter, the newest
// value: a value set twice around a program change before a block takes it lands only in the
// new program, so the running host sets it once.)
TEST_F(LevelHost, ChangesWhileAudioIsStoppedKeepTheOrderOfTheCalls) {
  auto bank = [](Effect& fx) {
    void* data = nullptr;
    const intptr_t size = fx.dispatch(vst::effGetChunk, 0, 0, &data);
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  };
  // The values of programs 0 to 3 that a bank chunk holds, read through a fresh instance.
  auto programValues = [&](std::vector<uint8_t> chunk) {
    Effect reader = make(false);
    reader.dispatch(vst::effSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data());
    std::vector<float> values;
    for (int32_t p = 0; p < 4; ++p) {
      reader.dispatch(vst::effSetProgram, 0, p);
      values.push_back(reader->getParameter(reader.get(), 0));
    }
    return values;
  };
  for (AudioState state : {AudioState::neverStarted, AudioState::suspended, AudioState::running}) {
    SCOPED_TRACE(name_of(state));
    Effect fx = make(false);
    ASSERT_TRUE(fx);
    std::vector<float> level, tone;
    if (state != AudioState::neverStarted) {
      fx.resume(44100.0f, 256);
      render(fx, 4, level, tone);
    }
    if (state == AudioState::suspended) fx.suspend();
    host.clearCalls();
    // No block between the calls; a running instance is suspended right after them.
    const bool running = state == AudioState::running;
    std::thread([&] {
      if (!running) fx->setParameter(fx.get(), 0, 0.1f);  // program 0
      fx.dispatch(vst::effSetProgram, 0, 2);
      fx->setParameter(fx.get(), 0, 0.9f);  // program 2
      fx.dispatch(vst::effSetProgram, 0, 3);
      fx.dispatch(vst::effSetProgram, 0, 2);
      if (running) fx->setParameter(fx.get(), 0, 0.9f);  // the same value: nothing new
    }).join();
    if (running) fx.suspend();
    EXPECT_EQ(fx.dispatch(vst::effGetProgram), 2);
    EXPECT_FLOAT_EQ(fx->getParameter(fx.get(), 0), 0.9f);
    EXPECT_EQ(programValues(bank(fx)),
              (std::vector<float>{running ? 0.2f : 0.1f, 0.4f, 0.9f, 0.8f}));
    fx.dispatch(vst::effMainsChanged, 0, 1);
    level.clear();
    render(fx, 4, level, tone);
    EXPECT_FLOAT_EQ(level.front(), 0.9f);
    EXPECT_FLOAT_EQ(level.back(), 0.9f);
    fx.dispatch(vst::effSetProgram, 0, 0);
    level.clear();
    render(fx, 1, level, tone);
    EXPECT_FLOAT_EQ(level.front(), running ? 0.2f : 0.1f);
    EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
  }
}

// The first note after the host chooses a program plays that program's values from its first
// sample: the sound of the program chosen before audio started, whether the host chooses it on
// the thread that made the instance or on another.
TEST_F(HostileHost, TheFirstNoteAfterAProgramChangePlaysTheNewProgram) {
  auto note = [](Effect& fx) {
    EventBlock on;
    on.addMidi(0, 0x90, 57, 100);
    fx.dispatch(vst::effProcessEvents, 0, 0, on.events());
    Buffers in = buffers(0, 256), out = buffers(2, 256);
    std::vector<float> left;
    for (int block = 0; block < 40; ++block) {
      fx.run(in, out, 256);
      left.insert(left.end(), out[0].begin(), out[0].end());
    }
    return left;
  };
  auto started = [&](int32_t program) {
    Effect fx(library->entry()(&TestHost::callback));
    if (program >= 0) fx.dispatch(vst::effSetProgram, 0, program);
    fx.resume(48000.0f, 256);
    Buffers in = buffers(0, 256), out = buffers(2, 256);
    fx.run(in, out, 256);  // the block with the resume's all-notes-off
    return fx;
  };
  Effect chosenBefore = started(6);
  const std::vector<float> expected = note(chosenBefore);
  Effect program0 = started(-1);
  const std::vector<float> other = note(program0);
  // The two programs sound apart from the first samples on, at the note's pitch.
  size_t apart = 0;
  for (size_t i = 0; i < 960; ++i) apart += std::fabs(expected[i] - other[i]) > 1e-5f;
  ASSERT_GT(apart, 900u);
  EXPECT_NEAR(tooltest::fundamental(expected, 2400, 4800, 48000), 220.0, 0.3);
  for (bool otherThread : {false, true}) {
    SCOPED_TRACE(otherThread ? "another thread" : "the thread that made the instance");
    Effect fx = started(-1);
    host.clearCalls();
    if (otherThread) {
      std::thread([&] { fx.dispatch(vst::effSetProgram, 0, 6); }).join();
    } else {
      fx.dispatch(vst::effSetProgram, 0, 6);
    }
    const std::vector<float> got = note(fx);
    // The same sound: the filter, whose inputs moved in the block before, computes its first
    // sub-block's coefficients sample by sample where the other instance computed them once,
    // which leaves differences far below hearing (about -100 dB; the other program is 0.26 away).
    float worst = 0.0f;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::fabs(got[i] - expected[i]));
    EXPECT_LT(worst, 1e-5f);
    EXPECT_EQ(host.count(vst::audioMasterAutomate), 0);
  }
}

// A damaged chunk is reported once per load, however many of its values are lost; a chunk that
// is not the plug-in's says nothing. Counted on the plug-in's stderr, where its messages go.
TEST_F(HostileHost, ADamagedChunkIsReportedOncePerLoad) {
  void* data = nullptr;
  const intptr_t size = e.dispatch(vst::effGetChunk, 0, 0, &data);
  ASSERT_GT(size, 0);
  const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::vector<uint8_t> foreign;  // a bank of another patch: no handle matches
  {
    const std::string path = dir.file("levels.so");
    stamp_project(kBare, path, level_project());
    LoadedLibrary levels(path);
    Effect fx(levels.entry()(&TestHost::callback));
    ASSERT_TRUE(fx);
    void* other = nullptr;
    const intptr_t otherSize = fx.dispatch(vst::effGetChunk, 0, 0, &other);
    foreign.assign(static_cast<uint8_t*>(other), static_cast<uint8_t*>(other) + otherSize);
  }
  struct Case {
    const char* what;
    std::vector<uint8_t> chunk;
    int messages;
  };
  std::vector<Case> cases = {
      {"cut after the header", {bank.begin(), bank.begin() + 40}, 1},
      {"cut in the values",
       {bank.begin(), bank.begin() + static_cast<std::ptrdiff_t>(size / 2)},
       1},
      {"values flipped", bank, 1},
      {"another patch's bank", foreign, 1},
      {"not a chunk", std::vector<uint8_t>(bank.size(), 0xA5), 0},
  };
  for (size_t i = 1200; i < cases[2].chunk.size(); i += 7) cases[2].chunk[i] ^= 0xFF;
  e.resume(48000.0f, 256);
  Buffers in = buffers(0, 256), out = buffers(2, 256);
  for (int32_t kind : {0, 1}) {
    for (Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (kind ? ", as a program" : ", as a bank"));
      std::string said;
      {
        StderrCapture err(dir.file("stderr.txt"));
        e.dispatch(vst::effSetChunk, kind, static_cast<intptr_t>(c.chunk.size()), c.chunk.data());
        for (int block = 0; block < 8; ++block) e.run(in, out, 256);
        e.dispatch(vst::effEditIdle);
        said = err.text();
      }
      int lines = 0;
      for (size_t at = said.find("could not be loaded"); at != std::string::npos;
           at = said.find("could not be loaded", at + 1))
        ++lines;
      EXPECT_EQ(lines, c.messages) << said;
    }
  }
  e.suspend();
  e.dispatch(vst::effSetChunk, 0, size, const_cast<uint8_t*>(bank.data()));
  expectPlaysA3("damaged chunks, one message each");
}
