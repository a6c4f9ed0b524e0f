#pragma once
// "VoiceSplitter": routes one signal to a different output for each voice. The copy of voice n
// (n links down the clone chain) feeds the n-th "Output"; copies beyond the number of outputs
// feed nothing. The document gives the module as many "Output" plugs as it shows. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_voice_splitter : public ug_base {
 public:
  // "Output" is duplicated by the document: plug PN_OUTPUT + n is the n-th output.
  enum Pin : int32_t { PN_INPUT, PN_OUTPUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_voice_splitter();
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void open() override;

  float* input = nullptr;
  UPlug* selectedOutput = nullptr;
  float* selectedBuffer = nullptr;
  int32_t clonePosition = -1;
  int32_t selectedIndex = -2;
  int32_t outputCount = 0;

 private:
  void processCopy(int32_t offset, int32_t count);
  void processCopyCountDown(int32_t offset, int32_t count);
  float* firstOutput_ = nullptr;
};
