// A module library of interface version 3 with one module, "Example Gain 3": its output is its
// input times its "Gain" pin. It includes hosting/sdk3_interface.h and nothing else of the
// system:
//
//   c++ -std=c++20 -O2 -shared -fPIC -I$TONWEAVER example_gain3.cpp -o example_gain3.twm
//
// The project describes the module's pins (effect_patch.cpp does): 0 "In" and 2 "Out" (audio),
// 1 "Gain" (a float that follows a patch parameter). The module runs on the host's audio thread:
// it allocates, locks and waits for nothing while it processes, and lets no exception out.

#include <cstring>
#include <new>

#include "hosting/sdk3_interface.h"

using namespace gmpi;

namespace {

constexpr char16_t kId[] = u"Example Gain 3";  // the module's id in the description

// The pins, by the ids the description gives them.
enum Pin : int32_t { kIn = 0, kGain = 1, kOut = 2 };

bool same_text(const char16_t* a, const char16_t* b) {
  if (!a) return false;
  for (; *a == *b; ++a, ++b)
    if (!*a) return true;
  return false;
}

class Gain final : public IMpAudioModule {
 public:
  explicit Gain(IMpUnknown* host) {
    void* found = nullptr;
    if (host && host->queryInterface(MP_IID_HOST, &found) == MP_OK)
      host_ = static_cast<IMpHost*>(found);
  }

  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (!object) return MP_FAIL;
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_AUDIO_MODULE) {
      *object = static_cast<IMpAudioModule*>(this);
      addRef();
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return ++references_; }
  int32_t release() override {
    const int32_t left = --references_;
    if (left == 0) delete this;  // the host released its last reference
    return left;
  }

  int32_t open() override { return host_ ? MP_OK : MP_FAIL; }

  // The host points each audio pin at its samples before open and before a call whose span
  // starts elsewhere in the block.
  int32_t setBuffer(int32_t pinId, float* buffer) override {
    if (pinId == kIn) {
      in_ = buffer;
    } else if (pinId == kOut) {
      out_ = buffer;
    } else {
      return MP_FAIL;
    }
    return MP_OK;
  }

  int32_t process(int32_t count, const MpEvent* events) override {
    if (!in_ || !out_ || !host_) return MP_FAIL;
    if (!streaming_) {
      // The output changes with every sample from now on.
      host_->setPinStreaming(0, kOut, 1);
      streaming_ = true;
    }
    // The samples before each event with the gain so far, then the event. The first call's
    // events hold the gain's starting value.
    int32_t done = 0;
    for (const MpEvent* e = events; e; e = e->next) {
      const int32_t at = e->timeDelta < done ? done : e->timeDelta > count ? count : e->timeDelta;
      scale(done, at);
      done = at;
      if (e->eventType == MP_EVENT_PIN_SET && e->parm1 == kGain && e->parm2 == sizeof(float))
        std::memcpy(&gain_, &e->parm3, sizeof gain_);  // a float's bits, in parm3
    }
    scale(done, count);
    return MP_OK;
  }

  int32_t receiveMessageFromGui(int32_t, int32_t, const void*) override { return MP_OK; }

 private:
  void scale(int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) out_[i] = in_[i] * gain_;
  }

  IMpHost* host_ = nullptr;  // counts no references; lives as long as this object
  int32_t references_ = 1;   // the one createInstance hands over
  float* in_ = nullptr;
  float* out_ = nullptr;
  float gain_ = 0.0f;
  bool streaming_ = false;
};

// One object for the whole library: the host asks for it as often as it likes.
class Factory final : public IMpLibraryFactory {
 public:
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    if (!object) return MP_FAIL;
    if (iid == MP_IID_UNKNOWN || iid == MP_IID_FACTORY) {
      *object = static_cast<IMpLibraryFactory*>(this);
      return MP_OK;
    }
    *object = nullptr;
    return MP_NOSUPPORT;
  }
  int32_t addRef() override { return 1; }  // a static object counts nothing
  int32_t release() override { return 1; }

  // The module's audio object; it has no GUI object (its description has no <GUI> pins).
  int32_t createInstance(const char16_t* uniqueId, int32_t subType, IMpUnknown* host,
                         void** object) override {
    if (!object) return MP_FAIL;
    *object = nullptr;
    if (subType != MP_SUB_TYPE_AUDIO || !same_text(uniqueId, kId)) return MP_FAIL;
    Gain* gain = new (std::nothrow) Gain(host);
    if (!gain) return MP_FAIL;
    *object = static_cast<IMpAudioModule*>(gain);
    return MP_OK;
  }

  int32_t getSdkInformation(int32_t* version, int32_t bufferLength, char16_t* text) override {
    if (version) *version = 30000;  // 3.0
    const char16_t about[] = u"Tonweaver's example gain";
    int32_t i = 0;
    for (; text && i + 1 < bufferLength && about[i]; ++i) text[i] = about[i];
    if (text && bufferLength > 0) text[i] = 0;
    return MP_OK;
  }
};

Factory g_factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t MP_GetFactory(void** factory) {
  if (!factory) return MP_FAIL;
  *factory = static_cast<IMpLibraryFactory*>(&g_factory);
  return MP_OK;
}
