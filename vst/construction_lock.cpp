/*
 * Serialises constructions with one atomic word; a separate holder count would record any overlap
 * as a maximum above 1.
 */
#include "vst/construction_lock.h"

#include "platform/kernel.h"

namespace {

std::atomic<uint32_t> g_word{0};
std::atomic<int32_t> g_holders{0};
std::atomic<int32_t> g_mostHolders{0};

}  // namespace

ConstructionLock::ConstructionLock() {
  for (;;) {
    while (g_word.load() != 0) kernel::sleep_ms(20);
    uint32_t expected = 0;
    if (g_word.compare_exchange_strong(expected, 1)) break;
  }
  const int32_t inside = g_holders.fetch_add(1) + 1;
  int32_t most = g_mostHolders.load();
  // A failed exchange reloads most, so a larger maximum is never lowered.
  while (inside > most && !g_mostHolders.compare_exchange_weak(most, inside)) {}
}

ConstructionLock::~ConstructionLock() {
  // Counted out before the release, else the next holder could record 2.
  g_holders.fetch_sub(1);
  g_word.store(0);
}

int32_t ConstructionLock::mostHolders() { return g_mostHolders.load(); }

bool ConstructionLock::held() { return g_word.load() != 0; }
