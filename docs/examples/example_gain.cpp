// A module library of interface version 1 with one module, "Example Gain": its output is its
// input times its "Gain" pin. It includes hosting/sdk2_interface.h and nothing else of the
// system:
//
//   c++ -std=c++20 -O2 -shared -fPIC -I<source folder> example_gain.cpp -o example_gain.twm

#include <memory>
#include <vector>

#include "hosting/sdk2_interface.h"

using namespace sdk2;

namespace {

struct Gain {
  Sdk1AudioDescriptor descriptor{};  // first: the host hands this address back to every call
  HostCallback host = nullptr;
  float* in = nullptr;  // the host points these at its sample blocks
  float* out = nullptr;
  float gain = 1.0f;  // the host stores the pin's value here
};

// The pins, by index: direction 0 in, 1 out; datatype 5 audio, 6 float.
intptr_t describe_pin(Gain* g, int32_t index, SdkPinProperties& p) {
  switch (index) {
    case 0: p = {g ? &g->in : nullptr, 0, 5, "In", "0", "", 0, 0}; return 1;
    case 1: p = {g ? &g->out : nullptr, 1, 5, "Out", "", "", 0, 0}; return 1;
    case 2: p = {g ? &g->gain : nullptr, 0, 6, "Gain", "1", "0,10", 0, 0}; return 1;
    default: return 0;  // no more pins
  }
}

void process(void* descriptor, int32_t offset, int32_t count) {
  auto* g = static_cast<Gain*>(descriptor);
  for (int32_t i = offset; i < offset + count; ++i) g->out[i] = g->in[i] * g->gain;
}

intptr_t dispatcher(void* descriptor, int32_t opcode, intptr_t index, intptr_t, void* pointer,
                    float) {
  auto* g = static_cast<Gain*>(descriptor);
  switch (opcode) {
    case kAudioGetPin:
      return describe_pin(g, static_cast<int32_t>(index), *static_cast<SdkPinProperties*>(pointer));
    case kAudioOpened: {
      // The output changes with every sample: it streams (state 2) from now on.
      const intptr_t now = g->host(descriptor, kHostPosition, 0, 0, nullptr, 0.0f);
      g->host(descriptor, kHostOutputChanged, 1, 2, reinterpret_cast<void*>(now), 0.0f);
      return 0;
    }
    default: return 0;
  }
}

// No call ends a module that was never opened (the host makes one to list the pins): the
// library keeps what it made and frees it when it is unloaded.
std::vector<std::unique_ptr<Gain>> g_made;

}  // namespace

extern "C" {

// The module's name and unique id (the id is the type's name in projects and in the writer).
__attribute__((visibility("default"))) int32_t getModuleProperties(int32_t index,
                                                                   ModuleProperties* p) {
  if (index != 0) return 0;
  *p = {"Example Gain", "Example Gain", "an example", 0, 0, 0};
  return 1;
}

// The entry of version 1 is named "main", a name C++ keeps for programs (which return int): the
// function gets another name and the symbol is named with an assembler label.
__attribute__((visibility("default"))) void* example_gain_main(HostCallback host) __asm__("main");
void* example_gain_main(HostCallback host) {
  auto* g = g_made.emplace_back(std::make_unique<Gain>()).get();
  g->host = host;
  g->descriptor.magic = kAudioMagic;
  g->descriptor.dispatcher = &dispatcher;
  g->descriptor.process = &process;
  return &g->descriptor;
}

}  // extern "C"
