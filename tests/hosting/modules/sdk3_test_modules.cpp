// The test module library of interface version 3 (built as a shared object, loaded by the host
// like any module library). Its module ids:
//   "TW SDK3 Echo"       (and every id that begins so) audio: a sine at its "Pitch" while "Gate" is
//   up; echoes "Value In",
//                        "Text In" and "MIDI In" to the outputs and each GUI message back with
//                        id + 1; asks every host query at open. GUI (composited): draws with
//                        cairo, measures 96 by 40, clicks send a message and set a GUI pin, a
//                        context menu entry with index 3, echoes audio messages' arrival.
//   "TW SDK3 Window"     GUI in an X11 window of its own (audio as "TW SDK3 Echo").
//   "TW SDK3 Bare GUI"   a GUI object that answers only the GUI module interface.
//   "TW SDK3 Gain Tone"  audio: a 440 Hz sine of amplitude 1 times its "Gain" pin.
//   "TW SDK3 Failing"    createInstance fails.
//   "TW SDK3 Unknown"    createInstance gives an object answering no module interface.
//   "TW SDK3 Throwing Factory"  createInstance throws.
//   "TW SDK3 Throwing"   objects whose operations throw.
//   "TW SDK3 Hostile"    objects that call the host with unknown pins, sizes larger than their
//                        data, unknown interface ids and null pointers.
// Everything it sees is recorded in the report (sdk3_test_report.h), exported for the tests.
// Built alone: it includes nothing of the plug-in but the interface header.

#include <X11/Xlib.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "hosting/sdk3_interface.h"
#include "tests/hosting/modules/sdk3_test_report.h"

// C linkage keeps the exported names unmangled, so a lookup by plain name finds them; default
// visibility keeps them exported even when the library is built with hidden symbols.
#define TW_EXPORT extern "C" __attribute__((visibility("default")))

using namespace gmpi;
using sdk3test::Report;

namespace {

// The one record shared by all objects of the library. The modules write counters and logs into
// it, and read neverStream, setValueEveryCall and sleepAlways from it as switches in
// EchoAudio::process(). Nothing here clears it, so counts run on across instances.
Report g_report;
constexpr double kPi = 3.14159265358979323846;

// Turns a null id into an empty view, since building a string view from a null pointer is
// undefined.
std::u16string_view view(const char16_t* s) {
  return s ? std::u16string_view(s) : std::u16string_view();
}

// Keeps the start of a block for the report. The target is cleared first, so a short block leaves
// zeros behind it rather than bytes of an earlier entry. A null source or a size of zero or less
// copies nothing, and a longer block is cut at the capacity: 20 bytes into a 16-byte field keep
// the first 16.
void keep_bytes(uint8_t* to, size_t capacity, const void* from, int32_t size) {
  std::memset(to, 0, capacity);
  if (from && size > 0)
    std::memcpy(to, from, std::min<size_t>(capacity, static_cast<size_t>(size)));
}

// Reference counting of the objects the library makes.
class Counted {
 protected:
  // Starts at 1: that reference belongs to whoever asked the factory for the object, so
  // createInstance() hands objects out without a further addRef(). The release() that brings it to
  // 0 deletes the object. It is a plain integer, so counting on one object must not happen on two
  // threads at once.
  int32_t count_ = 1;
};

// ---------------------------------------------------------------------------- audio

class EchoAudio final : public IMpAudioModule, Counted {
 public:
  // Instances are numbered from 0 in the order they are made, and the number tags each log entry
  // so that a test can tell instances apart. Without a host, or when the host refuses its
  // interface, host_ stays null and open() fails.
  explicit EchoAudio(IMpUnknown* host) : instance_(g_report.audioInstances++) {
    void* h = nullptr;
    if (host && host->queryInterface(MP_IID_HOST, &h) == MP_OK) host_ = static_cast<IMpHost*>(h);
    // The number keeps growing past the table, so only the first 256 instances leave their host
    // pointer here.
    if (instance_ < 256) g_report.instanceHost[instance_] = host_;
  }
  // Lets a test see that the last reference was really given back.
  ~EchoAudio() { ++g_report.audioReleased; }

  // A successful answer carries a reference of its own, which the caller must release. A refusal
  // clears the pointer, so no stale value is left to call through.
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_AUDIO_MODULE) {
      *object = static_cast<IMpAudioModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return MP_OK;
  }

  int32_t open() override {
    // Counted before the host check, so a failed open shows up too. The host is questioned only
    // while this shared counter stands at 1, which keeps a later instance from overwriting the
    // answers.
    ++g_report.opens;
    if (!host_) return MP_FAIL;
    if (g_report.opens == 1) askTheHost();
    return MP_OK;
  }

  // Logs each buffer with the number of process calls the instance had seen by then, which shows
  // between which blocks the host changed it. A full log stops the recording but not the
  // assignment below. Pins other than 0, 1 and 2 are logged and otherwise ignored.
  int32_t setBuffer(int32_t pinId, float* buffer) override {
    if (g_report.bufferCalls < sdk3test::kLogSize)
      g_report.buffers[g_report.bufferCalls++] = {instance_, pinId, buffer, processCalls_};
    if (pinId == 0) pitch_ = buffer;
    if (pinId == 1) gate_ = buffer;
    if (pinId == 2) out_ = buffer;
    return MP_OK;
  }

  // Handles the events first, then renders, then advances the clock. record() and the process log
  // both read samples_ as the position of the block's first sample, so it may only move on at the
  // end.
  int32_t process(int32_t count, const MpEvent* events) override {
    int32_t n = 0;
    for (const MpEvent* e = events; e; e = e->next) {
      ++n;
      record(*e);
      echo(*e);
    }
    // Stores the block's start position and its number of events. The event log was filled just
    // before, so its entries for this block precede the matching process entry in time.
    if (g_report.processCalls < sdk3test::kLogSize)
      g_report.process[g_report.processCalls++] = {instance_, count, samples_, n};
    // Announces the audio output as streaming once, on the first call that finds neverStream off.
    // A test can set that switch to see what the host does with an output that never reports a
    // signal.
    if (!streaming_ && !g_report.neverStream) {
      streaming_ = true;
      // The comparison binds tighter than the addition, so setPinResults grows by 1 for each
      // refused call and stays 0 when the host accepts them all.
      g_report.setPinResults += host_->setPinStreaming(0, 2, 1) != MP_OK;
    }
    render(count);
    ++processCalls_;
    // The counter has already moved on here, so the first call sends 1.0, the second 2.0 and so
    // on; each block therefore carries a new value on pin 4.
    if (g_report.setValueEveryCall) {
      const float v = static_cast<float>(processCalls_);
      g_report.setPinResults += host_->setPin(0, 4, 4, &v) != MP_OK;
    }
    samples_ += count;
    if (g_report.sleepAlways) host_->sleepIfIdle();
    return MP_OK;
  }

  // Logs the message with the sample position at which it arrived, then answers with the same
  // bytes under the next id. The click message 7 from EchoGui comes back as 8. The answer is sent
  // even when the log is full.
  int32_t receiveMessageFromGui(int32_t id, int32_t size, const void* data) override {
    if (g_report.guiMessages < 256) {
      auto& m = g_report.guiMessage[g_report.guiMessages++];
      m.instance = instance_;
      m.id = id;
      m.size = size;
      keep_bytes(m.bytes, sizeof m.bytes, data, size);
      m.samplesAtReceipt = samples_;
    }
    host_->sendMessageToGui(id + 1, size, data);
    return MP_OK;
  }

 private:
  // Puts each host query once and stores the raw answers for the test to judge. The order matters
  // in two places: p must be compared before the next query overwrites it, and the sample rate
  // must be known before it is passed to the shared memory calls.
  void askTheHost() {
    auto& a = g_report.answers;
    void* p = nullptr;
    a.queryUnknown = host_->queryInterface(MP_IID_UNKNOWN, &p);
    // Checks object identity: whether the host's unknown interface has the same address as its
    // host interface.
    a.unknownIsHost = p == static_cast<void*>(host_);
    a.queryHost = host_->queryInterface(MP_IID_HOST, &p);
    a.queryOther = host_->queryInterface(MP_IID_GUI_MODULE, &p);
    // Taken and given back as a pair, so the host's count ends where it began.
    host_->addRef();
    host_->release();
    host_->getBlockSize(&a.blockSize);
    host_->getSampleRate(&a.sampleRate);
    host_->getHandle(&a.handle);
    host_->getHostId(32, a.hostId);
    host_->getHostVersion(&a.hostVersion);
    host_->getRegisteredName(64, a.registeredName);
    host_->getFlag13(&a.flag13);
    host_->getModuleFlag2(&a.moduleFlag2);
    host_->getFlag15(&a.flag15);
    host_->allocateSharedMemory(u"TW SDK3 test table", &a.sharedFirst, a.sampleRate, 64,
                                &a.sharedFirstNeedsFilling);
    // Repeats the first request with the same name, rate and size, so a test can compare the two
    // pointers and the two flags that say whether the table still needs filling.
    host_->allocateSharedMemory(u"TW SDK3 test table", &a.sharedSecond, a.sampleRate, 64,
                                &a.sharedSecondNeedsFilling);
    host_->resolveFilename(u"samples\\kick.wav", 512, a.resolved);
  }

  // Stores one event with its time counted from the instance's start: an event 5 samples into a
  // block that begins at sample 128 is logged at 133. Once the log is full, further events are
  // dropped here but are still echoed.
  void record(const MpEvent& e) {
    if (g_report.events >= sdk3test::kLogSize) return;
    auto& r = g_report.event[g_report.events++];
    r.instance = instance_;
    r.time = samples_ + e.timeDelta;
    r.type = e.eventType;
    r.pinId = e.parm1;
    r.size = e.parm2;
    r.value = e.parm3;
    // Data of up to four bytes travels inside parm3 itself, and longer data is reached through
    // extraData. A float is thus read from the event's own field, while a 14-byte text is read
    // through the pointer.
    keep_bytes(r.bytes, sizeof r.bytes,
               e.parm2 > 4 ? static_cast<const void*>(e.extraData) : &e.parm3, e.parm2);
  }

  // Copies an input event to its matching output: pin 3 to 4, pin 5 to 6, and MIDI on pin 7 to 8.
  // The time offset is passed on, so the echo leaves at the same sample within the block. Other
  // pins and event types leave the target at -1 and send nothing.
  void echo(const MpEvent& e) {
    const void* data = e.parm2 > 4 ? static_cast<const void*>(e.extraData) : &e.parm3;
    int32_t to = -1;
    if (e.eventType == MP_EVENT_PIN_SET && e.parm1 == 3) to = 4;
    if (e.eventType == MP_EVENT_PIN_SET && e.parm1 == 5) to = 6;
    if (e.eventType == MP_EVENT_MIDI && e.parm1 == 7) to = 8;
    if (to >= 0) g_report.setPinResults += host_->setPin(e.timeDelta, to, e.parm2, data) != MP_OK;
  }

  // Writes the sine for one block and does nothing while no output buffer is set. The rate is
  // asked for on each block, with 44100 as the value if the host writes none.
  void render(int32_t count) {
    if (!out_) return;
    float rate = 44100.0f;
    host_->getSampleRate(&rate);
    for (int32_t i = 0; i < count; ++i) {
      // Pitch samples are scaled by 10 to volts, with one octave per volt and 440 Hz at 5 volts. A
      // sample of 0.5 gives 440 Hz and 0.6 gives 6 volts, so 880 Hz. Without a pitch buffer the
      // tone stays at 440 Hz.
      const float volts = pitch_ ? pitch_[i] * 10.0f : 5.0f;
      const double frequency = 440.0 * std::pow(2.0, volts - 5.0);
      phase_ += frequency / rate;
      // The phase is counted in cycles and kept in the range 0 to 1, which preserves precision
      // over long runs. It lives across blocks, so the wave continues without a jump, and it also
      // advances while the gate is down.
      phase_ -= std::floor(phase_);
      // A missing gate buffer counts as a closed gate, so the output is then silent.
      const bool open = gate_ && gate_[i] > 0.0f;
      out_[i] = open ? static_cast<float>(0.5 * std::sin(2.0 * kPi * phase_)) : 0.0f;
    }
  }

  IMpHost* host_ = nullptr;
  int32_t instance_;
  int32_t processCalls_ = 0;
  int64_t samples_ = 0;
  float* pitch_ = nullptr;
  float* gate_ = nullptr;
  float* out_ = nullptr;
  double phase_ = 0.0;
  bool streaming_ = false;
};

// A 440 Hz sine of amplitude 1 times its "Gain" pin (pin 0, a patch parameter's value) on
// "Audio Out" (pin 1).
class GainTone final : public IMpAudioModule, Counted {
 public:
  explicit GainTone(IMpUnknown* host) {
    void* h = nullptr;
    if (host && host->queryInterface(MP_IID_HOST, &h) == MP_OK) host_ = static_cast<IMpHost*>(h);
  }
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_AUDIO_MODULE) {
      *object = static_cast<IMpAudioModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return MP_OK;
  }
  int32_t open() override {
    if (!host_) return MP_FAIL;
    // Read once here; process() divides by this value for the life of the instance.
    host_->getSampleRate(&rate_);
    return MP_OK;
  }
  int32_t setBuffer(int32_t pinId, float* buffer) override {
    if (pinId == 1) out_ = buffer;
    return MP_OK;
  }
  // Takes over the gain before rendering, so a change holds for the whole block whatever its time
  // offset, and the last of several events wins. Until a first event arrives the gain is 0 and the
  // output silent.
  int32_t process(int32_t count, const MpEvent* events) override {
    for (const MpEvent* e = events; e; e = e->next)
      if (e->eventType == MP_EVENT_PIN_SET && e->parm1 == 0 && e->parm2 == 4)
        std::memcpy(&gain_, &e->parm3, 4);
    if (!streaming_) {
      streaming_ = true;
      host_->setPinStreaming(0, 1, 1);
    }
    // With no output buffer the loop does not run at all, so the phase stands still. At 44100 Hz
    // each step adds 440 / 44100, about 0.00998 of a cycle, or roughly 100 samples per wave.
    for (int32_t i = 0; out_ && i < count; ++i) {
      phase_ += 440.0 / rate_;
      phase_ -= std::floor(phase_);
      out_[i] = gain_ * static_cast<float>(std::sin(2.0 * kPi * phase_));
    }
    return MP_OK;
  }
  int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override { return MP_OK; }

 private:
  IMpHost* host_ = nullptr;
  float* out_ = nullptr;
  float gain_ = 0.0f;
  float rate_ = 44100.0f;
  double phase_ = 0.0;
  bool streaming_ = false;
};

// Calls the host in every way it must refuse, once.
class HostileAudio final : public IMpAudioModule, Counted {
 public:
  explicit HostileAudio(IMpUnknown* host) {
    void* h = nullptr;
    if (host && host->queryInterface(MP_IID_HOST, &h) == MP_OK) host_ = static_cast<IMpHost*>(h);
  }
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_AUDIO_MODULE) {
      *object = static_cast<IMpAudioModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return MP_OK;
  }
  int32_t open() override { return MP_OK; }
  int32_t setBuffer(int32_t, float*) override { return MP_OK; }
  int32_t process(int32_t, const MpEvent*) override {
    if (done_ || !host_) return MP_OK;
    // Set before the calls, so they are made on the first process call only and a later block
    // cannot repeat them.
    done_ = true;
    auto& h = g_report.hostile;
    const char small[4] = {1, 2, 3, 4};
    // The source is just four bytes long, while several calls below claim far more: 1 << 20 is
    // 1,048,576 bytes and 1 << 30 is 1,073,741,824. A host that believed the size would read far
    // past the array.
    h.audioUnknownPin = host_->setPin(0, 77, 4, small);
    h.audioNegativeSize = host_->setPin(0, 6, -5, small);
    h.audioHugeText = host_->setPin(0, 6, 1 << 30, small);
    // A float output given a longer block: only its four bytes may be read (answered 0).
    h.audioFloatLongBlock = host_->setPin(0, 4, 1 << 20, small);
    h.audioStreamingOnValuePin = host_->setPinStreaming(0, 4, 1);
    h.audioHugeMessage = host_->sendMessageToGui(1, 1 << 30, small);
    void* p = nullptr;
    int32_t flag = 0;
    h.audioSharedNegative = host_->allocateSharedMemory(u"TW hostile", &p, 44100.0f, -1, &flag);
    h.audioSharedHuge = host_->allocateSharedMemory(u"TW hostile", &p, 44100.0f, 1 << 30, &flag);
    h.audioQueryOther = host_->queryInterface(MP_IID_FACTORY, &p);
    h.audioNullOut = host_->getBlockSize(nullptr);
    // Written last, so a test that finds it set knows that every call above came back.
    h.audioRan = true;
    return MP_OK;
  }
  int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override { return MP_OK; }

 private:
  IMpHost* host_ = nullptr;
  bool done_ = false;
};

// Can be created, queried, opened, given a buffer and released normally; process() and
// receiveMessageFromGui() are the calls that throw.
class ThrowingAudio final : public IMpAudioModule, Counted {
 public:
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_AUDIO_MODULE) {
      *object = static_cast<IMpAudioModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return MP_OK;
  }
  int32_t open() override { return MP_OK; }
  int32_t setBuffer(int32_t, float* buffer) override {
    out_ = buffer;
    return MP_OK;
  }
  int32_t process(int32_t count, const MpEvent*) override {
    // Writes a loud value first, then throws: the host must silence what was written.
    if (out_)
      for (int32_t i = 0; i < count; ++i) out_[i] = 0.9f;
    // Must come before the throw to be counted. It raises the same counter that EchoAudio uses as
    // its log index, but fills no log entry.
    ++g_report.processCalls;
    throw std::runtime_error("process failed");
  }
  int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override {
    throw std::runtime_error("no messages");
  }

 private:
  float* out_ = nullptr;
};

// ---------------------------------------------------------------------------- GUIs

class GuiBase : public IMpGuiModule, protected Counted {
 public:
  // Collects whichever host interfaces are offered. A pointer stays null when its query is
  // refused, and later code uses that to tell a composited host from a window host.
  explicit GuiBase(IMpUnknown* host) {
    ++g_report.guiInstances;
    void* h = nullptr;
    if (host && host->queryInterface(MP_IID_UI_HOST, &h) == MP_OK)
      host_ = static_cast<IMpUserInterfaceHost*>(h);
    if (host && host->queryInterface(MP_IID_GRAPHICS_HOST_COMPOSITED, &h) == MP_OK)
      drawingHost_ = static_cast<ITwGraphicsHostComposited*>(h);
    if (host && host->queryInterface(MP_IID_GRAPHICS_HOST_WINDOW, &h) == MP_OK)
      windowHost_ = static_cast<ITwGraphicsHostWinGdi*>(h);
  }
  // Virtual because release() deletes through this base: the derived part, such as WindowGui's
  // open window, has to be torn down as well.
  virtual ~GuiBase() { ++g_report.guiReleased; }

  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return MP_OK;
  }

  // Asks the host its questions and stores the answers, as askTheHost() does for the audio side.
  // Each instance overwrites the answers of the one before. Without a host the call is counted but
  // fails.
  int32_t initialize() override {
    ++g_report.initializes;
    if (!host_) return MP_FAIL;
    auto& a = g_report.gui;
    void* p = nullptr;
    a.queryUiHost = host_->queryInterface(MP_IID_UI_HOST, &p);
    a.queryGraphics = host_->queryInterface(MP_IID_GRAPHICS_HOST_COMPOSITED, &p);
    a.queryWindowGraphics = host_->queryInterface(MP_IID_GRAPHICS_HOST_WINDOW, &p);
    a.queryOther = host_->queryInterface(MP_IID_AUDIO_MODULE, &p);
    host_->getHandle(&a.handle);
    host_->getHostId(32, a.hostId);
    host_->getHostVersion(&a.hostVersion);
    host_->getPinCount(&a.pinCount);
    host_->getFlag9(&a.flag9);
    host_->reserved5(nullptr);
    host_->resolveFilename(u"pictures/knob.png", 512, a.resolved);
    // Zeroed first, so the values copied below are defined even when the host fills in nothing.
    MpFontInfo info{};
    cairo_scaled_font_t* font = nullptr;
    // Asks for a style name that is meant not to exist, to record how the host answers it. If both
    // drawing interfaces are present, the window host's answer replaces this one.
    if (drawingHost_) a.fontResult = drawingHost_->getFontInfo(u"No Such Style", &info, &font);
    if (windowHost_) a.fontResult = windowHost_->getFontInfo(u"No Such Style", &info, &font);
    a.fontSize = info.size;
    a.fontColour = info.colour;
    a.fontFlags = info.flags;
    a.fontAverageHeight = info.averageCharHeight;
    a.fontHandle = font != nullptr;
    return MP_OK;
  }
  int32_t setPin(int32_t pinIndex, int32_t voice, int32_t size, const void* data) override {
    if (g_report.pinSets < 256) {
      auto& m = g_report.pinSet[g_report.pinSets++];
      // The log entry type is shared with messages, so the voice goes into the instance field and
      // the pin index into the id.
      m.instance = voice;
      m.id = pinIndex;
      m.size = size;
      keep_bytes(m.bytes, sizeof m.bytes, data, size);
    }
    return MP_OK;
  }
  int32_t notifyPin(int32_t, int32_t) override {
    ++g_report.pinNotifies;
    return MP_OK;
  }
  // Logs up to 256 messages, then requests a redraw whether or not there was room. A GUI without
  // the composited interface skips the redraw.
  int32_t receiveMessageFromAudio(int32_t id, int32_t size, const void* data) override {
    if (g_report.audioMessages < 256) {
      auto& m = g_report.audioMessage[g_report.audioMessages++];
      m.instance = 0;
      m.id = id;
      m.size = size;
      keep_bytes(m.bytes, sizeof m.bytes, data, size);
    }
    if (drawingHost_) drawingHost_->invalidateRect(nullptr);
    return MP_OK;
  }
  int32_t populateContextMenu() override {
    ++g_report.menuPopulations;
    // The entry is registered under index 3, the number expected back in onContextMenu() when it
    // is chosen. The host's answer is kept for the test.
    g_report.menuAddResult = host_ ? host_->addContextMenuItem(u"Echo Three", 3) : MP_FAIL;
    return MP_OK;
  }
  int32_t onContextMenu(int32_t index) override {
    g_report.menuChosen = index;
    return MP_OK;
  }

 protected:
  IMpUserInterfaceHost* host_ = nullptr;
  ITwGraphicsHostComposited* drawingHost_ = nullptr;
  ITwGraphicsHostWinGdi* windowHost_ = nullptr;
};

// Answers only the GUI module interface.
class BareGui final : public GuiBase {
 public:
  using GuiBase::GuiBase;
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_GUI_MODULE) {
      *object = static_cast<IMpGuiModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
};

// Has two interface bases, which lie at different addresses inside the object. The casts in
// queryInterface() pick the right one before the type is lost in a void pointer, and the unknown
// interface is answered with the GUI module pointer each time.
class EchoGui final : public GuiBase, public IMpGuiDrawing {
 public:
  using GuiBase::GuiBase;
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_GUI_MODULE) {
      *object = static_cast<IMpGuiModule*>(this);
    } else if (iid == MP_IID_GUI_DRAWING) {
      *object = static_cast<IMpGuiDrawing*>(this);
    } else {
      *object = nullptr;
      return MP_NOSUPPORT;
    }
    addRef();
    return MP_OK;
  }
  // Both interfaces share the single count in Counted, so a reference held through either one
  // keeps the whole object alive.
  int32_t addRef() override { return GuiBase::addRef(); }
  int32_t release() override { return GuiBase::release(); }

  int32_t paint(cairo_t* cr) override {
    ++g_report.paints;
    cairo_set_source_rgb(cr, 0.16, 0.30, 0.62);
    cairo_rectangle(cr, 0, 0, width_, height_);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1.0, 0.78, 0.1);
    cairo_arc(cr, 20, height_ / 2.0, 12, 0, 2 * kPi);
    cairo_fill(cr);
    // One small square per click.
    cairo_set_source_rgb(cr, 0.9, 0.2, 0.2);
    // Squares start at x = 40 and repeat every 8 units, so the third click adds one from 56 to 62.
    // At most six are drawn; the sixth ends at 86, inside the default width of 96. All of them
    // form one path, filled by the next call.
    for (int32_t i = 0; i < clicks_ && i < 6; ++i) cairo_rectangle(cr, 40 + 8 * i, 4, 6, 6);
    cairo_fill(cr);
    MpFontInfo info{};
    cairo_scaled_font_t* font = nullptr;
    // The text is drawn only when the host really supplies a font. Its baseline sits 10 units
    // above the lower edge, at y = 30 for the default height of 40.
    if (drawingHost_ && drawingHost_->getFontInfo(u"Normal", &info, &font) == MP_OK && font) {
      cairo_set_scaled_font(cr, font);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_move_to(cr, 40, height_ - 10);
      cairo_show_text(cr, "SDK3");
    }
    return MP_OK;
  }
  int32_t measure(int32_t, int32_t, MpSize* size) override {
    ++g_report.measures;
    *size = {96, 40};
    return MP_OK;
  }
  // Records the rectangle in the order top, bottom, left, right, and keeps only its size: paint()
  // draws from 0, 0, not from the position given by the host.
  int32_t arrange(const MpArrangeRect* r) override {
    ++g_report.arranges;
    g_report.lastArrange[0] = r->top;
    g_report.lastArrange[1] = r->bottom;
    g_report.lastArrange[2] = r->left;
    g_report.lastArrange[3] = r->right;
    width_ = r->right - r->left;
    height_ = r->bottom - r->top;
    return MP_OK;
  }
  int32_t open() override {
    ++g_report.drawingOpens;
    return MP_OK;
  }
  int32_t close() override {
    ++g_report.drawingCloses;
    return MP_OK;
  }
  // Drives a full round trip: the click count goes to the audio part as message 7, EchoAudio
  // returns it as message 8, and receiveMessageFromAudio() then requests another redraw. The
  // capture is read back straight after it is taken, so the report shows whether the host granted
  // it.
  int32_t onLButtonDown(uint32_t, int32_t, int32_t) override {
    ++g_report.mouseDowns;
    ++clicks_;
    drawingHost_->setCapture();
    int32_t captured = 0;
    drawingHost_->getCapture(&captured);
    g_report.captureWhileDown = captured;
    drawingHost_->invalidateRect(nullptr);
    host_->sendMessageToAudio(7, 4, &clicks_);
    const char16_t text[] = u"clicked";
    // The size is in bytes and leaves out the terminating zero: 7 characters of 2 bytes each make
    // 14.
    host_->setPin(1, 0, 14, text);
    return MP_OK;
  }
  int32_t onMouseMove(uint32_t, int32_t, int32_t) override {
    ++g_report.mouseMoves;
    return MP_OK;
  }
  int32_t onLButtonUp(uint32_t, int32_t, int32_t) override {
    ++g_report.mouseUps;
    drawingHost_->releaseCapture();
    return MP_OK;
  }

 private:
  int32_t width_ = 96;
  int32_t height_ = 40;
  int32_t clicks_ = 0;
};

// A GUI in an X11 window of its own, on a connection of its own: a blue window with a yellow
// bar.
class WindowGui final : public GuiBase, public IMpGuiWindow {
 public:
  using GuiBase::GuiBase;
  // Covers a GUI that is released without close(). After a normal close() the call finds no
  // display and does nothing.
  ~WindowGui() override { closeWindow(); }
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_GUI_MODULE) {
      *object = static_cast<IMpGuiModule*>(this);
    } else if (iid == MP_IID_GUI_WINDOW) {
      *object = static_cast<IMpGuiWindow*>(this);
    } else {
      *object = nullptr;
      return MP_NOSUPPORT;
    }
    addRef();
    return MP_OK;
  }
  int32_t addRef() override { return GuiBase::addRef(); }
  int32_t release() override { return GuiBase::release(); }

  int32_t measure(int32_t, int32_t, MpSize* size) override {
    ++g_report.measures;
    *size = {100, 60};
    return MP_OK;
  }
  int32_t arrange(const MpArrangeRect* r) override {
    ++g_report.arranges;
    g_report.lastArrange[0] = r->top;
    g_report.lastArrange[1] = r->bottom;
    g_report.lastArrange[2] = r->left;
    g_report.lastArrange[3] = r->right;
    // Kept even while no window exists, because open() places and sizes the new window from it.
    rect_ = *r;
    if (display_ && window_) {
      XMoveResizeWindow(display_, window_, r->left, r->top, width(), height());
      draw();
    }
    return MP_OK;
  }
  // Creates the window inside the host's parent over a separate X connection; this works because
  // window ids are valid across the whole X server. If no display can be opened, the call fails
  // and leaves the child untouched.
  int32_t open(MpWindow parent, MpWindow* child) override {
    ++g_report.windowOpens;
    g_report.windowParent = parent;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return MP_FAIL;
    window_ = XCreateSimpleWindow(display_, parent, rect_.left, rect_.top, width(), height(), 0, 0,
                                  0x3366CC);
    XMapWindow(display_, window_);
    // Waits until the server has handled the creation and mapping. The host uses another
    // connection, so without this its first request for the child could reach the server before
    // the window exists.
    XSync(display_, False);
    draw();
    *child = window_;
    g_report.windowChild = window_;
    return MP_OK;
  }
  int32_t close() override {
    ++g_report.windowCloses;
    closeWindow();
    return MP_OK;
  }

 private:
  // Never below 1, since X refuses a window with a width or height of zero.
  int32_t width() const { return std::max(1, rect_.right - rect_.left); }
  int32_t height() const { return std::max(1, rect_.bottom - rect_.top); }
  // Paints at once and waits for the server to finish. The window selects no events, so its
  // contents are drawn only from open() and arrange(), not in answer to an expose.
  void draw() {
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    XSetForeground(display_, gc, 0x3366CC);
    XFillRectangle(display_, window_, gc, 0, 0, static_cast<unsigned>(width()),
                   static_cast<unsigned>(height()));
    XSetForeground(display_, gc, 0xFFCC00);
    XFillRectangle(display_, window_, gc, 10, 10, 30, 8);
    XFreeGC(display_, gc);
    XSync(display_, False);
  }
  // Destroys the window while its connection is still open, then clears both members. The null
  // display makes a second call harmless, which close() followed by the destructor relies on.
  void closeWindow() {
    if (!display_) return;
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
    display_ = nullptr;
    window_ = 0;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  // Gives open() a rectangle to work with when no arrange() has come before it.
  MpArrangeRect rect_{0, 60, 0, 100};
};

// Construction, queryInterface() and the reference calls work normally, so a host can obtain and
// free the object; the overrides below throw. Pin changes, audio messages and onContextMenu() keep
// the behaviour of GuiBase.
class ThrowingGui final : public GuiBase, public IMpGuiDrawing {
 public:
  using GuiBase::GuiBase;
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_GUI_MODULE) {
      *object = static_cast<IMpGuiModule*>(this);
    } else if (iid == MP_IID_GUI_DRAWING) {
      *object = static_cast<IMpGuiDrawing*>(this);
    } else {
      *object = nullptr;
      return MP_NOSUPPORT;
    }
    addRef();
    return MP_OK;
  }
  int32_t addRef() override { return GuiBase::addRef(); }
  int32_t release() override { return GuiBase::release(); }
  int32_t initialize() override { throw std::runtime_error("initialize"); }
  int32_t paint(cairo_t*) override { throw std::runtime_error("paint"); }
  int32_t measure(int32_t, int32_t, MpSize*) override { throw std::runtime_error("measure"); }
  int32_t arrange(const MpArrangeRect*) override { throw std::runtime_error("arrange"); }
  int32_t open() override { throw std::runtime_error("open"); }
  int32_t close() override { throw std::runtime_error("close"); }
  int32_t onLButtonDown(uint32_t, int32_t, int32_t) override { throw std::runtime_error("down"); }
  int32_t onMouseMove(uint32_t, int32_t, int32_t) override { throw std::runtime_error("move"); }
  int32_t onLButtonUp(uint32_t, int32_t, int32_t) override { throw std::runtime_error("up"); }
  int32_t populateContextMenu() override { throw std::runtime_error("menu"); }
};

class HostileGui final : public GuiBase {
 public:
  using GuiBase::GuiBase;
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_GUI_MODULE) {
      *object = static_cast<IMpGuiModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  // Replaces the base version, so neither its counter nor its stored answers change. The source is
  // four bytes long whatever size is claimed, and the menu entry is offered outside
  // populateContextMenu(). guiRan is set last, to show that every call returned.
  int32_t initialize() override {
    auto& h = g_report.hostile;
    const char small[4] = {1, 0, 0, 0};
    h.guiUnknownPin = host_->setPin(55, 0, 4, small);
    h.guiHugeSize = host_->setPin(1, 0, 1 << 30, small);
    h.guiNegativeSize = host_->setPin(1, 0, -1, small);
    h.guiMenuOutsideBuild = host_->addContextMenuItem(u"Never", 1);
    void* p = nullptr;
    h.guiQueryOther = host_->queryInterface(MP_IID_HOST, &p);
    h.guiHugeMessage = host_->sendMessageToAudio(1, 1 << 30, small);
    h.guiNullOut = host_->getPinCount(nullptr);
    h.guiRan = true;
    return MP_OK;
  }
};

// Answers only the standard unknown interface.
class UnknownOnly final : public IMpUnknown, Counted {
 public:
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN) {
      *object = this;
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return MP_OK;
  }
};

// ---------------------------------------------------------------------------- the factory

class Factory final : public IMpLibraryFactory {
 public:
  // Hands out the static object without counting, in keeping with addRef() and release() below,
  // which do nothing.
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_FACTORY) {
      *object = this;
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return MP_OK; }  // one static object
  int32_t release() override { return MP_OK; }

  // Chooses the class by id and part; any subtype other than audio is taken as a GUI. The result
  // is cleared first, so it is null after a failure or a throw. A new object starts with a count
  // of 1, which passes to the caller. Each object is cast to its interface before it is stored as
  // a void pointer.
  int32_t createInstance(const char16_t* uniqueId, int32_t subType, IMpUnknown* host,
                         void** object) override {
    *object = nullptr;
    const std::u16string_view id = view(uniqueId);
    const bool audio = subType == MP_SUB_TYPE_AUDIO;
    // Every id that begins like the echo module's is one (descriptions of it under other ids).
    const bool echo = id.substr(0, 12) == u"TW SDK3 Echo";
    if (echo || id == u"TW SDK3 Window" || id == u"TW SDK3 Bare GUI") {
      // The window and bare GUI ids have no audio class of their own and share EchoAudio.
      if (audio) {
        *object = static_cast<IMpAudioModule*>(new EchoAudio(host));
      } else if (id == u"TW SDK3 Window") {
        *object = static_cast<IMpGuiModule*>(new WindowGui(host));
      } else if (id == u"TW SDK3 Bare GUI") {
        *object = static_cast<IMpGuiModule*>(new BareGui(host));
      } else {
        *object = static_cast<IMpGuiModule*>(new EchoGui(host));
      }
    } else if (id == u"TW SDK3 Gain Tone" && audio) {
      *object = static_cast<IMpAudioModule*>(new GainTone(host));
    } else if (id == u"TW SDK3 Unknown") {
      *object = new UnknownOnly;
    } else if (id == u"TW SDK3 Throwing Factory") {
      throw std::runtime_error("createInstance failed");
    } else if (id == u"TW SDK3 Throwing") {
      if (audio) {
        *object = static_cast<IMpAudioModule*>(new ThrowingAudio);
      } else {
        *object = static_cast<IMpGuiModule*>(new ThrowingGui(host));
      }
    } else if (id == u"TW SDK3 Hostile") {
      if (audio) {
        *object = static_cast<IMpAudioModule*>(new HostileAudio(host));
      } else {
        *object = static_cast<IMpGuiModule*>(new HostileGui(host));
      }
    } else {
      // Also reached for the GUI part of "TW SDK3 Gain Tone", which has audio only.
      return MP_FAIL;  // "TW SDK3 Failing" and anything unknown
    }
    return MP_OK;
  }
  int32_t getSdkInformation(int32_t* version, int32_t bufferLength, char16_t* text) override {
    *version = 30100;
    const char16_t info[] = u"Tonweaver test modules";
    int32_t i = 0;
    // The length counts characters and includes the terminating zero. A buffer of 5 receives four
    // characters and the zero; a buffer of 0 receives nothing.
    for (; i + 1 < bufferLength && info[i]; ++i) text[i] = info[i];
    if (bufferLength > 0) text[i] = 0;
    return MP_OK;
  }
};

Factory g_factory;

}  // namespace

// The entry point the host looks up by name. It gives the same static factory each time, so the
// caller has nothing to free.
TW_EXPORT int32_t MP_GetFactory(void** factory) {
  *factory = static_cast<IMpLibraryFactory*>(&g_factory);
  return MP_OK;
}

// Returns the live record rather than a copy: a test sees counters as they change, and switches it
// sets take effect at the next process call.
TW_EXPORT Report* tw_sdk3_test_report() { return &g_report; }
