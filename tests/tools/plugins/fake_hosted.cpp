// Test plug-in for hosting plug-ins inside a patch: a sine synthesizer with one input (added to
// its first output) that records what it receives (fake_hosted.h), asks its host for the version
// and the sample rate inside its entry, echoes note-ons and system exclusive messages back to the
// host, reports a change of parameter 0 for every controller 20 it receives, and has 40
// parameters (5 is "invalid index", names from 33 on are empty; 1 is a 26-character name, 2 has
// an accented letter) and eight named programs. Tests switch chunks, a processReplacing that
// leaves its outputs alone, a processing that throws and the editor rectangle through
// effVendorSpecific. Its editor is an
// Xlib window inside the host's that shows parameter 0 as a bar and sets it where clicked.
//
// TW_FAKE_HOSTED_KIND: 0 the plug-in; 1 its entry answers null; 2 its record has another magic;
// 3 it exports no entry; 4 the plug-in under another unique id; 5 the plug-in with 128
// parameters, every one named "Param <index>"; 6 the plug-in reporting the counts the
// environment variable TW_FAKE_HOSTED_COUNTS gives ("parameters,programs,inputs,outputs"; it has
// no more than the plug-in's own); 7 the plug-in whose parameter 0 is its level (both outputs
// times twice the value, 0.5 in every program at the start), which it also sets itself from
// controller 21 (value / 127, reported to the host); 8 the same with its programs as chunks.
//
// With the environment variable TW_FAKE_HOSTED_CALLERS set to a count (1 to 8) when an instance
// is opened, the instance also calls its host from that many threads of its own until it is
// closed, as plug-ins with worker or editor threads do: each round sends a note-on of key 60 at
// velocity 1 (audioMasterProcessEvents), asks for the time and reads the record it gets, asks
// for the block size and the sample rate, reports parameter 0 at 0.5 (audioMasterAutomate), and
// asks for idle calls and a display update (audioMasterNeedIdle, audioMasterIdle,
// audioMasterUpdateDisplay). Its processing then asks for the time too.

#include "tests/tools/plugins/fake_hosted.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/plugins/fake_plugin.h"
// Xlib last (its macros).
#include <X11/Xlib.h>

#ifndef TW_FAKE_HOSTED_KIND
#define TW_FAKE_HOSTED_KIND 0
#endif

namespace {

// The last chunk setting: instances made later start with it (a document that reloads its
// plug-in gets one whose programs are chunks, as a plug-in that always has them).
bool g_chunks = TW_FAKE_HOSTED_KIND == 8;
constexpr bool kLevel = TW_FAKE_HOSTED_KIND == 7 || TW_FAKE_HOSTED_KIND == 8;
using fake_hosted::kPrograms;
constexpr int32_t kParams = TW_FAKE_HOSTED_KIND == 5 ? 128 : fake_hosted::kParams;

// The parameter count of instances made later.
int32_t g_params = kParams;

struct Voice {
  int key = -1;
  double phase = 0;
  double increment = 0;
  float amplitude = 0;
};

class FakeHosted final : public fake::Plugin {
 public:
  FakeHosted(vst::HostCallback host, intptr_t version, intptr_t rate) : Plugin(host) {
    m_effect.numPrograms = kPrograms;
    m_effect.numParams = g_params;
    m_effect.numInputs = 1;
    m_effect.numOutputs = 2;
    m_effect.flags = vst::effFlagsCanReplacing | vst::effFlagsIsSynth | vst::effFlagsHasEditor |
                     (g_chunks ? vst::effFlagsProgramChunks : 0);
    m_effect.uniqueID = vst::fourcc(TW_FAKE_HOSTED_KIND == 4   ? "TwH2"
                                    : TW_FAKE_HOSTED_KIND == 5 ? "TwHw"
                                    : TW_FAKE_HOSTED_KIND == 7 ? "TwLv"
                                    : TW_FAKE_HOSTED_KIND == 8 ? "TwLc"
                                                               : "TwHo");
    m_effect.version = 5;
    m_record.versionInEntry = version;
    m_record.sampleRateInEntry = rate;
    for (int p = 0; p < kPrograms; ++p) {
      std::snprintf(m_names[p], sizeof m_names[p], "Program %d", p + 1);
      for (int i = 0; i < kParams; ++i) m_values[p][i] = static_cast<float>(p * 100 + i) / 1000.0f;
      if (kLevel) m_values[p][0] = 0.5f;
    }
    m_out.numEvents = 1;
    m_out.events[0] = nullptr;
  }
  ~FakeHosted() override {
    m_stop_callers.store(true);
    for (std::thread& t : m_callers) t.join();
    close_editor();
  }

 protected:
  intptr_t dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override {
    using namespace vst;
    switch (opcode) {
      case effOpen: start_callers(); return 0;
      case effSetProgram:
        if (value >= 0 && value < kPrograms) m_current = static_cast<int>(value);
        return 0;
      case effGetProgram: return m_current;
      case effSetProgramName:
        copy(m_names[m_current], static_cast<const char*>(ptr), sizeof m_names[0]);
        return 0;
      case effGetProgramName: copy(ptr, m_names[m_current], kVstMaxProgNameLen); return 0;
      case effGetProgramNameIndexed:
        if (index < 0 || index >= kPrograms) return 0;
        copy(ptr, m_names[index], kVstMaxProgNameLen);
        return 1;
      case effGetParamName: copy(ptr, param_name(index).c_str(), 64); return 0;
      case effGetParamDisplay: {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(get_parameter(index)));
        copy(ptr, text, kVstMaxParamStrLen);
        return 0;
      }
      case effGetParamLabel: copy(ptr, "u", kVstMaxParamStrLen); return 0;
      case effCanBeAutomated: return index >= 0 && index < kParams ? 1 : 0;
      case effSetSampleRate: m_rate = opt; return 0;
      case effMainsChanged:
        if (value) {
          for (Voice& v : m_voices) v = Voice{};
          m_record.position = 0;
        }
        return 0;
      case effEditOpen: return open_editor(reinterpret_cast<uintptr_t>(ptr)) ? 1 : 0;
      case effEditClose:
        ++m_record.editorCloseCalls;
        close_editor();
        return 0;
      case effEditIdle:
        ++m_record.editorIdleCalls;
        editor_idle();
        return 0;
      case effEditGetRect:
        if (!ptr || m_no_rect) return 0;
        *static_cast<ERect**>(ptr) = &m_rect;
        return 1;
      case effProcessEvents: receive(static_cast<const VstEvents*>(ptr)); return 1;
      case effGetChunk:
        if (!ptr || !(m_effect.flags & effFlagsProgramChunks)) return 0;
        m_chunk.assign(reinterpret_cast<const char*>(m_values), sizeof m_values);
        *static_cast<void**>(ptr) = m_chunk.data();
        return static_cast<intptr_t>(m_chunk.size());
      case effSetChunk:
        if (!ptr || index != 0 || value != static_cast<intptr_t>(sizeof m_values)) return 0;
        std::memcpy(m_values, ptr, sizeof m_values);
        return 1;
      case effGetEffectName:
        copy(ptr, m_no_name ? "" : "Fake Hosted", kVstMaxEffectNameLen);
        return 1;
      case effGetVendorString: copy(ptr, "Tonweaver Tests", kVstMaxVendorStrLen); return 1;
      case effCanDo: {
        const std::string can = static_cast<const char*>(ptr);
        return can == "receiveVstEvents" || can == "receiveVstMidiEvent" ||
                       can == "sendVstMidiEvent"
                   ? 1
                   : -1;
      }
      case effGetVstVersion: return kVstVersion;
      case effVendorSpecific:
        switch (index) {
          case fake_hosted::kGetRecord:
            if (ptr) *static_cast<fake_hosted::Record**>(ptr) = &m_record;
            return 1;
          case fake_hosted::kSetChunks:
            g_chunks = value != 0;
            m_effect.flags = value ? m_effect.flags | effFlagsProgramChunks
                                   : m_effect.flags & ~effFlagsProgramChunks;
            return 1;
          case fake_hosted::kSetParamCount:
            if (value < 1 || value > kParams) return 0;
            g_params = static_cast<int32_t>(value);
            return 1;
          case fake_hosted::kSetUntouched: m_untouched = value != 0; return 1;
          case fake_hosted::kSetThrowing: m_throwing = value != 0; return 1;
          case fake_hosted::kSetNoRect: m_no_rect = value != 0; return 1;
          case fake_hosted::kSetNoName: m_no_name = value != 0; return 1;
          case fake_hosted::kSetNoEditor:
            m_effect.flags =
                value ? m_effect.flags & ~effFlagsHasEditor : m_effect.flags | effFlagsHasEditor;
            return 1;
          case fake_hosted::kSetEditorSize:
            m_rect.right = static_cast<int16_t>(value >> 16);
            m_rect.bottom = static_cast<int16_t>(value & 0xFFFF);
            return 1;
          case fake_hosted::kAskHost: {
            if (!ptr) return 0;
            auto* a = static_cast<fake_hosted::AskHost*>(ptr);
            a->answer = host(a->opcode, a->index, a->value, a->ptr, a->opt);
            return 1;
          }
          default: return 0;
        }
      default: return 0;
    }
  }

  void process(float** in, float** out, int32_t frames, bool replacing) override {
    fake_hosted::Record& r = m_record;
    if (!m_callers.empty()) read_time();
    if (r.processCalls < fake_hosted::kMaxCalls) r.frames[r.processCalls] = frames;
    ++r.processCalls;
    ++(replacing ? r.replacingCalls : r.accumulatingCalls);
    if (m_throwing) {
      // Writes a loud value first: the host must not let it be heard. What it throws allocates
      // nothing, so that a test counts the host's allocations alone.
      for (int32_t i = 0; i < frames; ++i) out[0][i] = out[1][i] = 1.0f;
      throw fake_hosted::kSetThrowing;
    }
    if (replacing && m_untouched) {
      r.position += frames;
      m_pending = 0;
      return;
    }
    int next = 0;
    for (int32_t i = 0; i < frames; ++i) {
      while (next < m_pending && m_events[next].delta <= i) apply(m_events[next++]);
      float sum = 0;
      for (Voice& v : m_voices) {
        if (v.key < 0) continue;
        sum += v.amplitude * static_cast<float>(std::sin(v.phase));
        v.phase += v.increment;
        if (v.phase > 6.283185307179586) v.phase -= 6.283185307179586;
      }
      float a = sum + in[0][i];
      float b = sum;
      if (kLevel) {
        const float gain = 2.0f * get_parameter(0);
        a *= gain;
        b *= gain;
      }
      out[0][i] = replacing ? a : out[0][i] + a;
      out[1][i] = replacing ? b : out[1][i] + b;
    }
    while (next < m_pending) apply(m_events[next++]);
    m_pending = 0;
    r.position += frames;
  }

  // Values are set on the audio thread (automation) while the host's panel reads them.
  void set_parameter(int32_t index, float value) override {
    if (index >= 0 && index < kParams)
      std::atomic_ref<float>(m_values[m_current][index]).store(value, std::memory_order_relaxed);
  }
  float get_parameter(int32_t index) override {
    if (index < 0 || index >= kParams) return 0.0f;
    return std::atomic_ref<float>(m_values[m_current][index]).load(std::memory_order_relaxed);
  }

 private:
  struct Pending {
    int32_t delta;
    uint8_t data[3];
  };

  // The threads TW_FAKE_HOSTED_CALLERS asks for (once the host knows the record: effOpen).
  void start_callers() {
    if (!m_callers.empty()) return;
    const char* text = std::getenv("TW_FAKE_HOSTED_CALLERS");
    const int n = text ? std::atoi(text) : 0;
    for (int i = 0; i < n && i < 8; ++i) m_callers.emplace_back([this] { call_host(); });
  }

  void call_host() {
    vst::VstMidiEvent note{};
    note.type = vst::kVstMidiType;
    note.byteSize = vst::kVstMidiEventByteSize;
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 1;
    vst::VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<vst::VstEvent*>(&note);
    while (!m_stop_callers.load()) {
      host(vst::audioMasterProcessEvents, 0, 0, &events);
      read_time();
      const intptr_t block = host(vst::audioMasterGetBlockSize);
      const intptr_t rate = host(vst::audioMasterGetSampleRate);
      m_seen.store(static_cast<double>(block + rate), std::memory_order_relaxed);
      host(vst::audioMasterAutomate, 0, 0, nullptr, 0.5f);
      host(vst::audioMasterNeedIdle);
      host(vst::audioMasterIdle);
      host(vst::audioMasterUpdateDisplay);
      std::this_thread::yield();
    }
  }

  // Asks for the time and reads the whole record, as a plug-in following the transport does.
  void read_time() {
    const auto* t = reinterpret_cast<const vst::VstTimeInfo*>(
        host(vst::audioMasterGetTime, 0, vst::kVstPpqPosValid | vst::kVstTempoValid));
    if (!t) return;
    m_seen.store(t->samplePos + t->sampleRate + t->ppqPos + t->tempo + t->flags,
                 std::memory_order_relaxed);
  }

  bool open_editor(uintptr_t parent) {
    close_editor();
    if (!parent) return false;
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return false;
    m_window = XCreateSimpleWindow(m_display, static_cast<::Window>(parent), 0, 0,
                                   fake_hosted::kEditorWidth, fake_hosted::kEditorHeight, 0, 0,
                                   fake_hosted::kEditorBackground);
    XSelectInput(m_display, m_window, ExposureMask | ButtonPressMask);
    XMapWindow(m_display, m_window);
    ++m_record.editorOpens;
    m_record.editorParent = parent;
    m_record.editorWindow = m_window;
    draw_editor();
    return true;
  }

  void close_editor() {
    if (!m_display) return;
    XDestroyWindow(m_display, m_window);
    XCloseDisplay(m_display);
    m_display = nullptr;
    m_window = 0;
    ++m_record.editorCloses;
  }

  // Handles what the window received, and draws again when it was exposed or parameter 0 moved.
  void editor_idle() {
    if (!m_display) return;
    bool redraw = get_parameter(0) != m_drawn;
    while (XPending(m_display) > 0) {
      XEvent e;
      XNextEvent(m_display, &e);
      if (e.type == Expose) redraw = true;
      if (e.type == ButtonPress) {
        float v = static_cast<float>(e.xbutton.x - 10) / 280.0f;
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        set_parameter(0, v);
        host(vst::audioMasterAutomate, 0, 0, nullptr, v);
        redraw = true;
      }
    }
    if (redraw) draw_editor();
  }

  void draw_editor() {
    m_drawn = get_parameter(0);
    GC gc = XCreateGC(m_display, m_window, 0, nullptr);
    XSetForeground(m_display, gc, fake_hosted::kEditorBackground);
    XFillRectangle(m_display, m_window, gc, 0, 0, fake_hosted::kEditorWidth,
                   fake_hosted::kEditorHeight);
    XSetForeground(m_display, gc, fake_hosted::kEditorBar);
    const auto length = static_cast<unsigned>(280.0f * m_drawn + 0.5f);
    if (length > 0) XFillRectangle(m_display, m_window, gc, 10, 10, length, 12);
    XFreeGC(m_display, gc);
    XSync(m_display, False);
    ++m_record.editorDraws;
  }

  static std::string param_name(int32_t index) {
    if (TW_FAKE_HOSTED_KIND == 5) return "Param " + std::to_string(index);
    if (index == 1) return "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    if (index == 2) return "Caf\xC3\xA9 Level";
    if (index == 5) return "invalid index";
    if (index < 0 || index > 32) return "";
    return "Param " + std::to_string(index);
  }

  void receive(const vst::VstEvents* events) {
    fake_hosted::Record& r = m_record;
    for (int32_t i = 0; events && i < events->numEvents; ++i) {
      const vst::VstEvent* e = vst::vst_event_slots(events)[i];
      if (!e) continue;
      if (r.receivedCount < fake_hosted::kMaxReceived) {
        fake_hosted::Received& x = r.received[r.receivedCount++];
        x = {};
        x.at = r.position + e->deltaFrames;
        x.delta = e->deltaFrames;
        x.type = e->type;
        if (e->type == vst::kVstMidiType) {
          std::memcpy(x.bytes, reinterpret_cast<const vst::VstMidiEvent*>(e)->midiData, 4);
        } else if (e->type == vst::kVstSysExType) {
          const auto* s = reinterpret_cast<const vst::VstMidiSysexEvent*>(e);
          x.sysexLength = s->dumpBytes;
          if (s->dumpBytes > 0 && s->sysexDump) {
            x.sysexFirst = static_cast<uint8_t>(s->sysexDump[0]);
            x.sysexLast = static_cast<uint8_t>(s->sysexDump[s->dumpBytes - 1]);
            // Echoed back whole.
            m_out.events[0] = const_cast<vst::VstEvent*>(e);
            host(vst::audioMasterProcessEvents, 0, 0, &m_out);
          }
        }
      }
      if (e->type != vst::kVstMidiType || m_pending == kMaxPending) continue;
      const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
      Pending& p = m_events[m_pending++];
      p.delta = m->deltaFrames;
      std::memcpy(p.data, m->midiData, 3);
    }
  }

  void apply(const Pending& e) {
    const uint8_t status = e.data[0] & 0xF0;
    const int key = e.data[1];
    if (status == 0x90 && e.data[2] > 0) {
      Voice* voice = &m_voices[0];
      for (Voice& v : m_voices)
        if (v.key < 0) {
          voice = &v;
          break;
        }
      *voice = Voice{};
      voice->key = key;
      voice->amplitude = 0.5f * e.data[2] / 127.0f;
      voice->increment = 6.283185307179586 * 440.0 * std::pow(2.0, (key - 69) / 12.0) / m_rate;
      m_echo = {};
      m_echo.type = vst::kVstMidiType;
      m_echo.byteSize = vst::kVstMidiEventByteSize;
      m_echo.deltaFrames = e.delta;
      std::memcpy(m_echo.midiData, e.data, 3);
      m_out.events[0] = reinterpret_cast<vst::VstEvent*>(&m_echo);
      host(vst::audioMasterProcessEvents, 0, 0, &m_out);
    } else if (status == 0x80 || status == 0x90) {
      for (Voice& v : m_voices)
        if (v.key == key) v.key = -1;
    } else if (status == 0xB0 && key == 20) {
      host(vst::audioMasterAutomate, 0, 0, nullptr, e.data[2] / 127.0f);
    } else if (kLevel && status == 0xB0 && key == 21) {
      set_parameter(0, e.data[2] / 127.0f);
      host(vst::audioMasterAutomate, 0, 0, nullptr, e.data[2] / 127.0f);
    }
  }

  static constexpr int kMaxPending = 512;
  fake_hosted::Record m_record;
  char m_names[kPrograms][24] = {};
  float m_values[kPrograms][kParams] = {};
  int m_current = 0;
  float m_rate = 44100;
  bool m_untouched = false;
  bool m_throwing = false;
  bool m_no_rect = false;
  bool m_no_name = false;
  vst::ERect m_rect{0, 0, fake_hosted::kEditorHeight, fake_hosted::kEditorWidth};
  Display* m_display = nullptr;
  ::Window m_window = 0;
  float m_drawn = -1;
  Voice m_voices[16];
  Pending m_events[kMaxPending];
  int m_pending = 0;
  std::string m_chunk;
  vst::VstMidiEvent m_echo{};
  vst::VstEvents m_out{};
  std::vector<std::thread> m_callers;
  std::atomic<bool> m_stop_callers{false};
  std::atomic<double> m_seen{0};  // what the callers read, so that the reads are made
};

[[maybe_unused]] vst::AEffect* create(vst::HostCallback host) noexcept {
  if (!host) return nullptr;
  const intptr_t version = host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0);
  const intptr_t rate = host(nullptr, vst::audioMasterGetSampleRate, 0, 0, nullptr, 0);
  if (TW_FAKE_HOSTED_KIND == 1) return nullptr;
  try {
    if (TW_FAKE_HOSTED_KIND == 2) {
      // A host never closes a record it does not know: the library keeps it until it unloads.
      static std::unique_ptr<FakeHosted> kept;
      kept = std::make_unique<FakeHosted>(host, version, rate);
      kept->effect()->magic = vst::fourcc("Nope");
      return kept->effect();
    }
    vst::AEffect* effect = (new FakeHosted(host, version, rate))->effect();
    if (const char* counts =
            TW_FAKE_HOSTED_KIND == 6 ? std::getenv("TW_FAKE_HOSTED_COUNTS") : nullptr)
      std::sscanf(counts, "%d,%d,%d,%d", &effect->numParams, &effect->numPrograms,
                  &effect->numInputs, &effect->numOutputs);
    return effect;
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

#if TW_FAKE_HOSTED_KIND != 3
TW_VST_PLUGIN_ENTRY(create)
#endif
