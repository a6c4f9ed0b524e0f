#pragma once
// The process-wide construction lock: one plug-in instance at a time builds itself from the
// embedded project. A word taken by compare-and-exchange from 0 to 1; a waiter sleeps 20 ms
// between looks and never gives up; the holder releases it with a plain store on every exit of
// the construction, the failed ones included. Any thread.

#include <atomic>
#include <cstdint>

class ConstructionLock {
 public:
  // Waits for the word and takes it; releases it when the scope ends.
  ConstructionLock();
  ~ConstructionLock();
  ConstructionLock(const ConstructionLock&) = delete;
  ConstructionLock& operator=(const ConstructionLock&) = delete;

  // The word is held by some construction (for tests and diagnostics).
  static bool held();
  // The most constructions that were ever inside the lock at once (1 unless it failed).
  static int32_t mostHolders();
};
