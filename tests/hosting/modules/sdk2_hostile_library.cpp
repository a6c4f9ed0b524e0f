// Module libraries of interface versions 1 and 2 that misbehave, one kind per build
// (TW_HOSTILE_KIND):
//   1 exports both "makeModule" and "main" ("TW Both"; "main" must never run)
//   2 exports neither ("TW No Entry")
//   3 gives descriptors with a wrong magic ("TW Wrong Magic")
//   4 has no "getModuleProperties"; its dispatcher ignores opcode 9 and fills the whole 100-byte
//     name buffer without a terminator; the id comes from opcode 4 ("TW No Properties")
//   5 reports the id of the version-1 test library's first module ("TW V1 Gain")
//   6 throws: module 0's process function from its second call ("TW Throwing Process"),
//     "makeModule" for module 1 ("TW Throwing Entry")
//   7 calls the host with bad pin numbers, null pointers and oversized sizes ("TW Bad Calls")
//   8 "getModuleProperties" names a module at every index ("TW Endless Properties")
//   9 the dispatcher answers the pin query for every pin number ("TW Endless Pins")
//  10 a version-2 pass-through module ("TW Breakable", pins "In" and "Out") that breaks as the
//     environment variable TW_SDK2_BREAK says: "magic" gives descriptors with a wrong magic,
//     "null" no descriptor; unset it works
// Each records into its own report (tw_sdk2_test_report).

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "hosting/sdk2_interface.h"
#include "tests/hosting/modules/sdk2_test_report.h"

using namespace sdk2;

namespace {

sdk2test::Report g_report;

struct Module {
  Sdk2AudioDescriptor descriptor{};
  HostCallback host = nullptr;
  float* out = nullptr;
  float* in = nullptr;
  int32_t calls = 0;

  intptr_t call(int32_t opcode, intptr_t index = 0, intptr_t value = 0, void* pointer = nullptr,
                float option = 0.0f) {
    return host(&descriptor, opcode, index, value, pointer, option);
  }
};

[[maybe_unused]] void record(intptr_t result) {
  sdk2test::HostileResults& h = g_report.hostile;
  if (h.count < 32) h.results[h.count++] = result;
}

// Every call here must be refused (answer 0) without harm.
[[maybe_unused]] void bad_calls(Module* m) {
  g_report.hostile.ran = true;
  char small[4];
  record(m->call(kHostIsConnected, 9999));
  record(m->call(kHostIsConnected, -1));
  record(m->call(kHostPinBuffer, 1 << 30));
  record(m->call(kHostOutputChanged, 77, 1, nullptr));
  record(m->call(kHostSetText, 42, reinterpret_cast<intptr_t>("x")));
  record(m->call(kHostSetText, 0, 0));  // the pin is no text pin, and no text
  record(m->call(kHostSendMidi, -5, 0x90, nullptr));
  record(m->call(kHostRegisteredName, 0, 0, nullptr));
  record(m->call(kHostOriginal, 0, 0, nullptr));
  record(m->call(kHostCallPluginHost, 0, 0, nullptr));
  record(m->call(kHostResolvePinFile, 12345, 100, small));
  record(m->call(kHostSendToGui, 1 << 30, 1, small));
  record(m->call(kHostSendToGui, -1, 1, small));
  record(m->call(kHostSendToGui, 100, 1, nullptr));
  record(m->call(kHostScheduleEvent, 0, 0, nullptr));
  record(m->call(kHostSharedTable, 0, 10, const_cast<char*>("t"), 44100.0f));
  record(m->call(kHostSharedTable, reinterpret_cast<intptr_t>(&small), 1 << 30,
                 const_cast<char*>("t"), 44100.0f));
  record(m->call(kHostSetTextAndSend, 9999, 0, const_cast<char*>("x")));
  record(m->call(kHostResolveFile, 0, 100, small));
  record(m->call(kHostResolveFile, reinterpret_cast<intptr_t>(u"a"), 0, small));
}

[[maybe_unused]] intptr_t dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t,
                                     void* pointer, float) {
  auto* m = reinterpret_cast<Module*>(descriptor);
  switch (opcode) {
    case kAudioGetPin: {
      ++g_report.pinCalls;
      auto* p = static_cast<SdkPinProperties*>(pointer);
#if TW_HOSTILE_KIND == 9
      p->name = "In";
      p->datatype = 5;
      p->variable = &m->in;
      return 1;
#elif TW_HOSTILE_KIND == 10
      if (index > 1) return 0;
      p->name = index == 0 ? "In" : "Out";
      p->direction = static_cast<int32_t>(index);
      p->datatype = 5;
      p->variable = index == 0 ? &m->in : &m->out;
      return 1;
#else
      if (index != 0) return 0;
      p->name = "Out";
      p->direction = 1;
      p->datatype = 5;
      p->variable = &m->out;
      return 1;
#endif
    }
#if TW_HOSTILE_KIND == 4
    case kAudioGetName: std::memset(pointer, 'N', 100); return 0;
    case kAudioGetId: std::strcpy(static_cast<char*>(pointer), "TW No Properties"); return 0;
#endif
#if TW_HOSTILE_KIND == 7
    case kAudioOpened: bad_calls(m); return 0;
#endif
    default: return 0;
  }
}

[[maybe_unused]] void process(void* user, int32_t offset, int32_t count) {
  auto* m = static_cast<Module*>(user);
  ++m->calls;
#if TW_HOSTILE_KIND == 6
  if (m->calls >= 2) throw std::runtime_error("process fails");
#endif
#if TW_HOSTILE_KIND == 10
  for (int32_t i = 0; i < count; ++i) m->out[offset + i] = m->in[offset + i];
#else
  for (int32_t i = 0; i < count; ++i) m->out[offset + i] = 0.5f;
#endif
}

[[maybe_unused]] void event(void*, SdkEventRecord*) {}

// Module objects stay reachable from here (the interface has no call that ends a module that
// was never opened).
void* g_made[1024];
int32_t g_madeCount = 0;
[[maybe_unused]] void keep(void* object) {
  if (g_madeCount < 1024) g_made[g_madeCount++] = object;
}

[[maybe_unused]] Module* make(HostCallback host, void* hostObject) {
  auto* m = new Module;
  keep(m);
  m->host = host;
  const char* breaks = std::getenv("TW_SDK2_BREAK");
  const bool wrongMagic =
      TW_HOSTILE_KIND == 3 || (TW_HOSTILE_KIND == 10 && breaks && !std::strcmp(breaks, "magic"));
  m->descriptor.magic = wrongMagic ? fourcc("TWPX") : kAudioMagic;
  m->descriptor.host = hostObject;
  m->descriptor.userData = m;
  m->descriptor.dispatcher = &dispatcher;
  m->descriptor.process = &process;
  m->descriptor.event = &event;
  return m;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) sdk2test::Report* tw_sdk2_test_report() { return &g_report; }

#if TW_HOSTILE_KIND != 4
__attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                   ModuleProperties* p) {
  ++g_report.propertiesCalls;
  const char* ids[] = {"",
                       "TW Both",
                       "TW No Entry",
                       "TW Wrong Magic",
                       "",
                       "TW V1 Gain",
                       "TW Throwing Process",
                       "TW Bad Calls",
                       "TW Endless Properties",
                       "TW Endless Pins",
                       "TW Breakable"};
  if (TW_HOSTILE_KIND == 6 && index == 1) {
    p->id = "TW Throwing Entry";
    p->name = "Throwing Entry";
    return 1;
  }
  if (index != 0 && TW_HOSTILE_KIND != 8) return 0;
  p->id = ids[TW_HOSTILE_KIND];
  p->name = ids[TW_HOSTILE_KIND];
  return 1;
}
#endif

#if TW_HOSTILE_KIND != 2 && TW_HOSTILE_KIND != 4
__attribute__((visibility("default"))) void* makeModule(int32_t index, int32_t subType,
                                                        HostCallback host, void* hostObject) {
  if (TW_HOSTILE_KIND == 6 && index == 1) throw std::runtime_error("makeModule fails");
  if (subType == kSubTypeGui) {
    ++g_report.makeGui;
    if (TW_HOSTILE_KIND != 3) return nullptr;
    static Sdk2GuiDescriptor gui{fourcc("TWPX"), 0, nullptr, nullptr};
    return &gui;
  }
  ++g_report.makeAudio;
  const char* breaks = std::getenv("TW_SDK2_BREAK");
  if (TW_HOSTILE_KIND == 10 && breaks && !std::strcmp(breaks, "null")) return nullptr;
  return &make(host, hostObject)->descriptor;
}
#endif

#if TW_HOSTILE_KIND == 1 || TW_HOSTILE_KIND == 4
// Version 1: the descriptor's first words are laid out as Sdk1AudioDescriptor.
struct Sdk1Module {
  Sdk1AudioDescriptor descriptor{};
  float* out = nullptr;
};
intptr_t dispatcher1(void* descriptor, int32_t opcode, intptr_t index, intptr_t, void* pointer,
                     float) {
  auto* m = reinterpret_cast<Sdk1Module*>(descriptor);
  switch (opcode) {
    case kAudioGetPin: {
      if (index != 0) return 0;
      auto* p = static_cast<SdkPinProperties*>(pointer);
      p->name = "Out";
      p->direction = 1;
      p->datatype = 5;
      p->variable = &m->out;
      return 1;
    }
    case kAudioGetName: std::memset(pointer, 'N', 100); return 0;
    case kAudioGetId: std::strcpy(static_cast<char*>(pointer), "TW No Properties"); return 0;
    default: return 0;
  }
}
void process1(void* descriptor, int32_t offset, int32_t count) {
  auto* m = static_cast<Sdk1Module*>(descriptor);
  for (int32_t i = 0; i < count; ++i) m->out[offset + i] = 0.25f;
}
__attribute__((visibility("default"))) void* sdk1_main(HostCallback) __asm__("main");
void* sdk1_main(HostCallback) {
  ++g_report.mainCalls;
  auto* m = new Sdk1Module;
  keep(m);
  m->descriptor.magic = kAudioMagic;
  m->descriptor.dispatcher = &dispatcher1;
  m->descriptor.process = &process1;
  return &m->descriptor;
}
#endif

}  // extern "C"
