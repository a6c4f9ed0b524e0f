#!/usr/bin/env bash
# Sets up the machine, checks the sources, builds with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, fuzz targets, benchmarks; warnings are errors) and with GCC (the
# plug-in and tools, warnings are errors, optimised as users build it, with the stress host run
# against it), runs every test, then the lock-free queues, the plug-in shell's threads and the
# stress host again under ThreadSanitizer. The last line sums up every stage: "N passed, N failed".
#   ./test.sh [-R <regex>] [other ctest arguments...]
# -R selects by name in every stage: ctest's tests, the ThreadSanitizer programs' tests
# (Suite.Test), the stress host's scenarios (stress.<scenario>, and stress-release.<scenario>
# against the GCC build) and the checks (check_deps, check_layers, check_format,
# check_build_deps, check_wide_lanes, gcc_warnings, readme_module).
set -uo pipefail
cd "$(dirname "$0")"

pattern=""
ctest_args=()
while [ $# -gt 0 ]; do
  case $1 in
    -R | --tests-regex)
      [ $# -ge 2 ] || { echo "test.sh: $1 needs a pattern" >&2; exit 2; }
      pattern=$2; ctest_args+=("$1" "$2"); shift 2 ;;
    -R*) pattern=${1#-R}; ctest_args+=("$1"); shift ;;
    *) ctest_args+=("$1"); shift ;;
  esac
done

passed=0
failed=0
skipped=0
log=$(mktemp)
cpu_log=$(mktemp)
trap 'rm -f "$log" "$cpu_log"' EXIT

# The CPU seconds (user and system) that this script and the programs it waited for have
# spent so far. `times` runs in this shell itself: in a subshell it would count the subshell's.
cpu_seconds=0
read_cpu_seconds() {
  times >"$cpu_log"
  cpu_seconds=$(awk '{ for (i = 1; i <= NF; i++) { split($i, t, "m"); sub("s", "", t[2]);
    s += t[1] * 60 + t[2] } } END { printf "%d", s }' "$cpu_log")
}
# "Xm YYs"
minutes() { printf '%dm %02ds' $(($1 / 60)) $(($1 % 60)); }

# Each stage starts with a "== name" line and ends with the time it took and the CPU time it
# spent: the first depends on the cores and the load, the second little on either, so a slow
# machine shows where the time goes.
stage_name=""
stage_start=$SECONDS
stage_cpu=0
end_stage() {
  [ -n "$stage_name" ] || return 0
  read_cpu_seconds
  printf -- '-- %s: %s (CPU %s)\n' "$stage_name" "$(minutes $((SECONDS - stage_start)))" \
    "$(minutes $((cpu_seconds - stage_cpu)))"
  stage_name=""
}
stage() {
  end_stage
  stage_name=$1
  stage_start=$SECONDS
  read_cpu_seconds
  stage_cpu=$cpu_seconds
  echo "== $1"
}
finish() {
  end_stage
  read_cpu_seconds
  printf -- '-- whole run: %s (CPU %s)\n' "$(minutes $SECONDS)" "$(minutes "$cpu_seconds")"
  echo
  local line="$passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped skipped"
  echo "$line"
  [ "$failed" -eq 0 ] && exit 0
  exit 1
}
selected() { [ -z "$pattern" ] || grep -qE -- "$pattern" <<<"$1"; }
# A check that counts as one test.
check() {
  local name=$1
  shift
  selected "$name" || return 0
  stage "$name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}
# Counts a Google Test program's run from its closing lines; a run that ends abnormally without
# them counts as one failure.
count_gtest() {
  local status=$1 p f s
  p=$(grep -oE '^\[  PASSED  \] [0-9]+' "$log" | grep -oE '[0-9]+$' | tail -1)
  f=$(grep -oE '^\[  FAILED  \] [0-9]+ tests?, listed below' "$log" | grep -oE '[0-9]+' | tail -1)
  s=$(grep -oE '^\[  SKIPPED \] [0-9]+ tests?, listed below' "$log" | grep -oE '[0-9]+' | tail -1)
  passed=$((passed + ${p:-0}))
  failed=$((failed + ${f:-0}))
  skipped=$((skipped + ${s:-0}))
  if [ "$status" -ne 0 ] && [ "${f:-0}" -eq 0 ]; then failed=$((failed + 1)); fi
}

stage set-up
if ! scripts/deps.sh; then
  failed=$((failed + 1))
  echo "FAILED: the set-up (scripts/deps.sh)"
  finish
fi

# Before building: every needed package is installed by name, the layer map holds, the sources
# are formatted.
check check_deps scripts/check_deps.sh
check check_layers scripts/check_layers.sh
check check_format scripts/check_format.sh

build=build/test
clang_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
  -DTW_SANITIZE=ON -DTW_FUZZ=ON -DTW_WERROR=ON)
# Paths relative to the root in the compiler cache, so that the scratch copy below (a folder of
# build/, built as deep as this) is served from what this build compiled.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
stage "build ($build)"
if ! cmake -S . -B "$build" -G Ninja "${clang_options[@]}" -DTW_BENCH=ON >/dev/null ||
    ! cmake --build "$build"; then
  failed=$((failed + 1))
  echo "FAILED: the build"
  finish
fi
# Every system header and library the build read comes from a package deps.sh installs.
check check_build_deps scripts/check_deps.sh --build "$build"
# The code built for AVX2 shares no function with the rest but the wide lane routines.
check check_wide_lanes scripts/check_wide_lanes.sh "$build"
# The sources ./build.sh compiles (libraries, plug-in, tools) also build without a warning with
# GCC, optimised as there: some of its warnings (-Wrestrict, -Wmaybe-uninitialized) come only from
# its optimiser. The tests and benchmarks are left to the clang build above, to keep the run short.
gcc=build/gcc-werror
gcc_configure() {  # $1: ON to add the tests' targets
  cmake -S . -B "$gcc" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=gcc \
    -DCMAKE_CXX_COMPILER=g++ -DTW_TESTS="$1" -DTW_BENCH=OFF -DTW_WERROR=ON >/dev/null
}
gcc_build() { gcc_configure OFF && cmake --build "$gcc"; }
check gcc_warnings gcc_build
# The stress host against that build, the plug-in as users build it (no sanitizer slows it down
# or changes its order of events): a fault only the optimised build shows fails here. Every
# scenario a short time with a few seeds, threaded and on the creating thread alone (the
# scenarios ctest runs there); the wrap scenario is left to the sanitized run.
one_thread_scenarios=mix,rates,sort,program-thread,handoff,audio-programs,suspend-threads
one_thread_scenarios+=,values-then-program
release_stress() {  # scenario options, then the seeds
  local options=$1 seed
  shift
  for seed in "$@"; do
    # shellcheck disable=SC2086 # the options are words
    "$gcc/tests/tw_stress" $options --seconds 2 --seed "$seed" || return 1
  done
}
release_names="stress-release.one-thread stress-release.${one_thread_scenarios//,/ stress-release.}"
release_names+=" stress-release.damaged stress-release.hosted"
if selected "$release_names"; then
  stage "GCC release build of the stress host ($gcc)"
  if gcc_configure ON && cmake --build "$gcc" --target tw_stress; then
    for scenario in $("$gcc/tests/tw_stress" --list | awk '$1 != "wrap" {print $1}'); do
      check "stress-release.$scenario" release_stress "--scenario $scenario" 1 2
    done
    check stress-release.one-thread release_stress \
      "--one-thread --scenario $one_thread_scenarios" 1 2 3
  else
    failed=$((failed + 1))
    echo "FAILED: the GCC release build of the stress host"
  fi
fi
# A new module type is its two files: the example of engine/README.md, added to a scratch copy as
# a new type, builds and passes the module sweep and the tests that walk every registered type.
check readme_module scripts/check_readme_module.sh -- "${clang_options[@]}"

# Sanitizer reports name files and lines: every sanitizer is pointed at llvm-symbolizer.
symbolizer=$(command -v llvm-symbolizer || clang -print-prog-name=llvm-symbolizer)
symbolize=""
if [ -x "$symbolizer" ]; then
  symbolize=":external_symbolizer_path=$symbolizer"
else
  echo "warning: no llvm-symbolizer (package llvm): sanitizer reports show bare addresses" >&2
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1$symbolize
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1$symbolize
stage ctest
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "${ctest_args[@]}" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
total_line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
if [ -n "$total_line" ]; then
  read -r f t < <(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1 \2/' <<<"$total_line")
  s=$(sed -n '/^The following tests did not run:/,/^$/p' "$log" | grep -cE '\((Skipped|Disabled)\)')
  passed=$((passed + t - f - s))
  failed=$((failed + f))
  skipped=$((skipped + s))
elif [ "$status" -ne 0 ]; then
  failed=$((failed + 1))
fi

# The lock-free rings and queues, the plug-in shell called from several threads, the drawn
# envelope's tables edited while voices read them and the stress host, again under
# ThreadSanitizer (a small separate build).
tsan=build/tsan
stage "ThreadSanitizer build ($tsan)"
if ! cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTW_TSAN=ON -DTW_BENCH=OFF \
    -DTW_WERROR=ON >/dev/null ||
    ! cmake --build "$tsan" --target tests_concurrency tests_shell_threads tests_panel_threads \
      tests_module_threads tests_x11_threads tw_stress; then
  failed=$((failed + 1))
  echo "FAILED: the ThreadSanitizer build"
  finish
fi
for program in tests/tests_concurrency tests/tests_shell_threads tests/tests_panel_threads \
    tests/tests_module_threads tests/tests_x11_threads; do
  filter=()
  if [ -n "$pattern" ]; then
    names=$("$tsan/$program" --gtest_list_tests |
      awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}' | grep -E -- "$pattern" | paste -sd:)
    [ -n "$names" ] || continue
    filter=(--gtest_filter="$names")
  fi
  stage "$program (ThreadSanitizer)"
  (cd "$tsan" && TSAN_OPTIONS=halt_on_error=1$symbolize "$program" "${filter[@]}") 2>&1 | tee "$log"
  count_gtest "${PIPESTATUS[0]}"
done
# The stress host's scenarios (tests/vst/stress), each for a short fixed time, seeded; a scenario
# counts as one test, named stress.<scenario> as in ctest. The wrap scenario counts changes into
# the millions, not races: the sanitized ctest run and scripts/stress.sh run it.
for scenario in $("$tsan/tests/tw_stress" --list | awk '$1 != "wrap" {print $1}'); do
  check "stress.$scenario" env -C "$tsan" TSAN_OPTIONS=halt_on_error=1$symbolize \
    tests/tw_stress --scenario "$scenario" --seconds 2 --seed 1
done
finish
