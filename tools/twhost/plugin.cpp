/*
 * Hosts one VST 2 plug-in and answers the calls it makes back. Loading first fills in the sample
 * rate, block size and time record, then brings in the library, opens the plug-in and tells it the
 * rate and size. Every callback arrives at answerHost, which gets its result from answer and
 * traces it if asked. The answers come from the same members that the setters and the render loop
 * change, so the plug-in is told the same values in both directions.
 */
#include "tools/twhost/plugin.h"

#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace twhost {

namespace {

constexpr const char* kVendor = "Tonweaver";
constexpr const char* kProduct = "twhost";

// Capabilities this host has (audioMasterCanDo).
constexpr const char* kHostCanDo[] = {
    "sendVstEvents",    "sendVstMidiEvent",    "sendVstTimeInfo",
    "receiveVstEvents", "receiveVstMidiEvent", "startStopProcess",
};

// Cuts the text to what fits and ends it with a zero byte: with a capacity of 4, "twhost" becomes
// "twh". A null destination is left alone.
void copy_text(void* ptr, const char* text, size_t capacity) {
  if (!ptr || capacity == 0) return;
  auto* out = static_cast<char*>(ptr);
  const size_t n = std::min(std::strlen(text), capacity - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

// Unloading here, while this class is still whole, lets a callback made during closing reach this
// answerHost and its members. In the base destructor the override would already be gone.
Plugin::~Plugin() { unload(); }

bool Plugin::load(const std::string& path, double sample_rate, int32_t block_size,
                  std::string& error) {
  // The old plug-in goes first, and the host state is set before the new library loads, because a
  // VST entry function may already call back for the rate or the time.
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
  if (!LoadedPlugin::load(path, error)) return false;
  open();
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(sample_rate));
  dispatch(vst::effSetBlockSize, 0, block_size);
  return true;
}

void Plugin::set_sample_rate(double rate) {
  m_sample_rate = rate;
  m_time.sampleRate = rate;
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
}

// The stored size changes before the plug-in is told, so a query from inside the dispatch gets the
// new value.
void Plugin::set_block_size(int32_t size) {
  m_block_size = size;
  dispatch(vst::effSetBlockSize, 0, size);
}

intptr_t Plugin::answerHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // The answer is worked out before printing, since the trace line shows both the arguments and
  // the result. An opcode without a name prints as "?".
  const intptr_t result = answer(opcode, index, value, ptr, opt);
  if (m_trace) {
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
      // The plug-in gets a pointer to the member itself, so it reads the position the render loop
      // last wrote. The record must therefore live as long as this object.
      return reinterpret_cast<intptr_t>(&m_time);
    }
    case audioMasterProcessEvents: {
      const auto* events = static_cast<const VstEvents*>(ptr);
      if (events && events->numEvents > 0) m_events_received += events->numEvents;
      return 1;
    }
    // VST expects the tempo in ten-thousandths of a beat per minute, so 120 gives 1200000. The
    // position asked about is ignored: one tempo holds throughout.
    case audioMasterTempoAt: return static_cast<intptr_t>(m_time.tempo * 10000);
    case audioMasterGetNumAutomatableParameters: return effect() ? effect()->numParams : 0;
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
      // Reads at most 64 bytes of the plug-in's text. The names in the table are all shorter, so a
      // longer text cannot match by its beginning.
      const size_t n = ::strnlen(text, 64);
      for (const char* can : kHostCanDo)
        if (std::strlen(can) == n && std::memcmp(can, text, n) == 0) return 1;
      return 0;
    }
    case audioMasterGetLanguage: return kVstLangEnglish;
    case audioMasterGetDirectory: return reinterpret_cast<intptr_t>(directory().c_str());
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
