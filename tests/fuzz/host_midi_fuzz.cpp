// Arbitrary MIDI from the host into the demo synth the way the plug-in passes it on: short
// events are three bytes with the length their status gives, system exclusive events any bytes
// of a given length, each at a delta in the block (negative deltas included). Blocks run, the
// GUI thread's idle services the queues, and every output sample must be a number. Nothing may
// crash or hang.
//
// Input: records of [delta][kind][...]: kind bit 7 ends the block; bit 6 makes a system
// exclusive event of (kind & 63) bytes that follow; otherwise three message bytes follow.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/midi_helpers.h"
#include "platform/user_message.h"
#include "tests/support/test_audio_app.h"
#include "tools/twdemo/demo_project.h"

namespace {

constexpr int32_t kBlock = 64;

void check_outputs(tw_test::TestAudioApp& app) {
  for (int32_t c = 0; c < 2; ++c)
    for (float x : app.output(c))
      if (!std::isfinite(x)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static user_message::Capture quiet;
  quiet.clear();
  static const std::vector<uint8_t> project = demo::demo_project_bytes();
  tw_test::TestAudioApp app(project, 44100.0, kBlock);
  app.resume();
  size_t at = 0;
  int32_t blocks = 0;
  while (at + 2 <= size && blocks < 64) {
    const int32_t delta = static_cast<int8_t>(data[at]) * 2;  // -256 .. 254: outside the block too
    const uint8_t kind = data[at + 1];
    at += 2;
    if (kind & 0x80) {
      app.process(kBlock);
      check_outputs(app);
      app.idle();
      ++blocks;
      continue;
    }
    if (kind & 0x40) {
      const size_t n = std::min<size_t>(kind & 63u, size - at);
      if (n > 0) app.queueMidi(delta, std::vector<uint8_t>(data + at, data + at + n));
      at += n;
      continue;
    }
    if (at + 3 > size) break;
    const uint8_t bytes[3] = {data[at], data[at + 1], data[at + 2]};
    at += 3;
    app.queueMidi(delta, std::vector<uint8_t>(bytes, bytes + midi_message_length(bytes[0])));
  }
  // The held notes sound on for a while, then everything stops.
  for (int32_t i = 0; i < 8; ++i) {
    app.process(kBlock);
    check_outputs(app);
  }
  app.idle();
  app.stop();
  return 0;
}
