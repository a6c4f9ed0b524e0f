// Module libraries whose entry itself misbehaves, one per TW_HOSTILE_KIND:
//   1 no "MP_GetFactory" export at all,
//   2 "MP_GetFactory" answers success with no object,
//   3 "MP_GetFactory" answers an object that is not a module factory,
//   4 "MP_GetFactory" throws.
// Built alone: it includes nothing of the plug-in but the interface header.

#include <stdexcept>

#include "hosting/sdk3_interface.h"

#define TW_EXPORT extern "C" __attribute__((visibility("default")))

using namespace gmpi;

namespace {

class NotAFactory final : public IMpUnknown {
 public:
  int32_t queryInterface(const MpGuid& iid, void** object) override {
    *object = iid == MP_IID_UNKNOWN ? this : nullptr;
    return *object ? MP_OK : MP_NOSUPPORT;
  }
  int32_t addRef() override { return MP_OK; }
  int32_t release() override { return MP_OK; }
};

[[maybe_unused]] NotAFactory g_object;

}  // namespace

#if TW_HOSTILE_KIND == 1
TW_EXPORT int32_t TW_GetSomethingElse(void** object) {
  *object = nullptr;
  return MP_OK;
}
#else
TW_EXPORT int32_t MP_GetFactory(void** factory) {
#if TW_HOSTILE_KIND == 2
  *factory = nullptr;
  return MP_OK;
#elif TW_HOSTILE_KIND == 3
  *factory = &g_object;
  return MP_OK;
#else
  *factory = nullptr;
  throw std::runtime_error("no factory today");
#endif
}
#endif
