// A library that ends, crashes or hangs the process that loads it, as the environment variable
// TW_ENDING says: "<when>:<what>", when "load" (its constructor runs) or "entry" (MP_GetFactory
// or VSTPluginMain is called), what "exit0", "exit7", "abort" or "loop" (it sleeps for ever).
// Unset, it does nothing, and its entries make nothing. Built from this one file as a version-3
// module library (tw_ending.twm) and as a VST 2.x plug-in (tw_ending.so); it includes only the
// two interface headers.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "hosting/sdk3_interface.h"
#include "platform/vst/vst_abi.h"

namespace {

void end_if(const char* when) {
  const char* wanted = std::getenv("TW_ENDING");
  const size_t n = std::strlen(when);
  if (!wanted || std::strncmp(wanted, when, n) != 0 || wanted[n] != ':') return;
  const char* what = wanted + n + 1;
  if (!std::strcmp(what, "exit0")) std::exit(0);
  if (!std::strcmp(what, "exit7")) std::exit(7);
  if (!std::strcmp(what, "abort")) std::abort();
  if (!std::strcmp(what, "loop"))
    for (;;) ::sleep(1);
}

__attribute__((constructor)) void on_load() { end_if("load"); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t MP_GetFactory(void** factory) {
  end_if("entry");
  *factory = nullptr;
  return gmpi::MP_FAIL;
}

__attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
  end_if("entry");
  return nullptr;
}

}  // extern "C"
