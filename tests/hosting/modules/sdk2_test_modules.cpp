// The test module library of interface version 1 (TW_SDK_VERSION 1: entry "main") or 2
// (TW_SDK_VERSION 2: entry "makeModule"). Its modules are a gain with text, MIDI and value pins
// that echo what they receive, and record every call of the host in the report.
//
// Module 0 ("TW V1 Gain" / "TW V2 Gain"): pins 0 In (audio), 1 Out (audio out), 2 Gain (float),
// 3 Text In (text), 4 Text Out (text out, no variable of the module), 5 MIDI In, 6 MIDI Out,
// 7 Value Out (float out). Gain changes send Gain * 2 to Value Out; "Text In" comes back on
// "Text Out" as "got:<text>"; MIDI comes back unchanged on MIDI Out; a GUI message comes back to
// the GUI with id + 1. Module 1 ("... CK Flags") is the same module with module flags set and, in
// version 2, its text input marked private and parameter-bound.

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
    const char* extra = "";
  };
  static constexpr Pin kPins[] = {
      {"In", 0, 5, "0"},      {"Out", 1, 5, ""},        {"Gain", 0, 6, "1", "0,10"},
      {"Text In", 0, 1, ""},  {"Text Out", 1, 1, ""},   {"MIDI In", 0, 2, ""},
      {"MIDI Out", 1, 2, ""}, {"Value Out", 1, 6, "0"},
  };
  if (index < 0 || index >= 8) return 0;
  p.name = kPins[index].name;
  p.direction = kPins[index].direction;
  p.datatype = kPins[index].datatype;
  p.defaultText = kPins[index].def;
  p.extraText = kPins[index].extra;
  void* vars[8] = {g ? &g->in : nullptr,
                   g ? &g->out : nullptr,
                   g ? &g->gain : nullptr,
                   g ? &g->textIn : nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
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
  a.sharedSecond = g->call(kHostSharedTable, reinterpret_cast<intptr_t>(&a.sharedSecondTable), 256,
                           const_cast<char*>("tw test table"), 44100.0f);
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
    g_report.event[g_report.events++] = {g->instance, r.time,   r.type,          r.value1,
                                         r.value2,    r.value3, g->processCalls, g->gain};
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

intptr_t dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t value, void* pointer,
                    float option) {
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

// Every module object stays reachable from here: the interface has no call that ends a module
// that was never opened, so the library keeps what it made until it is unloaded.
Gain* g_made[4096];
int32_t g_madeCount = 0;

Gain* new_gain(HostCallback host) {
  auto* g = new Gain;
  if (g_madeCount < 4096) g_made[g_madeCount++] = g;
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

#if TW_SDK_VERSION == 2
// ---------------------------------------------------------------------------- the GUI part

struct Gui {
  Sdk2GuiDescriptor descriptor{};
  HostCallback host = nullptr;
  int32_t index = 0;
  int32_t clicks = 0;

  intptr_t call(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                float option = 0.0f) {
    return host(&descriptor, opcode, index, value, pointer, option);
  }
};

void gui_opened(Gui* g) {
  ++g_report.guiOpens;
  intptr_t* a = g_report.guiAnswers;
  if (!g_report.guiNoPanel) g->call(kGuiHostPanelSize, 96, 48);
  if (g_report.guiOptions) g->call(kGuiHostOptions, g_report.guiOptions);
  a[kGuiHostHandle] = g->call(kGuiHostHandle);
  a[kGuiHostConstant] = g->call(kGuiHostConstant);
  a[kGuiHostDocumentLoaded] = g->call(kGuiHostDocumentLoaded);
  a[kGuiHostPinConnected] = g->call(kGuiHostPinConnected, 0);
  g_report.listBeforeCall[0] = 0x5a5a5a5a;
  a[kGuiHostGetNumber] = g->call(kGuiHostGetNumber, -1, 0, &g_report.listBeforeCall[0]);
  g->call(kGuiHostGetNumber, 2, 0, &g_report.gainRead);
  a[kGuiHostGetList] = g->call(kGuiHostGetList, 2, 0, nullptr);
  g->call(kGuiHostGetList, 2, 32, g_report.list);
  g->call(kGuiHostLibraryPath, 0, 512, g_report.libraryPath);
  g_report.pinsBeforeAdding = static_cast<int32_t>(g->call(kGuiHostPinCount));
  if (g->index == 0 &&
      g_report.pinsBeforeAdding == 8) {  // not yet added (a loaded module has them)
    g->call(kGuiHostAddPin, 6, 1, const_cast<char*>("Added In"));
    g->call(kGuiHostAddPin, 6, 0, const_cast<char*>("Added Out"));
    g->call(kGuiHostAddPin, 6, 3, const_cast<char*>("Added Locked"));
  }
  g_report.pinsAfterAdding = static_cast<int32_t>(g->call(kGuiHostPinCount));
  // Panel objects the module names must be ones the host handed it: these are not.
  a[kGuiHostHasCapture] = g->call(kGuiHostHasCapture, 0, 0, reinterpret_cast<void*>(0x1234));
  a[kGuiHostParent] = g->call(kGuiHostParent, 0x5678);
  a[kGuiHostWindowHandle] = g->call(kGuiHostWindowHandle, 0x5678);
}

void gui_paint(Gui* g, cairo_t* cr, const PanelRecord& panel) {
  ++g_report.paints;
  const double w = panel.width, h = panel.height;
  cairo_set_source_rgb(cr, 0.10, 0.20, 0.45);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.95, 0.75, 0.10);
  cairo_arc(cr, w / 2, h / 2, (h < w ? h : w) / 3, 0, 6.283185307179586);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 2);
  cairo_move_to(cr, 4, h - 4);
  cairo_line_to(cr, w - 4, 4);
  cairo_stroke(cr);
  // One small square per click, along the top.
  cairo_set_source_rgb(cr, 0.2, 0.9, 0.3);
  for (int32_t i = 0; i < g->clicks && i < 8; ++i) {
    cairo_rectangle(cr, 4 + i * 8, 4, 5, 5);
    cairo_fill(cr);
  }
}

void gui_mouse(Gui* g, int32_t opcode, intptr_t x, intptr_t y, PanelRecord* panel) {
  ++g_report.mouse[opcode - kGuiMouseDown];
  g_report.mouseX = static_cast<int32_t>(x);
  g_report.mouseY = static_cast<int32_t>(y);
  g_report.panelWidth = panel->width;
  g_report.panelHeight = panel->height;
  g_report.lastPanel = panel->panel;
  if (opcode == kGuiMouseDown) {
    ++g->clicks;
    g->call(kGuiHostCapture, 0, 0, panel);
    g_report.captureWhileDown = static_cast<int32_t>(g->call(kGuiHostHasCapture, 0, 0, panel));
    g->call(kGuiHostRedraw);
  } else if (opcode == kGuiMouseUp) {
    g->call(kGuiHostRelease, 0, 0, panel);
    const char hello[] = "hi";
    g->call(kGuiHostSendToAudio, 2, 77, const_cast<char*>(hello));
  }
}

intptr_t gui_dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                        void* pointer, float) {
  auto* g = reinterpret_cast<Gui*>(descriptor);
  switch (opcode) {
    case kGuiOpen: gui_opened(g); return 0;
    case kGuiClose:
      ++g_report.guiCloses;
      delete g;  // the GUI part ends here
      return 0;
    case kGuiPaint:
      gui_paint(g, reinterpret_cast<cairo_t*>(index), *static_cast<PanelRecord*>(pointer));
      return 0;
    case kGuiMouseDown:
    case kGuiMouseUp:
    case kGuiMouseMove:
      gui_mouse(g, opcode, index, value, static_cast<PanelRecord*>(pointer));
      return 0;
    case kGuiAudioMessage: {
      if (g_report.audioMessages < 256) {
        sdk2test::MessageLog& m = g_report.audioMessage[g_report.audioMessages++];
        m = {g->index, static_cast<int32_t>(value), static_cast<int32_t>(index), {}};
        std::memcpy(m.bytes, pointer, index < 16 ? static_cast<size_t>(index) : 16);
      }
      return 0;
    }
    case kGuiPinChanged:
      if (g_report.pinChanges < 64)
        g_report.pinChanged[g_report.pinChanges++] = static_cast<int32_t>(index);
      return 0;
    case kGuiIdle: ++g_report.idles; return 0;
    case kGuiConnected: ++g_report.connected; return 0;
    case kGuiDisconnected: ++g_report.disconnected; return 0;
    default: return 0;
  }
}
#endif

}  // namespace

extern "C" {

__attribute__((visibility("default"))) sdk2test::Report* tw_sdk2_test_report() { return &g_report; }

__attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                   ModuleProperties* p) {
  ++g_report.propertiesCalls;
  if (index < 0 || index > 1) return 0;
  p->name = index == 0 ? "Gain" : "Flags";
  p->id = kIds[index];
  p->aux = "test aux";
  p->audioFlags = index == 1 ? 0x4 : 0;
  // Version 2's first module shows in the panel view and the structure view.
  p->moduleFlags = index == 1 ? 0x80 : TW_SDK_VERSION == 2 ? 0x180 : 0;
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
  auto* g = new Gui;
  g->host = host;
  g->index = index;
  g->descriptor.magic = kGuiMagic;
  g->descriptor.dispatcher = &gui_dispatcher;
  g->descriptor.host = hostObject;
  return &g->descriptor;
}
#endif

}  // extern "C"
