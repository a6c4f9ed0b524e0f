#include "vst/construction_lock.h"

#include "platform/kernel.h"

namespace {

std::atomic<uint32_t> g_word{0};

}  // namespace

ConstructionLock::ConstructionLock() {
  for (;;) {
    while (g_word.load() != 0) kernel::sleep_ms(20);
    uint32_t expected = 0;
    if (g_word.compare_exchange_strong(expected, 1)) return;
  }
}

ConstructionLock::~ConstructionLock() { g_word.store(0); }

bool ConstructionLock::held() { return g_word.load() != 0; }
