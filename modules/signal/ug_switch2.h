#pragma once
// "Switch (Many->1)": passes the input chosen by "Choice" (clamped to the inputs there are) to
// "Output", with that input's stream state. State changes of the other inputs change nothing.
// With a static chosen input the module sleeps one sub-block after the change; without inputs
// it writes zeros. Audio thread, except open() (the thread that builds the graph).

#include <cstdint>
#include <vector>

#include "engine/module.h"

class ug_switch2 : public ug_base {
 public:
  // "Spare Input" duplicates itself: input k is plug PN_FIRST_INPUT + k.
  enum Pin : int32_t { PN_CHOICE, PN_OUTPUT, PN_SPARE_INPUT, PN_COUNT };
  static constexpr int32_t PN_FIRST_INPUT = PN_SPARE_INPUT;
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_switch2();
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  void select();
  void chooseProcess();
  bool selectedStreams() const;
  void processCopy(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);
  void processSilence(int32_t offset, int32_t count);

  int16_t choice_ = 0;
  int32_t selected_ = 0;
  const float* selectedBuffer_ = nullptr;
  float* output_ = nullptr;
  int32_t inputCount_ = 0;
};

ug_base* create_ug_switch2();
