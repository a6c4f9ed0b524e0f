#!/usr/bin/env bash
# Fuzzing campaign (not part of the tests): runs every fuzz target, or the ones named, for a
# chosen time, a few at a time at the lowest priority, then merges the fewest new inputs that reach
# new code into the repository's corpus folders (tests/fuzz/corpus/<name>/) and prints each
# target's rate, coverage, corpus growth and findings.
#
# Usage: tests/fuzz/campaign.sh [-t seconds] [-j parallel] [-b build-dir] [-n] [target...]
#   -t  seconds per target (default 1200)
#   -j  targets at a time (default 3)
#   -b  a build with the libFuzzer targets (default build/test, the one ./test.sh makes; built
#       here when it is missing)
#   -n  measure only: nothing is merged into the repository
# Logs, the inputs each run found and any finding stay in <build>/fuzz-campaign/<target>/; a
# finding (crash, leak, timeout, out of memory) ends that target's run and is listed with its file.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

seconds=1200
parallel=3
build=build/test
merge=1
while getopts "t:j:b:nh" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) parallel=$OPTARG ;;
    b) build=$OPTARG ;;
    n) merge=0 ;;
    *) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build=$(realpath -m "$build")

if [ ! -d "$build/tests/fuzz" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTW_SANITIZE=ON -DTW_FUZZ=ON >/dev/null
fi
if ! grep -q "TW_FUZZ:BOOL=ON" "$build/CMakeCache.txt"; then
  echo "campaign: $build is not a libFuzzer build (TW_FUZZ=ON)" >&2
  exit 2
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    targets+=("$name")
  done
fi
nice -n 19 cmake --build "$build" -j"$parallel" --target "${targets[@]/#/fuzz_}" >/dev/null

work="$build/fuzz-campaign"
mkdir -p "$work"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One target: fuzz from the repository's corpus into a fresh folder, then merge what adds coverage.
run_target() {
  local name=$1
  local dir="$work/$name"
  local exe="$build/tests/fuzz/fuzz_$name"
  local corpus="$root/tests/fuzz/corpus/$name"
  rm -rf "$dir"
  mkdir -p "$dir/new" "$dir/findings"
  mkdir -p "$corpus"
  local status=0
  # CPU seconds as well as the wall clock: on a loaded machine the rate per CPU second is the
  # figure that compares. The time limits are wall clock and generous for the same reason (at
  # the lowest priority on a busy machine an input of a few milliseconds has waited a minute):
  # a hang still shows.
  (cd "$dir" && /usr/bin/time -o "$dir/cpu" -f "%U %S" nice -n 19 "$exe" \
    -max_total_time="$seconds" -timeout=600 -report_slow_units=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/new" "$corpus" \
    >"$dir/fuzz.log" 2>&1) || status=$?
  echo "$status" >"$dir/status"
  if [ "$merge" = 1 ]; then
    # The fewest inputs that reach code the corpus does not (an approximate minimum set cover
    # over the edges; hit counts left out, else every new loop count would be kept).
    (cd "$dir" && nice -n 19 "$exe" -set_cover_merge=1 -use_counters=0 -timeout=600 \
      -rss_limit_mb=2048 "$corpus" "$dir/new" >"$dir/merge.log" 2>&1) ||
      echo "merge failed: see $dir/merge.log" >>"$dir/merge.log"
  fi
}

declare -A before
for t in "${targets[@]}"; do
  before[$t]=$(find "tests/fuzz/corpus/$t" -type f 2>/dev/null | wc -l)
done

echo "campaign: ${#targets[@]} targets, ${seconds}s each, $parallel at a time ($build)"
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  echo "  $(date +%H:%M:%S) start $t"
  run_target "$t" &
done
wait

printf '\n%-16s %9s %11s %12s %8s %8s %9s  %s\n' target "exec/s" "exec/cpu-s" runs cov ft \
  "+corpus" findings
found=0
for t in "${targets[@]}"; do
  dir="$work/$t"
  log="$dir/fuzz.log"
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # The last status line carries the coverage reached.
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  cpu=$(tail -1 "$dir/cpu" 2>/dev/null | awk '{ print $1 + $2 }')
  per_cpu=$(awk -v r="${runs:-0}" -v c="${cpu:-0}" 'BEGIN { if (c > 0) printf "%d", r / c; else print "-" }')
  after=$(find "tests/fuzz/corpus/$t" -type f | wc -l)
  # Crashes, leaks, hangs, memory; an input slower than 30 s is listed apart (on a loaded machine
  # it may be the machine: run it again alone).
  findings=$(find "$dir/findings" -type f ! -name 'slow-unit-*' -printf '%f ' 2>/dev/null)
  slow=$(find "$dir/findings" -type f -name 'slow-unit-*' -printf ' (slow: %f)' 2>/dev/null)
  status=$(cat "$dir/status")
  if [ -z "$findings" ] && [ "$status" != 0 ]; then findings="exit status $status, see $log"; fi
  [ -n "$findings" ] && found=1
  printf '%-16s %9s %11s %12s %8s %8s %9s  %s\n' "$t" "${rate:--}" "$per_cpu" "${runs:--}" \
    "${cov:--}" "${ft:--}" "+$((after - ${before[$t]}))" "${findings:-none}$slow"
done
echo
echo "logs and findings: $work/<target>/"
exit $found
