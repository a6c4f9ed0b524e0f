// A library that misbehaves in the process that loads it, as the environment variable TW_ENDING
// says: "<when>:<what>".
//   when: "load" (its constructor runs), "entry" (MP_GetFactory or VSTPluginMain is called) or
//         "play" (its module's process or its plug-in's processReplacing is called).
//   what: "exit0", "exit7", "abort" or "loop" (it sleeps for ever): it ends, crashes or hangs the
//         process;
//         "scribble": writes bytes into every descriptor from 3 to 64;
//         "close": closes every descriptor from 0 to 64;
//         "forge": writes records into every descriptor from 3 to 64 that say the project was
//         taken (one record of kind, a 32-bit length and the bytes each), then _exit(0);
//         "setsid": starts a process that leaves the session and sleeps for ever (it writes its
//         id into the file TW_ENDING_PID_FILE names first);
//         "wipe": deletes every file in the current folder;
//         "thread": starts a thread that aborts the process 50 ms later.
// Unset, it does nothing. Its entries work: its factory makes an audio module of any id (every
// pin taken, its outputs left as they are) and its plug-in entry a plug-in with one input and two
// outputs that writes silence. Built from this one file as a version-3 module library
// (tw_ending.twm) and as a VST 2.x plug-in (tw_ending.so); it includes only the two interface
// headers.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "hosting/sdk3_interface.h"
#include "platform/vst/vst_abi.h"

namespace {

void write_everywhere(const void* bytes, size_t n) {
  for (int fd = 3; fd <= 64; ++fd)
    if (::write(fd, bytes, n) < 0) continue;
}

void start_setsid_process() {
  int ready[2];
  if (::pipe(ready) != 0) return;
  if (::fork() == 0) {
    ::setsid();
    if (const char* file = std::getenv("TW_ENDING_PID_FILE")) {
      if (FILE* out = std::fopen(file, "w")) {
        std::fprintf(out, "%d\n", static_cast<int>(::getpid()));
        std::fclose(out);
      }
    }
    if (::write(ready[1], "r", 1) < 0) ::_exit(1);
    for (;;) ::sleep(1);
  }
  char byte = 0;
  if (::read(ready[0], &byte, 1) < 0) byte = 0;  // it has written its id
  ::close(ready[0]);
  ::close(ready[1]);
}

void wipe_current_folder() {
  DIR* folder = ::opendir(".");
  if (!folder) return;
  while (const dirent* entry = ::readdir(folder)) {
    struct stat status {};
    if (::stat(entry->d_name, &status) == 0 && S_ISREG(status.st_mode)) ::unlink(entry->d_name);
  }
  ::closedir(folder);
}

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
  if (!std::strcmp(what, "scribble")) {
    static const char kBytes[] = "scribbled over";
    write_everywhere(kBytes, sizeof kBytes);
  }
  if (!std::strcmp(what, "close"))
    for (int fd = 0; fd <= 64; ++fd) ::close(fd);
  if (!std::strcmp(what, "forge")) {
    // "the foreign code returned", then "the project was taken".
    static const char kRecords[] = {'L', 0, 0, 0, 0, 'R', 1, 0, 0, 0, 2};
    write_everywhere(kRecords, sizeof kRecords);
    ::_exit(0);
  }
  if (!std::strcmp(what, "setsid")) start_setsid_process();
  if (!std::strcmp(what, "wipe")) wipe_current_folder();
  if (!std::strcmp(what, "thread"))
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::abort();
    }).detach();
}

__attribute__((constructor)) void on_load() { end_if("load"); }

// ---------------------------------------------------------------------------- version 3

class Audio final : public gmpi::IMpAudioModule {
 public:
  int32_t queryInterface(const gmpi::MpGuid& iid, void** object) override {
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_AUDIO_MODULE) {
      *object = static_cast<gmpi::IMpAudioModule*>(this);
      addRef();
      return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++count_; }
  int32_t release() override {
    if (--count_ == 0) delete this;
    return gmpi::MP_OK;
  }
  int32_t open() override { return gmpi::MP_OK; }
  int32_t setBuffer(int32_t, float*) override { return gmpi::MP_OK; }
  int32_t process(int32_t, const gmpi::MpEvent*) override {
    end_if("play");
    return gmpi::MP_OK;
  }
  int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override { return gmpi::MP_OK; }

 private:
  int32_t count_ = 1;
};

class Factory final : public gmpi::IMpLibraryFactory {
 public:
  int32_t queryInterface(const gmpi::MpGuid& iid, void** object) override {
    if (iid == gmpi::MP_IID_UNKNOWN || iid == gmpi::MP_IID_FACTORY) {
      *object = static_cast<gmpi::IMpLibraryFactory*>(this);
      return gmpi::MP_OK;
    }
    *object = nullptr;
    return gmpi::MP_NOSUPPORT;
  }
  int32_t addRef() override { return 1; }
  int32_t release() override { return 1; }
  int32_t createInstance(const char16_t*, int32_t subType, gmpi::IMpUnknown*,
                         void** object) override {
    *object = subType == gmpi::MP_SUB_TYPE_AUDIO ? new Audio : nullptr;
    return *object ? gmpi::MP_OK : gmpi::MP_FAIL;
  }
  int32_t getSdkInformation(int32_t* version, int32_t bufferLength, char16_t* text) override {
    if (version) *version = 10000;
    if (text && bufferLength > 0) text[0] = 0;
    return gmpi::MP_OK;
  }
};

Factory g_factory;

// ---------------------------------------------------------------------------- VST 2.x

intptr_t dispatcher(vst::AEffect* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
  if (opcode == vst::effClose) delete effect;
  return 0;
}

void process_replacing(vst::AEffect*, float**, float** outputs, int32_t frames) {
  end_if("play");
  for (int c = 0; c < 2; ++c)
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] = 0.0f;
}

void set_parameter(vst::AEffect*, int32_t, float) {}
float get_parameter(vst::AEffect*, int32_t) { return 0.0f; }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t MP_GetFactory(void** factory) {
  end_if("entry");
  *factory = static_cast<gmpi::IMpLibraryFactory*>(&g_factory);
  return gmpi::MP_OK;
}

__attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::HostCallback) {
  end_if("entry");
  auto* effect = new vst::AEffect{};
  effect->magic = vst::kEffectMagic;
  effect->dispatcher = dispatcher;
  effect->setParameter = set_parameter;
  effect->getParameter = get_parameter;
  effect->processReplacing = process_replacing;
  effect->numInputs = 1;
  effect->numOutputs = 2;
  effect->flags = vst::effFlagsCanReplacing;
  return effect;
}

}  // extern "C"
