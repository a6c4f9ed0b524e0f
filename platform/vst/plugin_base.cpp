/*
 * Connects the C record a VST host holds to a C++ object with virtual operations. The constructor
 * fills the record with static entry points and a pointer back to the object; each entry point
 * finds the object through from(), makes the virtual call and stops exceptions before they reach
 * the host. Dispatcher opcodes pass on through dispatch(), which checks and converts the raw
 * arguments, except effClose, which destroys the object. Calls in the other direction go through
 * callHost(), with the same record as the sender. The speaker arrangement helpers at the end stand
 * apart and manage plain C memory.
 */
#include "platform/vst/plugin_base.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace vst {

namespace {

// Opcode values arrive pointer-sized, and a plain cast could wrap to an unrelated number. Where
// intptr_t has 64 bits, 3000000000 becomes 2147483647 instead of a negative value.
int32_t clamp_int32(intptr_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

PluginBase::PluginBase(HostCallback host, int32_t programs, int32_t parameters) : host_(host) {
  // Clears the flags, the unique id and every other field not set below, so the host finds zeros
  // there until a setter changes them.
  std::memset(&effect_, 0, sizeof effect_);
  effect_.magic = kEffectMagic;
  effect_.dispatcher = &PluginBase::dispatcherProc;
  effect_.process = &PluginBase::processProc;
  effect_.processReplacing = &PluginBase::processReplacingProc;
  effect_.setParameter = &PluginBase::setParameterProc;
  effect_.getParameter = &PluginBase::getParameterProc;
  effect_.numPrograms = programs;
  effect_.numParams = parameters;
  // One input and two outputs are only starting values; a derived class changes them with
  // setNumInputs() and setNumOutputs().
  effect_.numInputs = 1;
  effect_.numOutputs = 2;
  effect_.ioRatio = 1.0f;
  // Stored as a PluginBase pointer, the exact type from() casts back to. Storing a derived pointer
  // instead could give a wrong address under multiple inheritance.
  effect_.object = this;
  effect_.version = 1;
}

PluginBase::~PluginBase() = default;

// Checks the magic number before trusting the object pointer, so a null record or one with another
// magic gives null and the entry points do nothing.
PluginBase* PluginBase::from(AEffect* effect) {
  if (!effect || effect->magic != kEffectMagic) return nullptr;
  return static_cast<PluginBase*>(effect->object);
}

void PluginBase::setFlag(int32_t flag, bool on) {
  if (on) {
    effect_.flags |= flag;
  } else {
    // Clears only the bits of this flag and leaves the others as they were.
    effect_.flags &= ~flag;
  }
}

// A missing callback and a throwing host both give 0, so a caller cannot tell either from a host
// that answered 0.
intptr_t PluginBase::callHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  if (!host_) return 0;
  try {
    return host_(&effect_, opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

// Operations that write through ptr are skipped when it is null, because even the default versions
// store a terminator without checking. Bool results become 1 or 0, and an opcode without a case
// answers 0.
intptr_t PluginBase::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen: open(); return 0;
    case effSetProgram: setProgram(clamp_int32(value)); return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<const char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(clamp_int32(value)); return 0;
    // Any nonzero value means on.
    case effMainsChanged:
      if (value) {
        resume();
      } else {
        suspend();
      }
      return 0;
    case effEditGetRect: return ptr && editGetRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen: return editOpen(ptr) ? 1 : 0;
    case effEditClose: editClose(); return 0;
    case effEditIdle: editIdle(); return 0;
    // A nonzero index asks for a single preset, zero for the whole bank; the answer is the byte
    // count.
    case effGetChunk: return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    // An empty or negative size never reaches setChunk(), so overrides can count on at least one
    // byte and a non-null pointer.
    case effSetChunk: return ptr && value > 0 ? setChunk(ptr, clamp_int32(value), index != 0) : 0;
    case effProcessEvents: return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effCanBeAutomated: return canParameterBeAutomated(index) ? 1 : 0;
    case effGetProgramNameIndexed:
      // The category travels in value and the program number in index, the reverse of what the
      // argument order of the call might suggest.
      return ptr && getProgramNameIndexed(clamp_int32(value), index, static_cast<char*>(ptr)) ? 1
                                                                                              : 0;
    case effCopyProgram: return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
      return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
      return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory: return getPlugCategory();
    case effSetSpeakerArrangement:
      // The input arrangement arrives as an integer in value and the output one in ptr. Neither is
      // checked here, so an override has to be ready for null; the get case below does require
      // both.
      return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                   static_cast<VstSpeakerArrangement*>(ptr))
                 ? 1
                 : 0;
    case effSetBypass: return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName: return ptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString: return ptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString: return ptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion: return getVendorVersion();
    case effCanDo: return ptr ? canDo(static_cast<const char*>(ptr)) : 0;
    case effGetTailSize: return getTailSize();
    case effIdle: return fxIdle();
    case effGetVstVersion: return kPluginVstVersion;
    case effBeginSetProgram: return beginSetProgram() ? 1 : 0;
    case effEndSetProgram: return endSetProgram() ? 1 : 0;
    case effGetSpeakerArrangement:
      return value && ptr &&
                     getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                           static_cast<VstSpeakerArrangement**>(ptr))
                 ? 1
                 : 0;
    default: return 0;
  }
}

intptr_t PluginBase::dispatcherProc(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt) {
  PluginBase* self = from(effect);
  if (!self) return 0;
  // Closing is handled before dispatch(), so a derived class that wraps dispatch() does not see
  // effClose and should put its cleanup in close() or its destructor.
  if (opcode == effClose) {
    try {
      // A try block of its own, so that an exception from close() does not skip the delete.
      self->close();
    } catch (...) {}
    try {
      // The object must have been made with new. The record is a member of it, so the host's
      // AEffect pointer is dead after this line and nothing here may touch self or effect again.
      delete self;
    } catch (...) {}
    return 1;
  }
  try {
    return self->dispatch(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

// If process() throws, the outputs keep whatever was written up to then.
void PluginBase::processProc(AEffect* effect, float** inputs, float** outputs,
                             int32_t sampleFrames) {
  PluginBase* self = from(effect);
  if (!self) return;
  try {
    self->process(inputs, outputs, sampleFrames);
  } catch (...) {}
}

void PluginBase::processReplacingProc(AEffect* effect, float** inputs, float** outputs,
                                      int32_t sampleFrames) {
  PluginBase* self = from(effect);
  if (!self) return;
  try {
    self->processReplacing(inputs, outputs, sampleFrames);
  } catch (...) {}
}

void PluginBase::setParameterProc(AEffect* effect, int32_t index, float value) {
  PluginBase* self = from(effect);
  if (!self) return;
  try {
    self->setParameter(index, value);
  } catch (...) {}
}

// Answers 0 both for an unknown record and for an exception.
float PluginBase::getParameterProc(AEffect* effect, int32_t index) {
  PluginBase* self = from(effect);
  if (!self) return 0.0f;
  try {
    return self->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}

// ---- speaker arrangements ----

int32_t speaker_capacity(int32_t channels) { return channels < 8 ? 8 : channels; }

VstSpeakerArrangement* allocate_speaker_arrangement(int32_t channels) {
  // A negative count is treated as zero, which still leaves room for eight speakers.
  if (channels < 0) channels = 0;
  const size_t bytes = speaker_arrangement_bytes(channels);
  // calloc supplies the zeroed type and speakers, and the memory has to go back through
  // free_speaker_arrangement(), not delete. Null comes back when allocation fails, so callers
  // check before use.
  auto* a = static_cast<VstSpeakerArrangement*>(std::calloc(1, bytes));
  if (a) a->numChannels = channels;
  return a;
}

void free_speaker_arrangement(VstSpeakerArrangement* arrangement) { std::free(arrangement); }

}  // namespace vst
