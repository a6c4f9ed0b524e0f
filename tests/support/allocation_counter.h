#pragma once
// Counts the allocations the calling thread makes through the global allocation operators while a
// scope on it asks for it (other threads' allocations, such as the file worker's, do not count).
// The operators are replaced only in the test programs that link `tw_allocation_counter`
// (tests/CMakeLists.txt); the thread sanitizer's runtime owns them, so that build counts nothing
// and `allocation_counting_available()` is false.
//
//   AllocationCount count;         // counting from here
//   bench.run(44100, 441);
//   EXPECT_EQ(count.stop(), 0);    // allocations since the start

namespace tw_test {

bool allocation_counting_available();

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  // Stops counting (once) and answers the allocations counted.
  int stop();
  // The allocations counted so far, counting on.
  int sofar() const;

 private:
  bool counting_ = true;
  int result_ = 0;
};

}  // namespace tw_test
