#pragma once
// "Switch (1->Many)": routes "Input" to the output chosen by "Choice" (clamped to the outputs
// there are) and passes the input's stream state on to it. The output it leaves is announced
// static and gets zeros for one sub-block, then holds at zero; every output is cleared so at
// the start. With a static input the module sleeps one sub-block after the last change. Audio
// thread, except open() (the thread that builds the graph).

#include <cstdint>
#include <vector>

#include "engine/module.h"

class ug_switch : public ug_base {
 public:
  // "Spare Output" duplicates itself: output k is plug PN_FIRST_OUTPUT + k.
  enum Pin : int32_t { PN_CHOICE, PN_INPUT, PN_SPARE_OUTPUT, PN_COUNT };
  static constexpr int32_t PN_FIRST_OUTPUT = PN_SPARE_OUTPUT;
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_switch();
  void open() override;
  void resume() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  void select();
  void processCopy(int32_t offset, int32_t count);
  void processClearAndCopy(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);
  bool clearingLeft() const;

  int16_t choice_ = 0;
  float* input_ = nullptr;
  int32_t inputState_ = ST_STOP;
  int32_t outputCount_ = 0;
  int32_t selected_ = -1;  // none until the first selection
  float* selectedBuffer_ = nullptr;
  // Samples of zeros each output still gets (positive: being cleared; -1 never cleared).
  std::vector<int32_t> clearing_;
  std::vector<float*> outputs_;
};

ug_base* create_ug_switch();
