// Arbitrary MIDI from the host into the demo synth the way the plug-in passes it on: short
// events are three bytes with the length their status gives, system exclusive events any bytes
// of a given length, each at a delta in the block (negative deltas included). Blocks run, the
// GUI thread's idle services the queues, and every output sample must be a number. Nothing may
// crash or hang.
//
// Input: records of [delta][kind][...]: kind bit 7 ends the block, of (kind & 63) + 1 frames (hosts
// vary their block sizes); bit 6 makes a system exclusive event of (kind & 63) bytes that follow;
// otherwise three message bytes follow.
//
// The synth and its engine are built once per process. After each input the synth is brought
// back to rest the way a host would: every channel's pedals up, controllers reset, bend centred
// with its usual range, every key released; the first program again; blocks run until the
// voices have died away (the envelope's release is made short for this).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/midi_helpers.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "platform/user_message.h"
#include "tests/support/test_audio_app.h"
#include "tools/twdemo/demo_project.h"

namespace {

constexpr int32_t kBlock = 64;

bool check_outputs(tw_test::TestAudioApp& app) {
  bool silent = true;
  for (int32_t c = 0; c < 2; ++c)
    for (float x : app.output(c)) {
      if (!std::isfinite(x)) std::abort();
      silent = silent && x == 0.0f;
    }
  return silent;
}

// Four voices (the demo has eight): voices are stolen sooner, and a block costs less.
demo::DemoOptions options() {
  demo::DemoOptions o;
  o.polyphony = 4;
  return o;
}

struct Synth {
  Synth() : app(demo::demo_project_bytes(options()), 44100.0, kBlock) {
    // A release of about 10 ms (the demo's is 80 ms), so that the synth comes to rest in a
    // few blocks.
    PatchParameter_base* release = app.patchManager().FindParameter(app.module(u"Release"), 0);
    if (!release) std::abort();
    for (int32_t program = 0; program < kParameterPrograms; ++program)
      release->setValue(program, 0.0f);
    app.resume();
  }

  // The channels that carried messages (bit per channel).
  void rest(uint32_t channels) {
    for (uint8_t ch = 0; ch < 16; ++ch) {
      if (!(channels & (1u << ch))) continue;
      const uint8_t cc = static_cast<uint8_t>(0xB0 | ch);
      for (const auto& m : std::vector<std::vector<uint8_t>>{
               {cc, 64, 0},   // hold pedal up
               {cc, 69, 0},   // second hold pedal up
               {cc, 121, 0},  // reset controllers
               {cc, 101, 0},  // registered parameter 0: bend range, 2 semitones
               {cc, 100, 0},
               {cc, 6, 2},
               {cc, 38, 0},
               {static_cast<uint8_t>(0xE0 | ch), 0, 64},  // bend centred
               {static_cast<uint8_t>(0xD0 | ch), 0},      // no pressure
               {cc, 123, 0},                              // every key released
           })
        app.queueMidi(0, m);
    }
    if (channels & ~1u)
      app.queueMidi(0, {0xE0, 0, 64});  // the last bend on channel 1, as at the start
    CPatchManager& pm = app.patchManager();
    if (pm.GetProgram() != 0) pm.SetProgram(0);
    // Until two blocks in a row are silent (a release ends within a second).
    int32_t quiet = 0;
    for (int32_t i = 0; i < 1024 && quiet < 2; ++i) {
      app.process(kBlock);
      quiet = check_outputs(app) ? quiet + 1 : 0;
    }
    app.idle();
    app.delivered.clear();
    app.automated.clear();
    app.hostMidi.clear();
  }

  tw_test::TestAudioApp app;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static user_message::Capture* quiet = new user_message::Capture;  // the messages are expected
  static Synth* synth = new Synth;
  quiet->clear();
  tw_test::TestAudioApp& app = synth->app;
  size_t at = 0;
  int32_t blocks = 0;
  uint32_t channels = 0;
  // Frames from the current block's start to the last event queued so far: an event beyond
  // its block waits in the engine for a later one.
  int32_t pending = 0;
  const auto play = [&](int32_t frames) {
    app.process(frames);
    check_outputs(app);
    app.idle();
    pending = std::max(0, pending - frames);
  };
  while (at + 2 <= size && blocks < 64) {
    const int32_t delta = static_cast<int8_t>(data[at]) * 2;  // -256 .. 254: outside the block too
    const uint8_t kind = data[at + 1];
    at += 2;
    if (kind & 0x80) {
      play((kind & 63) + 1);
      ++blocks;
      continue;
    }
    pending = std::max(pending, delta + 1);
    if (kind & 0x40) {
      const size_t n = std::min<size_t>(kind & 63u, size - at);
      if (n > 0) app.queueMidi(delta, std::vector<uint8_t>(data + at, data + at + n));
      // The bytes may hold channel messages too.
      for (size_t i = at; i < at + n; ++i)
        if (data[i] >= 0x80 && data[i] < 0xF0) channels |= 1u << (data[i] & 15);
      at += n;
      continue;
    }
    if (at + 3 > size) break;
    const uint8_t bytes[3] = {data[at], data[at + 1], data[at + 2]};
    at += 3;
    app.queueMidi(delta, std::vector<uint8_t>(bytes, bytes + midi_message_length(bytes[0])));
    if (bytes[0] >= 0x80 && bytes[0] < 0xF0) channels |= 1u << (bytes[0] & 15);
  }
  // What is still queued plays, a late event included (the rest would come before it and leave
  // its note sounding), then everything comes to rest.
  do play(kBlock);
  while (pending > 0);
  synth->rest(channels);
  return 0;
}
