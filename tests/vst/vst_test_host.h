#pragma once
// A small VST 2.x host for the plug-in tests: a host callback that records what the plug-in
// asks, answers version and time, keeps the MIDI events the plug-in sends (and can hold the
// audio thread inside that call), and plug-in libraries with a chosen project stamped in.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/resources.h"
#include "platform/vst/vst_abi.h"
#include "tests/tools/tool_runner.h"

namespace vsttest {

using tooltest::TempDir;

// A copy of the bare plug-in library at `path` with the project stamped in (scrambled).
inline void stamp_project(const std::string& bareLibrary, const std::string& path,
                          std::vector<uint8_t> project) {
  resources::scramble_project(project);
  std::string error;
  ASSERT_TRUE(resources::stamp_resource(bareLibrary, path, resources::kProjectType,
                                        resources::kProjectId, project, &error))
      << error;
}

// One MIDI event the plug-in sent: its delta and bytes (a system exclusive dump whole).
struct SentEvent {
  int32_t type;
  int32_t delta;
  std::vector<uint8_t> bytes;
};

// A plug-in library loaded the way a host loads it (dlopen) and its exported entry.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::string& path) {
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) entry_ = reinterpret_cast<vst::PluginEntryProc>(::dlsym(handle_, "VSTPluginMain"));
  }
  ~LoadedLibrary() {
    if (handle_) ::dlclose(handle_);
  }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  vst::PluginEntryProc entry() const { return entry_; }
  void* symbol(const char* name) const { return handle_ ? ::dlsym(handle_, name) : nullptr; }

 private:
  void* handle_ = nullptr;
  vst::PluginEntryProc entry_ = nullptr;
};

// The host side of the tests. One active host per process (the callback is a plain function):
// the newest TestHost object answers.
class TestHost {
 public:
  TestHost() { active() = this; }
  ~TestHost() {
    if (active() == this) active() = nullptr;
  }

  static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                           void* ptr, float opt) {
    TestHost* host = active();
    return host ? host->answer(effect, opcode, index, value, ptr, opt) : 0;
  }

  intptr_t answer(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                  float opt) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      calls.push_back({effect, opcode, index, value, opt, std::this_thread::get_id()});
    }
    if (reenter && effect && opcode != vst::audioMasterGetTime &&
        opcode != vst::audioMasterProcessEvents) {
      static thread_local bool inside = false;
      if (!inside) {
        inside = true;
        reenter(effect, opcode);
        inside = false;
      }
    }
    switch (opcode) {
      case vst::audioMasterVersion: return version;
      case vst::audioMasterGetTime: return time ? reinterpret_cast<intptr_t>(&timeInfo) : 0;
      case vst::audioMasterProcessEvents: {
        const auto* events = static_cast<const vst::VstEvents*>(ptr);
        vst::VstEvent* const* slots = vst::vst_event_slots(events);
        std::vector<SentEvent> got;
        for (int32_t i = 0; i < events->numEvents; ++i) {
          const vst::VstEvent* e = slots[i];
          SentEvent s{e->type, e->deltaFrames, {}};
          if (e->type == vst::kVstMidiType) {
            const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
            s.bytes.assign(m->midiData, m->midiData + 4);
          } else if (e->type == vst::kVstSysExType) {
            const auto* x = reinterpret_cast<const vst::VstMidiSysexEvent*>(e);
            s.bytes.assign(x->sysexDump, x->sysexDump + x->dumpBytes);
          }
          got.push_back(s);
        }
        {
          std::lock_guard<std::mutex> guard(mutex);
          for (auto& s : got) sent.push_back(s);
        }
        if (holdAudio.load()) {
          std::unique_lock<std::mutex> lock(holdMutex);
          held.store(true);
          holdChanged.notify_all();
          holdChanged.wait(lock, [&] { return !holdAudio.load(); });
          held.store(false);
        }
        return 1;
      }
      default: return 0;
    }
  }

  struct Call {
    vst::AEffect* effect;
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
    // The thread the plug-in called on.
    std::thread::id thread;
  };
  std::vector<Call> callsCopy() {
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
  }
  int count(int32_t opcode) {
    std::lock_guard<std::mutex> guard(mutex);
    int n = 0;
    for (const Call& c : calls) n += c.opcode == opcode;
    return n;
  }
  std::vector<SentEvent> takeSent() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<SentEvent> out;
    out.swap(sent);
    return out;
  }
  void clearCalls() {
    std::lock_guard<std::mutex> guard(mutex);
    calls.clear();
  }
  // Lets an audio thread held in the events call go.
  void release() {
    std::lock_guard<std::mutex> lock(holdMutex);
    holdAudio.store(false);
    holdChanged.notify_all();
  }
  void waitUntilHeld() {
    std::unique_lock<std::mutex> lock(holdMutex);
    holdChanged.wait(lock, [&] { return held.load(); });
  }

  intptr_t version = 2400;
  // Called from a non-audio callback before it answers, as hosts that call the plug-in back
  // from inside a callback do (not again from inside such a call).
  std::function<void(vst::AEffect*, int32_t opcode)> reenter;
  bool time = false;
  vst::VstTimeInfo timeInfo{};
  // While set, an audio thread that sends events waits inside the call until release().
  std::atomic<bool> holdAudio{false};
  std::atomic<bool> held{false};

 private:
  static TestHost*& active() {
    static TestHost* host = nullptr;
    return host;
  }
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<SentEvent> sent;
  std::mutex holdMutex;
  std::condition_variable holdChanged;
};

// What a plug-in writes to stderr while the scope lives (its messages to the user go there).
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() { restore(); }
  // Restores stderr and answers what was written.
  std::string text() {
    restore();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

// Host-side view of an effect.
class Effect {
 public:
  Effect() = default;
  explicit Effect(vst::AEffect* e) : e_(e) {}
  Effect(Effect&& o) noexcept : e_(o.e_) { o.e_ = nullptr; }
  Effect& operator=(Effect&& o) noexcept {
    close();
    e_ = o.e_;
    o.e_ = nullptr;
    return *this;
  }
  ~Effect() { close(); }
  void close() {
    if (e_) e_->dispatcher(e_, vst::effClose, 0, 0, nullptr, 0.0f);
    e_ = nullptr;
  }
  vst::AEffect* get() const { return e_; }
  vst::AEffect* operator->() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.0f) {
    return e_->dispatcher(e_, opcode, index, value, ptr, opt);
  }
  // A text the plug-in writes into a large zeroed buffer filled with a marker past the zero;
  // `written` is how many bytes it touched.
  std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0,
                   size_t* written = nullptr) {
    char buffer[256];
    std::memset(buffer, 0x5A, sizeof buffer);
    dispatch(opcode, index, value, buffer);
    size_t touched = sizeof buffer;
    while (touched > 0 && static_cast<unsigned char>(buffer[touched - 1]) == 0x5A) --touched;
    if (written) *written = touched;
    return std::string(buffer, ::strnlen(buffer, sizeof buffer));
  }
  void resume(float rate = 44100.0f, int32_t block = 512) {
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(vst::effSetBlockSize, 0, block);
    dispatch(vst::effMainsChanged, 0, 1);
  }
  void suspend() { dispatch(vst::effMainsChanged, 0, 0); }
  // One block of n frames with stereo buffers (or the given channel counts).
  void run(std::vector<std::vector<float>>& inputs, std::vector<std::vector<float>>& outputs,
           int32_t n, bool replacing = true) {
    std::vector<float*> in, out;
    for (auto& c : inputs) in.push_back(c.data());
    for (auto& c : outputs) out.push_back(c.data());
    if (replacing) {
      e_->processReplacing(e_, in.data(), out.data(), n);
    } else {
      e_->process(e_, in.data(), out.data(), n);
    }
  }

 private:
  vst::AEffect* e_ = nullptr;
};

// A host event block with room for the given events.
class EventBlock {
 public:
  void addMidi(int32_t delta, uint8_t a, uint8_t b, uint8_t c) {
    auto m = std::make_unique<vst::VstMidiEvent>();
    std::memset(m.get(), 0, sizeof *m);
    m->type = vst::kVstMidiType;
    m->byteSize = vst::kVstMidiEventByteSize;
    m->deltaFrames = delta;
    m->midiData[0] = static_cast<char>(a);
    m->midiData[1] = static_cast<char>(b);
    m->midiData[2] = static_cast<char>(c);
    events_.push_back(reinterpret_cast<vst::VstEvent*>(m.get()));
    midi_.push_back(std::move(m));
  }
  void addSysex(int32_t delta, std::vector<uint8_t> bytes) {
    auto x = std::make_unique<vst::VstMidiSysexEvent>();
    std::memset(x.get(), 0, sizeof *x);
    sysexData_.push_back(std::move(bytes));
    x->type = vst::kVstSysExType;
    x->byteSize = vst::kVstMidiSysexEventByteSize;
    x->deltaFrames = delta;
    x->dumpBytes = static_cast<int32_t>(sysexData_.back().size());
    x->sysexDump = reinterpret_cast<char*>(sysexData_.back().data());
    events_.push_back(reinterpret_cast<vst::VstEvent*>(x.get()));
    sysex_.push_back(std::move(x));
  }
  vst::VstEvents* events() {
    block_.assign(vst::vst_events_bytes(events_.size()), 0);
    auto* e = reinterpret_cast<vst::VstEvents*>(block_.data());
    e->numEvents = static_cast<int32_t>(events_.size());
    vst::VstEvent** slots = vst::vst_event_slots(e);
    for (size_t i = 0; i < events_.size(); ++i) slots[i] = events_[i];
    return e;
  }
  vst::VstMidiEvent& midi(size_t i) { return *midi_[i]; }

 private:
  std::vector<std::unique_ptr<vst::VstMidiEvent>> midi_;
  std::vector<std::unique_ptr<vst::VstMidiSysexEvent>> sysex_;
  std::vector<std::vector<uint8_t>> sysexData_;
  std::vector<vst::VstEvent*> events_;
  std::vector<unsigned char> block_;
};

}  // namespace vsttest
