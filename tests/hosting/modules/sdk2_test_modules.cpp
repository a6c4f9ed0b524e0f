// The test module library of interface version 1 (TW_SDK_VERSION 1: entry "main") or 2
// (TW_SDK_VERSION 2: entry "makeModule"). Its modules are a gain with text, MIDI and value pins
// that echo what they receive, and record every call of the host in the report.
//
// Module 0 ("TW V1 Gain" / "TW V2 Gain"): pins 0 In (audio), 1 Out (audio out), 2 Gain (float),
// 3 Text In (text), 4 Text Out (text out, no variable of the module), 5 MIDI In, 6 MIDI Out,
// 7 Value Out (float out). Gain changes send Gain * 2 to Value Out; "Text In" comes back on
// "Text Out" as "got:<text>"; MIDI comes back unchanged on MIDI Out; a GUI message comes back to
// the GUI with id + 1. Module 1 ("... CK Flags") is the same module with module flags set and, in version 2,
// its text input marked private and parameter-bound.

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "hosting/sdk2_interface.h"
#include "tests/hosting/modules/sdk2_test_report.h"

using namespace sdk2;

namespace {

sdk2test::Report g_report;

#if TW_SDK_VERSION == 1
constexpr const char* kIds[2] = {"TW V1 Gain", "TW V1 CK Flags"};
#else
constexpr const char* kIds[2] = {"TW V2 Gain", "TW V2 CK Flags"};
#endif

struct Gain {
#if TW_SDK_VERSION == 1
  Sdk1AudioDescriptor descriptor{};
#else
  Sdk2AudioDescriptor descriptor{};
#endif
  HostCallback host = nullptr;
  int32_t instance = 0;
  int32_t index = 0;  // module index in the library (version 2 knows it)
  float* in = nullptr;
  float* out = nullptr;
  float gain = 1.0f;
  char* textIn = nullptr;
  float valueOut = 0.0f;
  int32_t processCalls = 0;
  int32_t events = 0;
  char reply[96] = {};

  intptr_t call(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                float option = 0.0f) {
    return host(&descriptor, opcode, index, value, pointer, option);
  }
};

void* time_pointer(int32_t time) { return reinterpret_cast<void*>(static_cast<intptr_t>(time)); }

intptr_t get_pin(int32_t index, SdkPinProperties& p, Gain* g) {
  struct Pin {
    const char* name;
    int32_t direction, datatype;
    const char* def;
  };
  static constexpr Pin kPins[] = {
      {"In", 0, 5, "0"},        {"Out", 1, 5, ""},       {"Gain", 0, 6, "1"},
      {"Text In", 0, 1, ""},    {"Text Out", 1, 1, ""},  {"MIDI In", 0, 2, ""},
      {"MIDI Out", 1, 2, ""},   {"Value Out", 1, 6, "0"},
  };
  if (index < 0 || index >= 8) return 0;
  p.name = kPins[index].name;
  p.direction = kPins[index].direction;
  p.datatype = kPins[index].datatype;
  p.defaultText = kPins[index].def;
  void* vars[8] = {g ? &g->in : nullptr, g ? &g->out : nullptr, g ? &g->gain : nullptr,
                   g ? &g->textIn : nullptr, nullptr, nullptr, nullptr,
                   g ? &g->valueOut : nullptr};
  p.variable = vars[index];
  // Module 1's text input is a private parameter text (code page 1252 under a "CK" id).
  if (g && g->index == 1 && index == 3) p.flags = 0x8100;
  return 1;
}

void opened(Gain* g) {
  ++g_report.opens;
  sdk2test::OpenAnswers& a = g_report.open;
  a.version = g->call(kHostVersion);
  a.registeredNameResult = g->call(kHostRegisteredName, 0, 0, a.registeredName);
  a.inputs = g->call(kHostInputCount);
  a.outputs = g->call(kHostOutputCount);
  a.pins = g->call(kHostPinCount);
  a.handle = g->call(kHostHandle);
  a.sharedFirst = g->call(kHostSharedTable, reinterpret_cast<intptr_t>(&a.sharedFirstTable), 256,
                          const_cast<char*>("tw test table"), 44100.0f);
  a.sharedSecond = g->call(kHostSharedTable, reinterpret_cast<intptr_t>(&a.sharedSecondTable),
                           256, const_cast<char*>("tw test table"), 44100.0f);
  void* other = nullptr;
  a.sharedOtherRate = g->call(kHostSharedTable, reinterpret_cast<intptr_t>(&other), 256,
                              const_cast<char*>("tw test table"), 48000.0f);
  g->call(kHostResolvePinFile, 3, sizeof(a.resolvedPin), a.resolvedPin);
  g->call(kHostResolveFile, reinterpret_cast<intptr_t>(u"samples/kick.wav"),
          sizeof(a.resolvedFile) / 2, a.resolvedFile);
  intptr_t call[5] = {1, 0, 0, 0, 0};  // the plug-in host's version
  a.callHost = g->call(kHostCallPluginHost, 0, 0, call);
  a.hostTime = reinterpret_cast<const void*>(g->call(kHostTime, 0));
  g->call(kHostOriginal, 0, 0, &a.original);
  a.self = &g->descriptor;
  a.connectedIn = g->call(kHostIsConnected, 0);
  a.connectedText = g->call(kHostIsConnected, 3);
  a.buffer = g->call(kHostPinBuffer, 1);
  a.blockStart = g->call(kHostBlockStart);
  g->call(kHostSetText, 4, reinterpret_cast<intptr_t>("ready"));
  // The text pin the module gave no variable: its pending text is read through the pin's buffer
  // address the module finds nowhere else, so only the host can tell; the report keeps none.
  a.textOutAtOpen = nullptr;
  if (g_report.scheduleAfter > 0) {
    const int32_t now = static_cast<int32_t>(g->call(kHostPosition));
    int32_t event[5] = {now + g_report.scheduleAfter, 1000, 7, 8, 9};
    g->call(kHostScheduleEvent, 0, 0, event);
  }
}

void received(Gain* g, const SdkEventRecord& r) {
  if (g_report.events < sdk2test::kLogSize)
    g_report.event[g_report.events++] = {g->instance, r.time, r.type, r.value1, r.value2,
                                         r.value3, g->processCalls, g->gain};
  ++g->events;
#if TW_SDK_VERSION == 1
  // {time, 103, pin, size, bytes}
  if (r.type == 103) {
    g->call(kHostSendMidi, 6, r.value3, time_pointer(r.time));
    return;
  }
#else
  // {time, 2, bytes, MIDI input number, bytes}
  if (r.type == 2) {
    g->call(kHostSendMidi, 6, r.value1, time_pointer(r.time));
    return;
  }
#endif
  if (r.type != 0) return;
  const int32_t pin = r.value3;
  if (pin == 2) {
    g->valueOut = g->gain * 2.0f;
    g->call(kHostOutputChanged, 7, 0, time_pointer(r.time));
  } else if (pin == 3 && g->textIn) {
    std::snprintf(g->reply, sizeof(g->reply), "got:%s", g->textIn);
    std::snprintf(g_report.textIn, sizeof(g_report.textIn), "%s", g->textIn);
    g->call(kHostSetTextAndSend, 4, 0, g->reply);
  }
}

void process_gain(Gain* g, int32_t offset, int32_t count, float factor) {
  if (g_report.processCalls < sdk2test::kLogSize)
    g_report.process[g_report.processCalls++] = {
        g->instance, offset, count, static_cast<int32_t>(g->call(kHostPosition)), g->events};
  ++g->processCalls;
  for (int32_t i = 0; i < count; ++i) g->out[offset + i] = g->in[offset + i] * g->gain * factor;
}

intptr_t dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                    void* pointer, float option) {
  auto* g = reinterpret_cast<Gain*>(descriptor);
  switch (opcode) {
    case kAudioOpened: opened(g); return 0;
    case kAudioClose: ++g_report.closes; return 0;
    case kAudioSampleRate: g_report.open.sampleRate = option; return 0;
    case kAudioBlockSize: g_report.open.blockSize = static_cast<int32_t>(value); return 0;
    case kAudioGetPin:
      return get_pin(static_cast<int32_t>(index), *static_cast<SdkPinProperties*>(pointer), g);
    case kAudioEvent: received(g, *static_cast<SdkEventRecord*>(pointer)); return 0;
    case kAudioWake: index == 0 ? ++g_report.wakes : ++g_report.resumes; return 0;
    case kAudioCanSleep: return 0;
    case kAudioGetNumber: return 42;
    case kAudioGuiMessage: {
      if (g_report.guiMessages < 256) {
        sdk2test::MessageLog& m = g_report.guiMessage[g_report.guiMessages++];
        m = {g->instance, static_cast<int32_t>(value), static_cast<int32_t>(index), {}};
        std::memcpy(m.bytes, pointer, index < 16 ? static_cast<size_t>(index) : 16);
      }
      g->call(kHostSendToGui, index, value + 1, pointer);
      return 0;
    }
    default: return 0;
  }
}

Gain* new_gain(HostCallback host) {
  auto* g = new Gain;
  g->host = host;
  g->instance = g_report.instances++;
  g->descriptor.magic = kAudioMagic;
  g->descriptor.dispatcher = &dispatcher;
  return g;
}

#if TW_SDK_VERSION == 1
void process1(void* descriptor, int32_t offset, int32_t count) {
  process_gain(static_cast<Gain*>(descriptor), offset, count, 1.0f);
}
#else
void process_double(void* user, int32_t offset, int32_t count) {
  process_gain(static_cast<Gain*>(user), offset, count, 2.0f);
}
void process2(void* user, int32_t offset, int32_t count) {
  auto* g = static_cast<Gain*>(user);
  if (g_report.swapProcess && g->processCalls == 1) {
    g->descriptor.process = &process_double;
    g->call(kHostReloadProcess);
  }
  process_gain(g, offset, count, 1.0f);
}
void event2(void* user, SdkEventRecord* r) { received(static_cast<Gain*>(user), *r); }
#endif

}  // namespace

extern "C" {

__attribute__((visibility("default"))) sdk2test::Report* tw_sdk2_test_report() {
  return &g_report;
}

__attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                   ModuleProperties* p) {
  ++g_report.propertiesCalls;
  if (index < 0 || index > 1) return 0;
  p->name = index == 0 ? "Gain" : "Flags";
  p->id = kIds[index];
  p->aux = "test aux";
  p->audioFlags = index == 1 ? 0x4 : 0;
  p->moduleFlags = index == 1 ? 0x80 : 0;
  p->number = 0;
  return 1;
}

#if TW_SDK_VERSION == 1
// The entry is named "main", which C++ keeps for programs: the symbol is named explicitly.
__attribute__((visibility("default"))) void* sdk1_main(HostCallback host) __asm__("main");
void* sdk1_main(HostCallback host) {
  ++g_report.mainCalls;
  // Before the descriptor is known: the host routes this to the module being made.
  g_report.mainHostVersion = host(nullptr, kHostVersion, 0, 0, nullptr, 0.0f);
  Gain* g = new_gain(host);
  g->descriptor.process = &process1;
  return &g->descriptor;
}
#else
__attribute__((visibility("default"))) void* makeModule(int32_t index, int32_t subType,
                                                        HostCallback host, void* hostObject) {
  if (index < 0 || index > 1) return nullptr;
  if (subType == kSubTypeAudio) {
    ++g_report.makeAudio;
    Gain* g = new_gain(host);
    g->index = index;
    g->descriptor.host = hostObject;
    g->descriptor.userData = g;
    g->descriptor.process = &process2;
    g->descriptor.event = &event2;
    return &g->descriptor;
  }
  ++g_report.makeGui;
  return nullptr;  // the GUI part comes with the panel
}
#endif

}  // extern "C"
