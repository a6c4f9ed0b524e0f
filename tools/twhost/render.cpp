/*
 * Runs a plug-in block by block over a fixed number of frames and hands each block to an output
 * sink. Everything is checked, converted to frames and allocated before the plug-in is resumed, so
 * that a refused render leaves it untouched. Each block then sets the time record, sends the
 * events that fall into it, fills the inputs, calls the process function, measures the result and
 * writes it. Once processing has started, both the normal end and a failed write go through stop.
 */
#include "tools/twhost/render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace twhost {

namespace {

using Clock = std::chrono::steady_clock;

// A progress bar on stderr for renders of at least ten seconds of audio, redrawn at most ten
// times a second.
class Progress {
 public:
  // At 44100 Hz the bar appears from 441000 frames on. A shorter render turns it off, which also
  // keeps an empty one from dividing by a total of zero.
  Progress(bool enabled, int64_t total, double rate)
      : m_enabled(enabled && static_cast<double>(total) >= 10 * rate),
        m_total(total),
        m_rate(rate) {}
  // The bar redraws its own line with a carriage return, so a line feed is owed only if it was
  // drawn.
  ~Progress() {
    if (m_shown) std::fputc('\n', stderr);
  }
  void update(int64_t done) {
    if (!m_enabled) return;
    const auto now = Clock::now();
    // The first draw and the final one skip the time limit: before the first, m_last holds no real
    // time, and without the last the bar could stop short of 100%.
    if (m_shown && done < m_total && now - m_last < std::chrono::milliseconds(100)) return;
    m_shown = true;
    m_last = now;
    constexpr int kWidth = 40;
    const double fraction = static_cast<double>(done) / static_cast<double>(m_total);
    const int filled = static_cast<int>(fraction * kWidth);
    char bar[kWidth + 1];
    for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kWidth] = 0;
    std::fprintf(stderr, "\rrendering [%s] %3d%%  %.1f / %.1f s", bar,
                 static_cast<int>(fraction * 100), static_cast<double>(done) / m_rate,
                 static_cast<double>(m_total) / m_rate);
    std::fflush(stderr);
  }

 private:
  bool m_enabled;
  int64_t m_total;
  double m_rate;
  bool m_shown = false;
  Clock::time_point m_last;
};

// Ends processing: the transport stops and the plug-in is suspended.
void stop(Plugin& plugin) {
  // The host state changes before the two dispatches, so a plug-in that asks for the time or
  // process level during them already sees a stopped transport. They undo the start in reverse
  // order.
  vst::VstTimeInfo& time = plugin.time_info();
  plugin.set_processing(false);
  time.flags &= ~(vst::kVstTransportPlaying | vst::kVstTransportChanged);
  plugin.dispatch(vst::effStopProcess);
  plugin.dispatch(vst::effMainsChanged, 0, 0);
}

// Adds a block of one output to the report: its peak, the samples above full scale and the
// samples that are not finite.
void check_samples(const float* x, int32_t n, RenderReport& report) {
  // Works on local copies and folds them into the report at the end, so the figures build up over
  // channels and blocks.
  float peak = report.peak;
  size_t bad = 0;
  size_t over = 0;
  for (int32_t i = 0; i < n; ++i) {
    const float a = std::fabs(x[i]);
    const bool finite = a <= std::numeric_limits<float>::max();  // false for NaN
    bad += finite ? 0 : 1;
    // Exactly 1.0 is still full scale and is not counted. A sample that is not finite counts
    // neither here nor towards the peak.
    over += finite && a > 1.0f ? 1 : 0;
    peak = finite && a > peak ? a : peak;
  }
  report.peak = peak;
  report.non_finite += bad;
  report.over_full_scale += over;
}

// A message with its time turned into a frame. It points into the caller's sequence, which must
// stay unchanged until the render ends.
struct FrameEvent {
  int64_t frame;
  const TimedMidi* midi;
};

}  // namespace

bool render(Plugin& plugin, const RenderSettings& settings, RenderOutput& out, RenderReport& report,
            std::string& error) {
  vst::AEffect* effect = plugin.effect();
  if (!effect) {
    error = "no plug-in loaded";
    return false;
  }
  const double rate = plugin.sample_rate();
  const int32_t block = plugin.block_size();
  const int32_t inputs = std::max(effect->numInputs, 0);
  const int32_t outputs = std::max(effect->numOutputs, 0);
  if (outputs == 0) {
    error = "the plug-in has no outputs";
    return false;
  }
  if (inputs > 256 || outputs > 256) {
    error = "the plug-in claims more than 256 inputs or outputs";
    return false;
  }
  // Rates are compared in whole hertz, so 44100.2 matches 44100. The input is never resampled.
  if (settings.input && std::lround(settings.input->sample_rate) != std::lround(rate)) {
    error = "the input is at " + std::to_string(std::lround(settings.input->sample_rate)) +
            " Hz, the render at " + std::to_string(std::lround(rate)) + " Hz";
    return false;
  }

  // Events at frames, and the length.
  std::vector<FrameEvent> events;
  double last = 0;
  if (settings.midi) {
    // Empty messages are dropped because the loop below reads the first byte of each one. At 48000
    // Hz, 0.5 s becomes frame 24000.
    for (const TimedMidi& m : settings.midi->events)
      if (!m.bytes.empty())
        events.push_back({static_cast<int64_t>(std::llround(m.seconds * rate)), &m});
    last = settings.midi->end_seconds;
  }
  if (settings.input) last = std::max(last, static_cast<double>(settings.input->frames()) / rate);
  // A given duration is taken as it is, without the tail, and may cut off later events. Zero is
  // valid and renders no blocks.
  const double seconds =
      settings.duration >= 0 ? settings.duration : last + std::max(settings.tail, 0.0);
  // Written as a negation so that NaN is refused too. The limit also keeps the conversion to a
  // 64-bit frame count in range.
  if (!(seconds * rate < 1e12)) {
    error = "the render is too long";
    return false;
  }
  const int64_t total = static_cast<int64_t>(std::llround(seconds * rate));

  // Room for the largest number of events that falls into one block, made once.
  size_t most = 0;
  // Groups the time-ordered events on the grid the render loop uses. With blocks of 512 and events
  // at frames 100, 500 and 600, the first block holds two and the second one, so most is 2.
  for (size_t i = 0, j = 0; i < events.size(); i = j) {
    const int64_t block_start = events[i].frame / block * block;
    while (j < events.size() && events[j].frame < block_start + block) ++j;
    most = std::max(most, j - i);
  }
  std::vector<vst::VstMidiEvent> midi_events(most);
  std::vector<vst::VstMidiSysexEvent> sysex_events(most);
  // Built from 64-bit words to align the pointers inside the VstEvents record. Adding 7 rounds up:
  // 20 bytes take 3 words.
  std::vector<uint64_t> event_block((vst::vst_events_bytes(most) + 7) / 8);
  auto* vst_events = reinterpret_cast<vst::VstEvents*>(event_block.data());

  // Input and output buffers of one block, made once.
  std::vector<std::vector<float>> in(static_cast<size_t>(inputs),
                                     std::vector<float>(static_cast<size_t>(block)));
  std::vector<std::vector<float>> buffers(static_cast<size_t>(outputs),
                                          std::vector<float>(static_cast<size_t>(block)));
  // The extra null entry gives even a plug-in without inputs a valid array pointer.
  std::vector<float*> in_ptrs(static_cast<size_t>(inputs) + 1),
      out_ptrs(static_cast<size_t>(outputs) + 1);
  for (int32_t i = 0; i < inputs; ++i)
    in_ptrs[static_cast<size_t>(i)] = in[static_cast<size_t>(i)].data();
  for (int32_t i = 0; i < outputs; ++i)
    out_ptrs[static_cast<size_t>(i)] = buffers[static_cast<size_t>(i)].data();

  report = {};
  // The replacing function is used when it is both flagged and present; otherwise the accumulating
  // one serves, which adds to the cleared buffers.
  const bool replacing = plugin.hasFlag(vst::effFlagsCanReplacing) && effect->processReplacing;
  if (!replacing && !effect->process) {
    error = "the plug-in has no process function";
    return false;
  }
  // The sink is started after all the checks, so a refused render never reaches it.
  if (!out.begin(outputs, rate, total, error)) return false;
  vst::VstTimeInfo& time = plugin.time_info();
  plugin.dispatch(vst::effMainsChanged, 0, 1);
  plugin.dispatch(vst::effStartProcess);
  plugin.set_processing(true);

  // The input's samples for frames [pos, pos + n) of channel c (cycling through the input's
  // channels), silence past its end and without one.
  auto fill_input = [&](std::vector<float>& dst, int32_t c, int64_t pos, int32_t n) {
    const std::vector<float>* src = nullptr;
    if (settings.input && !settings.input->channels.empty())
      src = &settings.input->channels[static_cast<size_t>(c) % settings.input->channels.size()];
    // With 1000 input samples, position 768 and a block of 512, 232 samples are copied and the
    // rest is silence. Past the end the difference is negative and clamps to zero.
    const int64_t have =
        src ? std::clamp<int64_t>(static_cast<int64_t>(src->size()) - pos, 0, n) : 0;
    if (have > 0) std::memcpy(dst.data(), src->data() + pos, static_cast<size_t>(have) * 4);
    std::fill(dst.begin() + have, dst.end(), 0.0f);
  };

  const auto render_started = Clock::now();
  Clock::duration processing{};
  Progress progress(settings.progress, total, rate);
  progress.update(0);
  size_t next = 0;
  for (int64_t pos = 0; pos < total; pos += block) {
    // The last block may be short: 1000 frames in blocks of 512 run as 512 and 488.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(block, total - pos));

    time.samplePos = static_cast<double>(pos);
    // Position in quarter notes: one second at 120 beats per minute is 2.0. Bars are four quarters
    // long, so position 5.5 lies in the bar starting at 4.0.
    time.ppqPos = static_cast<double>(pos) / rate * time.tempo / 60.0;
    time.barStartPos = std::floor(time.ppqPos / 4.0) * 4.0;
    // The changed flag is raised for the first block only; the validity flags set at loading are
    // kept.
    time.flags = (time.flags & ~vst::kVstTransportChanged) | vst::kVstTransportPlaying |
                 (pos == 0 ? vst::kVstTransportChanged : 0);

    int32_t count = 0;
    // Events at or after the final frame are never sent. The record arrays already have room for a
    // full block, so they do not grow and the stored pointers stay valid.
    while (next < events.size() && events[next].frame < pos + n) {
      const FrameEvent& e = events[next++];
      const std::vector<uint8_t>& bytes = e.midi->bytes;
      const int32_t delta = static_cast<int32_t>(std::max<int64_t>(e.frame - pos, 0));
      vst::VstEvent* record;
      // A system-exclusive message goes the other way even when it is three bytes or shorter, as
      // the first byte decides.
      if (bytes.size() <= 3 && bytes[0] != 0xF0) {
        vst::VstMidiEvent& m = midi_events[static_cast<size_t>(count)];
        m = {};
        m.type = vst::kVstMidiType;
        m.byteSize = vst::kVstMidiEventByteSize;
        m.deltaFrames = delta;
        std::memcpy(m.midiData, bytes.data(), bytes.size());
        record = reinterpret_cast<vst::VstEvent*>(&m);
      } else {
        vst::VstMidiSysexEvent& s = sysex_events[static_cast<size_t>(count)];
        s = {};
        s.type = vst::kVstSysExType;
        s.byteSize = vst::kVstMidiSysexEventByteSize;
        s.deltaFrames = delta;
        s.dumpBytes = static_cast<int32_t>(std::min<size_t>(bytes.size(), INT32_MAX));
        // The data is not copied: the plug-in gets the sequence's own bytes, and the cast only
        // satisfies the VST field type.
        s.sysexDump = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
        record = reinterpret_cast<vst::VstEvent*>(&s);
      }
      vst::vst_event_slots(vst_events)[count++] = record;
    }
    if (count) {
      vst_events->numEvents = count;
      vst_events->reserved = 0;
      // The clock runs only around the plug-in's own calls, here and at processing, which keeps
      // filling, checking and writing out of process_seconds.
      const auto started = Clock::now();
      plugin.dispatch(vst::effProcessEvents, 0, 0, vst_events);
      processing += Clock::now() - started;
      report.events_sent += static_cast<size_t>(count);
    }

    for (int32_t c = 0; c < inputs; ++c) fill_input(in[static_cast<size_t>(c)], c, pos, n);
    // Cleared for an accumulating process, and for a replacing one that leaves an output
    // unwritten (silence rather than the previous block); a few hundred nanoseconds a block.
    for (auto& b : buffers) std::fill(b.begin(), b.begin() + n, 0.0f);
    const auto started = Clock::now();
    if (replacing)
      effect->processReplacing(effect, in_ptrs.data(), out_ptrs.data(), n);
    else
      effect->process(effect, in_ptrs.data(), out_ptrs.data(), n);
    processing += Clock::now() - started;
    for (int32_t c = 0; c < outputs; ++c)
      check_samples(out_ptrs[static_cast<size_t>(c)], n, report);
    // After a failed write the report keeps the counts so far, but its frames and times stay zero.
    if (!out.write(out_ptrs.data(), n, error)) {
      stop(plugin);
      return false;
    }
    ++report.blocks;
    progress.update(pos + n);
  }
  report.frames = total;
  report.process_seconds = std::chrono::duration<double>(processing).count();
  report.render_seconds = std::chrono::duration<double>(Clock::now() - render_started).count();
  stop(plugin);
  return true;
}

}  // namespace twhost
