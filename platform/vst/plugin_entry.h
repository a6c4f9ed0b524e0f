#pragma once
// The exported entry of a plug-in library. Linux hosts look up "VSTPluginMain" first and "main"
// second; both call the same factory. `main` cannot be defined under its own name in C++ (it
// would be the program's main), so it is declared under another name with an assembler label.
//
// Everything else in a plug-in library stays hidden: the build compiles with hidden visibility,
// and tw_vst_plugin_exports() in CMake links with platform/vst/exports.map, which keeps only
// these two symbols (template instances of the standard library would otherwise be exported).
//
// Usage, in exactly one source file of the plug-in:
//     vst::AEffect* create_my_plugin(vst::HostCallback host) noexcept;
//     TW_VST_PLUGIN_ENTRY(create_my_plugin)
// The factory is called on the host's GUI thread and must not throw.

#include "platform/vst/vst_abi.h"

#define TW_VST_PLUGIN_ENTRY(factory)                                                          \
  extern "C" __attribute__((visibility("default"), used)) ::vst::AEffect* VSTPluginMain(      \
      ::vst::HostCallback host) {                                                             \
    return factory(host);                                                                     \
  }                                                                                           \
  extern "C" __attribute__((visibility("default"), used)) ::vst::AEffect* tw_vst_legacy_main( \
      ::vst::HostCallback host) __asm__("main");                                              \
  extern "C" ::vst::AEffect* tw_vst_legacy_main(::vst::HostCallback host) { return factory(host); }
