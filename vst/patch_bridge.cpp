/*
 * Answers for the root's patch memory with nothing: an empty parameter list, a carrier that drops
 * the program it is given, and chunks of size zero. The root is not touched.
 */
#include "vst/patch_bridge.h"

#include "core/container.h"

std::vector<std::unique_ptr<HostParameter>> collect_host_parameters(CContainer& root) {
  (void)root;
  return {};
}

namespace {

class NoProgramChanges final : public ProgramChangeCarrier {
 public:
  void queueFromHost(int32_t, TwAudioMaster*) override {}
};

}  // namespace

std::unique_ptr<ProgramChangeCarrier> make_program_change_carrier(TwVst* plugin) {
  (void)plugin;
  return std::make_unique<NoProgramChanges>();
}

int32_t get_root_chunk(CContainer& root, const uint8_t** data, bool isPreset) {
  (void)root;
  (void)isPreset;
  *data = nullptr;
  // The null pointer goes with the zero size, so the caller's data pointer is not left unset.
  return 0;
}

int32_t set_root_chunk(CContainer& root, const void* data, int32_t byteSize, bool isPreset) {
  (void)root;
  (void)data;
  (void)byteSize;
  (void)isPreset;
  return 0;
}
