#!/usr/bin/env bash
# Sets up, builds (clang, AddressSanitizer + UndefinedBehaviorSanitizer, fuzz targets) and runs
# every test. Usage: ./test.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTW_SANITIZE=ON -DTW_FUZZ=ON -DTW_BENCH=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"

# The lock-free rings and queues, and the plug-in shell called from several threads, again under
# ThreadSanitizer (a small separate build).
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTW_TSAN=ON -DTW_BENCH=OFF >/dev/null
cmake --build "$tsan" --target tests_concurrency tests_shell_threads
TSAN_OPTIONS=halt_on_error=1 "$tsan"/tests/tests_concurrency
(cd "$tsan" && TSAN_OPTIONS=halt_on_error=1 tests/tests_shell_threads)
