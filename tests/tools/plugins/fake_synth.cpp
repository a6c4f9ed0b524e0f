// Test plug-in: a sine synthesizer with exact pitch (A4 = 440 Hz, 1/1200 octave per cent of
// detune), sample-accurate note starts, four programs, two parameters and chunks of a program
// and of a bank. It checks the host's time info every block (errors go to stderr), echoes every
// note-on back to the host, and names the project embedded in its own file in its product string.

#include "platform/resources.h"
#include "tests/tools/plugins/fake_plugin.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kVoices = 16;
constexpr int kPrograms = 4;
constexpr int kParams = 2;
// The most events kept for one block; process() empties the queue.
constexpr int kMaxEvents = 1024;
constexpr int kAttack = 64;    // samples
constexpr int kRelease = 256;  // samples

// The two floats follow the name directly, 24 + 4 + 4 = 32 bytes, the same order in which chunks
// store them field by field.
struct Program {
  char name[24];
  float gain;
  float detune;  // 0.5 = in tune, 0 and 1 = -100 and +100 cents
};

// A negative key marks a free voice, so a default-made one is silent and ready for use.
struct Voice {
  int key = -1;
  double phase = 0;
  double increment = 0;
  float amplitude = 0;
  int age = 0;         // samples since the note started
  int releasing = -1;  // samples since the note ended, -1 while held
};

// A copy of what is needed from a host event, kept so that process() does not depend on the host's
// list.
struct Event {
  int32_t delta;
  uint8_t data[3];
};

// Events queued by effProcessEvents wait until the next process() call, which applies each at its
// sample and then mixes the voices. Parameters and program opcodes act on the current program; a
// sounding note keeps the gain and pitch it started with, since apply() works them out once at the
// note-on.
class FakeSynth final : public fake::Plugin {
 public:
  explicit FakeSynth(vst::HostCallback host) : Plugin(host) {
    m_effect.numPrograms = kPrograms;
    m_effect.numParams = kParams;
    m_effect.numInputs = 0;
    m_effect.numOutputs = 2;
    m_effect.flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth;
    m_effect.uniqueID = vst::fourcc("TwSn");
    m_effect.version = 3;
    const Program programs[kPrograms] = {{"Init", 0.5f, 0.5f},
                                         {"Soft", 0.25f, 0.5f},
                                         {"Loud", 1.0f, 0.5f},
                                         {"Detuned", 0.5f, 0.75f}};
    std::copy(programs, programs + kPrograms, m_programs);

    std::vector<uint8_t> project;
    // If the resource can't be read, the product string keeps its default, "no project".
    if (resources::read_own_resource(resources::kProjectType, resources::kProjectId, project) ==
        resources::Status::ok) {
      resources::unscramble_project(project);
      m_project = "project " + std::to_string(project.size()) + " bytes: ";
      // Only the first 30 bytes are shown, with a question mark for each one outside printable
      // ASCII, so that binary data still makes a readable string.
      for (size_t i = 0; i < project.size() && i < 30; ++i)
        m_project += project[i] >= ' ' && project[i] < 0x7f ? static_cast<char>(project[i]) : '?';
    }
    // The list's single slot points at m_echo for the object's whole life, so an echo only has to
    // refill m_echo. The object must therefore not be copied or moved.
    m_out_events.numEvents = 1;
    m_out_events.events[0] = reinterpret_cast<vst::VstEvent*>(&m_echo);
  }

 protected:
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    using namespace vst;
    Program& p = m_programs[m_current];
    switch (opcode) {
      case effSetProgram:
        if (value >= 0 && value < kPrograms) m_current = static_cast<int>(value);
        return 0;
      case effGetProgram: return m_current;
      case effSetProgramName: copy(p.name, static_cast<const char*>(ptr), sizeof p.name); return 0;
      case effGetProgramName: copy(ptr, p.name, kVstMaxProgNameLen); return 0;
      case effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) return 0;
        copy(ptr, m_programs[index].name, kVstMaxProgNameLen);
        return 1;
      case effGetParamName:
        copy(ptr, index == 0 ? "Gain" : index == 1 ? "Detune" : "", kVstMaxParamStrLen);
        return 0;
      case effGetParamLabel: copy(ptr, index == 1 ? "cents" : "", kVstMaxParamStrLen); return 0;
      case effGetParamDisplay: {
        char text[32];
        if (index == 0)
          std::snprintf(text, sizeof text, "%.3f", static_cast<double>(p.gain));
        else
          std::snprintf(text, sizeof text, "%+.0f", cents(p));
        copy(ptr, index < kParams ? text : "", kVstMaxParamStrLen);
        return 0;
      }
      case effCanBeAutomated: return index >= 0 && index < kParams ? 1 : 0;
      case effSetSampleRate: m_rate = opt; return 0;
      case effSetBlockSize: m_block = static_cast<int32_t>(value); return 0;
      case effMainsChanged:
        // Switching on starts from a clean state: all voices free, no events left over, and
        // position 0, from which the host's samplePos must count as well. Switching off changes
        // nothing.
        if (value) {
          host(audioMasterWantMidi, 0, 1);
          for (Voice& v : m_voices) v = Voice{};
          m_position = 0;
          m_event_count = 0;
        }
        return 0;
      case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        for (int32_t i = 0; events && i < events->numEvents; ++i) {
          const VstEvent* e = vst_event_slots(events)[i];
          // Events that are not MIDI are skipped, and so are those that arrive once the queue is
          // full.
          if (e->type != kVstMidiType || m_event_count == kMaxEvents) continue;
          const auto* m = reinterpret_cast<const VstMidiEvent*>(e);
          Event& out = m_events[m_event_count++];
          out.delta = m->deltaFrames;
          std::memcpy(out.data, m->midiData, 3);
        }
        return 1;
      }
      case effGetChunk:
        if (!ptr) return 0;
        // The host gets a pointer into m_chunk rather than a copy, so the bytes hold only until
        // the next effGetChunk or close. A nonzero index asks for the current program, 4 + 32 = 36
        // bytes; zero asks for the bank, 8 + 4 * 32 = 136 bytes.
        m_chunk.clear();
        if (index) {
          put("TWSP", 4);
          put_program(p);
        } else {
          put("TWSB", 4);
          const int32_t current = m_current;
          put(&current, 4);
          for (const Program& q : m_programs) put_program(q);
        }
        *static_cast<void**>(ptr) = m_chunk.data();
        return static_cast<intptr_t>(m_chunk.size());
      case effSetChunk: return set_chunk(index != 0, static_cast<const uint8_t*>(ptr), value);
      case effGetEffectName: copy(ptr, "Fake Synth", kVstMaxEffectNameLen); return 1;
      case effGetVendorString: copy(ptr, "Tonweaver Tests", kVstMaxVendorStrLen); return 1;
      case effGetProductString: copy(ptr, m_project.c_str(), kVstMaxProductStrLen); return 1;
      case effGetVendorVersion: return 1234;
      case effCanDo: {
        const std::string can = static_cast<const char*>(ptr);
        return can == "receiveVstEvents" || can == "receiveVstMidiEvent" ||
                       can == "sendVstMidiEvent"
                   ? 1
                   : -1;
      }
      case effGetPlugCategory: return kPlugCategSynth;
      case effGetVstVersion: return kVstVersion;
      default: return 0;
    }
  }

  void process(float** in, float** out, int32_t frames, bool replacing) override {
    (void)in;
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
        host(vst::audioMasterGetTime, 0, vst::kVstPpqPosValid | vst::kVstTempoValid));
    // The position must match exactly, which works because whole sample counts are exact in a
    // double. A mismatch is only reported; the block is rendered all the same.
    if (!time || time->samplePos != static_cast<double>(m_position) || time->sampleRate != m_rate ||
        !(time->flags & vst::kVstTransportPlaying))
      std::fprintf(stderr, "fake synth: time info %s at %.0f, expected %lld\n",
                   time ? "wrong" : "missing", time ? time->samplePos : -1.0,
                   static_cast<long long>(m_position));

    const Program& p = m_programs[m_current];
    // Events are taken in arrival order, so the host must send them sorted by delta: one queued
    // behind a later one waits for it. Those at or past the block's end are applied after the
    // loop, and their notes start with the next block.
    int next = 0;
    for (int32_t i = 0; i < frames; ++i) {
      while (next < m_event_count && m_events[next].delta <= i) apply(m_events[next++], p);
      float sum = 0;
      for (Voice& v : m_voices) {
        if (v.key < 0) continue;
        // The attack rises from 1/64 on the first sample to 1 on the 64th.
        float envelope = std::min(1.0f, static_cast<float>(v.age + 1) / kAttack);
        if (v.releasing >= 0) {
          // The release factor falls from 1 to 1/256 over 256 samples. The voice is freed on the
          // last of them, which is still added to the sum below.
          envelope *= 1.0f - static_cast<float>(v.releasing) / kRelease;
          if (++v.releasing >= kRelease) v.key = -1;
        }
        // A cosine starts at its peak, so a note is already nonzero on its very first sample, at
        // 1/64 of its amplitude, and its start can be located exactly.
        sum += envelope * v.amplitude * static_cast<float>(std::cos(v.phase));
        v.phase += v.increment;
        if (v.phase > 6.283185307179586) v.phase -= 6.283185307179586;
        ++v.age;
      }
      for (int c = 0; c < 2; ++c) out[c][i] = replacing ? sum : out[c][i] + sum;
    }
    while (next < m_event_count) apply(m_events[next++], p);
    // Emptied so that no event is applied again in the next block; the position moves on for the
    // next time check.
    m_event_count = 0;
    m_position += frames;
  }

  void set_parameter(int32_t index, float value) override {
    Program& p = m_programs[m_current];
    if (index == 0) p.gain = value;
    if (index == 1) p.detune = value;
  }
  float get_parameter(int32_t index) override {
    const Program& p = m_programs[m_current];
    return index == 0 ? p.gain : index == 1 ? p.detune : 0.0f;
  }

 private:
  // Maps 0..1 to -100..+100: the "Detuned" program's 0.75 gives (0.75 - 0.5) * 200 = +50 cents.
  static double cents(const Program& p) { return (static_cast<double>(p.detune) - 0.5) * 200.0; }

  void apply(const Event& e, const Program& p) {
    // The channel bits are masked off, so notes on every channel are treated alike.
    const uint8_t status = e.data[0] & 0xF0;
    const int key = e.data[1];
    if (status == 0x90 && e.data[2] > 0) {
      // The first free voice is taken; when all 16 are sounding, the first voice is cut off and
      // reused.
      Voice* voice = &m_voices[0];
      for (Voice& v : m_voices)
        if (v.key < 0) {
          voice = &v;
          break;
        }
      *voice = Voice{};
      voice->key = key;
      voice->amplitude = p.gain * e.data[2] / 127.0f;
      // Key 69 in tune gives 440 Hz, key 81 gives 880, and key 69 at +50 cents gives 440 *
      // 2^(50/1200), about 452.9 Hz.
      const double frequency = 440.0 * std::pow(2.0, (key - 69) / 12.0 + cents(p) / 1200.0);
      voice->increment = 6.283185307179586 * frequency / m_rate;
      m_echo = {};
      m_echo.type = vst::kVstMidiType;
      m_echo.byteSize = vst::kVstMidiEventByteSize;
      // The echo keeps the note's own delta, so the host can see at which sample it was due.
      m_echo.deltaFrames = e.delta;
      std::memcpy(m_echo.midiData, e.data, 3);
      host(vst::audioMasterProcessEvents, 0, 0, &m_out_events);
    } else if (status == 0x80 || status == 0x90) {
      // A note-on with velocity 0 lands here too, as MIDI has it mean note-off. Every held voice
      // of the key is released; one already releasing isn't restarted.
      for (Voice& v : m_voices)
        if (v.key == key && v.releasing < 0) v.releasing = 0;
    }
  }

  void put(const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    m_chunk.insert(m_chunk.end(), b, b + n);
  }
  void put_program(const Program& p) {
    put(p.name, sizeof p.name);
    put(&p.gain, 4);
    put(&p.detune, 4);
  }
  // Takes only the exact size and tag that effGetChunk produces, and answers 0 for anything else.
  intptr_t set_chunk(bool program, const uint8_t* data, intptr_t size) {
    constexpr size_t kProgramBytes = 24 + 8;
    if (!data) return 0;
    if (program) {
      if (size != 4 + kProgramBytes || std::memcmp(data, "TWSP", 4) != 0) return 0;
      read_program(data + 4, m_programs[m_current]);
      return 1;
    }
    if (size != 8 + kPrograms * kProgramBytes || std::memcmp(data, "TWSB", 4) != 0) return 0;
    int32_t current;
    std::memcpy(&current, data + 4, 4);
    // Checked before anything is stored, so a refused bank leaves the programs and the selection
    // as they were.
    if (current < 0 || current >= kPrograms) return 0;
    m_current = current;
    for (int i = 0; i < kPrograms; ++i) read_program(data + 8 + i * kProgramBytes, m_programs[i]);
    return 1;
  }
  static void read_program(const uint8_t* d, Program& p) {
    std::memcpy(p.name, d, 24);
    // The name comes from outside and is later read as a C string, so its end is forced.
    p.name[23] = 0;
    std::memcpy(&p.gain, d + 24, 4);
    std::memcpy(&p.detune, d + 28, 4);
  }

  Program m_programs[kPrograms];
  int m_current = 0;
  float m_rate = 44100;
  int32_t m_block = 512;
  int64_t m_position = 0;
  Voice m_voices[kVoices];
  Event m_events[kMaxEvents];
  int m_event_count = 0;
  std::vector<uint8_t> m_chunk;
  std::string m_project = "no project";
  vst::VstMidiEvent m_echo{};
  vst::VstEvents m_out_events{};
};

// The version request passes no effect because none exists yet. A host that is missing or answers
// 0 gets no plug-in, and neither does one whose construction throws, since no exception may leave
// a noexcept function. On success the object lives until effClose.
vst::AEffect* create(vst::HostCallback host) noexcept {
  if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
  try {
    return (new FakeSynth(host))->effect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

TW_VST_PLUGIN_ENTRY(create)
