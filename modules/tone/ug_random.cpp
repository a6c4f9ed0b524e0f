/*
 * Turns changes of the trigger into steps of the output. onPlugStateChange draws a number from the
 * generator and hands it to output_; process then writes samples until output_ lets the module
 * sleep. The modules share random_state, so the values one of them gets depend on how many the
 * others have drawn.
 */
#include "modules/tone/ug_random.h"

#include <atomic>

TW_REGISTER_AUDIO_MODULE(u"random", ug_random,
                         {.nameId = 148, .groupId = 324, .flags = kModuleFlagStructureView});

ug_base* create_ug_random() { return new ug_random; }

constexpr PinTable<ug_random::PN_COUNT> ug_random::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_random::trigger_>(PN_TRIGGER, u"Trigger in", DR_IN, u"1", u"", PF_NONLINEAR_INPUT),
      pin<&ug_random::out_>(PN_OUT, u"Output", DR_OUT, u""),
  });
}
PinList ug_random::pinList() const { return pin_list<&ug_random::pinTable>(); }

namespace {
std::atomic<uint32_t> random_state{1};
}  // namespace

int32_t ug_random::nextRandom() {
  // The classic linear congruential generator, advanced with a compare-and-swap so that
  // modules on several audio threads never wait for each other.
  uint32_t s = random_state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // Unsigned arithmetic wraps at 2^32. A failed exchange reloads s, so next has to be computed
    // again from it. From state 1, next is 1103527590 and the result 16838.
    next = s * 1103515245u + 12345u;
  } while (!random_state.compare_exchange_weak(s, next, std::memory_order_relaxed));
  return static_cast<int32_t>((next >> 16) & 0x7FFFu);
}

void ug_random::open() {
  ug_base::open();
  output_.attachPlug(getPlug(PN_OUT));
  setProcess<&ug_random::process>();
}

void ug_random::resume() {
  ug_base::resume();
  output_.resetStaticCount();
}

void ug_random::onPlugStateChange(uint32_t time, UPlug* plug, int32_t) {
  if (plug->index != PN_TRIGGER || !trigger_) return;
  const float v = static_cast<float>(nextRandom()) * 3.0518509e-5f;
  output_.setValue(time, v, 1);
  // process may have replaced itself with processSleep, so it is installed again here.
  setProcess<&ug_random::process>();
}

void ug_random::process(int32_t offset, int32_t count) {
  bool maySleep = true;
  output_.process(offset, count, maySleep);
  if (maySleep) setProcess<&ug_base::processSleep>();
}
