/*
 * Registers and implements a small gain module with parameter-bound pins. Each pin change ends by
 * choosing, from the state of the Input pin, between a streaming output and a single held one; a
 * change of Gain is first logged and answered with a new Level. The plug numbers in the code are
 * the positions in the Pin enumeration.
 */
#include "tests/support/param_test_module.h"

#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"

namespace tw_test {

TW_REGISTER_AUDIO_MODULE(kParamModuleId, ug_param_gain);

// The empty body is enough: a reference to this function makes the linker keep this object file,
// and with it the registration above.
void ensure_param_test_module() {}

constexpr PinTable<ug_param_gain::PN_COUNT> ug_param_gain::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_param_gain::in_>(PN_INPUT, u"Input", DR_IN, u"0"),
      pin<&ug_param_gain::out_>(PN_OUTPUT, u"Output", DR_OUT, u"0"),
      pin<&ug_param_gain::gain>(PN_GAIN, u"Gain", DR_IN, u"5", u"", PF_PARAMETER).parameter(0),
      pin<&ug_param_gain::level_>(PN_LEVEL, u"Level", DR_OUT, u"0", u"",
                                  PF_PARAMETER | PF_IGNORE_PATCH_CHANGE)
          .parameter(1),
  });
}
PinList ug_param_gain::pinList() const { return pin_list<&ug_param_gain::pinTable>(); }

void ug_param_gain::open() {
  ug_base::open();
  setProcess<&ug_param_gain::process>();
}

void ug_param_gain::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  if (plug->index == 2) {
    gainLog.emplace_back(time, gain);
    // The default Gain of 5 gives a Level of 2.5.
    level_ = gain * 0.5f;
    sendPinValue(time, getPlug(3));
  }
  // The output streams while the input does; otherwise one sample, held, then sleep.
  setProcess<&ug_param_gain::process>();
  if (getPlug(0)->state == ST_RUN) {
    getPlug(1)->transmitState(time, ST_RUN);
  } else {
    runOnceThenHold();
    getPlug(1)->transmitState(time, ST_STATIC);
  }
}

void ug_param_gain::process(int32_t offset, int32_t count) {
  // Gain 5 gives a factor of 0.5, read once so that the whole block uses one gain.
  const float g = gain * 0.1f;
  for (int32_t i = 0; i < count; ++i) out_[offset + i] = in_[offset + i] * g;
}

}  // namespace tw_test
