#pragma once
// "Test Param Gain": a module with parameter-bound pins, for tests of the patch memory's audio
// side (no built-in module has such pins yet). Test-only; not part of the product.
//
//   plug 0 "Input"  audio in         plug 2 "Gain"  float in, bound to parameter 0 (default 5)
//   plug 1 "Output" audio out        plug 3 "Level" float out, bound to parameter 1 (ignores
//                                     program changes): it follows Gain × 0.5
//
// Output = Input × Gain / 10, streaming while Input streams. Every value the Gain pin takes is
// logged with its sample time.

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/ug_base.h"

namespace tw_test {

inline constexpr char16_t kParamModuleId[] = u"Test Param Gain";

// Makes sure the type is registered (call before building or loading a project with it).
void ensure_param_test_module();

class ug_param_gain : public ug_base {
 public:
  enum Pin : int32_t { PN_INPUT, PN_OUTPUT, PN_GAIN, PN_LEVEL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_base* create() override { return new ug_param_gain; }
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  std::vector<std::pair<uint32_t, float>> gainLog;
  float gain = 0.0f;

 private:
  void process(int32_t offset, int32_t count);
  float* in_ = nullptr;
  float* out_ = nullptr;
  float level_ = 0.0f;
};

}  // namespace tw_test
