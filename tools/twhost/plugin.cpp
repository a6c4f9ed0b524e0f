#include "tools/twhost/plugin.h"

#include <dlfcn.h>
#include <link.h>
#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace twhost {

namespace {

constexpr const char* kVendor = "Tonweaver";
constexpr const char* kProduct = "twhost";

// The plug-in whose entry is running (it may call the host before it has its AEffect), and the
// one that is open. The host program holds one plug-in per process.
Plugin* g_loading = nullptr;
Plugin* g_open = nullptr;

// Capabilities this host has (audioMasterCanDo).
constexpr const char* kHostCanDo[] = {
    "sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent", "startStopProcess",
};

void copy_text(void* ptr, const char* text, size_t capacity) {
  if (!ptr || capacity == 0) return;
  auto* out = static_cast<char*>(ptr);
  const size_t n = std::min(std::strlen(text), capacity - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

bool same_object(void* library, void* symbol) {
  link_map* map = nullptr;
  Dl_info info{};
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  if (!::dladdr(symbol, &info) || !info.dli_fname || !map->l_name) return false;
  return std::strcmp(info.dli_fname, map->l_name) == 0;
}

}  // namespace

Plugin::~Plugin() { unload(); }

bool Plugin::load(const std::string& path, double sample_rate, int32_t block_size,
                  std::string& error) {
  unload();
  m_sample_rate = sample_rate;
  m_block_size = block_size;
  m_time = {};
  m_time.sampleRate = sample_rate;
  m_time.tempo = 120;
  m_time.timeSigNumerator = 4;
  m_time.timeSigDenominator = 4;
  m_time.flags =
      vst::kVstTempoValid | vst::kVstTimeSigValid | vst::kVstPpqPosValid | vst::kVstBarsValid;

  ::dlerror();
  m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_library) {
    const char* why = ::dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return false;
  }
  vst::PluginEntryProc entry = nullptr;
  for (const char* name : {"VSTPluginMain", "main"}) {
    void* symbol = ::dlsym(m_library, name);
    // dlsym may find a symbol of a library this one depends on; only the plug-in's own counts.
    if (symbol && same_object(m_library, symbol)) {
      entry = reinterpret_cast<vst::PluginEntryProc>(symbol);
      m_entry = name;
      break;
    }
  }
  if (!entry) {
    error = path + ": no VST entry point (VSTPluginMain or main)";
    unload();
    return false;
  }
  m_path = path;
  m_directory = std::filesystem::path(path).parent_path().string();

  g_loading = this;
  vst::AEffect* effect = nullptr;
  try {
    effect = entry(&Plugin::host_callback);
  } catch (...) {
    effect = nullptr;
  }
  g_loading = nullptr;
  if (!effect) {
    error = path + ": the plug-in's entry gave no effect";
    unload();
    return false;
  }
  if (effect->magic != vst::kEffectMagic) {
    error = path + ": not a VST 2.x plug-in (wrong magic)";
    unload();
    return false;
  }
  m_effect = effect;
  m_effect->resvd1 = reinterpret_cast<intptr_t>(this);
  g_open = this;
  dispatch(vst::effOpen);
  m_opened = true;
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sample_rate));
  dispatch(vst::effSetBlockSize, 0, block_size);
  return true;
}

void Plugin::unload() {
  if (m_effect && m_opened) dispatch(vst::effClose);  // the plug-in deletes itself
  m_effect = nullptr;
  m_opened = false;
  if (g_open == this) g_open = nullptr;
  if (m_library) ::dlclose(m_library);
  m_library = nullptr;
}

intptr_t Plugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (!m_effect || !m_effect->dispatcher) return 0;
  return m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt);
}

std::string Plugin::text(int32_t opcode, int32_t index, intptr_t value) {
  char buffer[1024] = {};
  dispatch(opcode, index, value, buffer);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

intptr_t Plugin::can_do(const char* capability) {
  return dispatch(vst::effCanDo, 0, 0, const_cast<char*>(capability));
}

float Plugin::parameter(int32_t index) const {
  return m_effect && m_effect->getParameter ? m_effect->getParameter(m_effect, index) : 0.0f;
}

void Plugin::set_parameter(int32_t index, float value) {
  if (m_effect && m_effect->setParameter) m_effect->setParameter(m_effect, index, value);
}

void Plugin::set_sample_rate(double rate) {
  m_sample_rate = rate;
  m_time.sampleRate = rate;
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

void Plugin::set_block_size(int32_t size) {
  m_block_size = size;
  dispatch(vst::effSetBlockSize, 0, size);
}

intptr_t Plugin::host_callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt) {
  Plugin* self = g_open && effect && effect == g_open->m_effect ? g_open : g_loading;
  intptr_t result = 0;
  if (!self) {
    result = opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
  } else {
    try {
      result = self->answer(opcode, index, value, ptr, opt);
    } catch (...) {
      result = 0;  // nothing may unwind into the plug-in
    }
  }
  if (self && self->m_trace) {
    const char* name = vst::host_opcode_name(opcode);
    std::fprintf(stderr, "host: %s(%d, %ld, %p, %g) -> %ld\n", name ? name : "?", index,
                 static_cast<long>(value), ptr, static_cast<double>(opt),
                 static_cast<long>(result));
  }
  return result;
}

intptr_t Plugin::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  using namespace vst;
  switch (opcode) {
    case audioMasterAutomate: ++m_automations; return 0;
    case audioMasterVersion: return kVstVersion;
    case audioMasterWantMidi: m_wants_midi = true; return 1;
    case audioMasterGetTime: {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      m_time.nanoSeconds = static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
      m_time.flags |= kVstNanosValid;
      return reinterpret_cast<intptr_t>(&m_time);
    }
    case audioMasterProcessEvents: {
      const auto* events = static_cast<const VstEvents*>(ptr);
      if (events && events->numEvents > 0) m_events_received += events->numEvents;
      return 1;
    }
    case audioMasterTempoAt: return static_cast<intptr_t>(m_time.tempo * 10000);
    case audioMasterGetNumAutomatableParameters: return m_effect ? m_effect->numParams : 0;
    case audioMasterGetParameterQuantization: return 1;
    case audioMasterGetSampleRate: return static_cast<intptr_t>(m_sample_rate);
    case audioMasterGetBlockSize: return m_block_size;
    case audioMasterGetCurrentProcessLevel:
      return m_processing ? kVstProcessLevelRealtime : kVstProcessLevelUser;
    case audioMasterGetAutomationState: return kVstAutomationOff;
    case audioMasterGetVendorString: copy_text(ptr, kVendor, kVstMaxVendorStrLen); return 1;
    case audioMasterGetProductString: copy_text(ptr, kProduct, kVstMaxProductStrLen); return 1;
    case audioMasterGetVendorVersion: return 1;
    case audioMasterCanDo: {
      if (!ptr) return 0;
      const char* text = static_cast<const char*>(ptr);
      const size_t n = ::strnlen(text, 64);
      for (const char* can : kHostCanDo)
        if (std::strlen(can) == n && std::memcmp(can, text, n) == 0) return 1;
      return 0;
    }
    case audioMasterGetLanguage: return kVstLangEnglish;
    case audioMasterGetDirectory: return reinterpret_cast<intptr_t>(m_directory.c_str());
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterUpdateDisplay: return 1;
    default:
      (void)index;
      (void)value;
      (void)opt;
      return 0;
  }
}

}  // namespace twhost
