#include "platform/vst/plugin_loader.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/foreign_code.h"
#include "platform/kernel.h"

namespace vst {

namespace {

// The plug-in whose dispatcher the calling thread is in, called through dispatch().
thread_local const LoadedPlugin* t_dispatching = nullptr;

// The plug-ins' calls find their object through a process-wide table: the record's host field
// (resvd1) holds a tag and the slot number, so a call never follows a pointer the plug-in could
// have left stale or uninitialised.
constexpr uint32_t kSlots = 4096;
constexpr uint64_t kTagMask = 0xFFFF'FFFF'0000'0000ull;
constexpr uint64_t kTag = 0x5477'4C64'0000'0000ull;
std::atomic<LoadedPlugin*> g_slots[kSlots];

constexpr foreign_code::Kind kPlugin = foreign_code::Kind::plugin;

// The plug-in whose entry runs on this thread (its record is not known yet).
thread_local LoadedPlugin* t_entering = nullptr;

// Serialises the plug-ins' entry calls. Recursive: an entry may load another plug-in.
std::recursive_mutex& entry_lock() {
  static std::recursive_mutex lock;
  return lock;
}

int32_t claim_slot(LoadedPlugin* owner) {
  for (uint32_t i = 0; i < kSlots; ++i) {
    LoadedPlugin* expected = nullptr;
    if (g_slots[i].compare_exchange_strong(expected, owner)) return static_cast<int32_t>(i);
  }
  return -1;
}

// Whether `symbol` lies in the library itself (dlsym also finds symbols of the libraries it
// depends on, and a plug-in's entry must be its own).
bool same_object(void* library, void* symbol) {
  link_map* map = nullptr;
  Dl_info info{};
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map) return false;
  if (!::dladdr(symbol, &info) || !info.dli_fname || !map->l_name) return false;
  return std::strcmp(info.dli_fname, map->l_name) == 0;
}

}  // namespace

LoadedPlugin::~LoadedPlugin() {
  releaseSlot();  // the derived object is gone: the plug-in's last calls get neutral answers
  unload();
}

bool LoadedPlugin::load(const std::string& path, std::string& error) {
  unload();
  failure_ = Failure::none;
  systemError_.clear();
  // A host means the file, also when it is named without a slash.
  const std::string file = kernel::library_file_path(path);
  ::dlerror();
  {
    const foreign_code::Scope loading(kPlugin, path, "as it was loaded");
    library_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!library_) {
    const char* why = ::dlerror();
    systemError_ = why ? why : "unknown error";
    error = "cannot load " + path + ": " + systemError_;
    failure_ = Failure::library;
    return false;
  }
  path_ = path;
  directory_ = std::filesystem::path(path).parent_path().string();
  PluginEntryProc entry = nullptr;
  for (const char* name : {"VSTPluginMain", "main"}) {
    void* symbol = ::dlsym(library_, name);
    if (symbol && same_object(library_, symbol)) {
      entry = reinterpret_cast<PluginEntryProc>(symbol);
      entry_ = name;
      break;
    }
  }
  if (!entry) {
    error = path + ": no VST entry point (VSTPluginMain or main)";
    failure_ = Failure::entry;
    unload();
    return false;
  }
  AEffect* effect = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(entry_lock());
    LoadedPlugin* outer = t_entering;
    t_entering = this;
    try {
      const foreign_code::Scope entering(
          kPlugin, path, entry_[0] == 'V' ? "in its entry VSTPluginMain()" : "in its entry main()");
      effect = entry(&LoadedPlugin::hostCallback);
    } catch (...) {
      effect = nullptr;
    }
    t_entering = outer;
  }
  if (!effect) {
    error = path + ": the plug-in's entry gave no effect";
    failure_ = Failure::record;
    unload();
    return false;
  }
  if (effect->magic != kEffectMagic) {
    error = path + ": not a VST 2.x plug-in (wrong magic)";
    failure_ = Failure::record;
    unload();
    return false;
  }
  slot_ = claim_slot(this);
  if (slot_ < 0) {
    error = path + ": too many plug-ins loaded at once";
    failure_ = Failure::slots;
    unload();
    return false;
  }
  effect_ = effect;
  effect_->resvd1 = static_cast<intptr_t>(kTag | static_cast<uint64_t>(slot_));
  return true;
}

void LoadedPlugin::open() {
  if (!effect_ || opened_) return;
  opened_ = true;
  const foreign_code::Scope opening(kPlugin, path_, "as it was opened");
  dispatch(effOpen);
}

void LoadedPlugin::unload() {
  if (effect_ && opened_) {
    const foreign_code::Scope closing(kPlugin, path_, "as it was closed");
    dispatch(effClose);  // the plug-in deletes itself
  }
  effect_ = nullptr;
  opened_ = false;
  releaseSlot();
  if (library_) {
    const foreign_code::Scope unloading(kPlugin, path_, "as it was unloaded");
    ::dlclose(library_);
  }
  library_ = nullptr;
}

void LoadedPlugin::releaseSlot() {
  if (slot_ >= 0) g_slots[slot_].store(nullptr);
  slot_ = -1;
}

intptr_t LoadedPlugin::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
  if (!effect_ || !effect_->dispatcher) return 0;
  const foreign_code::Scope calling(kPlugin, path_, "in its dispatcher");
  struct Inside {
    const LoadedPlugin* outer;
    explicit Inside(const LoadedPlugin* p) : outer(t_dispatching) { t_dispatching = p; }
    ~Inside() { t_dispatching = outer; }
  } inside(this);
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

bool LoadedPlugin::dispatchingHere() const { return t_dispatching == this; }

std::string LoadedPlugin::text(int32_t opcode, int32_t index, intptr_t value) {
  char buffer[1024] = {};
  dispatch(opcode, index, value, buffer);
  buffer[sizeof buffer - 1] = 0;
  return buffer;
}

intptr_t LoadedPlugin::canDo(const char* capability) {
  return dispatch(effCanDo, 0, 0, const_cast<char*>(capability));
}

float LoadedPlugin::parameter(int32_t index) const {
  if (!effect_ || !effect_->getParameter) return 0.0f;
  const foreign_code::Scope calling(kPlugin, path_, "in its getParameter()");
  return effect_->getParameter(effect_, index);
}

void LoadedPlugin::setParameter(int32_t index, float value) {
  if (!effect_ || !effect_->setParameter) return;
  const foreign_code::Scope calling(kPlugin, path_, "in its setParameter()");
  effect_->setParameter(effect_, index, value);
}

intptr_t LoadedPlugin::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt) {
  LoadedPlugin* self = nullptr;
  if (effect) {
    const uint64_t tag = static_cast<uint64_t>(effect->resvd1);
    const uint64_t slot = tag & ~kTagMask;
    if ((tag & kTagMask) == kTag && slot < kSlots) self = g_slots[slot].load();
  }
  if (!self) self = t_entering;
  if (!self) return opcode == audioMasterVersion ? kVstVersion : 0;
  try {
    return self->answerHost(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;  // nothing may unwind into the plug-in
  }
}

}  // namespace vst
