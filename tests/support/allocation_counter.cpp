#include "tests/support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
// Per thread: the audio thread's allocations are counted, not those of a thread beside it (the
// file worker loads and writes files, and allocates, while the audio runs).
thread_local int g_counting = 0;
thread_local int g_allocations = 0;
}  // namespace

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TW_NO_ALLOCATION_COUNT 1
#endif
#endif

#ifndef TW_NO_ALLOCATION_COUNT
// The replaced operators pair malloc with free; gcc cannot see that they replace the global ones.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Every form that allocates with malloc is replaced (the sanitizer's own forms would not pair
// with these deletes).
void* operator new(size_t n) {
  if (g_counting > 0) ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  if (g_counting > 0) ++g_allocations;
  return std::malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif

namespace tw_test {

bool allocation_counting_available() {
#ifdef TW_NO_ALLOCATION_COUNT
  return false;
#else
  return true;
#endif
}

AllocationCount::AllocationCount() {
  if (g_counting++ == 0) g_allocations = 0;
}

AllocationCount::~AllocationCount() { stop(); }

int AllocationCount::stop() {
  if (counting_) {
    counting_ = false;
    result_ = g_allocations;
    --g_counting;
  }
  return result_;
}

int AllocationCount::sofar() const { return counting_ ? g_allocations : result_; }

}  // namespace tw_test
