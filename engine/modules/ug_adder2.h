#pragma once
// "Float Adder2": sums every audio signal that feeds one input. The engine inserts it when a
// second wire reaches an audio input; further sources land on copies of plug 1.

#include <cstdint>
#include <memory>

#include "engine/module.h"
#include "engine/module_roles.h"

class ug_adder2 : public ug_base, public AudioJoin {
 public:
  enum Pin : int32_t { PN_OUT, PN_IN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Connects a new source: to plug 1 while it is free, else to a new copy of plug 1.
  void addInput(UPlug* source) override;

  float constant = 0.0f;
  std::unique_ptr<float*[]> streams;
  float* output = nullptr;
  int32_t lastStream = -1;
  int32_t inputCount = 0;

  // Process routines: the constant, the streams plus the constant, the streams alone.
  void processConstant(int32_t offset, int32_t count);
  void processSumConstant(int32_t offset, int32_t count);
  void processSum(int32_t offset, int32_t count);
};

ug_base* create_ug_adder2();

static_assert(ug_adder2::PN_OUT == AudioJoin::kOutPlug && ug_adder2::PN_IN == AudioJoin::kInPlug);
