// Opens a plug-in library once in this fresh process, the way a host does, and prints the
// milliseconds from dlopen to effOpen returning: "load_ms <total> <dlopen> <entry> <open>"
// (dlopen includes the library's static initialisation), then the page faults of the same three
// steps: "faults <dlopen> <entry> <open>" (a first touch of a fresh page is what opening costs
// most on a loaded machine). Used by the load benchmark, which starts one process per
// measurement.
#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "platform/vst/vst_abi.h"

namespace {

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

double ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

long faults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tw_load_probe <plugin.so>\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const long f0 = faults();
  const auto t0 = Clock::now();
  void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
    return 1;
  }
  const auto t1 = Clock::now();
  const long f1 = faults();
  auto entry = reinterpret_cast<vst::PluginEntryProc>(::dlsym(library, "VSTPluginMain"));
  vst::AEffect* effect = entry ? entry(&host) : nullptr;
  if (!effect) {
    std::fprintf(stderr, "no plug-in from %s\n", argv[1]);
    return 1;
  }
  const auto t2 = Clock::now();
  const long f2 = faults();
  effect->dispatcher(effect, vst::effOpen, 0, 0, nullptr, 0.0f);
  const auto t3 = Clock::now();
  const long f3 = faults();
  std::printf("load_ms %.3f %.3f %.3f %.3f\n", ms(t3 - t0), ms(t1 - t0), ms(t2 - t1), ms(t3 - t2));
  std::printf("faults %ld %ld %ld\n", f1 - f0, f2 - f1, f3 - f2);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  ::dlclose(library);
  return 0;
}
