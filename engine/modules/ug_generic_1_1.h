#pragma once
// Base of the one-in one-out modules: "Signal in" to "Signal Out" sample by sample, without
// state. The output takes the input's stream state; a streaming input runs the per-sample work
// on every stretch, a static one for one sub-block after its change, after which the module
// sleeps. A subclass supplies processSamples() and create(). Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_generic_1_1 : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The per-sample work over `count` samples from `offset`: out[i] from in[i].
  virtual void processSamples(int32_t offset, int32_t count) = 0;

 protected:
  float* in_ = nullptr;
  float* out_ = nullptr;

 private:
  void processAudio(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);
};

constexpr PinTable<ug_generic_1_1::PN_COUNT> ug_generic_1_1::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_generic_1_1::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_NONLINEAR_INPUT),
      pin<&ug_generic_1_1::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
  });
}
inline PinList ug_generic_1_1::pinList() const { return pin_list<&ug_generic_1_1::pinTable>(); }
