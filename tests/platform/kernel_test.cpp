/*
 * Checks the layer over the system's loader, clock and threads: the library's own path, loading
 * libraries and finding symbols with readable errors, keeping a library mapped after it is freed,
 * sleeping, and thread ids.
 */
#include "platform/kernel.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

TEST(Kernel, OwnPathIsAbsoluteAndExists) {
  const std::string p = kernel::own_library_path();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], '/');
  EXPECT_TRUE(std::filesystem::is_regular_file(p)) << p;
}

TEST(Kernel, LibrariesAndSymbolsWithSystemErrors) {
  std::string error;
  EXPECT_EQ(kernel::load_library("/nonexistent/libtw_missing.so", &error), nullptr);
  EXPECT_NE(error.find("libtw_missing.so"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;

  void* libm = kernel::load_library("libm.so.6", &error);
  ASSERT_NE(libm, nullptr) << error;
  auto* cosine = reinterpret_cast<double (*)(double)>(kernel::find_symbol(libm, "cos", &error));
  ASSERT_NE(cosine, nullptr) << error;
  EXPECT_EQ(cosine(0.0), 1.0);
  // Cleared so that the check below cannot pass on text left from an earlier call.
  error.clear();
  EXPECT_EQ(kernel::find_symbol(libm, "tw_no_such_symbol", &error), nullptr);
  EXPECT_NE(error.find("tw_no_such_symbol"), std::string::npos) << error;
  kernel::free_library(libm);

  // A resident library stays mapped after it is freed: its code may still run.
  void* probe = kernel::load_library_resident(TW_RESOURCE_PROBE, &error);
  ASSERT_NE(probe, nullptr) << error;
  kernel::free_library(probe);
  // RTLD_NOLOAD gives a handle only if the library is already mapped, so this asks without loading
  // it. The handle counts as a reference, hence the dlclose below.
  void* still = ::dlopen(TW_RESOURCE_PROBE, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(still, nullptr);
  if (still) ::dlclose(still);
  EXPECT_EQ(kernel::load_library_resident("/nonexistent/libtw_missing.so", &error), nullptr);
}

TEST(Kernel, ClockSleepAndThreadIds) {
  const uint64_t start = kernel::monotonic_ms();
  kernel::sleep_ms(30);
  EXPECT_GE(kernel::monotonic_ms() - start, 30u);

  const uint64_t self = kernel::current_thread_id();
  uint64_t other = 0;
  // The join ends the thread before other is read, so the two threads never touch it at once.
  std::thread([&] { other = kernel::current_thread_id(); }).join();
  EXPECT_NE(self, 0u);
  EXPECT_NE(other, 0u);
  EXPECT_NE(self, other);
  EXPECT_EQ(self, kernel::current_thread_id());
}
